// The current output on a simulated detector: entering and leaving the setting mode,
// the held levels and their register values, the correction by the measured current
// (a value beyond the level's limits refused), its repeat rule and the 0.01 case, the four-write 20 mA
// trim of older firmware with its pauses and progress marks, and its clean-up.

#include "CalibFixture.h"

#include "app/widgets/FloatSpinEdit.h"
#include "operations/WriteSequence.h"
#include "support/HoldLine.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QToolButton>

#include <functional>

namespace sdv::test {
namespace {

const QString TrimDone = QStringLiteral("Коррекция - Ок");

// Firmware words of family 0: older than 0x660/0x770 (low nibble 3), and current.
constexpr std::uint16_t TrimFirmware = 0x0613;
constexpr std::uint16_t CurrentFirmware = 0x0A15;

class CurrentOutputFixture : public CalibFixture {
protected:
    // Puts the detector's output into the setting mode as the user does, and lets the
    // echo be decoded. The detector's log starts empty afterwards.
    void EnterMode(SimDetector& d)
    {
        ASSERT_FALSE(form->ChBoxCurrFix->isChecked());
        form->ChBoxCurrFix->click();
        RunFor(300);
        ASSERT_TRUE(form->ChBoxCurrFix->isChecked());
        ASSERT_TRUE(form->RBt20mA->isEnabled());
        d.ClearLog();
        dialogs.Clear();
    }

    // Chooses a level as the user does and lets its echo be decoded.
    void ChooseLevel(QRadioButton* level)
    {
        level->click();
        RunFor(300);
    }

    // Selects a level in the window only (its handler does not run).
    static void SelectQuietly(QRadioButton* level)
    {
        const QSignalBlocker block(level);
        level->setChecked(true);
    }

    // Enters a measured value and asks for the correction; runs until it is confirmed.
    void Correct(const QString& typed)
    {
        form->EditCurr->SetText(typed);
        form->SpBtSetCurr->click();
        RunFor(300);
    }

    static std::vector<int> CorrectionsSent(const SimDetector& d)
    {
        std::vector<int> out;
        for (const WireRequest& w : Writes(d))
            if (w.Reg == Reg::LoopCurrent)
                out.push_back(w.Value);
        return out;
    }

