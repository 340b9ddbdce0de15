// Zero, span and reset on a simulated detector: the commands on the wire, the
// questions and messages, the pausing of automatic reading, the switch to the service
// mode for toxic sensors of older firmware, the calibration-gas dialog with its
// limits and the values it sends, and the failures that end a calibration.

#include "CalibFixture.h"

#include "app/widgets/FloatSpinEdit.h"
#include "operations/core/ops/WriteOps.h"
#include "support/HoldLine.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <functional>

namespace sdv::test {
namespace {

// Follows calibration commands from the window's actions to the simulated detector and back. A
// test prepares one detector, starts an action or uses the dialog, lets virtual time run until the
// echo is handled, then compares the writes taken with the messages shown. Zero, reset and span go
// to one register and differ by the value written, while the way through the service mode starts
// with a write to another register. Order matters in the setup: faults of the line are switched on
// after the detector has been read, and logs are cleared just before the step under test.
const QString AskZero = QStringLiteral("Установить показания в 0?");
const QString AskReset = QStringLiteral("Сбросить градуировку?");
const QString ZeroDone = QStringLiteral("Установка 0 произведена");
const QString ResetDone = QStringLiteral("Сброс градуировки произведён");
const QString SpanDone = QStringLiteral("Градуировки произведена");
const QString DeviceFault = QStringLiteral("Прибор неработоспособен!");
const QString NoGas = QStringLiteral("Необходимо подать ПГС!");
const QString NotEchoed = QStringLiteral("Ошибка градуировки!");
const QString WriteRefused = QStringLiteral("Ошибка записи!");

// Firmware words of family 0 (low nibble 5: compared with the second limit).
constexpr std::uint16_t VeryOldFirmware = 0x0295;     // older than 670/820
// 0x0605 is 1541, which lies above 820 but below 0x610 (1552). It therefore tests the span limit
// alone, without counting as very old. 0x0295 is 661 and lies below all of these limits.
constexpr std::uint16_t BelowSpanUnitLimit = 0x0605;  // older than 0x610
constexpr std::uint16_t CurrentFirmware = 0x0A15;

using Handler = void (TFormMain::*)();

// Written to the concentration register, 0xAAAA means zero, 0xBBBB reset, and a plain number is
// the span value.
const WireRequest ZeroCommand{6, Reg::Concentration, 0xAAAA};
// Goes to the command register and not to the concentration register, so the write itself shows
// which way a zero took.
const WireRequest ServiceSwitch{6, Reg::Command, 0x2C6E};

class CalibrationTest : public CalibFixture {};

// ------------------------------------------------------------------ zero

struct ZeroCase {
    // CaseName makes the name of the test from this text.
    const char* Name;
    // The two zero actions differ: ActZero2Execute may choose the service mode, ActZeroExecute
    // stays with the Modbus command.
    Handler Action;
    int GasRow;
    std::uint16_t Firmware;
    bool Reading;  // automatic reading runs when the zero starts
    WireRequest Expected;
};

class ZeroTest : public CalibFixture, public ::testing::WithParamInterface<ZeroCase> {};

// Checks each zero twice: right after the action, while the echo is still awaited, and again once
// the echo has been handled. On the service route the second look comes while the service exchange
// is under way, so the calibration is not over there.
TEST_P(ZeroTest, GoesOverModbusOrThroughTheServiceMode)
{
    const ZeroCase& c = GetParam();
    SimDetector& d = Detector({.GasRow = c.GasRow, .Firmware = c.Firmware});
    if (c.Reading)
        StartReading();
    // The route is derived from the expected write, so a row cannot contradict itself.
    const bool service = c.Expected == ServiceSwitch;
    // Taken after reading has started, so that the one transmission counted below is the command
    // itself.
    const std::int32_t tx = form->TxCount;
    d.ClearLog();
    dialogs.Clear();

    (form.get()->*c.Action)();

    // The action returns with the command sent and its echo outstanding. Time stands still between
    // here and the next run, which makes this state visible.
    EXPECT_TRUE(form->Calibrating());
    EXPECT_EQ(form->TargetNode(), form->SelectedNode);
    EXPECT_EQ(form->TxCount, tx + 1);
    EXPECT_EQ(Status(1), QStringLiteral("Tx: %1").arg(tx + 1));
    // reading goes on at once, except into the service mode, whose exchange restores it
    EXPECT_EQ(form->TimerRead.Enabled(), c.Reading && !service);

    if (service) {
        // up to the echo; the service exchange starts half a second later
        ASSERT_TRUE(RunUntil([this] { return LogHas(QStringLiteral("> ASCII")); }, 2000));
    } else {
        RunUntilConfirmed();
    }
    // Writes() leaves out the read requests, which may go on during the rows with automatic
    // reading.
    ASSERT_EQ(Writes(d), std::vector<WireRequest>{c.Expected});
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages[0].Kind, TMsgKind::Confirmation);
    EXPECT_EQ(dialogs.messages[0].Buttons, TMsgButtons::YesNo);
    EXPECT_EQ(dialogs.messages[0].Pos, form->MessagePos());
    if (service) {
        // ZeroDone must not appear yet: the echo confirms the switch of mode and not the zero.
        EXPECT_EQ(dialogs.Texts(), QStringList{AskZero});
        EXPECT_TRUE(form->Calibrating());  // until the service exchange ends
        EXPECT_EQ(form->Line.Op(), TLineOp::Service);
        EXPECT_TRUE(d.InServiceMode());
        EXPECT_FALSE(form->LogReadRequested() || form->LogEraseRequested());
    } else {
        EXPECT_EQ(dialogs.Texts(), QStringList({AskZero, ZeroDone}));
        EXPECT_FALSE(form->Calibrating());
        EXPECT_FALSE(LogHas(QStringLiteral("> ASCII")));
    }
}

// The service mode needs three things together: ActZero2Execute, a toxic gas and very old
// firmware. The other rows take away one or more of them, for example methane on the same firmware
// or hydrogen sulfide on current firmware, and get the plain command.
const ZeroCase ZeroCases[] = {
    {"methane", &TFormMain::ActZero2Execute, SimGasIndex::Methane, CurrentFirmware, false, ZeroCommand},
    {"methane while reading", &TFormMain::ActZero2Execute, SimGasIndex::Methane, CurrentFirmware, true,
     ZeroCommand},
    {"methane on very old firmware", &TFormMain::ActZero2Execute, SimGasIndex::Methane, VeryOldFirmware, true,
     ZeroCommand},
    {"methane plain zero while reading", &TFormMain::ActZeroExecute, SimGasIndex::Methane, CurrentFirmware, true,
     ZeroCommand},
    {"hydrogen sulfide on current firmware", &TFormMain::ActZero2Execute, SimGasIndex::HydrogenSulfide,
     CurrentFirmware, true, ZeroCommand},
    {"hydrogen sulfide on very old firmware while reading", &TFormMain::ActZero2Execute,
     SimGasIndex::HydrogenSulfide, VeryOldFirmware, true, ServiceSwitch},
    {"hydrogen sulfide on very old firmware", &TFormMain::ActZero2Execute, SimGasIndex::HydrogenSulfide,
     VeryOldFirmware, false, ServiceSwitch},
    {"carbon monoxide on very old firmware", &TFormMain::ActZero2Execute, SimGasIndex::CarbonMonoxide,
     VeryOldFirmware, false, ServiceSwitch},
    {"hydrogen sulfide on very old firmware plain zero", &TFormMain::ActZeroExecute, SimGasIndex::HydrogenSulfide,
     VeryOldFirmware, true, ZeroCommand},
};
INSTANTIATE_TEST_SUITE_P(Table, ZeroTest, ::testing::ValuesIn(ZeroCases), CaseName<ZeroCase>);

TEST_F(CalibrationTest, ZeroWaitsForTheOutstandingReadBeforeItAsks)
{
    SimDetector& d = Detector();
    d.Faults.DelayUs = 400'000;  // every answer takes 0.4 s
    form->ActRenewExecute();      // a read on its way
    ASSERT_TRUE(form->ReadPending());
    // Recorded while the question is on the screen. After the action has returned, the state could
    // no longer tell whether the read had ended before or after the user was asked.
    bool readDoneWhenAsked = false;
    dialogs.onMessage = [&](const ShownMessage& m) {
        if (m.Text == AskZero)
            readDoneWhenAsked = !form->ReadPending() && !form->TimerRead.Enabled();
    };

    form->ActZero2Execute();

    EXPECT_TRUE(readDoneWhenAsked);
    RunUntilConfirmed();
    // The read that was on its way is in the log as well, so the zero has to be the last request
    // and not the only one.
    EXPECT_EQ(RequestsTaken(d).back(), ZeroCommand);
    EXPECT_EQ(dialogs.Texts().back(), ZeroDone);
}

// ------------------------------------------------------------------ refusals

struct RefusalCase {
    const char* Name;
    Handler Action;
    // Used by NoAnswerTest. The rows of FaultTest leave it empty, since a detector in fault is
    // refused without a question.
    QString Question;
    bool Toxic;  // a toxic sensor on very old firmware
};

class NoAnswerTest : public CalibFixture, public ::testing::WithParamInterface<RefusalCase> {};

// Reading is paused before the question is asked, and the answer No does not start it again. The
// test pins this down for both zeros and the reset.
TEST_P(NoAnswerTest, SendsNothingAndLeavesReadingPaused)
{
    const RefusalCase& c = GetParam();
    SimDetector& d = c.Toxic ? Detector({.GasRow = SimGasIndex::HydrogenSulfide, .Firmware = VeryOldFirmware})
                             : Detector();
    StartReading();
    d.ClearLog();
    const std::int32_t tx = form->TxCount;
    // A scripted answer for the next question. The tests that leave this list empty go on as after
    // a Yes.
    dialogs.answers = {TMsgResult::No};

    (form.get()->*c.Action)();

    EXPECT_EQ(dialogs.Texts(), QStringList{c.Question});
    EXPECT_FALSE(form->Calibrating());
    EXPECT_FALSE(form->TimerRead.Enabled());
    EXPECT_EQ(form->TxCount, tx);
    // Ten seconds cover several reading periods, so a timer left running would show up in the log.
    RunFor(10000);
    EXPECT_TRUE(RequestsTaken(d).empty());  // not even a read: reading stays paused
}

const RefusalCase NoAnswerCases[] = {
    {"plain zero", &TFormMain::ActZeroExecute, AskZero, false},
    {"tool bar zero", &TFormMain::ActZero2Execute, AskZero, false},
    {"tool bar zero of a toxic sensor", &TFormMain::ActZero2Execute, AskZero, true},
    {"reset", &TFormMain::ActInitExecute, AskReset, false},
};
INSTANTIATE_TEST_SUITE_P(Table, NoAnswerTest, ::testing::ValuesIn(NoAnswerCases), CaseName<RefusalCase>);

class FaultTest : public CalibFixture, public ::testing::WithParamInterface<RefusalCase> {};

// The fault is noticed before reading is paused and before any question, so reading goes on,
// unlike after the answer No. For the span the message is a warning, and the dialog opens all the
// same.
TEST_P(FaultTest, DetectorInFaultRefusesZeroAndResetButTheDialogStillOpens)
{
    const RefusalCase& c = GetParam();
    SimDetector& d = Detector({.StateWord = StateBit::Fault});
    // Makes sure that the read brought the fault bit into the program's own copy of the registers.
    // Without it the messages below would prove nothing.
    ASSERT_TRUE(form->Devices[Address]->Reg(Reg::StateWord) & StateBit::Fault);
    StartReading();
    d.ClearLog();

    (form.get()->*c.Action)();

    EXPECT_EQ(dialogs.Texts(), QStringList{DeviceFault});  // no question
    EXPECT_EQ(dialogs.messages[0].Kind, TMsgKind::Information);
    EXPECT_FALSE(form->Calibrating());
    EXPECT_TRUE(form->TimerRead.Enabled());  // not paused either
    EXPECT_EQ(dlg->isVisible(), c.Action == &TFormMain::ActCalbExecute);
    RunFor(3000);
    // Looks at writes alone, because automatic reading is still running and fills the request log.
    EXPECT_TRUE(Writes(d).empty());
}

const RefusalCase FaultCases[] = {
    {"plain zero", &TFormMain::ActZeroExecute, {}, false},
    {"tool bar zero", &TFormMain::ActZero2Execute, {}, false},
    {"reset", &TFormMain::ActInitExecute, {}, false},
    {"span", &TFormMain::ActCalbExecute, {}, false},
};
INSTANTIATE_TEST_SUITE_P(Table, FaultTest, ::testing::ValuesIn(FaultCases), CaseName<RefusalCase>);

struct BlockCase {
    const char* Name;
    // Run after the dialog has been opened, to occupy the line with another operation.
    std::function<void(TFormMain&)> Block;
};

class BlockedTest : public CalibFixture, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockedTest, NothingIsSentAndTheDialogStaysOpen)
{
    SimDetector& d = Detector();
    // Opened while the line is still free. The button can then be tried against a line that became
    // busy afterwards.
    form->ActCalbExecute();
    ASSERT_TRUE(dlg->isVisible());
    GetParam().Block(*form);

