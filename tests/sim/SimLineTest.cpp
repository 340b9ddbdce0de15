// The in-process line on virtual time: exact arrival times, OnReadyRead per
// chunk, opening failures, a vanishing port, the serial port component on top,
// and the service-mode round trip at the service settings.

#include "sim/SimLine.h"
#include "support/Frames.h"

#include "link/Comm.h"

#include <gtest/gtest.h>

namespace sdv {
namespace {

using test::L19200E1;
using test::L9600N1;
using test::ReadRequest;
using test::WriteRequest;

// Milliseconds at which bytes sent at `now` ms arrive: the request's line time,
// the turnaround and the reply's line time, rounded up to the clock's millisecond.
qint64 ArrivalMs(qint64 nowMs, const TLineSettings& s, int requestBytes, std::int64_t turnaroundUs, int replyBytes)
{
    // The sum stays in microseconds and is rounded up once, by adding 999 before the division:
    // 32220 us gives 33 ms, while exactly 32000 us would stay 32.
    const std::int64_t us = nowMs * 1000 + s.LineTimeUs(requestBytes) + turnaroundUs + s.LineTimeUs(replyBytes);
    return (us + 999) / 1000;
}

class SimLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drains the line in the callback, so arrivals gets one entry per chunk and received the
        // joined bytes. A test that wants bytes to stay queued has to take this handler off first.
        line.OnReadyRead = [this] {
            arrivals.push_back(clock.NowMs());
            received += line.ReadAll();
        };
    }

    // clock and bus stand before line because line is built from them; members are destroyed in
    // reverse order, so the line goes first.
    VirtualClock clock;
    SimBus bus;
    SimLine line{clock, bus};
    std::vector<qint64> arrivals;
    QByteArray received;
};

TEST_F(SimLineTest, ReplyArrivesAtItsLineTime)
{
    struct Case {
        TLineSettings Line;
        std::int64_t TurnaroundUs;
    };
    for (const Case& c : {Case{L19200E1, 3000}, Case{L9600N1, 3000}, Case{L19200E1, 0}, Case{L9600N1, 12345}}) {
        SCOPED_TRACE(c.Line.BaudRate);
        bus.Clear();
        bus.Add({.Address = 5, .Line = c.Line}).Faults.TurnaroundUs = c.TurnaroundUs;
        ASSERT_TRUE(line.Open("SIM", c.Line, nullptr));
        arrivals.clear();
        received.clear();
        clock.RunFor(7);  // some time on the clock first
        const qint64 sent = clock.NowMs();
        ASSERT_TRUE(line.Write(ReadRequest(5, 0, 19)));
        // The 8-byte request asks for 19 registers, so the reply is 3 + 2 * 19 + 2 = 43 bytes.
        const qint64 due = ArrivalMs(sent, c.Line, 8, c.TurnaroundUs, 43);
        clock.RunUntil([&] { return !arrivals.empty(); }, 1000);
        ASSERT_EQ(arrivals.size(), 1u);
        EXPECT_EQ(arrivals[0], due);
        EXPECT_EQ(received.size(), 43);
        EXPECT_TRUE(HasValidCrc16(received));
        line.Close();
    }
    // For the record: 19200 8E1, 3 ms turnaround: 4.584 + 3 + 24.636 ms.
    EXPECT_EQ(ArrivalMs(0, L19200E1, 8, 3000, 43), 33);
    // 9600 8N1: 8.334 + 3 + 44.792 ms.
    EXPECT_EQ(ArrivalMs(0, L9600N1, 8, 3000, 43), 57);
}

TEST_F(SimLineTest, NothingArrivesBeforeItsTime)
{
    bus.Add({.Address = 5});
    ASSERT_TRUE(line.Open("SIM", L19200E1, nullptr));
    line.Write(ReadRequest(5, 0, 19));
    // The reply is complete 32.22 ms after the write, so at 32 ms nothing may show, neither queued
    // on the line nor already taken by the handler. The next millisecond brings all 43 bytes.
    clock.RunFor(32);
    EXPECT_EQ(line.BytesAvailable() + received.size(), 0);
    clock.RunFor(1);
    EXPECT_EQ(received.size(), 43);
}

