#include "app/widgets/ExchangeLogView.h"

#include <QFontMetricsF>
#include <QPalette>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace sdv {

TExchangeLogView::TExchangeLogView(QWidget* parent) : QPlainTextEdit(parent)
{
    // The lines start at the top of the view, scrolled or not, so that a view of
    // whole lines shows whole lines wherever it stands; the air around the text is
    // the view's margin, in the text's background.
    document()->setDocumentMargin(0);
    setViewportMargins(TextMargin, TextMargin / 2, 0, TextMargin / 2);
    QPalette p = palette();
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, QPalette::Window, p.color(g, QPalette::Base));
    setPalette(p);
    setAutoFillBackground(true);
}

void TExchangeLogView::appendPlainText(const QString& text)
{
    text_.Append(text);
    // a view at its end stays there, whatever the text view's own guess (made of its
    // last block's place, which a wrapped line or a view resized meanwhile misleads)
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    QPlainTextEdit::appendPlainText(text);
    if (atEnd)
        bar->setValue(bar->maximum());
}

void TExchangeLogView::clear()
{
    text_.Clear();
    QPlainTextEdit::clear();
}

qreal TExchangeLogView::LineHeight() const
{
    // as the plain text layout lays a line out: leading included, rounded up
    QTextLayout layout(QStringLiteral("0"), document()->defaultFont());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    layout.endLayout();
    const qreal height = line.isValid() ? line.height() : 0;
    return height > 0 ? height : std::ceil(QFontMetricsF(font()).lineSpacing());
}

// The text view counts a line as fitting its end only with a pixel row to spare below
// it: a view one row higher than its lines shows them all at the end too.
constexpr int EndRow = 1;

int TExchangeLogView::HeightForLines(int lines) const
{
    const qreal text = std::max(lines, 0) * LineHeight();
    return static_cast<int>(std::ceil(text)) + EndRow + 2 * frameWidth() + TextMargin;
}

int TExchangeLogView::LinesIn(int height) const
{
    const qreal text = height - EndRow - 2 * frameWidth() - TextMargin;
    const qreal line = LineHeight();
    return line > 0 ? std::max(0, static_cast<int>(std::floor(text / line + 1e-6))) : 0;
}

}  // namespace sdv
