/*
 * A spin box for numbers that stores no number of its own: the line edit's text is the only state,
 * and reading the value parses that text. Program writes, arrow steps and page keys meet in
 * SetValue, which limits, formats and sets the text; the line edit's change signal then runs
 * OnChange. Typed text skips that path and is only checked for shape. The labelled variant adds a
 * sibling label and repeats on it the edit's moves, visibility, enabled state and parent.
 */
#include "app/widgets/FloatSpinEdit.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <cmath>

namespace sdv {

namespace {

// Group separators are switched off on a copy of the default locale because Parse cannot read
// them: a German "1.234,50" would turn into "1.234.50" and fail.
QLocale NumberLocale()
{
    QLocale loc;
    loc.setNumberOptions(loc.numberOptions() | QLocale::OmitGroupSeparator);
    return loc;
}

}  // namespace

// ---------------------------------------------------------------- TFloatSpinEdit

TFloatSpinEdit::TFloatSpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setKeyboardTracking(true);
    lineEdit()->setText(FormatValue(0));
    // QLineEdit signals only a text that differs, so a SetValue that formats to the text already
    // shown does not run OnChange.
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] {
        if (OnChange)
            OnChange();
    });
}

TFloatSpinEdit::~TFloatSpinEdit() = default;

QString TFloatSpinEdit::Text() const { return lineEdit()->text(); }

void TFloatSpinEdit::SetText(const QString& text)
{
    lineEdit()->setText(text);
    update();
}

// Turns either separator into "." and reads C notation, so " 1,5 " gives 1.5. On failure *v is
// left untouched; Value() and validate() rely on the result alone.
bool TFloatSpinEdit::Parse(const QString& text, double* v) const
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    const QString point = QLocale().decimalPoint();
    if (point != QStringLiteral("."))
        t.replace(point, QStringLiteral("."));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = t.toDouble(&ok);  // C notation
    if (!ok || !std::isfinite(d))
        return false;
    *v = d;
    return true;
}

// Empty or half-typed text such as "-" reads as the lower limit, so a caller cannot tell it from a
// typed minimum without looking at Text().
double TFloatSpinEdit::Value() const
{
    double v = 0;
    return Parse(Text(), &v) ? v : min_;
}

// Equal limits, as at the start (0 and 0), mean no limits at all.
double TFloatSpinEdit::CheckValue(double v) const
{
    if (max_ != min_) {
        if (v < min_)
            v = min_;
        if (v > max_)
            v = max_;
    }
    return v;
}

QString TFloatSpinEdit::FormatValue(double v) const
{
    if (v == 0)
        v = 0;  // no "-0"
    const QLocale loc = NumberLocale();
    if (format_ == TValueFormat::General)
        return loc.toString(v, 'g', QLocale::FloatingPointShortest);
    return loc.toString(v, 'f', decimals_);
}

// Limits first, then formats, so Value() afterwards returns the rounded text: with 2 decimals,
// SetValue(1.234) reads back as 1.23.
void TFloatSpinEdit::SetValue(double v)
{
    if (!std::isfinite(v))
        v = min_;
    SetText(FormatValue(CheckValue(v)));
}

// Takes effect at once against the current max_, so the order of calls matters: with "3.00" shown
// and both limits 0, SetMinValue(-5) makes the range -5..0 and the text "0.00", before
// SetMaxValue(5) can widen it. Set the limits before the value.
void TFloatSpinEdit::SetMinValue(double v)
{
    min_ = v;
    const double cur = Value();
    if (CheckValue(cur) != cur)
        SetValue(cur);
}

void TFloatSpinEdit::SetMaxValue(double v)
{
    max_ = v;
    // Text within the limits is not rewritten, so a typed "5" does not become "5.00" here.
    const double cur = Value();
    if (CheckValue(cur) != cur)
        SetValue(cur);
}

void TFloatSpinEdit::SetDecimals(int d)
{
    if (d < 0)
        d = 0;
    if (d > 15)
        d = 15;
    decimals_ = d;
    // Reformats from the shown text, so dropped digits are gone: 1.26 at one decimal becomes 1.3,
    // and going back to two gives 1.30.
    SetValue(Value());
}

void TFloatSpinEdit::SetValueFormat(TValueFormat f)
{
    format_ = f;
    SetValue(Value());
}

// steps is negative for down. A typed 120 with a maximum of 100 and an increment of 1 goes to 119
// and is then limited to 100.
void TFloatSpinEdit::stepBy(int steps)
{
    SetValue(Value() + steps * increment_);
    selectAll();
}

QAbstractSpinBox::StepEnabled TFloatSpinEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    if (max_ == min_)
        return StepUpEnabled | StepDownEnabled;
    StepEnabled e = StepNone;
    const double v = Value();
    if (v < max_)
        e |= StepUpEnabled;
    if (v > min_)
        e |= StepDownEnabled;
    return e;
}