    form->ActZeroExecute();
    form->ActZero2Execute();
    form->ActInitExecute();
    // SendSpan reports the refusal by its result, and the dialog's button must heed it: the dialog
    // stays open with the number typed in.
    EXPECT_FALSE(form->SendSpan(500));
    dlg->BtOk->click();

    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dialogs.Texts().isEmpty());  // refused without a word
    EXPECT_FALSE(form->Calibrating());
    RunFor(1000);
    EXPECT_TRUE(Writes(d).empty());
}

const BlockCase BlockCases[] = {
    {"scan", [](TFormMain& f) { HoldLine(f.Line, TLineOp::Scan, -1); }},
    {"write sequence", [](TFormMain& f) { HoldLine(f.Line, TLineOp::Options, -1); }},
};
INSTANTIATE_TEST_SUITE_P(Table, BlockedTest, ::testing::ValuesIn(BlockCases), CaseName<BlockCase>);

// Nothing selected means no detector to take limits from, so the action ends without a message. A
// fault or missing gas, by contrast, is reported and the dialog opens.
TEST_F(CalibrationTest, WithoutASelectionTheDialogDoesNotOpen)
{
    Detector();
    form->SelectedNode = nullptr;

    form->ActCalbExecute();

    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(dialogs.Texts().isEmpty());
}