    // The edit's limits and value as the user sees them.
    static QString Range(const TFloatSpinEdit& e)
    {
        return QStringLiteral("%1..%2 %3").arg(e.MinValue(), 0, 'f', 2).arg(e.MaxValue(), 0, 'f', 2).arg(e.Text());
    }
};

class CurrentOutputTest : public CurrentOutputFixture {};

// ------------------------------------------------------------------ the setting mode

TEST_F(CurrentOutputTest, EnteringAndLeavingTheSettingMode)
{
    SimDetector& d = Detector();
    const std::uint16_t state = d.Register(Reg::StateWord);
    ASSERT_FALSE(state & StateBit::CurrentSetup);
    SelectQuietly(form->RBt20mA);

    form->ChBoxCurrFix->click();

    // 4 mA is shown at once, without a write of register 6
    EXPECT_TRUE(form->RBt04mA->isChecked());
    EXPECT_EQ(Range(*form->EditCurr), QStringLiteral("3.70..4.30 4.00"));
    EXPECT_FALSE(form->UiUpdating);
    EXPECT_EQ(Status(3), QStringLiteral(" "));
    RunFor(300);
    EXPECT_EQ(Writes(d), std::vector<WireRequest>({{6, Reg::StateWord, std::uint16_t(state | 0x0200)}}));
    // the echo's decoding ticks the box and opens the controls of the mode
    EXPECT_TRUE(form->ChBoxCurrFix->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{form->RBt01mA, form->RBt04mA, form->RBt20mA,
                                                      form->LabelEditCurr, form->EditCurr, form->Label15,
                                                      form->SpBtSetCurr})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(form->ActZero2->isEnabled());
    EXPECT_TRUE(dialogs.Texts().isEmpty());

    ChooseLevel(form->RBt20mA);
    d.ClearLog();
    const std::uint16_t held = form->Devices[Address]->Reg(Reg::StateWord);

    form->ChBoxCurrFix->click();

    EXPECT_TRUE(form->RBt04mA->isChecked());
    EXPECT_EQ(Range(*form->EditCurr), QStringLiteral("3.70..4.30 4.00"));
    EXPECT_TRUE(form->Timer5sec.Enabled());
    EXPECT_EQ(form->Timer5sec.Interval(), 15000);
    RunFor(300);
    EXPECT_EQ(Writes(d), std::vector<WireRequest>({{6, Reg::StateWord, std::uint16_t(held & ~0x0200)}}));
    EXPECT_FALSE(form->ChBoxCurrFix->isChecked());
    EXPECT_FALSE(form->SpBtSetCurr->isEnabled());
    EXPECT_TRUE(form->ActZero2->isEnabled());
    // read again 15 s after the release, once
    RunFor(14500);
    EXPECT_EQ(ReadsTaken(d), 0);
    RunFor(1000);
    EXPECT_EQ(ReadsTaken(d), 1);
    RunFor(20000);
    EXPECT_EQ(ReadsTaken(d), 1);
}

// The parameter: the detector is in the setting mode (the box is ticked on it), or not
// (the box is unticked on it).
class BoxAsTheModeTest : public CurrentOutputFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(BoxAsTheModeTest, SendsNothingWhenTheModeAlreadyIsAsTheBoxSays)
{
    const bool held = GetParam();
    SimDetector& d = Detector({.StateWord = held ? StateBit::CurrentSetup : std::uint16_t{0}});
    ASSERT_EQ(form->ChBoxCurrFix->isChecked(), held);
    {
        // the box shows the other state (a refused switch left it so)
        const QSignalBlocker block(form->ChBoxCurrFix);
        form->ChBoxCurrFix->setChecked(!held);
    }

    form->ChBoxCurrFix->click();

    EXPECT_EQ(form->ChBoxCurrFix->isChecked(), held);
    RunFor(20000);
    EXPECT_TRUE(RequestsTaken(d).empty());
}

INSTANTIATE_TEST_SUITE_P(HeldOrNot, BoxAsTheModeTest, ::testing::Bool());

TEST_F(CurrentOutputTest, ASwitchRefusedChangesNothingElse)
{
    SimDetector& d = Detector();
    ASSERT_TRUE(HoldLine(form->Line, TLineOp::Options, -1));
    SelectQuietly(form->RBt20mA);
    const QString before = Range(*form->EditCurr);

    form->ChBoxCurrFix->click();

    EXPECT_TRUE(form->RBt20mA->isChecked());
    EXPECT_EQ(Range(*form->EditCurr), before);
    RunFor(1000);
    EXPECT_TRUE(Writes(d).empty());
}

// ------------------------------------------------------------------ levels

struct LevelCase {
    const char* Name;
    CalibDetector Detector;
    QRadioButton* TFormMain::*Level;
    std::uint16_t Value;
    QString Range;
    QString Status;
};

class LevelTest : public CurrentOutputFixture, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTest, HoldsTheLevelWithItsValue)
{
    const LevelCase& c = GetParam();
    SimDetector& d = Detector(c.Detector);
    EnterMode(d);
    if (c.Level == &TFormMain::RBt04mA)
        ChooseLevel(form->RBt01mA);
    d.ClearLog();
    form->TrimRepeatCount = 2;

    (form.get()->*c.Level)->click();

