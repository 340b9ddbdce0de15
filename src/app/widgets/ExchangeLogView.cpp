#include "app/widgets/ExchangeLogView.h"

namespace sdv {

TExchangeLogView::TExchangeLogView(QWidget* parent) : QPlainTextEdit(parent) {}

void TExchangeLogView::appendPlainText(const QString& text)
{
    text_.Append(text);
    QPlainTextEdit::appendPlainText(text);
}

void TExchangeLogView::clear()
{
    text_.Clear();
    QPlainTextEdit::clear();
}

}  // namespace sdv