// ------------------------------------------------------------------ reset

class ResetTest : public CalibFixture, public ::testing::WithParamInterface<bool> {};

// The parameter says whether automatic reading runs at the start. It has to be in the same state
// once the command is on its way, so a pause made for the question must be undone, and reading
// must not be started if it was off.
TEST_P(ResetTest, SendsItsCommandAndAnnouncesTheEcho)
{
    const bool reading = GetParam();
    SimDetector& d = Detector();
    if (reading)
        StartReading();
    // Put there by hand so that the panel has something to lose: the action has to clear it,
    // whether reading runs or not.
    form->SetStatusText(3, QStringLiteral("Автоматическое чтение"));
    d.ClearLog();

    form->ActInitExecute();

    EXPECT_TRUE(form->Calibrating());
    EXPECT_EQ(Status(3), QString());
    EXPECT_EQ(form->TimerRead.Enabled(), reading);
    RunUntilConfirmed();
    EXPECT_EQ(Writes(d), std::vector<WireRequest>({{6, Reg::Concentration, 0xBBBB}}));
    EXPECT_EQ(dialogs.Texts(), QStringList({AskReset, ResetDone}));
    EXPECT_FALSE(form->Calibrating());
}

INSTANTIATE_TEST_SUITE_P(ReadingOrNot, ResetTest, ::testing::Bool());

