// A number typed into a spin edit whose value is written reaches the detector as
// typed, or not at all: typed, the edit left (the click on the button takes the
// focus), the write asked for at once. A number beyond the edit's limits is refused
// with "Неверное значение!" centred on the main window, the text stays as typed and
// nothing goes on the wire; one within them is written as typed. And threshold 1 at
// or above threshold 2 is written only when the user confirms it.

#include "CalibFixture.h"

#include "app/widgets/FloatSpinEdit.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

namespace sdv::test {
namespace {

const QString BadValue = QStringLiteral("Неверное значение!");
const QString OptionsWritten = QStringLiteral("Параметры изменены!");

// The spin edits whose values are written, with the action that writes each.
enum class Field { Magnet, Limit1, Limit2, Hyster, ZeroZone, Range, Address, Current, CalibrationGas };

struct ClickedCase {
    const char* Name;
    Field Edit;
    const char* Typed;
    // The register and value written when the number lies within the limits; a
    // negative register: refused. For the address the value is the new address (the
    // high byte of register 0; the line settings keep theirs).
    int Reg;
    int Value;
};

class TypedAndClickedTest : public CalibFixture, public ::testing::WithParamInterface<ClickedCase> {
protected:
    // A methane detector in %НКПР (thresholds 20 and 40, range 100, magnetic
    // calibration 50, all with one decimal) read into the panel, its output held at
    // 4 mA for the correction, the calibration-gas dialog open for its gas.
    SimDetector& Prepare(Field f)
    {
        SimDetector& d = Detector();
        if (f == Field::Current) {
            form->ChBoxCurrFix->click();
            RunFor(300);
            EXPECT_TRUE(form->SpBtSetCurr->isEnabled());
        } else if (f == Field::CalibrationGas) {
            form->ActCalbExecute();
            EXPECT_TRUE(dlg->isVisible());
        }
        d.ClearLog();
        dialogs.Clear();
        return d;
    }

    TFloatSpinEdit* Edit(Field f) const
    {
        switch (f) {
        case Field::Magnet:
            return form->EditMagnet;
        case Field::Limit1:
            return form->EditLimit1;
        case Field::Limit2:
            return form->EditLimit2;
        case Field::Hyster:
            return form->EditHyster;
        case Field::ZeroZone:
            return form->EditZeroZone;
        case Field::Range:
            return form->EditURV;
        case Field::Address:
            return form->SEditAddr;
        case Field::Current:
            return form->EditCurr;
        case Field::CalibrationGas:
            return dlg->EditConc;
        }
        return nullptr;
    }

    // The user types into the edit and leaves it: the focus goes to what is clicked.
    static void TypeAndLeave(TFloatSpinEdit* edit, const QString& text)
    {
        edit->SetText(text);
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(edit, &out);
    }

