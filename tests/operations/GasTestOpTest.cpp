// The gas test as an operation on a simulated line (virtual time): it holds the line
// from its first read to its verdict, sends nothing but reads (function 03), at least
// 20 a second at 19200 baud, says its steps in the status, and hears every way it
// ends: its verdict, "Стоп", a silent detector, a refused start, warnings declined.

#include "device/RegisterMap.h"
#include "operations/core/LineOwner.h"
#include "operations/core/ops/GasTestOp.h"
#include "operations/RecordingHost.h"
#include "sim/SimDetector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sdv::test {
namespace {

class GasTestOpTest : public ::testing::Test, protected OperationLine {
protected:
    GasTestOpTest()
    {
        master.SetDelayPoll(20);
        detector = &bus.Add(SimDetectorSpec{.Address = 5, .Serial = 9400105});
        SimGasSchedule s;
        s.Exposures = {{5.0, 500.0, 10.0, std::nullopt}};  // 50.0 %НКПР from 5 s, time constant 10 s
        detector->GasSchedule = s;
    }

    // Begins a test of 50.0 %НКПР; the gas is taken away a second after "Снимите газ".
    TGasTestOp* Begin(double applied = 50.0)
    {
        auto op = std::make_unique<TGasTestOp>(5, TGasTestRequest{applied, 20.0, 120});
        TGasTestOp* raw = op.get();
        op->OnSample = [this](const TGasTestOp& t) {
            ++samples;
            if (t.Analysis() && t.Analysis()->Step() == TGasStep::RemoveGas && !detector->GasSchedule.Exposures[0].RemovedS)
                detector->GasSchedule.Exposures[0].RemovedS = clock.NowMs() / 1000.0 + 1.0;
        };
        op->OnFinished = [this](const TGasTestOp& t, TLineEnd why) {
            finished.push_back(why);
            if (t.Analysis())
                result = t.Analysis()->Result();
            report = t.Report();
        };
        if (!line.Begin(std::move(op)))
            return nullptr;
        return raw;
    }
    bool RunToEnd(int limitMs = 600'000)
    {
        return clock.RunUntil([this] { return line.Idle() && master.RequestCount() == 0; }, limitMs);
    }

    SimDetector* detector = nullptr;
    TOperationReport report;  // as the test left it (the operation is gone once it ended)
    int samples = 0;
    std::vector<TLineEnd> finished;
    TGasTestResult result;
};

TEST_F(GasTestOpTest, ReadsOnlyFastAndJudgesTheDetector)
{
    const qint64 start = clock.NowMs();
    ASSERT_TRUE(Begin());
    EXPECT_FALSE(line.Idle()) << "the test holds the line";
    ASSERT_TRUE(RunToEnd());
    const double seconds = (clock.NowMs() - start) / 1000.0;
    ASSERT_EQ(finished, std::vector<TLineEnd>{TLineEnd::Done});
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].Op, TLineOp::GasTest);
    EXPECT_EQ(ends[0].Why, TLineEnd::Done);

    EXPECT_TRUE(result.Passed()) << GasVerdictText(result).toStdString();
    ASSERT_TRUE(result.T90S);
    EXPECT_NEAR(*result.T90S, 23.0, 2.3);
    ASSERT_TRUE(result.Stable);
    EXPECT_NEAR(*result.Stable, 50.0, 1.0);
    EXPECT_TRUE(result.Alarm1S && result.Alarm2S);
    EXPECT_TRUE(result.RecoveredS);

    // nothing on the wire but reads, each of them answered, 20 or more a second
    ASSERT_GT(detector->RequestCount(), 0u);
    for (const QByteArray& frame : detector->Requests())
        ASSERT_EQ(static_cast<std::uint8_t>(frame[1]), 0x03) << frame.toHex().toStdString();
    EXPECT_TRUE(detector->Writes().empty());
    EXPECT_GE(detector->RequestCount() / seconds, 20.0) << detector->RequestCount() << " reads in " << seconds << " s";
    EXPECT_EQ(static_cast<std::uint64_t>(samples), detector->RequestCount());

    // the steps said in the status, in order, and the status cleared at the end
    QStringList steps;
    for (const QString& s : host.Statuses)
        if (steps.isEmpty() || steps.back() != s)
            steps << s;
    EXPECT_EQ(steps, (QStringList{QStringLiteral("Проверка газом: подайте газ"),
                                  QStringLiteral("Проверка газом: показания растут"),
                                  QStringLiteral("Проверка газом: показания установились"),
                                  QStringLiteral("Снимите газ"), QStringLiteral("Проверка газом: восстановление"),
                                  QString()}));
    EXPECT_EQ(report.Action, TJournalAction::GasTest);
    EXPECT_EQ(report.Messages, QStringList{QStringLiteral("Годен")});
    EXPECT_EQ(report.Detector.Serial, 9400105);
    EXPECT_EQ(report.Detector.Line, QStringLiteral("COM1"));
}

TEST_F(GasTestOpTest, StopEndsItOnceWithTheMeasurementIncomplete)
{
    ASSERT_TRUE(Begin());
    clock.RunFor(12'000);
    line.End(TLineEnd::Stopped);
    ASSERT_TRUE(RunToEnd(5000));
    EXPECT_EQ(finished, std::vector<TLineEnd>{TLineEnd::Stopped});
    EXPECT_FALSE(result.Complete);
    EXPECT_TRUE(result.RiseStartS) << "the rise had begun";
    const std::uint64_t reads = detector->RequestCount();
    clock.RunFor(5000);
    EXPECT_EQ(detector->RequestCount(), reads) << "nothing more is sent";
    EXPECT_EQ(GasVerdictText(result), QStringLiteral("Проверка газом прервана"));
}

TEST_F(GasTestOpTest, ASilentDetectorEndsItAfterThreeTimeOutsInARow)
{
    ASSERT_TRUE(Begin());
    clock.RunFor(3000);
    detector->Faults.Silent = true;
    ASSERT_TRUE(RunToEnd(20'000));
    EXPECT_EQ(finished, std::vector<TLineEnd>{TLineEnd::TimedOut});
    EXPECT_FALSE(result.Complete);
}

TEST_F(GasTestOpTest, GasOutsideTheRangeIsRefusedAfterTheFirstRead)
{
    ASSERT_TRUE(Begin(150.0));
    ASSERT_TRUE(RunToEnd(5000));
    EXPECT_EQ(finished, std::vector<TLineEnd>{TLineEnd::Failed});
    EXPECT_EQ(detector->RequestCount(), 1u);
    EXPECT_EQ(host.Messages, QStringList{QStringLiteral("Концентрация проверочного газа вне диапазона измерения")});
}

TEST_F(GasTestOpTest, WarningsAreAskedAboutBeforeTheTestBegins)
{
    detector->SetRegister(Reg::StateWord, static_cast<std::uint16_t>(detector->Register(Reg::StateWord) | StateBit::WarmUp));
    detector->SetRegister(Reg::FaultWord, static_cast<std::uint16_t>(detector->Register(Reg::FaultWord) | FaultBit::BlockRelay2));
    QStringList asked;
    TGasTestOp* op = Begin();
    ASSERT_TRUE(op);
    op->ConfirmWarnings = [&](const QStringList& w) {
        asked = w;
        return false;
    };
    ASSERT_TRUE(RunToEnd(5000));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("детектор прогревается"), QStringLiteral("реле №2 заблокировано")}));
    EXPECT_EQ(finished, std::vector<TLineEnd>{TLineEnd::Stopped});
    EXPECT_EQ(detector->RequestCount(), 1u) << "the test did not begin";
}

}  // namespace
}  // namespace sdv::test