TEST_F(SimLineTest, EveryChunkCallsOnReadyReadAtItsOwnTime)
{
    SimDetector& d = bus.Add({.Address = 5});
    d.Faults.Chunks = 4;
    // Two noise bytes go out ahead of the 43-byte reply, so the four chunks share 45 bytes.
    d.Faults.Noise = "\xAA\x55";
    ASSERT_TRUE(line.Open("SIM", L19200E1, nullptr));
    line.Write(ReadRequest(5, 0, 19));
    clock.RunFor(200);
    ASSERT_EQ(arrivals.size(), 4u);
    const std::int64_t start = L19200E1.LineTimeUs(8) + 3000;
    qsizetype n = 0;
    for (int k = 1; k <= 4; ++k) {
        // Integer division puts the chunk ends at 11, 22, 33 and 45 bytes. For k = 1 that is 7584
        // + 6303 = 13887 us, so the first chunk is due at 14 ms; the others follow at 21, 27 and
        // 34.
        n = k * 45 / 4;
        EXPECT_EQ(arrivals[static_cast<std::size_t>(k - 1)], (start + L19200E1.LineTimeUs(n) + 999) / 1000);
    }
    EXPECT_EQ(received.size(), 45);
    EXPECT_TRUE(HasValidCrc16(received.mid(2)));
}

TEST_F(SimLineTest, DelayedAndSilentReplies)
{
    SimDetector& d = bus.Add({.Address = 5});
    ASSERT_TRUE(line.Open("SIM", L19200E1, nullptr));
    d.Faults.DelayUs = 1200000;
    line.Write(ReadRequest(5, 0, 19));
    clock.RunFor(1000);
    EXPECT_TRUE(received.isEmpty());
    clock.RunFor(300);
    EXPECT_EQ(received.size(), 43);

    d.Faults = {};
    d.Faults.Silent = true;
    received.clear();
    line.Write(ReadRequest(5, 0, 19));
    clock.RunFor(5000);
    EXPECT_TRUE(received.isEmpty());
    // A silent detector leaves no timer behind on the clock.
    EXPECT_EQ(clock.Pending(), 0u);
}

TEST_F(SimLineTest, WritesFailWhileClosedAndCloseDropsRepliesInFlight)
{
    bus.Add({.Address = 5});
    // A closed line refuses Write and Apply. The refused request is not recorded either, which the
    // single entry in Written() shows below.
    EXPECT_FALSE(line.Write(ReadRequest(5, 0, 19)));
    EXPECT_FALSE(line.Apply(L9600N1, nullptr));
    ASSERT_TRUE(line.Open("SIM", L19200E1, nullptr));
    ASSERT_TRUE(line.Write(ReadRequest(5, 0, 19)));
    EXPECT_EQ(line.InFlight(), 1u);
    // Close takes the pending reply off the clock, so running on delivers nothing; the record of
    // written blocks survives it.
    line.Close();
    EXPECT_EQ(line.InFlight(), 0u);
    EXPECT_EQ(clock.Pending(), 0u);
    clock.RunFor(100);
    EXPECT_TRUE(arrivals.empty());
    ASSERT_EQ(line.Written().size(), 1u);
    EXPECT_EQ(line.Written().front(), ReadRequest(5, 0, 19));
}

TEST_F(SimLineTest, SettingsChangedWhileTheReplyIsOnItsWayGarbleIt)
{
    bus.Add({.Address = 5});
    ASSERT_TRUE(line.Open("SIM", L19200E1, nullptr));
    line.Write(ReadRequest(5, 0, 19));
    // The request went out at 19200 8E1, so the detector answers, but the reply then meets a line
    // at 9600 8N1. The byte count is kept and the contents are spoiled, which the CRC shows.
    ASSERT_TRUE(line.Apply(L9600N1, nullptr));
    clock.RunFor(100);
    EXPECT_EQ(received.size(), 43);
    EXPECT_FALSE(HasValidCrc16(received));
}