    // The write of the field, asked for as the user does it, run to its end.
    void Write(Field f)
    {
        switch (f) {
        case Field::Range:
            // the range is written with Enter, back in the edit
            QTest::keyClick(form->EditURV, Qt::Key_Return);
            RunFor(2500);
            break;
        case Field::Address:
            form->SpBtSetAddr->click();
            RunFor(2000);
            break;
        case Field::Current:
            form->SpBtSetCurr->click();
            RunFor(500);
            break;
        case Field::CalibrationGas:
            dlg->BtOk->click();
            RunUntilConfirmed();
            break;
        default:
            form->SpBtSetOptions->click();
            RunChain();
            break;
        }
    }
};

TEST_P(TypedAndClickedTest, WrittenAsTypedOrRefusedBeforeTheWire)
{
    const ClickedCase& c = GetParam();
    SimDetector& d = Prepare(c.Edit);
    const std::uint16_t lineSettings = d.Register(Reg::LineSettings);
    const int tx = form->TxCount;
    TFloatSpinEdit* edit = Edit(c.Edit);

    TypeAndLeave(edit, QString::fromLatin1(c.Typed));
    Write(c.Edit);

    if (c.Reg < 0) {
        EXPECT_EQ(dialogs.Texts(), QStringList{BadValue});
        ASSERT_FALSE(dialogs.messages.empty());
        EXPECT_EQ(dialogs.messages.front().Pos, form->MessagePos());  // centred on the main window
        EXPECT_TRUE(Writes(d).empty());
        EXPECT_EQ(form->TxCount, tx);
        EXPECT_EQ(edit->Text(), QString::fromLatin1(c.Typed));  // left as typed
        EXPECT_FALSE(form->Writing());
        EXPECT_FALSE(form->Calibrating());
        return;
    }
    EXPECT_FALSE(dialogs.Texts().contains(BadValue)) << dialogs.Texts().join(u'|').toStdString();
    const int expected = c.Edit == Field::Address ? (c.Value << 8 | (lineSettings & 0xFF)) : c.Value;
    EXPECT_EQ(ValueWritten(d, c.Reg), expected);
}

const ClickedCase ClickedCases[] = {
    {"magnet below", Field::Magnet, "0.0", -1, 0},
    {"magnet above", Field::Magnet, "100.1", -1, 0},
    {"magnet within", Field::Magnet, "55.5", Reg::MagnetConc, 555},
    {"threshold 1 below", Field::Limit1, "-0.1", -1, 0},
    {"threshold 1 above", Field::Limit1, "150", -1, 0},
    {"threshold 1 within", Field::Limit1, "25.5", Reg::Threshold1, 255},
    {"threshold 2 below", Field::Limit2, "-0.1", -1, 0},
    {"threshold 2 above", Field::Limit2, "100.1", -1, 0},
    {"threshold 2 within", Field::Limit2, "45", Reg::Threshold2, 450},
    {"threshold 2 at the maximum", Field::Limit2, "100.0", Reg::Threshold2, 1000},
    {"hysteresis below", Field::Hyster, "-0.1", -1, 0},
    {"hysteresis above", Field::Hyster, "100.5", -1, 0},
    {"hysteresis within", Field::Hyster, "3.5", Reg::Hysteresis, 35},
    {"zero zone below", Field::ZeroZone, "-0.1", -1, 0},
    {"zero zone above", Field::ZeroZone, "101", -1, 0},
    {"zero zone within", Field::ZeroZone, "4", Reg::ZeroZone, 40},
    {"range below", Field::Range, "0.05", -1, 0},
    {"range above", Field::Range, "100.5", -1, 0},
    {"range within", Field::Range, "50", Reg::RangeHigh, 220},
    {"address below", Field::Address, "0", -1, 0},
    {"address above", Field::Address, "248", -1, 0},
    {"address within", Field::Address, "9", Reg::LineSettings, 9},
    {"current below the level", Field::Current, "3.6", -1, 0},
    {"current above the level", Field::Current, "4.4", -1, 0},
    {"current within the level", Field::Current, "4.13", Reg::LoopCurrent, 413},
    // the limits are kept in single precision: typed as shown, they are within
    {"current at the lower limit", Field::Current, "3.7", Reg::LoopCurrent, 370},
    {"current at the upper limit", Field::Current, "4.3", Reg::LoopCurrent, 430},
    {"calibration gas below", Field::CalibrationGas, "0.5", -1, 0},
    {"calibration gas above", Field::CalibrationGas, "101", -1, 0},
    {"calibration gas within", Field::CalibrationGas, "20", Reg::Concentration, 200},
};
INSTANTIATE_TEST_SUITE_P(Table, TypedAndClickedTest, ::testing::ValuesIn(ClickedCases), CaseName<ClickedCase>);

// ------------------------------------------------------------------ threshold order

struct OrderCase {
    const char* Name;
    int GasRow;
    const char* Limit1;
    const char* Limit2;
    const char* Question;  // null: none asked
    int Written1, Written2;  // registers 9 and 10 as written
};

class ThresholdOrderTest : public CalibFixture, public ::testing::WithParamInterface<OrderCase> {
protected:
    // The thresholds typed, the options written with the answer given (Yes or No).
    QStringList WriteWith(TMsgResult answer)
    {
        const OrderCase& c = GetParam();
        form->EditLimit1->SetText(QString::fromUtf8(c.Limit1));
        form->EditLimit2->SetText(QString::fromUtf8(c.Limit2));
        dialogs.answers.push_back(answer);
        form->SpBtSetOptions->click();
        RunChain();
        return dialogs.Texts();
    }
};

TEST_P(ThresholdOrderTest, RefusedNothingIsSent)
{
    const OrderCase& c = GetParam();
    SimDetector& d = Detector({.GasRow = c.GasRow});
    const QStringList shown = WriteWith(TMsgResult::No);
    if (!c.Question) {
        EXPECT_EQ(shown, QStringList{OptionsWritten});  // nothing asked, the No not taken
        EXPECT_FALSE(Writes(d).empty());
        return;
    }
    EXPECT_EQ(shown, QStringList{QString::fromUtf8(c.Question)});
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.front().Kind, TMsgKind::Confirmation);
    EXPECT_EQ(dialogs.messages.front().Buttons, TMsgButtons::YesNo);
    EXPECT_EQ(dialogs.messages.front().Pos, form->MessagePos());
    EXPECT_TRUE(Writes(d).empty());
    EXPECT_FALSE(form->Writing());
}

TEST_P(ThresholdOrderTest, ConfirmedTheThresholdsAreWrittenAsTyped)
{
    const OrderCase& c = GetParam();
    SimDetector& d = Detector({.GasRow = c.GasRow});
    const QStringList shown = WriteWith(TMsgResult::Yes);
    QStringList expected{OptionsWritten};
    if (c.Question)
        expected.prepend(QString::fromUtf8(c.Question));
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(ValueWritten(d, Reg::Threshold1), c.Written1);
    EXPECT_EQ(ValueWritten(d, Reg::Threshold2), c.Written2);
    EXPECT_EQ(d.Register(Reg::Threshold1), c.Written1);
    EXPECT_EQ(d.Register(Reg::Threshold2), c.Written2);
}

// The box lets other events run; a panel changed meanwhile (a read decoded into it,
// a value typed) is not what was asked about: nothing is sent, the next click asks anew.
class ThresholdQuestionTest : public CalibFixture {};

TEST_F(ThresholdQuestionTest, ThresholdsChangedWhileAskedAreNotWritten)
{
    SimDetector& d = Detector();
    form->EditLimit1->SetText(QStringLiteral("45"));
    dialogs.onMessage = [this](const ShownMessage&) { form->EditLimit1->SetText(QStringLiteral("50")); };
    form->SpBtSetOptions->click();
    RunChain();
    EXPECT_EQ(dialogs.Texts().size(), 1);
    EXPECT_TRUE(Writes(d).empty());
    EXPECT_FALSE(form->Writing());

    dialogs.onMessage = nullptr;
    dialogs.Clear();
    form->SpBtSetOptions->click();
    RunChain();
    EXPECT_EQ(dialogs.Texts(),
              (QStringList{QStringLiteral("Порог №1 (50.0 %НКПР) не ниже порога №2 (40.0 %НКПР). Записать параметры?"),
                           OptionsWritten}));
    EXPECT_EQ(ValueWritten(d, Reg::Threshold1), 500);
}

const OrderCase OrderCases[] = {
    {"methane below", SimGasIndex::Methane, "20", "40", nullptr, 200, 400},
    {"methane above", SimGasIndex::Methane, "45", "40",
     "Порог №1 (45.0 %НКПР) не ниже порога №2 (40.0 %НКПР). Записать параметры?", 450, 400},
    {"methane equal", SimGasIndex::Methane, "40", "40.0",
     "Порог №1 (40.0 %НКПР) не ниже порога №2 (40.0 %НКПР). Записать параметры?", 400, 400},
    // oxygen alarms below threshold 1 and above threshold 2: the first is the lower one
    {"oxygen below", SimGasIndex::Oxygen, "19.5", "23.5", nullptr, 650, 783},
    {"oxygen above", SimGasIndex::Oxygen, "23.5", "19.5",
     "Порог №1 (23.50 %об.) не ниже порога №2 (19.50 %об.). Записать параметры?", 783, 650},
};
INSTANTIATE_TEST_SUITE_P(Table, ThresholdOrderTest, ::testing::ValuesIn(OrderCases), CaseName<OrderCase>);

}  // namespace
}  // namespace sdv::test
