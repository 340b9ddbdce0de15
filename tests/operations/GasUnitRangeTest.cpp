// The unit switch on the real widgets (every value and limit converted, nothing sent),
// the range write by Enter, and the option sequence after a unit switch.

#include "WriteFixture.h"

#include "device/NumberText.h"
#include "support/CaseName.h"
#include "support/HoldLine.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace sdv::test {
namespace {

class GasUnitRangeTest : public WriteFixture {
protected:
    // The gas level is set before the scan, so the first read already shows it. The simulator is
    // returned so that the caller can check what reached it.
    SimDetector& Detector(int gasRow, std::uint16_t gasLevel = 0)
    {
        SimDetector& d = AddDetector({.Address = 1, .GasRow = gasRow});
        d.SetGasLevel(gasLevel);
        ScanAndRead(1);
        return d;
    }

    // The user picks a unit from the list.
    void ChooseUnit(int index)
    {
        form->CBoxUnit->setCurrentIndex(index);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so it is
        // emitted by hand; without it the window would not take this for a choice.
        emit form->CBoxUnit->activated(index);
    }

    // Types a range and presses Enter in the range edit.
    QStringList EnterRange(const char* text)
    {
        // Cleared first, so the texts returned belong to this entry alone and not to the scan or
        // an earlier entry.
        dialogs.Clear();
        form->EditURV->SetText(QString::fromLatin1(text));
        QTest::keyClick(form->EditURV, Qt::Key_Return);
        RunChain();
        return dialogs.Texts();
    }
};

// What a spin edit shows: value, minimum, maximum.
struct Shown {
    // The limits are float because they are compared in float precision, while the value is
    // compared as a double to 1e-9.
    double Value;
    float Min;
    float Max;
};

// The minimum is checked only where checkMin is set. For the thresholds, the hysteresis and the
// zero zone the Min in the tables is a mere 0 that is compared with nothing.
void ExpectShown(const TFloatSpinEdit* e, const Shown& s, bool checkMin)
{
    SCOPED_TRACE(e->objectName().toStdString());
    EXPECT_NEAR(e->Value(), s.Value, 1e-9);
    EXPECT_FLOAT_EQ(static_cast<float>(e->MaxValue()), s.Max);
    if (checkMin) {
        EXPECT_FLOAT_EQ(static_cast<float>(e->MinValue()), s.Min);
    }
}

struct Fields {
    double Conc;
    Shown Urv, Limit1, Limit2, Magnet, Hyster, ZeroZone;
};
// Before serves twice, as read and after switching there and back, so rounding in the second unit
// must not leak into the first. For carbon monoxide 1000 becomes 1164, and 1164 / 1.1644 is 999.7,
// which has to come back as 1000.
struct UnitCase {
    const char* Name;
    int GasRow;
    std::uint16_t GasLevel;
    int Decimals;
    Fields Before, Switched;  // back in the first unit: as before
};
// GoogleTest prints a parameter through this function when it finds one; without it a failing case
// would be shown as raw bytes.
void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.Name; }

class UnitSwitchTest : public GasUnitRangeTest, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(UnitSwitchTest, ConvertsEveryValueAndBack)
{
    const UnitCase& k = GetParam();
    SimDetector& d = Detector(k.GasRow, k.GasLevel);
    const QString units[2] = {QStringLiteral("млн-1"), QStringLiteral("мг/м3")};
    ASSERT_TRUE(form->CBoxUnit->isEnabled());
    ASSERT_EQ(form->CBoxUnit->currentText(), units[0]);
    // Checks all the fields and the unit label beside each of them, so a field converted without
    // its label, or the reverse, is caught in any of the three states.
    const auto expect = [&](const Fields& f, const QString& unit) {
        EXPECT_EQ(form->EditConc->text(), FixedText(f.Conc, 4, k.Decimals));
        ExpectShown(form->EditURV, f.Urv, true);
        ExpectShown(form->EditLimit1, f.Limit1, false);
        ExpectShown(form->EditLimit2, f.Limit2, false);
        ExpectShown(form->EditMagnet, f.Magnet, true);
        ExpectShown(form->EditHyster, f.Hyster, false);
        ExpectShown(form->EditZeroZone, f.ZeroZone, false);
        for (const QLabel* l : {form->LGasUnit, form->LURVUnit, form->LMagnetUnit, form->LLimit1Unit,
                                form->LLimit2Unit, form->LHysterUnit, form->LZeroZoneUnit})
            EXPECT_EQ(l->text(), unit) << l->objectName().toStdString();
    };
    {
        SCOPED_TRACE("as read");
        expect(k.Before, units[0]);
    }
    ChooseUnit(1);
    {
        SCOPED_TRACE("switched");
        expect(k.Switched, units[1]);
        // ShownUnit has to follow the list, since it says in which unit the fields now stand; a
        // later switch is judged against it.
        EXPECT_EQ(form->ShownUnit, 1);
    }
    ChooseUnit(0);
    {
        SCOPED_TRACE("back");
        expect(k.Before, units[0]);
        EXPECT_EQ(form->ShownUnit, 0);
    }
    // Gives any request queued by the switches three seconds to go out; checked at once, an empty
    // log would prove little.
    RunFor(3000);
    EXPECT_TRUE(RequestsTaken(d).empty());  // nothing is sent
}