    EXPECT_EQ(form->TrimRepeatCount, 0);
    EXPECT_EQ(Range(*form->EditCurr), c.Range);
    EXPECT_EQ(Status(3), c.Status);
    RunFor(300);
    EXPECT_EQ(Writes(d), std::vector<WireRequest>({{6, Reg::Concentration, c.Value}}));
    // the echo's decoding keeps the level and its range
    EXPECT_TRUE((form.get()->*c.Level)->isChecked());
    EXPECT_EQ(Range(*form->EditCurr), c.Range);
    EXPECT_TRUE(dialogs.Texts().isEmpty());
}

const QString Range1 = QStringLiteral("0.70..1.30 1.00");
const QString Range4 = QStringLiteral("3.70..4.30 4.00");
const QString Range20 = QStringLiteral("19.70..20.30 20.00");
const QString Text20 = QStringLiteral("Коррекция 20 мА");

const LevelCase LevelCases[] = {
    {"1 mA", {}, &TFormMain::RBt01mA, 0xF111, Range1, "Коррекция 1 мА"},
    {"4 mA", {}, &TFormMain::RBt04mA, 0x0000, Range4, "Коррекция 4 мА"},
    {"20 mA, methane range 440", {.RangeHigh = 440}, &TFormMain::RBt20mA, 1000, Range20, Text20},
    {"20 mA, methane range 220", {.RangeHigh = 220}, &TFormMain::RBt20mA, 500, Range20, Text20},
    {"20 mA, methane in %об. at half the full scale", {.GasRow = SimGasIndex::MethaneVolume, .RangeHigh = 5000},
     &TFormMain::RBt20mA, 500, Range20, Text20},
    {"20 mA, hydrogen sulfide in ppm", {.GasRow = SimGasIndex::HydrogenSulfide, .RangeHigh = 500},
     &TFormMain::RBt20mA, 1000, Range20, Text20},
};
INSTANTIATE_TEST_SUITE_P(Table, LevelTest, ::testing::ValuesIn(LevelCases), CaseName<LevelCase>);

struct RefusedCase {
    const char* Name;
    std::function<void(TFormMain&)> Set;
};

class OneWriteRefusedTest : public CurrentOutputFixture, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(OneWriteRefusedTest, SendsNothingAndClearsTheGuard)
{
    SimDetector& d = Detector();
    GetParam().Set(*form);

    EXPECT_FALSE(form->WriteOneRegister(Reg::Concentration, 0xF111, QStringLiteral("Коррекция 1 мА")));

    EXPECT_NE(Status(3), QStringLiteral("Коррекция 1 мА"));
    RunFor(1000);
    EXPECT_TRUE(Writes(d).empty());
}

const RefusedCase RefusedCases[] = {
    {"program switching the controls", [](TFormMain& f) { f.UiUpdating = true; }},
    {"scan", [](TFormMain& f) { HoldLine(f.Line, TLineOp::Scan, -1); }},
    {"write sequence", [](TFormMain& f) { HoldLine(f.Line, TLineOp::Options, -1); }},
    {"no selection", [](TFormMain& f) { f.SelectedNode = nullptr; }},
};
INSTANTIATE_TEST_SUITE_P(Table, OneWriteRefusedTest, ::testing::ValuesIn(RefusedCases), CaseName<RefusedCase>);

// The guard holds while the program fills the controls, and only then; nothing clears
// it by the way.
TEST_F(CurrentOutputTest, TheGuardRefusesWhileTheProgramFillsTheControls)
{
    SimDetector& d = Detector();
    form->UiUpdating = true;

    EXPECT_FALSE(form->WriteOneRegister(Reg::Concentration, 0xF111, QStringLiteral("x")));
    EXPECT_FALSE(form->WriteOneRegister(Reg::Concentration, 0xF111, QStringLiteral("x")));
    EXPECT_TRUE(form->UiUpdating);
    form->UiUpdating = false;
    EXPECT_TRUE(form->WriteOneRegister(Reg::Concentration, 0xF111, QStringLiteral("x")));

    RunFor(300);
    EXPECT_EQ(Writes(d), std::vector<WireRequest>({{6, Reg::Concentration, 0xF111}}));
}

TEST_F(CurrentOutputTest, OneWriteWaitsForTheOutstandingReadAndKeepsReadingOn)
{
    SimDetector& d = Detector();
    d.Faults.DelayUs = 500'000;
    form->ActRenewExecute();
    ASSERT_TRUE(form->ReadPending());

    EXPECT_TRUE(form->WriteOneRegister(Reg::Concentration, 0xF111, QStringLiteral("Коррекция 1 мА")));

    EXPECT_FALSE(form->ReadPending());  // the read was answered before the write went out
    EXPECT_TRUE(form->TimerRead.Enabled());
    EXPECT_EQ(form->TargetNode(), form->SelectedNode);
    RunFor(1000);
    const std::vector<WireRequest> taken = RequestsTaken(d);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].Function, 3);
    EXPECT_EQ(taken[1], (WireRequest{6, Reg::Concentration, 0xF111}));
}

