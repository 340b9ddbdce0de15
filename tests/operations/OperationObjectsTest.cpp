// The operation objects against a front end of the test's own (no window): each sends
// its requests, takes only their replies and time-outs, says what it says through its
// front end, and ends once whichever way. The detectors are simulated on the line.

#include "link/Comm.h"
#include "link/Modbus.h"
#include "operations/core/LineOwner.h"
#include "operations/core/Operation.h"
#include "operations/core/OperationTexts.h"
#include "operations/core/ops/ReadOps.h"
#include "operations/core/ops/ServiceModeOp.h"
#include "operations/core/ops/WriteOps.h"
#include "operations/RecordingHost.h"
#include "device/RegisterMap.h"
#include "service/core/ServiceTexts.h"
#include "sim/SimDetector.h"
#include "sim/SimLine.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <vector>

namespace sdv::test {
namespace {

// Runs each operation object on a simulated line and then compares three records: what the host
// was told, how the operation ended, and what the detector took. A test sets the detector's
// faults, begins the operation, and lets the simulated clock run until the line is idle. The
// host's lists, the ends and the detector's log grow through a test, so a second round either
// clears them first or counts on from the first. An operation belongs to the line once begun, so
// callbacks are set and plain pointers taken before that.
class OperationObjectsTest : public ::testing::Test, protected OperationLine {
protected:
    OperationObjectsTest()
    {
        master.SetDelayPoll(20);
        // The pointer is kept while some tests add further detectors, so it relies on the bus
        // leaving those already added where they are.
        detector = &bus.Add(SimDetectorSpec{.Address = 5, .Serial = 9400105});
    }
    // False means that the line refused the operation or that the limit passed first. True says
    // only that it is over, not how; LastEnd tells that. The wait also covers the master's queue,
    // so that no request left in it meets the next operation.
    bool Run(std::unique_ptr<TOperation> op, int limitMs = 30000)
    {
        if (!line.Begin(std::move(op)))
            return false;
        return clock.RunUntil([this] { return line.Idle() && master.RequestCount() == 0; }, limitMs);
    }
    // With no end recorded the answer is Failed, so a check for Done cannot pass when nothing has
    // ended.
    TLineEnd LastEnd() const { return ends.empty() ? TLineEnd::Failed : ends.back().Why; }
    std::unique_ptr<TSingleWriteOp> Write(TLineOp kind, std::uint16_t reg, std::uint16_t value)
    {
        return std::make_unique<TSingleWriteOp>(kind, 5, reg, value, 1000);
    }