// ------------------------------------------------------------------ failures of the echo

enum class EchoFault { Silent, Exception };

struct EchoCase {
    const char* Name;
    // A function and not a member pointer as in the zero table, because SendSpan takes a value and
    // returns a result.
    std::function<void(TFormMain&)> Start;
    EchoFault How;
    QString Message;
};

class EchoFailureTest : public CalibFixture, public ::testing::WithParamInterface<EchoCase> {};

// Covers the two ways an echo can fail: no answer at all, which ends in the time-out, and an
// exception answer from the detector. Each has its own message, and both must end the calibration
// without the text of a success.
TEST_P(EchoFailureTest, EndsTheCalibrationWithoutAConfirmation)
{
    const EchoCase& c = GetParam();
    SimDetector& d = Detector();
    // Set after Detector(), which needs a detector that answers in order to find and read it.
    if (c.How == EchoFault::Silent)
        d.Faults.Silent = true;
    else
        d.Faults.Exceptions[Reg::Concentration] = SimException::IllegalValue;

    c.Start(*form);
    // Also catches a failed start: an ASSERT inside one of the table's lambdas leaves just the
    // lambda, and the test would go on from here.
    ASSERT_TRUE(form->Calibrating());
    RunUntilConfirmed();

    EXPECT_FALSE(form->Calibrating());
    ASSERT_FALSE(dialogs.Texts().isEmpty());
    // Zero and reset ask a question first and the span does not, so the last text is the one that
    // can be compared for each row.
    EXPECT_EQ(dialogs.Texts().last(), c.Message);
    for (const QString& done : {ZeroDone, ResetDone, SpanDone})
        EXPECT_FALSE(dialogs.Texts().contains(done));
}

