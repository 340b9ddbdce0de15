// The service operations without the window: the port's way into the service line and
// back, and a download the user stops, which asks for no further block and still
// sends the detector back to Modbus.

#include "link/Comm.h"
#include "service/core/ServiceChannel.h"
#include "service/core/ServiceCommands.h"
#include "service/core/ServiceTexts.h"
#include "sim/SimBus.h"
#include "sim/SimDetector.h"
#include "sim/SimLine.h"
#include "support/Frames.h"

#include "device/RegisterMap.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace sdv::test {
namespace {

// What the user reads, word for word (two blanks end a progress text).
const QString ModbusLine = QStringLiteral("> MODBUS");


class ServiceChannelTest : public ::testing::Test {
protected:
    ServiceChannelTest()
        : port(clock, [this](const QString&) {
              auto l = std::make_unique<SimLine>(clock, bus);
              line = l.get();
              return l;
          })
    {
        detector = &bus.Add(SimDetectorSpec{.Address = 26});
        detector->SetEventLog({{1, 0}, {4, 0}});
        port.SetPort(QStringLiteral("COM1"));
        TLineSettings user;
        user.BaudRate = 19200;
        user.Parity = TParity::pEven;
        user.StopBits = TStopBits::sbTwo;
        port.SetSettings(user);
        EXPECT_TRUE(port.SetActive(true));
    }

    TServiceHooks Hooks()
    {
        TServiceHooks hooks;
        hooks.LogLine = [this](const QString& l) { lines << l; };
        hooks.Message = [this](const QString& m) { messages << m; };
        return hooks;
    }

    VirtualClock clock;
    SimBus bus;
    SimLine* line = nullptr;
    TComm port;
    SimDetector* detector = nullptr;
    QStringList lines;
    QStringList messages;
};

TEST_F(ServiceChannelTest, TheServiceLineAndBackToTheUsersSettings)
{
    const TUserLine user = UserLineOf(port);
    bool detached = false;
    QString error;
    ASSERT_TRUE(EnterServiceLine(port, [&] { detached = true; }, &error)) << error.toStdString();
    EXPECT_TRUE(detached);
    EXPECT_EQ(line->Settings().BaudRate, ServiceBaudRate);
    EXPECT_EQ(line->Settings().Parity, ServiceParity);
    EXPECT_EQ(line->Settings().StopBits, ServiceStopBits);
    EXPECT_EQ(line->ReadTimeout(), ServicePortTimeoutMs);

    ASSERT_TRUE(LeaveServiceLine(port, user, &error)) << error.toStdString();
    EXPECT_EQ(line->Settings().BaudRate, 19200u);
    EXPECT_EQ(line->Settings().Parity, TParity::pEven);
    EXPECT_EQ(line->Settings().StopBits, TStopBits::sbTwo);
    EXPECT_EQ(line->ReadTimeout(), NormalPortTimeoutMs);
}

TEST_F(ServiceChannelTest, AStoppedDownloadAsksForNoFurtherBlockAndReturnsToModbus)
{
    ASSERT_TRUE(EnterServiceLine(port, {}, nullptr));
    detector->EnterServiceMode();
    TLogBlocks blocks;
    QByteArray buffer;
    TServiceHooks hooks = Hooks();
    hooks.Stopped = [this] { return lines.contains(LogLineReadBlock(1)); };  // stopped during block 1

    EXPECT_EQ(ReadEventLogBlocks(port, 26, blocks, buffer, hooks), 2);
    EXPECT_EQ(lines, (QStringList{LogLineReadBlock(0), LogLineReadBlock(1), ModbusLine}));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(detector->InServiceMode());
}

TEST_F(ServiceChannelTest, TheWholeDownloadWithTheDefaultPause)
{
    ASSERT_TRUE(EnterServiceLine(port, {}, nullptr));
    detector->EnterServiceMode();
    TLogBlocks blocks;
    QByteArray buffer;
    const qint64 start = clock.NowMs();
    EXPECT_EQ(ReadEventLogBlocks(port, 26, blocks, buffer, Hooks()), 0);
    EXPECT_GE(clock.NowMs() - start, LogBlockCount * LogBlockPauseMs);
    EXPECT_EQ(blocks.Code(0), 1);
    EXPECT_EQ(blocks.Code(1), 4);
    EXPECT_FALSE(detector->InServiceMode());
}

// The reply to "MODBUS\r" is three bytes and then silence: bytes still on their way
// do not pass for it, and an unanswered command is sent again.
TEST_F(ServiceChannelTest, OnlyTheRealReplyReturnsTheDetectorToModbus)
{
    ASSERT_TRUE(EnterServiceLine(port, {}, nullptr));
    detector->EnterServiceMode();
    detector->ServiceFaults.LateTailBlock = 0;
    detector->ServiceFaults.LateTailUs = 1'200'000;
    TLogBlocks blocks;
    QByteArray buffer;
    EXPECT_EQ(ReadEventLogBlocks(port, 26, blocks, buffer, Hooks()), 2);
    EXPECT_EQ(messages, QStringList{MsgReadLogBlockError(0)});
    EXPECT_EQ(lines.count(ModbusLine), 1);
    EXPECT_EQ(detector->ServiceCommands().back(), ModbusCommand());
    EXPECT_FALSE(detector->InServiceMode());

    // never answered: tried ModbusReturnAttempts times, then false
    detector->EnterServiceMode();
    detector->ServiceFaults.ModbusSilent = true;
    detector->ClearLog();
    lines.clear();
    EXPECT_FALSE(ReturnToModbus(port, buffer, Hooks()));
    EXPECT_EQ(detector->ServiceCommands().size(), static_cast<std::size_t>(ModbusReturnAttempts));
    EXPECT_TRUE(lines.isEmpty());
}

}  // namespace
}  // namespace sdv::test
