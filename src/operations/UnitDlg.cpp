/*
 * Asks for the concentration of the calibration gas and hands it, scaled to the detector's integer
 * form, to the main window's SendSpan. The caller packs gas, unit and range into Tag before the
 * window is shown; FormShow unpacks them and sets the edit's limits, step and proposed value.
 * BtOkClick later scales the typed value with the UnitCode and Digits left by that show, so a Tag
 * changed while the window is open counts only from the next show. Showing and both buttons go
 * through Run, which keeps exceptions out of Qt's event handling.
 */
#include "operations/UnitDlg.h"

#include "app/Images.h"
#include "app/UnitMain.h"
#include "app/widgets/FloatSpinEdit.h"
#include "device/Catalog.h"
#include "device/NumberText.h"
#include "device/RegisterScale.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include <exception>

namespace sdv {

// Points to the dialog constructed last; null before the first one and after that one is
// destroyed.
TFormDlg* FormDlg = nullptr;

namespace {

// The label of the edit for a unit code other than %НКПР.
QString UnitLabel(int unitCode)
{
    switch (unitCode) {
    case UnitCode::VolumePercent:
        return QStringLiteral("%об.");
    case UnitCode::Ppm:
        return QStringLiteral("млн-1");
    case UnitCode::MgPerM3:
        return QStringLiteral("мг/м3");
    default:
        return QStringLiteral("?");
    }
}

// %НКПР: from 1 to the gas's upper limit; other units: from 5 % to 100 % of the range.
constexpr double LelMinimum = 1.0;
constexpr double RangeMinimumShare = 0.05;
// The value proposed: half of the upper limit.
constexpr double ProposedShare = 0.5;

}  // namespace

TFormDlg::TFormDlg(QWidget* mainWindow) : QDialog(mainWindow), mainWindow_(mainWindow)
{
    FormDlg = this;
    setObjectName(QStringLiteral("FormDlg"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setModal(false);
    setFont(WindowFont());

    const int b = BorderWidth;
    EditConc = new TLabelSpinEdit(this);
    EditConc->setObjectName(QStringLiteral("EditConc"));
    EditConc->setAlignment(Qt::AlignCenter);
    EditConc->SetIncrement(0.1);
    EditConc->SetPageIncrement(1);
    EditConc->SetLabelCaption(QStringLiteral("НКПР"));
    const int labelHeight = EditConc->EditLabel()->sizeHint().height();
    EditConc->setGeometry(b, b + labelHeight + TLabelSpinEdit::LabelSpacing, ContentWidth, 22);

    BtOk = new QPushButton(QStringLiteral("Задать"), this);
    BtOk->setObjectName(QStringLiteral("BtOk"));
    BtOk->setGeometry(b, b + ContentHeight - 25, 49, 25);
    BtCancel = new QPushButton(QStringLiteral("Отмена"), this);
    BtCancel->setObjectName(QStringLiteral("BtCancel"));
    BtCancel->setGeometry(b + ContentWidth - 49, b + ContentHeight - 25, 49, 25);
    // Qt makes a dialog's push buttons auto-default, so Enter in the edit would press one; with
    // this off, Enter there cannot start a calibration.
    BtOk->setAutoDefault(false);
    BtCancel->setAutoDefault(false);

    // the window is as large as its contents and its border
    setFixedSize(ContentWidth + 2 * b, ContentHeight + 2 * b);

    connect(BtOk, &QPushButton::clicked, this, [this] { Run([this] { BtOkClick(); }); });
    connect(BtCancel, &QPushButton::clicked, this, [this] { Run([this] { BtCancelClick(); }); });
}

TFormDlg::~TFormDlg()
{
    // A dialog made later may have taken the pointer over; it must survive the destruction of an
    // older one.
    if (FormDlg == this)
        FormDlg = nullptr;
}

QWidget* TFormDlg::MainWindow() const
{
    if (mainWindow_)
        return mainWindow_;
    return FormMain;
}

void TFormDlg::Run(const std::function<void()>& fn)
{
    if (auto* main = qobject_cast<TFormMain*>(MainWindow())) {
        main->Guarded(fn);
        return;
    }
    try {
        fn();
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
    } catch (...) {
        qWarning("unknown error in the calibration-gas dialog");
    }
}

void TFormDlg::showEvent(QShowEvent* e)
{
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window. Filling the edit again then would discard what the user typed.
    if (!e->spontaneous())
        Run([this] { FormShow(); });
    QDialog::showEvent(e);
}

void TFormDlg::FormShow()
{
    // Tag holds the gas row in bits 0-7, the unit code in bits 8-15 and the raw range in bits
    // 16-31: 0x03E80102 gives row 2, unit 1, range 1000.
    GasRow = static_cast<int>(Tag & 0xFF);
    UnitCode = static_cast<int>((Tag >> 8) & 0xFF);
    RangeRaw = static_cast<int>((Tag >> 16) & 0xFFFF);

    QWidget* main = MainWindow();
    if (main) {
        const QRect m = main->frameGeometry();
        const QRect own = frameGeometry();
        move(m.x() + m.width() / 2 - own.width() / 2, m.y() + m.height() / 2 - own.height() / 2);
    }

    const auto* form = qobject_cast<const TFormMain*>(main);
    // The sdv:: is needed: in this class plain GasRow is the field, which hides the function. The
    // same goes for UnitCode below.
    const GasEntry* g = form ? sdv::GasRow(form->Catalog, GasRow) : nullptr;
    // With no catalogue row the dialog still opens: no decimal digits, and in %НКПР an upper limit
    // of 100, so 50 is proposed.
    Digits = g ? g->Digits : 0;

    double minimum = 0;
    double maximum = 0;
    double value = 0;
    double increment = 0;
    TFloatSpinEdit::TValueFormat format = TFloatSpinEdit::TValueFormat::General;
    int decimals = EditConc->Decimals();
    if (UnitCode == sdv::UnitCode::Lel) {
        EditConc->SetLabelCaption(QStringLiteral("%НКПР"));
        minimum = LelMinimum;
        maximum = g ? g->MaxPercent : 100.0;
        increment = 0.1;
        value = maximum * ProposedShare;
    } else {
        EditConc->SetLabelCaption(UnitLabel(UnitCode));
        const double p = PowerOfTen(Digits);
        // Raw range 1000 with one digit gives a maximum of 100, a minimum of 5, a step of 0.1 and
        // a proposed value of 50.
        maximum = RangeRaw / p;
        minimum = maximum * RangeMinimumShare;
        if (Digits == 0) {
            format = TFloatSpinEdit::TValueFormat::Fixed;
            decimals = 1;
        }
        increment = 1 / p;
        value = RoundToDecimals(maximum * ProposedShare, Digits);
    }
    EditConc->SetValueFormat(format);
    EditConc->SetDecimals(decimals);
    EditConc->SetIncrement(increment);
    // Both limits are replaced before the value, so the new value never meets the limits of an
    // earlier show.
    EditConc->SetMinValue(minimum);
    EditConc->SetMaxValue(maximum);
    EditConc->SetValue(value);
}

void TFormDlg::BtOkClick()
{
    auto* main = qobject_cast<TFormMain*>(MainWindow());
    if (!main)
        return;
    // A concentration that is no number or lies beyond the limits is never sent: the
    // detector would be calibrated against a gas it was not given.
    const std::optional<double> typed = main->CheckedValue(EditConc);
    if (!typed)
        return;
    // %НКПР is sent in tenths whatever the gas's digits, so 50 becomes 500. Other units use the
    // same power of ten that FormShow divided the range by: 1.25 with two digits becomes 125.
    const int e = UnitCode == sdv::UnitCode::Lel ? 1 : Digits;
    const auto x = static_cast<float>(PowerOfTen(e) * *typed);
    // the journal keeps the gas as typed, with the unit the edit shows
    const TCalibrationGas gas{*typed, sdv::UnitName(UnitCode), EditConc->Decimals()};
    // When SendSpan returns false the window stays open with the typed value, ready for another
    // try.
    if (main->SendSpan(x, Target, gas))
        close();
}

void TFormDlg::BtCancelClick() { close(); }

}  // namespace sdv