const EchoCase EchoCases[] = {
    {"zero not echoed", [](TFormMain& f) { f.ActZero2Execute(); }, EchoFault::Silent, NotEchoed},
    {"reset not echoed", [](TFormMain& f) { f.ActInitExecute(); }, EchoFault::Silent, NotEchoed},
    {"span not echoed", [](TFormMain& f) { ASSERT_TRUE(f.SendSpan(500)); }, EchoFault::Silent, NotEchoed},
    {"zero refused", [](TFormMain& f) { f.ActZero2Execute(); }, EchoFault::Exception, WriteRefused},
    {"span refused", [](TFormMain& f) { ASSERT_TRUE(f.SendSpan(500)); }, EchoFault::Exception, WriteRefused},
};
INSTANTIATE_TEST_SUITE_P(Table, EchoFailureTest, ::testing::ValuesIn(EchoCases), CaseName<EchoCase>);

TEST_F(CalibrationTest, ServiceModeSwitchNotEchoedEndsTheCalibrationToo)
{
    SimDetector& d = Detector({.GasRow = SimGasIndex::HydrogenSulfide, .Firmware = VeryOldFirmware});
    d.Faults.Silent = true;

    form->ActZero2Execute();
    // Waits for the line and not for the end of the calibration, because the detector is still
    // being sent back to Modbus after the time-out.
    ASSERT_TRUE(RunUntil([this] { return form->Line.Idle(); }, 10000));

    // The order is part of the check: the question, the missing echo, and last the advice to
    // restart.
    EXPECT_EQ(dialogs.Texts(), QStringList({AskZero, NotEchoed, QStringLiteral("Ошибка: Необходим перезапуск прибора и SDV Tool!")}));
    EXPECT_FALSE(form->Calibrating());
    EXPECT_FALSE(form->LogEraseRequested());
    EXPECT_FALSE(LogHas(QStringLiteral("> ASCII")));
    // the detector may have switched all the same: it was sent back before the message
    ASSERT_FALSE(d.ServiceCommands().empty());
    EXPECT_EQ(d.ServiceCommands().back(), QByteArrayLiteral("MODBUS\r"));
}