// Refuses a keystroke that breaks the shape of a number, such as "12a" or a second separator. "",
// "-" and "." pass as Intermediate so that typing can go on. Limits play no part here.
QValidator::State TFloatSpinEdit::validate(QString& input, int&) const
{
    static const QRegularExpression shape(QStringLiteral("^\\s*[-+]?\\d*([.,]\\d*)?\\s*$"));
    QString t = input;
    const QString point = QLocale().decimalPoint();
    if (point != QStringLiteral(".") && point != QStringLiteral(","))
        t.replace(point, QStringLiteral("."));
    if (!shape.match(t).hasMatch())
        return QValidator::Invalid;
    double v = 0;
    return Parse(input, &v) ? QValidator::Acceptable : QValidator::Intermediate;
}

void TFloatSpinEdit::fixup(QString&) const {}

void TFloatSpinEdit::keyPressEvent(QKeyEvent* e)
{
    if (OnKeyDown) {
        const int key = (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) ? 13 : e->key();
        OnKeyDown(key, e->modifiers());
    }
    // Handled before the base class, which would step by ten increments instead of pageIncrement_.
    // A read-only edit swallows the key without changing anything.
    if (e->key() == Qt::Key_PageUp || e->key() == Qt::Key_PageDown) {
        if (!isReadOnly())
            SetValue(Value() + (e->key() == Qt::Key_PageUp ? pageIncrement_ : -pageIncrement_));
        e->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(e);
}

// Wide enough for the longer of the two formatted limits, so the width follows the decimals and
// the format too.
QSize TFloatSpinEdit::sizeHint() const
{
    const QFontMetrics fm(font());
    const int w = qMax(fm.horizontalAdvance(FormatValue(max_)), fm.horizontalAdvance(FormatValue(min_)));
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    const QSize content(w + 8, fm.height() + 4);
    return style()->sizeFromContents(QStyle::CT_SpinBox, &opt, content, this);
}

QSize TFloatSpinEdit::minimumSizeHint() const { return sizeHint(); }

// ---------------------------------------------------------------- TLabelSpinEdit

TLabelSpinEdit::TLabelSpinEdit(QWidget* parent) : TFloatSpinEdit(parent)
{
    // The label belongs to the edit's parent, which may destroy it first; the QPointer then turns
    // null, hence the tests before each use.
    label_ = new QLabel(parent);
    label_->setAlignment(Qt::AlignCenter);
    label_->setObjectName(QStringLiteral("EditLabel"));
    PlaceLabel();
}

TLabelSpinEdit::~TLabelSpinEdit() { delete label_.data(); }

QString TLabelSpinEdit::LabelCaption() const { return label_ ? label_->text() : QString(); }

void TLabelSpinEdit::SetLabelCaption(const QString& text)
{
    if (!label_)
        return;
    label_->setText(text);
    PlaceLabel();
}

// Works in the parent's coordinates: an edit at x 100, y 50, 80 wide, with a 40 by 16 label puts
// the label at x 120, y 31. The space above the edit must be left free by whoever places it.
void TLabelSpinEdit::PlaceLabel()
{
    if (!label_)
        return;
    label_->adjustSize();
    const QRect g = geometry();
    const int w = label_->width();
    label_->move(g.x() + (g.width() - w) / 2, g.y() - label_->height() - LabelSpacing);
}

void TLabelSpinEdit::moveEvent(QMoveEvent* e)
{
    TFloatSpinEdit::moveEvent(e);
    PlaceLabel();
}

void TLabelSpinEdit::resizeEvent(QResizeEvent* e)
{
    TFloatSpinEdit::resizeEvent(e);
    PlaceLabel();
}

void TLabelSpinEdit::showEvent(QShowEvent* e)
{
    TFloatSpinEdit::showEvent(e);
    if (label_)
        label_->show();
    PlaceLabel();
}

void TLabelSpinEdit::hideEvent(QHideEvent* e)
{
    TFloatSpinEdit::hideEvent(e);
    // isHidden() is true only when the edit itself was hidden; when an ancestor is hidden, the
    // label disappears with it and needs no call.
    if (label_ && isHidden())
        label_->hide();
}

void TLabelSpinEdit::changeEvent(QEvent* e)
{
    TFloatSpinEdit::changeEvent(e);
    if (!label_)
        return;
    if (e->type() == QEvent::EnabledChange)
        label_->setEnabled(isEnabled());
    else if (e->type() == QEvent::ParentChange) {
        // setParent hides the label, so it is shown again below unless the edit itself is hidden.
        label_->setParent(parentWidget());
        PlaceLabel();
        if (!isHidden())
            label_->show();
    }
}

}  // namespace sdv