TEST_F(SimLineTest, ClearDiscardsTheInputQueue)
{
    // Otherwise the fixture's handler would empty the queue on arrival and leave Clear nothing to
    // discard.
    line.OnReadyRead = nullptr;
    bus.Add({.Address = 5});
    ASSERT_TRUE(line.Open("SIM", L19200E1, nullptr));
    line.Write(ReadRequest(5, 1, 2));
    clock.RunFor(100);
    EXPECT_EQ(line.BytesAvailable(), 9);
    line.Clear();
    EXPECT_EQ(line.BytesAvailable(), 0);
    line.Write(ReadRequest(5, 1, 2));
    clock.RunFor(100);
    EXPECT_EQ(line.ReadAll().size(), 9);
    EXPECT_EQ(line.BytesAvailable(), 0);
}

TEST_F(SimLineTest, RefusedSettingsAndOpenErrors)
{
    // An empty string accepts the settings; other text refuses them and becomes the error. Here
    // 19200 8E1 is refused for its parity and 9600 8N1 is taken.
    line.RefuseSettings = [](const TLineSettings& s) {
        return s.Parity == TParity::pNone ? QString() : QStringLiteral("Invalid argument");
    };
    QString why;
    EXPECT_FALSE(line.Open("SIM", L19200E1, &why));
    EXPECT_EQ(why, "Invalid argument");
    ASSERT_TRUE(line.Open("SIM", L9600N1, nullptr));
    EXPECT_FALSE(line.Apply(L19200E1, &why));
    EXPECT_EQ(line.Settings(), L9600N1);
    line.Close();

    line.RefuseSettings = nullptr;
    line.SetOpenError(SimPortError::Denied);
    EXPECT_FALSE(line.Open("SIM", L19200E1, &why));
    EXPECT_EQ(why, SimPortError::Denied);
    EXPECT_FALSE(line.IsOpen());
}

TEST_F(SimLineTest, VanishingPortFailsOnceAndStaysGone)
{
    bus.Add({.Address = 5});
    QStringList failures;
    line.OnFailure = [&](const QString& reason) { failures.append(reason); };
    ASSERT_TRUE(line.Open("SIM", L19200E1, nullptr));
    line.Write(ReadRequest(5, 0, 19));
    // OnFailure runs within Vanish itself, before the clock moves, so the list can be checked at
    // once.
    line.Vanish();
    EXPECT_EQ(failures, QStringList{SimPortError::Vanished});
    EXPECT_FALSE(line.IsOpen());
    EXPECT_FALSE(line.Write(ReadRequest(5, 0, 19)));
    clock.RunFor(100);
    EXPECT_TRUE(arrivals.empty());

    QString why;
    EXPECT_FALSE(line.Open("SIM", L19200E1, &why));
    EXPECT_EQ(why, SimPortError::Missing);
    line.Replug();
    EXPECT_TRUE(line.Open("SIM", L19200E1, nullptr));
    // The failed Open gave its reason through the error text, not through OnFailure, so the count
    // is still one.
    EXPECT_EQ(failures.size(), 1);
}