// Hydrogen sulfide: 1 decimal, 1 млн-1 = 1.4166 мг/м3; range 2000.0 (minimum 2),
// thresholds 400.0 and 800.0 of at most 2000, magnet 1000.0, hysteresis 40.0, zero zone
// 60.0 (k = 2). Carbon monoxide: no decimals, 1 млн-1 = 1.1644 мг/м3; range 5000, k = 5.
constexpr float H = 1.4166f;
constexpr float C = 1.1644f;
// Values are rounded to the gas's decimals, limits are not: 400 * 1.4166 = 566.64 shows as 566.6,
// while the maximum stays 2000 * 1.4166. For carbon monoxide 150 * 1.1644 = 174.66 shows as 175.
// In the last case 12345 gives 14374.5 and the rounded 12350 would give 14380.3, which differ in
// the fourth digit shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnitSwitchTest,
    ::testing::Values(
        UnitCase{"hydrogen sulfide", SimGasIndex::HydrogenSulfide, 123, 1,
                 {12.3, {2000, 2, 2000}, {400, 0, 2000}, {800, 0, 2000}, {1000, 2, 2000}, {40, 0, 2000}, {60, 0, 2000}},
                 {17.4, {2833.2, 2 * H, 2000 * H}, {566.6, 0, 2000 * H}, {1133.3, 0, 2000 * H},
                  {1416.6, 2 * H, 2000 * H}, {56.7, 0, 2000 * H}, {85.0, 0, 2000 * H}}},
        UnitCase{"carbon monoxide", SimGasIndex::CarbonMonoxide, 57, 0,
                 {57, {5000, 5, 5000}, {1000, 0, 5000}, {2000, 0, 5000}, {2500, 5, 5000}, {100, 0, 5000}, {150, 0, 5000}},
                 {66, {5822, 5 * C, 5000 * C}, {1164, 0, 5000 * C}, {2329, 0, 5000 * C}, {2911, 5 * C, 5000 * C},
                  {116, 0, 5000 * C}, {175, 0, 5000 * C}}},
        // more digits than the panel shows ("1.235E4"): converted from the register's
        // 12345, not from the text's 12350
        UnitCase{"carbon monoxide beyond four digits", SimGasIndex::CarbonMonoxide, 12345, 0,
                 {12345, {5000, 5, 5000}, {1000, 0, 5000}, {2000, 0, 5000}, {2500, 5, 5000}, {100, 0, 5000},
                  {150, 0, 5000}},
                 {12345 * 1.1644f, {5822, 5 * C, 5000 * C}, {1164, 0, 5000 * C}, {2329, 0, 5000 * C},
                  {2911, 5 * C, 5000 * C}, {116, 0, 5000 * C}, {175, 0, 5000 * C}}}));

// Three situations in which a signal from the unit list must change nothing: the unit is already
// shown, the list is being filled by the program, or no detector is selected.
TEST_F(GasUnitRangeTest, NoConversionWhileFillingOrForTheUnitShown)
{
    Detector(SimGasIndex::HydrogenSulfide, 123);
    const QString conc = form->EditConc->text();
    const double limit1 = form->EditLimit1->Value();

    ChooseUnit(0);  // the unit already shown
    EXPECT_EQ(form->EditConc->text(), conc);
    EXPECT_EQ(form->EditLimit1->Value(), limit1);

    form->UiUpdating = true;  // the list being filled from a reply
    ChooseUnit(1);
    EXPECT_EQ(form->EditConc->text(), conc);
    EXPECT_EQ(form->EditLimit1->Value(), limit1);
    EXPECT_EQ(form->ShownUnit, 0);
    // Lowered again so that the next part tests the missing selection alone.
    form->UiUpdating = false;

    form->SelectedNode = nullptr;
    ChooseUnit(1);
    EXPECT_EQ(form->EditLimit1->Value(), limit1);
}