    SimDetector* detector = nullptr;
};

TEST_F(OperationObjectsTest, AReadGivesItsRegistersToTheFrontEndAndEnds)
{
    ASSERT_TRUE(Run(std::make_unique<TReadOp>(5)));
    EXPECT_EQ(LastEnd(), TLineEnd::Done);
    EXPECT_EQ(host.Sent, 1);
    ASSERT_EQ(host.Came.size(), 1u);
    EXPECT_EQ(host.Came[0].Func, 3);
    EXPECT_EQ(host.Came[0].First, 0);
    EXPECT_EQ(host.Came[0].Last, 18);
    // The default read covers registers 0 to 18, which is everything the detector holds, so the
    // two sets can be compared whole.
    EXPECT_EQ(host.Last, detector->Registers());
    EXPECT_TRUE(host.Messages.isEmpty());

    detector->Faults.Silent = true;
    ASSERT_TRUE(Run(std::make_unique<TReadOp>(5)));
    EXPECT_EQ(LastEnd(), TLineEnd::TimedOut);
    // Still the one reply of the first read: the list was not cleared, so anything handed over by
    // the silent read would make it two.
    EXPECT_EQ(host.Came.size(), 1u);
    EXPECT_TRUE(host.Messages.isEmpty());
    EXPECT_EQ(ends.size(), 2u);
}

TEST_F(OperationObjectsTest, TheScanFindsEachDetectorOnceAndItsStopTakesTheProbeBack)
{
    bus.Add(SimDetectorSpec{.Address = 2, .Serial = 9400102});
    // Kept because the test plays the timer and must call Probe itself after the line has taken
    // ownership. The loop looks at the line before each call, so an ended scan is not probed.
    auto op = std::make_unique<TScanOp>(6, 0);
    TScanOp* scan = op.get();
    ASSERT_TRUE(line.Begin(std::move(op)));
    // The 20 ticks only bound a scan that fails to end; with addresses 1 to 6 the line should be
    // idle well before.
    for (int tick = 0; tick < 20 && !line.Idle(); ++tick) {
        scan->Probe();
        clock.RunFor(600);
    }
    EXPECT_TRUE(line.Idle());
    EXPECT_EQ(LastEnd(), TLineEnd::Done);
    // Detector 5 was put on the bus before detector 2, so this order comes from the probing and
    // not from the order of adding.
    EXPECT_EQ(host.FoundList, (std::vector<std::pair<int, std::int32_t>>{{2, 9400102}, {5, 9400105}}));
    EXPECT_EQ(host.Sent, 6);

    // stopped with a probe on the line: its late reply reaches no one
    detector->Faults.DelayUs = 300'000;
    host.FoundList.clear();
    // 247 is the highest unit address in Modbus, so the scan is far from its end when it is
    // stopped.
    auto again = std::make_unique<TScanOp>(247, 0);
    scan = again.get();
    ASSERT_TRUE(line.Begin(std::move(again)));
    // Five ticks ask addresses 1 to 5. The reply of #5 takes 300 ms and so still falls within its
    // own 600 ms tick.
    for (int i = 0; i < 5; ++i) {
        scan->Probe();
        clock.RunFor(600);
    }
    scan->Probe();  // the probe of address 6 goes out and is stopped on the line
    line.End(TLineEnd::Stopped);
    EXPECT_EQ(LastEnd(), TLineEnd::Stopped);
    // A read straight after the stop must get its own reply, which shows that the stopped probe no
    // longer occupies the master.
    ASSERT_TRUE(Run(std::make_unique<TReadOp>(5)));
    EXPECT_EQ(LastEnd(), TLineEnd::Done);
    EXPECT_EQ(host.Last, detector->Registers());
}

TEST_F(OperationObjectsTest, AReadOfOtherRegistersWaitsTheMastersTimeOutWhenGivenNone)
{
    // Two registers from SerialHigh, which is register 1, so the reply spans 1 to 2. The last
    // argument, 0, means that the read brings no time-out of its own.
    ASSERT_TRUE(Run(std::make_unique<TReadOp>(5, Reg::SerialHigh, 2, 0)));
    EXPECT_EQ(LastEnd(), TLineEnd::Done);
    ASSERT_EQ(host.Came.size(), 1u);
    EXPECT_EQ(host.Came[0].First, 1);
    EXPECT_EQ(host.Came[0].Last, 2);

    // silent: the master's time-out (500 ms here), not the read's own second
    detector->Faults.Silent = true;
    const qint64 start = clock.NowMs();
    ASSERT_TRUE(line.Begin(std::make_unique<TReadOp>(5, 0, 19, 0)));
    // Waits for the line alone, not through Run, so that the time measured is that of the
    // operation.
    ASSERT_TRUE(clock.RunUntil([this] { return line.Idle(); }, 5000));
    EXPECT_EQ(LastEnd(), TLineEnd::TimedOut);
    EXPECT_GE(clock.NowMs() - start, 500);
    EXPECT_LT(clock.NowMs() - start, 1000);

    // refused: the failure's kind goes with the window's text
    detector->Faults.Silent = false;
    // Register 8 lies within the 0 to 18 that the read asks for, and one refused register refuses
    // the whole request.
    detector->Faults.Exceptions[8] = 2;
    ASSERT_TRUE(Run(std::make_unique<TReadOp>(5)));
    EXPECT_EQ(LastEnd(), TLineEnd::Refused);
    EXPECT_EQ(host.Messages, QStringList{"Ошибка записи!"});
    ASSERT_EQ(host.RequestFailures.size(), 1u);
    EXPECT_EQ(host.RequestFailures[0], (FakeHost::TFailed{TRequestFailure::TKind::Exception, 5, "Ошибка записи!"}));
}

TEST_F(OperationObjectsTest, AChainedScanAsksItsRangeInTurnEachProbeWithItsOwnTimeOut)
{
    bus.Add(SimDetectorSpec{.Address = 2, .Serial = 9400102});
    // The probe's request includes register 1, so this fault makes #4 answer with a refusal
    // instead of staying silent.
    bus.Add(SimDetectorSpec{.Address = 4, .Serial = 9400104}).Faults.Exceptions[1] = 2;
    TScanRange range;
    range.From = 2;
    range.To = 7;
    range.ProbeTimeoutMs = 60;
    range.Chained = true;
    auto op = std::make_unique<TScanOp>(range);
    TScanOp* scan = op.get();
    const qint64 start = clock.NowMs();
    ASSERT_TRUE(line.Begin(std::move(op)));
    // In a chained scan the end of one probe sends the next, so a call from outside must not put a
    // second one on the line.
    scan->Probe();  // no tick paces it: nothing more is sent
    EXPECT_EQ(host.Sent, 1);
    ASSERT_TRUE(clock.RunUntil([this] { return line.Idle(); }, 10000));
    const qint64 took = clock.NowMs() - start;
    EXPECT_EQ(LastEnd(), TLineEnd::Done);
    EXPECT_EQ(host.Sent, 6);
    EXPECT_EQ(host.Statuses, (QStringList{"Поиск: 2", "Поиск: 3", "Поиск: 4", "Поиск: 5", "Поиск: 6", "Поиск: 7"}));
    EXPECT_EQ(host.FoundList, (std::vector<std::pair<int, std::int32_t>>{{2, 9400102}, {5, 9400105}}));
    // the refusal is told as the window tells it, and the scan goes on
    EXPECT_EQ(host.Messages, QStringList{"Ошибка записи!"});
    EXPECT_EQ(host.RequestFailures,
              (std::vector<FakeHost::TFailed>{{TRequestFailure::TKind::Exception, 4, "Ошибка записи!"}}));
    // three silent addresses at 60 ms each, not at the master's 500
    EXPECT_GE(took, 3 * 60);
    // Addresses 3, 6 and 7 are silent: 3 * 60 = 180 ms at least. Had even one of them waited the
    // master's 500 ms, this bound would be passed.
    EXPECT_LT(took, 500);
}

TEST_F(OperationObjectsTest, AChainedScanStoppedTakesItsProbeBackAndAsksNoFurther)
{
    detector->Faults.DelayUs = 300'000;  // the reply of #5 comes late
    TScanRange range;
    range.From = 4;
    range.To = 9;
    range.ProbeTimeoutMs = 100;
    range.Chained = true;
    ASSERT_TRUE(line.Begin(std::make_unique<TScanOp>(range)));
    // Nobody is at #4, so its probe ends at 100 ms and that of #5 goes out. At 150 ms it has
    // neither timed out (about 200) nor been answered (about 400).
    clock.RunFor(150);  // #4 timed out, #5 on the line
    ASSERT_EQ(host.Sent, 2);
    line.End(TLineEnd::Stopped);
    EXPECT_EQ(LastEnd(), TLineEnd::Stopped);
    // Long enough for both the time-out and the late reply of #5 to fall due; neither may send a
    // probe or add a find.
    clock.RunFor(2000);
    EXPECT_EQ(host.Sent, 2);
    EXPECT_TRUE(host.FoundList.empty());
    EXPECT_EQ(host.Statuses, (QStringList{"Поиск: 4", "Поиск: 5"}));
}

TEST_F(OperationObjectsTest, AFailedRequestIsToldWithItsKindBesideTheWindowsText)
{
    using K = TRequestFailure::TKind;
    const struct {
        const char* what;
        std::function<void(SimDetector&)> fault;
        // A factory and not an operation, because Run consumes what it is given and the operation
        // should be built only when its case runs.
        std::function<std::unique_ptr<TOperation>()> op;
        std::vector<FakeHost::TFailed> failed;
    } cases[] = {
        {"a zero not answered", [](SimDetector& d) { d.Faults.Silent = true; },
         [this] { return Write(TLineOp::Calibration, Reg::Concentration, ConcCommand::SetZero); },
         {{K::NoReply, 5, "Ошибка градуировки!"}}},
        {"a range not answered", [](SimDetector& d) { d.Faults.Silent = true; },
         [this] { return Write(TLineOp::Range, Reg::RangeHigh, 500); }, {{K::NoReply, 5, "Ошибка записи параметров!"}}},
        {"a register not answered: nothing said", [](SimDetector& d) { d.Faults.Silent = true; },
         [this] { return Write(TLineOp::Register, 9, 250); }, {{K::NoReply, 5, ""}}},
        {"a write refused", [](SimDetector& d) { d.Faults.Exceptions[9] = 2; },
         [this] { return Write(TLineOp::Register, 9, 250); }, {{K::Exception, 5, "Ошибка записи!"}}},
        {"a write echoed otherwise", [](SimDetector& d) { d.Faults.EchoValues[9] = 300; },
         [this] { return Write(TLineOp::Register, 9, 250); }, {{K::OtherEcho, 5, "Ошибка записи!"}}},
        {"the service switch refused", [](SimDetector& d) { d.Faults.Exceptions[99] = 2; },
         [] { return std::make_unique<TServiceModeOp>(5, TServiceTask::EraseLog, QString()); },
         {{K::Exception, 5, "Ошибка записи!"}}},
        {"the service switch not answered", [](SimDetector& d) { d.Faults.Silent = true; },
         [] { return std::make_unique<TServiceModeOp>(5, TServiceTask::EraseLog, QString()); },
         {{K::NoReply, 5, "Ошибка градуировки!"}}},
    };
    for (const auto& c : cases) {
        // Faults are reset as a whole, otherwise the silence of one case would hide the refusal of
        // the next.
        detector->Faults = {};
        c.fault(*detector);
        host.RequestFailures.clear();
        host.Messages.clear();
        ASSERT_TRUE(Run(c.op())) << c.what;
        // The whole list is compared, so a failure told twice fails the case as much as one not
        // told.
        EXPECT_EQ(host.RequestFailures, c.failed) << c.what;
        // the window's message is the same text, told once
        if (!c.failed.front().Text.isEmpty()) {
            EXPECT_EQ(host.Messages.count(c.failed.front().Text), 1) << c.what;
        }
    }
}

TEST_F(OperationObjectsTest, EachSingleWriteSaysWhatItsEchoMeans)
{
    const struct {
        const char* what;
        TLineOp kind;
        // Four of the five cases write register 6, so the message cannot follow from the register:
        // kind and value decide. There 300 is a span, while the command values mean a zero, a
        // reset or an output.
        std::uint16_t reg, value;
        QStringList messages;
        // Whether the echo is handed to the front end as registers that came. Only the current
        // output does this, and it shows no message.
        bool decoded;
        // Addresses the front end is asked to read again; only the range change asks for it.
        std::vector<int> readAgain;
    } cases[] = {
        {"zero", TLineOp::Calibration, 6, ConcCommand::SetZero, {QStringLiteral("Установка 0 произведена")}, false, {}},
        {"reset", TLineOp::Calibration, 6, ConcCommand::ResetCalibration, {QStringLiteral("Сброс градуировки произведён")}, false, {}},
        {"span", TLineOp::Calibration, 6, 300, {QStringLiteral("Градуировки произведена")}, false, {}},
        {"range", TLineOp::Range, 8, 500, {QStringLiteral("Диапазон изменен!")}, false, {5}},
        {"current output", TLineOp::Output, 6, ConcCommand::Output4mA, {}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.Messages.clear();
        host.Came.clear();
        host.ReadAgainOf.clear();
        // Clears the writes of the case before, so that the count of one below is this case's own.
        detector->ClearLog();
        ASSERT_TRUE(Run(Write(c.kind, c.reg, c.value)));
        EXPECT_EQ(LastEnd(), TLineEnd::Done);
        EXPECT_EQ(host.Messages, c.messages);
        EXPECT_EQ(!host.Came.empty(), c.decoded);
        EXPECT_EQ(host.ReadAgainOf, c.readAgain);
        ASSERT_EQ(detector->Writes().size(), 1u);
        EXPECT_EQ(detector->Writes().front(), std::make_pair(c.reg, c.value));
    }
}

TEST_F(OperationObjectsTest, TheOptionSequenceWritesItsPlanInOrderAndStopsAtARefusal)
{
    TDevice d;
    // A snapshot of the registers before any write; the sequence compares its plan with this and
    // not with the live detector.
    d.Regs = detector->Registers();
    TOptionPlan plan;
    plan.Valid = true;
    plan.Magnet = 50;
    plan.Limit1 = 100;
    plan.Limit2 = 200;
    plan.Hyster = 5;
    plan.ZeroZone = 3;
    plan.GasListEnabled = true;
    // Picks a row that differs from the present one, held in the low byte: 3 if it is 2, otherwise
    // 2. The gas is thus a real change whatever the simulated detector starts with.
    plan.ChosenGasRow = (d.Reg(Reg::GasIndex) & 0xFF) == 2 ? 3 : 2;
    ASSERT_TRUE(Run(std::make_unique<TOptionChainOp>(5, plan, d)));
    EXPECT_EQ(LastEnd(), TLineEnd::Done);
    std::vector<int> regs;
    for (const auto& w : detector->Writes())
        regs.push_back(w.first);
    // The gas, register 3, goes last, so a refusal of it comes when the other six values are
    // already written.
    EXPECT_EQ(regs, (std::vector<int>{11, 9, 10, 12, 13, 4, 3}));
    EXPECT_EQ(host.Messages, QStringList{QStringLiteral("Параметры изменены!")});
    EXPECT_EQ(host.ReadAgainOf, std::vector<int>{5});

    // the gas refused: the gas's own message and a read again; nothing after it
    detector->ClearLog();
    host.Messages.clear();
    host.ReadAgainOf.clear();
    detector->Faults.Exceptions[Reg::GasIndex] = SimException::IllegalValue;
    // The first run has already changed the gas in the detector, but d still holds the old row, so
    // the same plan writes the gas again and meets the refusal.
    ASSERT_TRUE(Run(std::make_unique<TOptionChainOp>(5, plan, d)));
    EXPECT_EQ(LastEnd(), TLineEnd::Refused);
    EXPECT_EQ(host.Messages, QStringList{QStringLiteral("Параметры изменены!\rСмена газа невозможна.")});
    EXPECT_EQ(host.ReadAgainOf, std::vector<int>{5});

    // a threshold refused: the refusal, no read, nothing after it
    detector->ClearLog();
    host.Messages.clear();
    host.ReadAgainOf.clear();
    // Assigning the whole map also removes the gas fault set above, leaving the threshold as the
    // only refusal.
    detector->Faults.Exceptions = {{Reg::Threshold2, SimException::IllegalValue}};
    ASSERT_TRUE(Run(std::make_unique<TOptionChainOp>(5, plan, d)));
    EXPECT_EQ(host.Messages, QStringList{QStringLiteral("Ошибка записи!")});
    EXPECT_TRUE(host.ReadAgainOf.empty());
    // Two writes on record out of seven: 12, 13, 4 and the gas did not follow the refused
    // threshold.
    EXPECT_EQ(detector->Writes().size(), 2u);
}

TEST_F(OperationObjectsTest, TheTrimWaitsItsPausesAndItsProgressEndsWithIt)
{
    TDevice d;
    d.Regs = detector->Registers();
    ASSERT_TRUE(line.Begin(std::make_unique<TTrimOp>(5, 20.15, CurrentCatalog(), d, QStringLiteral("Коррекция"))));
    EXPECT_TRUE(host.Progressing);
    ASSERT_TRUE(clock.RunUntil([this] { return line.Idle(); }, 10000));
    EXPECT_FALSE(host.Progressing);
    EXPECT_EQ(host.Messages, QStringList{QStringLiteral("Коррекция - Ок")});
    ASSERT_EQ(detector->Writes().size(), 3u);
    // The measured current goes out in hundredths: 20.15 * 100 = 2015, as the second of the three
    // writes.
    EXPECT_EQ(detector->Writes()[1], std::make_pair(std::uint16_t{18}, std::uint16_t{2015}));

    // stopped inside its pause: nothing more goes out
    detector->ClearLog();
    ASSERT_TRUE(line.Begin(std::make_unique<TTrimOp>(5, 20.15, CurrentCatalog(), d, QStringLiteral("Коррекция"))));
    // One second in, the first write is out and the pause after it still runs. The count of one
    // below shows that the stop cancelled the pause along with the writes behind it.
    clock.RunFor(1000);
    line.End(TLineEnd::Stopped);
    clock.RunFor(5000);
    EXPECT_EQ(detector->Writes().size(), 1u);
    EXPECT_FALSE(host.Progressing);
}

TEST_F(OperationObjectsTest, TheServiceModeSaysNothingUntilTheDetectorIsBackAndThePortGivenBack)
{
    // Switched on beforehand, so that the test can see it held off during the service mode and
    // restored at the end.
    host.Reading = true;
    detector->ServiceFaults.SilentBlock = 2;
    auto op = std::make_unique<TServiceModeOp>(5, TServiceTask::ReadLog, QStringLiteral("Чтение"));
    // Starts as true, so the false expected below can only come from the callback.
    bool whole = true;
    op->OnLogRead = [&](int, const TLogBlocks&, bool w) { whole = w; };
    ASSERT_TRUE(line.Begin(std::move(op)));
    EXPECT_FALSE(host.Reading) << "automatic reading waits for the service mode";
    ASSERT_TRUE(clock.RunUntil([this] { return line.Idle(); }, 30000));
    // A block that could not be read does not fail the operation: it ends as Done, and the loss
    // shows in the message and in the flag given to OnLogRead.
    EXPECT_EQ(LastEnd(), TLineEnd::Done);
    EXPECT_EQ(host.Messages, QStringList{MsgReadLogBlockError(2)});
    // The rate is recorded at the moment of the message; 19200 is the Modbus rate, so the port had
    // its settings back before anything was shown.
    EXPECT_EQ(host.BaudAtMessage, std::vector<std::uint32_t>{19200u});
    EXPECT_FALSE(whole);
    EXPECT_FALSE(detector->InServiceMode());
    EXPECT_TRUE(host.Reading);
    EXPECT_TRUE(master.Active());
    // Bytes from the port must go to the master again, otherwise later Modbus replies would not
    // reach it.
    EXPECT_EQ(port.DataProcessor(), &master);
}

// The detector is given its pause to enter the service mode after the switch's echo.
TEST_F(OperationObjectsTest, TheExchangeBeginsAfterThePauseOfTheSwitch)
{
    detector->ServiceFaults.SwitchDelayUs = 450'000;
    qint64 echoAt = -1;
    qint64 firstCommandAt = -1;
    // Looks every simulated millisecond and notes the first sight of each event. It reschedules
    // itself until a service command has been heard, and uses the locals by reference, so they
    // must outlive it.
    std::function<void()> watch = [&] {
        if (echoAt < 0 && host.Log.contains(LogLineAscii()))
            echoAt = clock.NowMs();
        if (firstCommandAt < 0 && !detector->ServiceCommands().empty())
            firstCommandAt = clock.NowMs();
        if (firstCommandAt < 0)
            clock.Schedule(1, watch);
    };
    clock.Schedule(0, watch);
    bool whole = false;
    auto op = std::make_unique<TServiceModeOp>(5, TServiceTask::ReadLog, QString());
    op->OnLogRead = [&](int, const TLogBlocks&, bool w) { whole = w; };
    ASSERT_TRUE(line.Begin(std::move(op)));
    ASSERT_TRUE(clock.RunUntil([this] { return line.Idle(); }, 30000));
    EXPECT_TRUE(whole);
    // Both moments must have been seen: with either left at -1 the difference below would mean
    // nothing.
    ASSERT_GE(echoAt, 0);
    ASSERT_GE(firstCommandAt, 0);
    EXPECT_GE(firstCommandAt - echoAt, ServiceEntryPauseMs);
    EXPECT_TRUE(host.Messages.isEmpty());
    EXPECT_FALSE(detector->InServiceMode());
}

TEST_F(OperationObjectsTest, AStopDuringTheExchangeSendsTheDetectorBackAndEndsAsStopped)
{
    detector->ServiceFaults.LateTailBlock = 1;
    ASSERT_TRUE(line.Begin(std::make_unique<TServiceModeOp>(5, TServiceTask::ReadLog, QString())));
    std::function<void()> stopAtBlock1 = [&] {
        // The stop is asked from a clock event, once the log shows that block 1 is being read, so
        // it lands in the middle of the exchange.
        if (host.Log.contains(LogLineReadBlock(1)))
            line.End(TLineEnd::Stopped);
        else
            clock.Schedule(5, stopAtBlock1);
    };
    clock.Schedule(0, stopAtBlock1);
    // The wait goes on after the stop, because the line is freed only when the detector has been
    // sent back to Modbus.
    ASSERT_TRUE(clock.RunUntil([this] { return line.Idle(); }, 30000));
    EXPECT_EQ(LastEnd(), TLineEnd::Stopped);
    EXPECT_FALSE(detector->InServiceMode());
    EXPECT_TRUE(host.Messages.isEmpty()) << host.Messages.join('\n').toStdString();
    EXPECT_EQ(detector->ServiceCommands().back(), QByteArray("MODBUS\r"));
}

}  // namespace
}  // namespace sdv::test
