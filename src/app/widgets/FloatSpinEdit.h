#pragma once
// TFloatSpinEdit: an edit for a floating-point number with up/down buttons.
//
// The number lives in the text: Value() reads the text (in the user's locale,
// "." and "," both taken as the decimal separator), so it is the value shown or
// typed. SetValue() limits the number to [MinValue, MaxValue] (when the two
// differ) and writes it with Decimals decimals (Fixed) or in the shortest form
// (General). The user may type a number outside the limits, and the edit keeps
// it as typed, also when it loses the focus: a write that takes the number checks
// it against the limits and refuses it, so that a number is sent as the user typed
// it or not at all, never changed on the way. The arrows and the page keys step
// within the limits; changing a limit limits the number in the edit again.
//
// TLabelSpinEdit: the same edit with a label centred above it (the label is a
// sibling widget that follows the edit).

#include <QAbstractSpinBox>
#include <QLabel>
#include <QPointer>
#include <QString>

#include <functional>

namespace sdv {

class TFloatSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    enum class TValueFormat { Fixed, General };

    explicit TFloatSpinEdit(QWidget* parent = nullptr);
    ~TFloatSpinEdit() override;

    double Value() const;
    void SetValue(double v);
    double MinValue() const { return min_; }
    void SetMinValue(double v);
    double MaxValue() const { return max_; }
    void SetMaxValue(double v);
    double Increment() const { return increment_; }
    void SetIncrement(double v) { increment_ = v; }
    double PageIncrement() const { return pageIncrement_; }
    void SetPageIncrement(double v) { pageIncrement_ = v; }
    int Decimals() const { return decimals_; }
    void SetDecimals(int d);
    TValueFormat ValueFormat() const { return format_; }
    void SetValueFormat(TValueFormat f);

    // The text of the edit.
    QString Text() const;
    void SetText(const QString& text);

    // The number limited to the limits (when they differ).
    double CheckValue(double v) const;
    // The text SetValue would show for v (without limiting).
    QString FormatValue(double v) const;

    // Key pressed in the edit (before the edit handles it). key: 13 for Enter /
    // Return, otherwise the Qt key code.
    std::function<void(int key, Qt::KeyboardModifiers shift)> OnKeyDown;
    // The text changed (by the user or by the program).
    std::function<void()> OnChange;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool Parse(const QString& text, double* v) const;

    double min_ = 0;
    double max_ = 0;
    double increment_ = 1;
    double pageIncrement_ = 10;
    int decimals_ = 2;
    TValueFormat format_ = TValueFormat::Fixed;
};

class TLabelSpinEdit : public TFloatSpinEdit {
    Q_OBJECT
public:
    explicit TLabelSpinEdit(QWidget* parent = nullptr);
    ~TLabelSpinEdit() override;

    QLabel* EditLabel() const { return label_; }
    QString LabelCaption() const;
    void SetLabelCaption(const QString& text);
    // Blank between the label and the edit.
    static constexpr int LabelSpacing = 3;

protected:
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void PlaceLabel();

    QPointer<QLabel> label_;
};

}  // namespace sdv