// The detector itself reports the second unit, so its values are already in that unit. Converting
// them would turn 400.0 into 566.6.
TEST_F(GasUnitRangeTest, DecodedSecondUnitIsShownWithoutConversion)
{
    SimDetector& d = AddDetector({.Address = 1, .GasRow = SimGasIndex::HydrogenSulfide});
    // Set before the scan, so the very first read decodes the second unit.
    d.SetRegister(Reg::FaultWord, FaultBit::SecondUnit);
    ScanAndRead(1);
    EXPECT_EQ(form->CBoxUnit->currentIndex(), 1);
    EXPECT_EQ(form->ShownUnit, 1);
    EXPECT_EQ(form->EditLimit1->Value(), 400.0);  // as decoded: register × k
}

TEST_F(GasUnitRangeTest, OptionsAfterAUnitSwitchAreWrittenInTheNewUnit)
{
    SimDetector& d = Detector(SimGasIndex::CarbonMonoxide);
    ChooseUnit(1);
    EXPECT_EQ(WriteOptions(), QStringList{QStringLiteral("Параметры изменены!")});
    // The order is part of the check. Register 8, the range, is not among them: the options are
    // written without it, and the thresholds go out as shares of the range the detector already
    // has.
    EXPECT_EQ(RegistersWritten(d), (std::vector<int>{11, 9, 10, 12, 13, 4, 6}));
    // 1164 мг/м3 of a 5822 мг/м3 range: 199.9 per mille
    EXPECT_EQ(ValueWritten(d, Reg::Threshold1), 200);
    // 2329 of 5822 is 400.03 per mille, so 400. Dividing the converted value by the unconverted
    // range of 5000 would give 466.
    EXPECT_EQ(ValueWritten(d, Reg::Threshold2), 400);
    EXPECT_EQ(ValueWritten(d, Reg::Concentration), 0xFF01);
    // Read from the simulator rather than from the window: after the write the detector must hold
    // the second unit too, or the next read would show its values under the wrong one.
    EXPECT_EQ(d.Register(Reg::FaultWord) & FaultBit::SecondUnit, FaultBit::SecondUnit);
}

struct RangeCase {
    const char* Name;
    int GasRow;
    int Unit;
    const char* Text;
    int Expected;  // register 8; -1: refused
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.Name; }

class RangeEnterTest : public GasUnitRangeTest, public ::testing::WithParamInterface<RangeCase> {};

// Two outcomes share one body. A refused entry ends with a message and no traffic; an accepted one
// writes register 8 alone and is followed by one read, so that the window shows what the detector
// now holds.
TEST_P(RangeEnterTest, WrittenOrRefused)
{
    const RangeCase& c = GetParam();
    SimDetector& d = Detector(c.GasRow);
    if (c.Unit)
        ChooseUnit(c.Unit);
    // Taken after the scan and the unit switch, so a difference later can only come from the
    // entry.
    const int tx = form->TxCount;
    const QStringList shown = EnterRange(c.Text);
    EXPECT_FALSE(form->Writing());
    if (c.Expected < 0) {
        EXPECT_EQ(shown, QStringList{QStringLiteral("Неверное значение!")});
        EXPECT_TRUE(RequestsTaken(d).empty());
        // Checked beside the simulator's log: the log tells what arrived, this counter what the
        // window itself counted as sent.
        EXPECT_EQ(form->TxCount, tx);
        return;
    }
    EXPECT_EQ(shown, QStringList{QStringLiteral("Диапазон изменен!")});
    EXPECT_EQ(RegistersWritten(d), std::vector<int>{8});
    EXPECT_EQ(ValueWritten(d, Reg::RangeHigh), c.Expected);
    // What went out and what the detector kept are checked apart, since a write can arrive and
    // still not be stored.
    EXPECT_EQ(d.Register(Reg::RangeHigh), c.Expected);
    EXPECT_EQ(ReadsTaken(d), 1);  // read again
    EXPECT_EQ(Status(3), QString());
}

