// The runs over several detectors as operations of the line: a run holds the line from
// its first step to its last (nothing else begins between two steps), and each way it
// can end from outside ("Стоп", a lost or changed port, the window's close) reaches it
// once, with its step ended first and nothing sent after.

#include "device/RegisterMap.h"
#include "operations/core/LineOwner.h"
#include "operations/core/ops/ReadOps.h"
#include "operations/core/ops/RunOps.h"
#include "operations/RecordingHost.h"
#include "sim/SimDetector.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace sdv::test {
namespace {

class LineRunTest : public ::testing::Test, protected OperationLine {
protected:
    LineRunTest()
    {
        for (int a = 1; a <= 3; ++a)
            detectors.push_back(&bus.Add(SimDetectorSpec{.Address = static_cast<std::uint8_t>(a),
                                                         .Serial = static_cast<std::uint32_t>(9400100 + a)}));
    }
    std::shared_ptr<TLineReportRun> ReportRun()
    {
        std::vector<TRunTarget> targets;
        for (int a = 1; a <= 3; ++a)
            targets.push_back({a, 9400100 + a, QString()});
        auto run = std::make_shared<TLineReportRun>(targets, 500);
        run->OnDone = [this](const TLineReportRun&, TLineEnd why) { done.push_back(why); };
        return run;
    }
    int ReadsHeard() const
    {
        int n = 0;
        for (const SimDetector* d : detectors)
            n += static_cast<int>(d->Requests().size());
        return n;
    }

    std::vector<SimDetector*> detectors;
    std::vector<TLineEnd> done;
};

TEST_F(LineRunTest, ARunHoldsTheLineFromItsFirstStepToItsLast)
{
    auto run = ReportRun();
    ASSERT_TRUE(line.BeginRun(run));
    EXPECT_FALSE(line.BeginRun(ReportRun())) << "one run at a time";
    int refused = 0;
    for (int ms = 0; ms < 10000 && run->Running(); ++ms) {
        clock.RunFor(1);
        if (!run->Running())
            break;
        // nothing else takes the line, between two steps neither
        EXPECT_FALSE(line.Idle());
        if (!line.Begin(std::make_unique<TReadOp>(1)))
            ++refused;
    }
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(line.Idle());
    ASSERT_EQ(done, std::vector<TLineEnd>{TLineEnd::Done});
    ASSERT_EQ(run->Results().size(), 3u);
    for (const TLineReportRun::TResult& r : run->Results())
        EXPECT_TRUE(r.Registers.has_value()) << r.Ref.Address;
    EXPECT_EQ(ReadsHeard(), 3) << "one read each, nothing in between";
    EXPECT_EQ(ends.size(), 3u) << "each step an operation of its own";
}

TEST_F(LineRunTest, OnlyTheRunsOwnStepTakesTheLineWhileItsBeginningIsAsked)
{
    // a question before the step (the engineer's name) lets events run: an operation
    // begun meanwhile does not slip in as the run's step
    int nestedBegun = 0;
    line.BeforeBegin = [&](const TOperation& op) {
        if (op.Address() == 2 && line.Begin(std::make_unique<TReadOp>(3)))
            ++nestedBegun;
    };
    auto run = ReportRun();
    ASSERT_TRUE(line.BeginRun(run));
    ASSERT_TRUE(clock.RunUntil([&] { return !run->Running(); }, 10000));
    line.BeforeBegin = nullptr;
    EXPECT_EQ(nestedBegun, 0);
    EXPECT_EQ(done, std::vector<TLineEnd>{TLineEnd::Done});
    EXPECT_EQ(detectors[2]->Requests().size(), 1u) << "the last detector was asked once, by the run";
}

struct RunEndCase {
    const char* Name;
    TLineEnd Why;
    bool BetweenSteps;  // asked between two steps, else while a read is on the line
};

class RunEndTest : public LineRunTest, public ::testing::WithParamInterface<RunEndCase> {};

TEST_P(RunEndTest, AnEndFromOutsideReachesTheRunOnce)
{
    const RunEndCase& c = GetParam();
    auto run = ReportRun();
    ASSERT_TRUE(line.BeginRun(run));
    // the first detector answered: its read has ended, the next one is not begun yet
    ASSERT_TRUE(clock.RunUntil([&] { return ends.size() == 1; }, 5000));
    if (!c.BetweenSteps) {
        ASSERT_TRUE(clock.RunUntil([&] { return line.Current() != nullptr; }, 5000));
    }
    EXPECT_EQ(c.BetweenSteps, line.Current() == nullptr);
    line.End(c.Why);
    line.End(c.Why);  // a second ask changes nothing
    clock.RunFor(5000);
    EXPECT_FALSE(run->Running());
    EXPECT_TRUE(line.Idle());
    ASSERT_EQ(done, std::vector<TLineEnd>{c.Why});
    EXPECT_EQ(run->EndedBy(), c.Why);
    EXPECT_EQ(run->Results().size(), c.BetweenSteps ? 0u : 1u) << "no read after the end";
    EXPECT_LE(ReadsHeard(), 2);
    EXPECT_TRUE(detectors[2]->Requests().empty()) << "the last detector was never asked";
}

const RunEndCase RunEndCases[] = {
    {"stopped during a read", TLineEnd::Stopped, false},
    {"stopped between two reads", TLineEnd::Stopped, true},
    {"port lost during a read", TLineEnd::PortLost, false},
    {"port changed between two reads", TLineEnd::PortChanged, true},
    {"window closed during a read", TLineEnd::Closed, false},
};
INSTANTIATE_TEST_SUITE_P(Table, RunEndTest, ::testing::ValuesIn(RunEndCases), CaseName<RunEndCase>);

TEST_F(LineRunTest, ADroppedRunEndsAtOnce)
{
    auto run = ReportRun();
    ASSERT_TRUE(line.BeginRun(run));
    ASSERT_TRUE(clock.RunUntil([&] { return line.Current() != nullptr; }, 5000));
    line.Drop(TLineEnd::Closed);
    EXPECT_FALSE(run->Running());
    EXPECT_TRUE(line.Idle());
    EXPECT_EQ(done, std::vector<TLineEnd>{TLineEnd::Closed});
    clock.RunFor(5000);
    EXPECT_EQ(done.size(), 1u);
    EXPECT_TRUE(run->Results().empty());
}

}  // namespace
}  // namespace sdv::test