// Puts the write on the line directly, past the actions and their questions. The message can then
// come from nothing but the value echoed.
TEST_F(CalibrationTest, TheEchoOfEachCommandHasItsMessage)
{
    SimDetector& d = Detector();
    const struct {
        std::uint16_t Value;
        QString Message;
    } cases[] = {
        {0xAAAA, ZeroDone},
        {0xBBBB, ResetDone},
        {500, SpanDone},
        {0, SpanDone},
    };
    // The last row matters most: a value of 0 is a span like 500. The zero command is 0xAAAA and
    // never the number 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "0x" << std::hex << c.Value);
        dialogs.Clear();
        d.ClearLog();
        ASSERT_TRUE(form->BeginLine(std::make_unique<TSingleWriteOp>(TLineOp::Calibration, Address, Reg::Concentration,
                                                                     c.Value, 1000)));
        ASSERT_TRUE(RunUntil([this] { return form->Line.Idle(); }));
        EXPECT_EQ(dialogs.Texts(), QStringList{c.Message});
        EXPECT_EQ(Writes(d), (std::vector<WireRequest>{{6, Reg::Concentration, c.Value}}));
    }
}

// ------------------------------------------------------------------ span and its dialog

struct SpanCase {
    const char* Name;
    CalibDetector Detector;
    QString Label;
    // Limits, step and preset are in the unit shown by Label, not in raw register counts.
    double Min, Max, Increment, Preset;
    QString PresetText;
    double Entered;
    // The raw value on the wire. It is Entered without its decimal point, so 12.3 with one decimal
    // is sent as 123 and 2.5 with two decimals as 250.
    int Sent;
};

class SpanTest : public CalibFixture, public ::testing::WithParamInterface<SpanCase> {};

// Opens the dialog for one kind of detector, compares everything derived from its registers, then
// enters a value and follows it to the wire. There is no question on this route: pressing the
// button is the confirmation.
TEST_P(SpanTest, DialogLimitsPresetAndTheValueSent)
{
    const SpanCase& c = GetParam();
    SimDetector& d = Detector(c.Detector);
    StartReading();
    d.ClearLog();

    form->ActCalbExecute();

    EXPECT_TRUE(dialogs.Texts().isEmpty());
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->isModal());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("ПГС: #5"));
    EXPECT_EQ(dlg->EditConc->LabelCaption(), c.Label);
    EXPECT_DOUBLE_EQ(dlg->EditConc->MinValue(), c.Min);
    EXPECT_DOUBLE_EQ(dlg->EditConc->MaxValue(), c.Max);
    EXPECT_DOUBLE_EQ(dlg->EditConc->Increment(), c.Increment);
    EXPECT_DOUBLE_EQ(dlg->EditConc->Value(), c.Preset);
    EXPECT_EQ(dlg->EditConc->Text(), c.PresetText);
    // The dialog keeps the gas and the raw range it was opened for.
    EXPECT_EQ(dlg->GasRow, c.Detector.GasRow);
    EXPECT_EQ(dlg->RangeRaw, d.Register(Reg::RangeHigh));

    dlg->EditConc->SetValue(c.Entered);
    dlg->BtOk->click();

    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(form->Calibrating());
    EXPECT_TRUE(form->TimerRead.Enabled());  // the span does not pause reading
    RunUntilConfirmed();
    EXPECT_EQ(Writes(d), std::vector<WireRequest>({{6, Reg::Concentration, static_cast<std::uint16_t>(c.Sent)}}));
    EXPECT_EQ(dialogs.Texts(), QStringList{SpanDone});
}