// Methane's 100 %НКПР is 440 in the register, a factor of 4.4: 50 gives 220, and 50.5 gives 222.2,
// rounded to 222. With one decimal 50.0 is written as 500, in the second unit as well. 0.05 %НКПР
// would be 0.22 and round to 0, so it is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeEnterTest,
    ::testing::Values(RangeCase{"100 %НКПР of methane", SimGasIndex::Methane, 0, "100", 440},
                      RangeCase{"50 %НКПР of methane", SimGasIndex::Methane, 0, "50", 220},
                      RangeCase{"%НКПР rounded", SimGasIndex::Methane, 0, "50.5", 222},
                      RangeCase{"one decimal", SimGasIndex::HydrogenSulfide, 0, "50.0", 500},
                      RangeCase{"one decimal, second unit", SimGasIndex::HydrogenSulfide, 1, "50.0", 500},
                      RangeCase{"no decimals", SimGasIndex::CarbonMonoxide, 0, "2500", 2500},
                      RangeCase{"above the maximum", SimGasIndex::Methane, 0, "150", -1},
                      RangeCase{"below the minimum", SimGasIndex::Methane, 0, "0.05", -1},
                      RangeCase{"zero", SimGasIndex::CarbonMonoxide, 0, "0", -1},
                      RangeCase{"empty", SimGasIndex::Methane, 0, "", -1},
                      RangeCase{"no number", SimGasIndex::Methane, 0, "abc", -1}));

// A range at or below a threshold (methane: 20.0 and 40.0 %НКПР) is asked first, "Нет"
// the default: nothing goes out without "Да".
struct RangeBelowCase {
    const char* Name;
    const char* Text;
    std::vector<TMsgResult> Answers;  // none: the default button
    QString Question;
    int Written;  // register 8's value sent, or -1 for none
};


class RangeBelowThresholdTest : public GasUnitRangeTest, public ::testing::WithParamInterface<RangeBelowCase> {};

TEST_P(RangeBelowThresholdTest, IsAskedFirstAndSentOnlyOnYes)
{
    const RangeBelowCase& c = GetParam();
    SimDetector& d = Detector(SimGasIndex::Methane);
    // With nothing queued the dialog takes its default button, here "Нет"; that is how the cases
    // with an empty list check that the default sends nothing.
    for (const TMsgResult a : c.Answers)
        dialogs.answers.push_back(a);
    form->EditURV->SetText(QString::fromLatin1(c.Text));
    // Only the messages are dropped; the answers queued just above must stay for the question that
    // is about to come.
    dialogs.messages.clear();
    QTest::keyClick(form->EditURV, Qt::Key_Return);
    RunChain();
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages[0].Text, c.Question);
    // The buttons are checked too, because the default decides what a careless Enter does: it must
    // not be the one that writes.
    EXPECT_EQ(dialogs.messages[0].Buttons, TMsgButtons::YesNoDefaultNo);
    if (c.Written < 0) {
        EXPECT_TRUE(RequestsTaken(d).empty());  // no 8:= frame, nor any other
        // 440 is the range the detector started with, 100 %НКПР. The single message means that a
        // refusal by the user is followed by neither a success nor an error text.
        EXPECT_EQ(d.Register(Reg::RangeHigh), 440);
        EXPECT_EQ(dialogs.messages.size(), 1u);
        return;
    }
    EXPECT_EQ(RegistersWritten(d), std::vector<int>{8});
    EXPECT_EQ(ValueWritten(d, Reg::RangeHigh), c.Written);
    EXPECT_EQ(dialogs.LastText(), QStringLiteral("Диапазон изменен!"));
}