// ------------------------------------------------------------------ correction

struct CorrectionCase {
    const char* Name;
    QRadioButton* TFormMain::*Level;
    const char* Typed;
    int Sent;       // -1: refused, nothing sent
    QString After;  // the field afterwards
    QString Status;
};

class CorrectionTest : public CurrentOutputFixture, public ::testing::WithParamInterface<CorrectionCase> {};

TEST_P(CorrectionTest, SendsAValueOfTheLevelAndRefusesOneBeyond)
{
    const CorrectionCase& c = GetParam();
    SimDetector& d = Detector({.Firmware = CurrentFirmware});
    EnterMode(d);
    if (c.Level != &TFormMain::RBt04mA)
        ChooseLevel(form.get()->*c.Level);
    d.ClearLog();
    dialogs.Clear();
    const QString status = Status(3);

    form->EditCurr->SetText(QString::fromUtf8(c.Typed));
    form->SpBtSetCurr->click();

    EXPECT_EQ(form->EditCurr->Text(), c.After);
    EXPECT_FALSE(form->Writing());
    RunFor(300);
    if (c.Sent < 0) {
        // not pulled to the level: the detector is never corrected by a current not measured
        EXPECT_EQ(Status(3), status);
        EXPECT_TRUE(Writes(d).empty());
        EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Неверное значение!")});
        return;
    }
    EXPECT_EQ(Status(3), c.Status);
    EXPECT_EQ(CorrectionsSent(d), std::vector<int>{c.Sent});
    EXPECT_EQ(dialogs.Texts(), QStringList{TrimDone});  // the echo's confirmation
}

const QString Text4 = QStringLiteral("Коррекция 4 мА");
const QString Text1 = QStringLiteral("Коррекция 1 мА");
const QString Text20Trim = QStringLiteral("Коррекция 20 мА ");

const CorrectionCase CorrectionCases[] = {
    {"4.5 at 4 mA", &TFormMain::RBt04mA, "4.5", -1, "4.5", Text4},
    {"3.5 at 4 mA", &TFormMain::RBt04mA, "3.5", -1, "3.5", Text4},
    {"4.3 at 4 mA", &TFormMain::RBt04mA, "4.3", 430, "4.3", Text4},
    {"4.13 at 4 mA", &TFormMain::RBt04mA, "4.13", 413, "4.13", Text4},
    {"0.01 at 4 mA", &TFormMain::RBt04mA, "0.01", 1, "3.70", Text4},
    {"0.01 at 1 mA", &TFormMain::RBt01mA, "0.01", 1, "0.70", Text1},
    {"0.02 at 1 mA", &TFormMain::RBt01mA, "0.02", -1, "0.02", Text1},
    {"1.25 at 1 mA", &TFormMain::RBt01mA, "1.25", 125, "1.25", Text1},
    {"20.1 at 20 mA", &TFormMain::RBt20mA, "20.1", 2010, "20.1", Text20Trim},
    {"25 at 20 mA", &TFormMain::RBt20mA, "25", -1, "25", Text20Trim},
};
INSTANTIATE_TEST_SUITE_P(Table, CorrectionTest, ::testing::ValuesIn(CorrectionCases), CaseName<CorrectionCase>);