// Outside %НКПР the maximum is the range with its decimals applied, the minimum a twentieth of
// that, and the preset half of it. A range of 1000 with one decimal gives 100, 5 and 50, and 500
// with two decimals gives 5, 0.25 and 2.5. In %НКПР the minimum is 1 and the maximum goes with the
// gas: 100 for methane, 50 for methanol. The last two rows differ in firmware alone, and just the
// older one has its value converted before sending.
const SpanCase SpanCases[] = {
    {"methane in %НКПР", {.GasRow = SimGasIndex::Methane, .RangeHigh = 440}, "%НКПР", 1, 100, 0.1, 50, "50", 50,
     500},
    {"methane in %НКПР, a tenth", {.GasRow = SimGasIndex::Methane, .RangeHigh = 440}, "%НКПР", 1, 100, 0.1, 50,
     "50", 12.3, 123},
    {"methanol in %НКПР up to 50", {.GasRow = 12, .RangeHigh = 300}, "%НКПР", 1, 50, 0.1, 25, "25", 25, 250},
    {"hydrogen sulfide, one decimal, range 100.0", {.GasRow = SimGasIndex::HydrogenSulfide, .RangeHigh = 1000},
     "млн-1", 5, 100, 0.1, 50, "50", 20, 200},
    // half of 25.5 is 12.75, which rounds to the even 12.8
    {"hydrogen sulfide, range 25.5", {.GasRow = SimGasIndex::HydrogenSulfide, .RangeHigh = 255}, "млн-1", 1.275,
     25.5, 0.1, 12.8, "12.8", 12.7, 127},
    // no decimals: shown with exactly one
    {"carbon monoxide", {.GasRow = SimGasIndex::CarbonMonoxide, .RangeHigh = 500}, "млн-1", 25, 500, 1, 250,
     "250.0", 100, 100},
    {"carbon monoxide in mg per m3", {.GasRow = SimGasIndex::CarbonMonoxide, .RangeHigh = 500, .SecondUnit = true},
     "мг/м3", 25, 500, 1, 250, "250.0", 100, 100},
    {"methane in %об., two decimals", {.GasRow = SimGasIndex::MethaneVolume, .RangeHigh = 500}, "%об.", 0.25, 5,
     0.01, 2.5, "2.5", 2.5, 250},
    // 200 / 1.4166 = 141.18: the second unit's value goes out in the first unit
    {"second unit on firmware below 0x610",
     {.GasRow = SimGasIndex::HydrogenSulfide, .Firmware = BelowSpanUnitLimit, .RangeHigh = 1000, .SecondUnit = true},
     "мг/м3", 5, 100, 0.1, 50, "50", 20, 141},
    {"second unit on current firmware",
     {.GasRow = SimGasIndex::HydrogenSulfide, .Firmware = CurrentFirmware, .RangeHigh = 1000, .SecondUnit = true},
     "мг/м3", 5, 100, 0.1, 50, "50", 20, 200},
};
INSTANTIATE_TEST_SUITE_P(Table, SpanTest, ::testing::ValuesIn(SpanCases), CaseName<SpanCase>);

TEST_F(CalibrationTest, DialogRefusesANumberBeyondItsLimits)
{
    SimDetector& d = Detector({.GasRow = SimGasIndex::HydrogenSulfide, .RangeHigh = 1000});
    form->ActCalbExecute();
    dlg->EditConc->SetText(QStringLiteral("250"));  // typed beyond 100, the edit still has the focus

    dlg->BtOk->click();

    // Returns at once when no calibration was started. Had the button sent something, this would
    // give the write time to reach the detector's log.
    RunUntilConfirmed();
    EXPECT_TRUE(Writes(d).empty());  // never calibrated against a gas it was not given
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Неверное значение!")});
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(CalibrationTest, SpanWithoutGasWarnsAndStillOpensTheDialog)
{
    Detector({.GasLevel = 0});
    // Confirms the starting point: without gas the reading that the program holds is 0.
    ASSERT_EQ(form->Devices[Address]->Reg(Reg::Concentration), 0);

    form->ActCalbExecute();

    // A warning and no refusal: the user can connect the gas while the dialog is open.
    EXPECT_EQ(dialogs.Texts(), QStringList{NoGas});
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(CalibrationTest, SpanTicksOfReadingAreSkippedUntilTheEcho)
{
    SimDetector& d = Detector();
    d.Faults.DelayUs = 900'000;  // every answer comes late, within the time-out
    StartReading();              // 300 ms after the first read was sent
    RunFor(1200);                // its answer is in; the next tick is 500 ms away
    ASSERT_FALSE(form->ReadPending());
    d.ClearLog();

    ASSERT_TRUE(form->SendSpan(500));
    // Counted from the first read, the span is sent at 1500 ms, the tick comes at 2000 ms and the
    // echo at 2400 ms. This run stops at 2300 ms, after the tick and before the echo, so a log
    // with one request shows that the tick was skipped.
    RunFor(800);  // the tick fell into the wait for the echo
    EXPECT_TRUE(form->Calibrating());
    EXPECT_TRUE(form->TimerRead.Enabled());
    EXPECT_EQ(RequestsTaken(d).size(), 1u);
    RunUntilConfirmed();
    EXPECT_EQ(dialogs.Texts(), QStringList{SpanDone});
    // Runs from the echo at 2400 ms to 4900 ms. That takes in the tick at 4000 ms but not the one
    // at 6000 ms, which is why exactly one read follows the write.
    RunFor(2500);  // the first tick after the confirmation reads again

    const std::vector<WireRequest> taken = RequestsTaken(d);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0], (WireRequest{6, Reg::Concentration, 500}));
    EXPECT_EQ(taken[1], (WireRequest{3, Reg::LineSettings, RegisterCount}));
}