// 30.0 %НКПР goes out as 30 * 4.4 = 132. Equality counts as too high: a range of 40.0 is asked
// about because threshold 2 is 40.0. At 15.0 both thresholds are above the range, and they are
// named in one message with a single question at its end.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeBelowThresholdTest,
    ::testing::Values(
        RangeBelowCase{"threshold2_default_no", "30.0", {},
                       QStringLiteral("Порог №2 40.0 %НКПР не ниже нового диапазона 30.0 %НКПР: сигнализация не сработает. Записать?"),
                       -1},
        RangeBelowCase{"threshold2_no", "30.0", {TMsgResult::No},
                       QStringLiteral("Порог №2 40.0 %НКПР не ниже нового диапазона 30.0 %НКПР: сигнализация не сработает. Записать?"),
                       -1},
        RangeBelowCase{"threshold2_yes", "30.0", {TMsgResult::Yes},
                       QStringLiteral("Порог №2 40.0 %НКПР не ниже нового диапазона 30.0 %НКПР: сигнализация не сработает. Записать?"),
                       132},
        RangeBelowCase{"equal_to_threshold2", "40.0", {},
                       QStringLiteral("Порог №2 40.0 %НКПР не ниже нового диапазона 40.0 %НКПР: сигнализация не сработает. Записать?"),
                       -1},
        RangeBelowCase{"both", "15.0", {},
                       QStringLiteral("Порог №1 20.0 %НКПР не ниже нового диапазона 15.0 %НКПР: сигнализация не сработает.\n"
                                      "Порог №2 40.0 %НКПР не ниже нового диапазона 15.0 %НКПР: сигнализация не сработает. Записать?"),
                       -1}),
    CaseName<RangeBelowCase>);

TEST_F(GasUnitRangeTest, EnterIgnoredWhileBusyOrWithoutSelection)
{
    SimDetector& d = Detector(SimGasIndex::Methane);
    // Types the same valid range each time, so the silence can only come from the key or the
    // state. It waits 3 s because an entry that was merely postponed would show up after a while.
    const auto ignored = [&](int key) {
        dialogs.Clear();
        form->EditURV->SetText(QStringLiteral("50"));
        QTest::keyClick(form->EditURV, static_cast<Qt::Key>(key));
        RunFor(3000);
        EXPECT_TRUE(dialogs.Texts().isEmpty());
        EXPECT_TRUE(RequestsTaken(d).empty());
    };
    // Leaving the field with another key must not write; only Enter confirms a range.
    ignored(Qt::Key_Tab);
    ASSERT_TRUE(HoldLine(form->Line, TLineOp::Read, -1));
    ignored(Qt::Key_Return);
    // The held operation is ended before the next one is put in its place; the last part needs a
    // free line, so that only the missing selection can stop the entry.
    form->Line.End(TLineEnd::Stopped);
    ASSERT_TRUE(HoldLine(form->Line, TLineOp::Options, -1));
    ignored(Qt::Key_Return);
    form->Line.End(TLineEnd::Stopped);
    form->SelectedNode = nullptr;
    ignored(Qt::Key_Return);
}

TEST_F(GasUnitRangeTest, RangeWriteTimeOut)
{
    SimDetector& d = Detector(SimGasIndex::Methane);
    d.Faults.Silent = true;
    EXPECT_EQ(EnterRange("50"), QStringList{QStringLiteral("Ошибка записи параметров!")});
    EXPECT_FALSE(form->Writing());
    // After a failed write the detector is not read again, unlike after a confirmed one.
    EXPECT_EQ(ReadsTaken(d), 0);
}

// The write belongs to the detector selected when Enter was pressed. Its success is still told,
// but the read that normally follows is dropped, since the window shows another detector by then.
TEST_F(GasUnitRangeTest, RangeEchoAfterAnotherSelectionIsNotReadAgain)
{
    SimDetector& a = AddDetector({.Address = 1, .GasRow = SimGasIndex::Methane});
    SimDetector& b = AddDetector({.Address = 2, .GasRow = SimGasIndex::Methane});
    ScanAndRead(1);
    a.Faults.DelayUs = 500000;  // the echo comes half a second late
    dialogs.Clear();
    form->EditURV->SetText(QStringLiteral("50"));
    QTest::keyClick(form->EditURV, Qt::Key_Return);
    // The selection changes while the echo is still under way; the half second of delay above
    // makes room for it.
    WindowFixture::Select(2);  // the mouse on detector 2, no read
    // The logs are emptied only now, so the reads of the scan do not count and the sum below
    // covers just what follows the echo.
    a.ClearLog();
    b.ClearLog();
    RunChain();
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Диапазон изменен!")});
    EXPECT_EQ(ReadsTaken(a) + ReadsTaken(b), 0);
}

}  // namespace
}  // namespace sdv::test