TEST_F(CurrentOutputTest, RepeatedCorrectionCountsAsDone)
{
    SimDetector& d = Detector();
    EnterMode(d);
    struct Step {
        const char* Typed;
        bool Sent;
        int Count;
    };
    const Step steps[] = {
        {"4.1", true, 0},  {"4.1", true, 1},
        {"0.01", true, 1},                                          // sent, the count untouched
        {"4.1", true, 2},                                           // the second repetition still goes out
        {"4.1", false, 3}, {"4.10", false, 4}, {"0.01", false, 4},  // from the third on: done
        {"4.2", true, 0},  {"4.2", true, 1},
    };
    std::size_t sent = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.Typed);
        dialogs.Clear();
        Correct(QString::fromUtf8(s.Typed));
        sent += s.Sent ? 1 : 0;
        EXPECT_EQ(CorrectionsSent(d).size(), sent);
        EXPECT_EQ(form->TrimRepeatCount, s.Count);
        EXPECT_EQ(dialogs.Texts(), QStringList{TrimDone});  // the echo's, or the rule's
    }

    // a level change starts the count anew
    ChooseLevel(form->RBt20mA);
    ChooseLevel(form->RBt04mA);
    EXPECT_EQ(form->TrimRepeatCount, 0);
    Correct(QStringLiteral("4.2"));
    EXPECT_EQ(CorrectionsSent(d).size(), sent + 1);
}

// ------------------------------------------------------------------ 20 mA trim of older firmware

TEST_F(CurrentOutputTest, TwentyMilliampereTrimOfOlderFirmwareRunsFourWrites)
{
    SimDetector& d = Detector({.Firmware = TrimFirmware, .RangeHigh = 220});
    ASSERT_TRUE(form->IsFirmwareOlder(Address, 0x0660, 0x0770));
    EnterMode(d);
    ChooseLevel(form->RBt20mA);
    StartReading();
    d.ClearLog();
    dialogs.Clear();
    form->EditCurr->SetText(QStringLiteral("20.15"));

    form->SpBtSetCurr->click();

    EXPECT_TRUE(form->CurrTrimming());
    EXPECT_TRUE(form->Writing());
    EXPECT_FALSE(form->SpBtSetCurr->isEnabled());
    EXPECT_FALSE(form->TimerRead.Enabled());
    EXPECT_TRUE(form->TimerProgress.Enabled());
    EXPECT_EQ(form->TargetNode(), form->SelectedNode);

    ASSERT_TRUE(RunUntilTaken(d, 1));
    const qint64 t1 = clock.NowMs();
    ASSERT_TRUE(RunUntilTaken(d, 2));
    const qint64 t2 = clock.NowMs();
    EXPECT_GE(t2 - t1, 2000);  // a pause of 2 s after the echo of the first write
    EXPECT_LT(t2 - t1, 2200);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Коррекция 20 мА #{9,}$")).match(Status(3)).hasMatch())
        << Status(3).toStdString();
    ASSERT_TRUE(RunUntilTaken(d, 3));
    const qint64 t3 = clock.NowMs();
    EXPECT_GE(t3 - t2, 500);
    EXPECT_LT(t3 - t2, 700);
    RunUntil([this] { return !form->Writing(); }, 5000);

    EXPECT_EQ(Writes(d), std::vector<WireRequest>({{6, Reg::Concentration, 1000},
                                                   {6, Reg::LoopCurrent, 2015},
                                                   {6, Reg::Concentration, 500}}));
    EXPECT_EQ(dialogs.Texts(), QStringList{TrimDone});
    EXPECT_FALSE(form->CurrTrimming());
    EXPECT_TRUE(form->SpBtSetCurr->isEnabled());
    EXPECT_FALSE(form->TimerProgress.Enabled());
    const QString marks = Status(3);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Коррекция 20 мА #{12,}$")).match(marks).hasMatch())
        << marks.toStdString();
    // automatic reading stays stopped, the marks stand still
    RunFor(6000);
    EXPECT_EQ(ReadsTaken(d), 0);
    EXPECT_EQ(Status(3), marks);
}

