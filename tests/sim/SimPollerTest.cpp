// The second master of the simulated line: it polls its addresses in turn at its own
// settings, the detectors that listen there answer it, and an open line hears both,
// intact only at the same settings. sdv-sim's --other-master takes its description.

#include "link/LineMonitor.h"
#include "sim/SimLine.h"
#include "sim/SimProgram.h"
#include "support/Frames.h"

#include <gtest/gtest.h>

namespace sdv {
namespace {

using test::L19200E1;
using test::L9600N1;

class SimPollerTest : public ::testing::Test {
protected:
    SimPollerTest()
    {
        bus.Add(SimDetectorSpec{.Address = 3, .Line = L9600N1});
        bus.Add(SimDetectorSpec{.Address = 4, .Line = L19200E1});
    }
    // What a line at `at` hears over `ms`, cut into frames.
    std::vector<QByteArray> Heard(const TLineSettings& at, int ms)
    {
        SimLine line(clock, bus);
        EXPECT_TRUE(line.Open(QStringLiteral("COM1"), at, nullptr));
        TRtuFrameFinder finder;
        std::vector<QByteArray> frames;
        line.OnReadyRead = [&] {
            for (const QByteArray& f : finder.Feed(line.ReadAll()))
                frames.push_back(f);
        };
        clock.RunFor(ms);
        line.Close();
        return frames;
    }

    VirtualClock clock;
    SimBus bus;
};

TEST_F(SimPollerTest, ALineAtItsSettingsHearsItsRequestsAndTheRepliesOfItsDetectors)
{
    SimPoller poller(clock, bus, SimPollerSpec{L9600N1, {3, 4}, 100, 0, 2});
    const std::vector<QByteArray> frames = Heard(L9600N1, 450);
    EXPECT_EQ(poller.Sent(), 4u);
    // 3 answers at 9600 8N1; 4 listens at 19200 8E1 and hears garbage
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[0], test::ReadRequest(3, 0, 2));
    EXPECT_EQ(frames[1].left(3), test::Bytes({3, 3, 4}));
    EXPECT_EQ(frames[2], test::ReadRequest(4, 0, 2));
    EXPECT_EQ(frames[3], test::ReadRequest(3, 0, 2));
    EXPECT_EQ(bus.Detectors()[0]->RequestCount(), 2u);
    EXPECT_EQ(bus.Detectors()[1]->RequestCount(), 0u);
}

TEST_F(SimPollerTest, ALineAtOtherSettingsHearsOnlyGarbage)
{
    SimPoller poller(clock, bus, SimPollerSpec{L9600N1, {3}, 100, 0, 2});
    EXPECT_TRUE(Heard(L19200E1, 1000).empty());
    EXPECT_GE(poller.Sent(), 9u);
    clock.RunFor(500);  // polling on with the line gone: it has left the bus
    EXPECT_GE(poller.Sent(), 14u);
}

TEST(SimOtherMasterOption, TakesSettingsAddressesAndPeriod)
{
    SimPollerSpec s;
    QString error;
    ASSERT_TRUE(ParseOtherMaster(QStringLiteral("9600 8N1:1,2,5:250"), &s, &error)) << error.toStdString();
    EXPECT_EQ(s.Line, L9600N1);
    EXPECT_EQ(s.Addresses, (std::vector<std::uint8_t>{1, 2, 5}));
    EXPECT_EQ(s.PeriodMs, 250);
    ASSERT_TRUE(ParseOtherMaster(QStringLiteral("19200 8E1:7"), &s, &error));
    EXPECT_EQ(s.PeriodMs, 200);
    for (const char* bad : {"9600 8N1", "9600 8N1:0", "9600 8N1:248", "9600 8N1:1:5", "fast:1", "9600 8N1:1:2:3"}) {
        EXPECT_FALSE(ParseOtherMaster(QString::fromUtf8(bad), &s, &error)) << bad;
        EXPECT_TRUE(error.contains(QStringLiteral("--other-master"))) << error.toStdString();
    }
}

}  // namespace
}  // namespace sdv