TEST_F(CalibrationTest, CancelClosesTheDialogWithoutSending)
{
    SimDetector& d = Detector();
    form->ActCalbExecute();

    // The value preset in the dialog must not be sent on the way out.
    dlg->BtCancel->click();

    EXPECT_FALSE(dlg->isVisible());
    RunFor(1000);
    EXPECT_TRUE(Writes(d).empty());
    EXPECT_FALSE(form->Calibrating());
}

TEST_F(CalibrationTest, DialogIsCentredOnTheMainWindowAndStaysOnTop)
{
    Detector();
    // Away from the corner of the screen, so a dialog placed at a fixed spot would not pass by
    // chance.
    form->move(200, 100);

    form->ActCalbExecute();

    const QRect m = form->frameGeometry();
    const QRect own = dlg->frameGeometry();
    // Each width is halved on its own, as integers. Halving the difference could be one pixel off:
    // for 800 and 401 this way gives 400 - 200 = 200, the other 399 / 2 = 199.
    EXPECT_EQ(own.x(), m.x() + m.width() / 2 - own.width() / 2);
    EXPECT_EQ(own.y(), m.y() + m.height() / 2 - own.height() / 2);
    EXPECT_TRUE(dlg->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(dlg->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dlg->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(dlg->BtOk->text(), QStringLiteral("Задать"));
    EXPECT_EQ(dlg->BtCancel->text(), QStringLiteral("Отмена"));
    EXPECT_EQ(dlg->EditConc->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    // the main window stays usable
    EXPECT_FALSE(dlg->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(CalibrationTest, DialogOpenedAgainTakesTheValuesOfTheDetectorNowSelected)
{
    SimDetector& d = Detector({.GasRow = SimGasIndex::Methane, .RangeHigh = 440});
    form->ActCalbExecute();
    ASSERT_EQ(dlg->EditConc->LabelCaption(), QStringLiteral("%НКПР"));

    d.SetRegister(Reg::GasIndex, SimGasIndex::HydrogenSulfide);
    d.SetRegister(Reg::RangeHigh, 1000);
    // Changing the simulator's registers does not reach the program by itself. The dialog takes
    // its limits from the registers last read.
    Read(Address);
    // Called on a dialog that is already visible, which has to be filled anew and not just brought
    // to the front.
    form->ActCalbExecute();  // the dialog is still open

    EXPECT_EQ(dlg->EditConc->LabelCaption(), QStringLiteral("млн-1"));
    // The raw range of 1000 has one decimal for this gas, which gives 100 and a preset of 50.
    EXPECT_DOUBLE_EQ(dlg->EditConc->MaxValue(), 100);
    EXPECT_DOUBLE_EQ(dlg->EditConc->Value(), 50);
}

}  // namespace
}  // namespace sdv::test