TEST_F(CurrentOutputTest, TwentyMilliampereCorrectionOfNewerFirmwareIsOneWrite)
{
    SimDetector& d = Detector({.Firmware = CurrentFirmware});
    EnterMode(d);
    ChooseLevel(form->RBt20mA);
    StartReading();
    d.ClearLog();

    form->EditCurr->SetText(QStringLiteral("20.15"));
    form->SpBtSetCurr->click();

    EXPECT_FALSE(form->Writing());
    EXPECT_TRUE(form->TimerRead.Enabled());
    RunFor(1000);
    EXPECT_EQ(Writes(d), std::vector<WireRequest>({{6, Reg::LoopCurrent, 2015}}));
}

enum class TrimFault { TimeOut, Exception };

struct TrimFaultCase {
    const char* Name;
    TrimFault How;
    QString Message;
};

class TrimFailureTest : public CurrentOutputFixture, public ::testing::WithParamInterface<TrimFaultCase> {};

TEST_P(TrimFailureTest, EndsTheTrimCleanly)
{
    const TrimFaultCase& c = GetParam();
    SimDetector& d = Detector({.Firmware = TrimFirmware});
    EnterMode(d);
    ChooseLevel(form->RBt20mA);
    d.ClearLog();
    dialogs.Clear();
    if (c.How == TrimFault::Exception)
        d.Faults.Exceptions[Reg::LoopCurrent] = SimException::IllegalValue;

    form->SpBtSetCurr->click();
    ASSERT_TRUE(RunUntilTaken(d, 1));
    if (c.How == TrimFault::TimeOut)
        d.Faults.Silent = true;  // the first write is still echoed
    RunUntil([this] { return !form->Writing(); }, 10000);

    EXPECT_EQ(dialogs.Texts(), QStringList{c.Message});
    EXPECT_FALSE(form->CurrTrimming());
    EXPECT_FALSE(form->TimerProgress.Enabled());
    EXPECT_TRUE(form->SpBtSetCurr->isEnabled());
    EXPECT_EQ(RegistersWritten(d), std::vector<int>({Reg::Concentration, Reg::LoopCurrent}));

    // a later correction of 4 mA is a single write again
    d.Faults = {};
    d.ClearLog();
    dialogs.Clear();
    ChooseLevel(form->RBt04mA);
    Correct(QStringLiteral("4.05"));
    EXPECT_EQ(RegistersWritten(d), std::vector<int>({Reg::Concentration, Reg::LoopCurrent}));
    EXPECT_EQ(dialogs.Texts(), QStringList{TrimDone});
}

const TrimFaultCase TrimFaultCases[] = {
    {"time-out", TrimFault::TimeOut,
     QStringLiteral("Ошибка записи параметров!\nПрибор подтвердил: регистр 6 = 1000.\n"
                    "Не подтверждена запись: регистр 18 = 2000.")},
    {"exception", TrimFault::Exception,
     QStringLiteral("Ошибка записи!\nПрибор подтвердил: регистр 6 = 1000.\nНе подтверждена запись: регистр 18 = 2000.")},
};
INSTANTIATE_TEST_SUITE_P(Table, TrimFailureTest, ::testing::ValuesIn(TrimFaultCases), CaseName<TrimFaultCase>);