TEST_F(SimLineTest, ServiceModeRoundTrip)
{
    SimDetector& d = bus.Add({.Address = 5});
    ASSERT_TRUE(line.Open("SIM", L19200E1, nullptr));
    const QByteArray toService = WriteRequest(5, 99, ServiceModeCommand);
    line.Write(toService);
    clock.RunFor(50);
    // The switch command is echoed at the Modbus settings, so the line can still read it;
    // afterwards the detector listens at the service settings.
    EXPECT_EQ(received, toService);
    ASSERT_TRUE(d.InServiceMode());

    // Text at the Modbus settings is lost on the detector.
    received.clear();
    line.Write("MODBUS\r");
    clock.RunFor(100);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(d.InServiceMode());

    ASSERT_TRUE(line.Apply(SimDetector::ServiceLine(), nullptr));
    arrivals.clear();
    const qint64 sent = clock.NowMs();
    line.Write("MODBUS\r");
    clock.RunFor(100);
    ASSERT_EQ(arrivals.size(), 1u);
    // 7 bytes out, 3 ms turnaround and 3 bytes back at 9600 8N1 make 7.292 + 3 + 3.125 = 13.417
    // ms, so the reply is due 14 ms after sending.
    EXPECT_EQ(arrivals[0], ArrivalMs(sent, L9600N1, 7, 3000, 3));
    EXPECT_EQ(received, SimDetector::ModbusReturnReply());
    EXPECT_FALSE(d.InServiceMode());

    // Out of service mode the detector is back at 19200 8E1, and the line has to follow before it
    // can poll again.
    ASSERT_TRUE(line.Apply(L19200E1, nullptr));
    received.clear();
    line.Write(ReadRequest(5, 0, 19));
    clock.RunFor(100);
    EXPECT_EQ(received.size(), 43);
}

// ---------------------------------------------------------------- named ports

TEST(SimPorts, SerialPortComponentOpensThemByName)
{
    VirtualClock clock;
    SimPorts ports(clock);
    ports.Add("SIM1").Add({.Address = 5});
    TComm comm(clock, ports.Factory());

    QString error;
    ASSERT_TRUE(comm.SetPort("SIM1", &error)) << error.toStdString();
    ASSERT_TRUE(comm.SetActive(true, &error)) << error.toStdString();
    // Gives the simulated line that the component holds open, so the test can see its settings:
    // 19200 8E1, though the test set none.
    SimLine* line = ports.OpenLine("SIM1");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Settings(), L19200E1);

    comm.SendBlock(ReadRequest(5, 0, 19));
    // There is no RunFor here: the wait itself has to let virtual time pass, or the reply would
    // not come.
    EXPECT_TRUE(comm.WaitForBytes(43, 1000));
    QByteArray got;
    EXPECT_EQ(comm.ReadAll(got), 43);
    EXPECT_TRUE(HasValidCrc16(got));

    // A second opener finds the port busy; a port that is not there is missing.
    auto other = ports.Factory()("SIM1");
    EXPECT_FALSE(other->Open("SIM1", L19200E1, &error));
    EXPECT_EQ(error, SimPortError::Busy);
    auto missing = ports.Factory()("SIM9");
    EXPECT_FALSE(missing->Open("SIM9", L19200E1, &error));
    EXPECT_EQ(error, SimPortError::Missing);

    TComm second(clock, ports.Factory());
    // The missing port shows at SetActive, whose error puts the component's own text in front of
    // the channel's reason.
    second.SetPort("SIM9");
    EXPECT_FALSE(second.SetActive(true, &error));
    EXPECT_EQ(error, QStringLiteral("Device \"SIM9\" Open Error !!!\r") + SimPortError::Missing);
}

TEST(SimPorts, UnpluggedPortFailsTheOpenComponent)
{
    VirtualClock clock;
    SimPorts ports(clock);
    ports.Add("SIM1").Add({.Address = 5});
    TComm comm(clock, ports.Factory());
    int failures = 0;
    comm.OnFailure = [&](const QString&) { ++failures; };
    comm.SetPort("SIM1");
    ASSERT_TRUE(comm.SetActive(true));
    comm.SendBlock(ReadRequest(5, 0, 19));
    // The reply is still on its way when the port goes. The component is inactive as soon as
    // Unplug returns, and running the clock on must not report the failure again.
    ports.Unplug("SIM1");
    EXPECT_FALSE(comm.Active());
    EXPECT_EQ(ports.OpenLine("SIM1"), nullptr);
    clock.RunFor(100);
    EXPECT_EQ(failures, 1);

    QString error;
    EXPECT_FALSE(comm.SetActive(true, &error));
    ports.Plug("SIM1");
    EXPECT_TRUE(comm.SetActive(true, &error)) << error.toStdString();
}

}  // namespace
}  // namespace sdv