TEST_F(CurrentOutputTest, ATrimThatFailsAfterItsCorrectionNamesWhatTheDetectorHolds)
{
    // register 18 reached the detector; the last write, 6 := 500, goes unanswered
    SimDetector& d = Detector({.Firmware = TrimFirmware, .RangeHigh = 220});
    EnterMode(d);
    ChooseLevel(form->RBt20mA);
    d.ClearLog();
    dialogs.Clear();
    form->EditCurr->SetText(QStringLiteral("20.15"));
    form->SpBtSetCurr->click();
    ASSERT_TRUE(RunUntilTaken(d, 2));
    RunFor(100);  // its echo back
    d.Faults.Silent = true;
    RunUntil([this] { return !form->Writing(); }, 10000);
    EXPECT_EQ(Writes(d), std::vector<WireRequest>({{6, Reg::Concentration, 1000},
                                                   {6, Reg::LoopCurrent, 2015},
                                                   {6, Reg::Concentration, 500}}));
    EXPECT_EQ(dialogs.Texts(),
              QStringList{QStringLiteral("Ошибка записи параметров!\n"
                                         "Прибор подтвердил: регистр 6 = 1000, регистр 18 = 2015.\n"
                                         "Не подтверждена запись: регистр 6 = 500; в приборе остаётся регистр 6 = 1000.")});
    EXPECT_FALSE(form->CurrTrimming());
}

// ------------------------------------------------------------------ how it looks

// SDV_CALIB_PICTURES=folder keeps pictures of the current-output section in the setting
// mode and of the calibration-gas dialog.
TEST_F(CurrentOutputTest, SectionAndDialogShowTheirControlsWithinBounds)
{
    SimDetector& d = Detector({.RangeHigh = 440});
    EnterMode(d);
    ChooseLevel(form->RBt20mA);
    form->EditCurr->SetText(QStringLiteral("20.15"));
    d.SetRegister(Reg::StateWord, d.Register(Reg::StateWord) & ~StateBit::CurrentSetup);
    d.SetGasLevel(200);
    Read(Address);  // out of the mode again: the dialog may open
    ASSERT_TRUE(form->ActCalb->isEnabled());
    form->ActCalbExecute();
    ASSERT_TRUE(dlg->isVisible());

    // every control of the dialog lies inside its client area, none over another
    const QRect client = dlg->rect();
    const std::vector<QWidget*> parts{dlg->EditConc->EditLabel(), dlg->EditConc, dlg->BtOk, dlg->BtCancel};
    for (QWidget* w : parts) {
        EXPECT_TRUE(client.contains(w->geometry())) << w->metaObject()->className();
        for (QWidget* other : parts) {
            if (other != w) {
                EXPECT_FALSE(w->geometry().intersects(other->geometry()));
            }
        }
    }
    EXPECT_EQ(dlg->EditConc->EditLabel()->text(), QStringLiteral("%НКПР"));
    EXPECT_EQ(dlg->EditConc->size(), QSize(104, 22));
    EXPECT_EQ(dlg->BtOk->size(), QSize(49, 25));

    if (const QString folder = qEnvironmentVariable("SDV_CALIB_PICTURES"); !folder.isEmpty()) {
        // the section of the current output as it looked in the setting mode
        form->ChBoxCurrFix->click();
        RunFor(300);
        ChooseLevel(form->RBt20mA);
        form->EditCurr->SetText(QStringLiteral("20.15"));
        EXPECT_TRUE(form->grab().save(folder + QStringLiteral("/main.png")));
        EXPECT_TRUE(dlg->grab().save(folder + QStringLiteral("/dialog.png")));
    }
}

// ------------------------------------------------------------------ progress marks

TEST_F(CurrentOutputTest, ProgressMarksGrowOnEveryTick)
{
    form->ProgressText = QStringLiteral("Чтение лога событий  ");
    form->TimerProgress.SetEnabled(true);

    RunFor(1000);

    EXPECT_EQ(Status(3), QStringLiteral("Чтение лога событий  #####"));
    EXPECT_EQ(form->ProgressText, Status(3));
}

}  // namespace
}  // namespace sdv::test
