// The shared line: reply timing in microseconds, every fault, collisions and
// detectors at other line settings.

#include "sim/SimBus.h"
#include "support/Frames.h"

#include <gtest/gtest.h>

namespace sdv {
namespace {

using test::L19200E1;
using test::L9600N1;
using test::ReadRequest;
using test::WriteRequest;

// Puts the chunks back together in order and drops their times and line settings. No chunks give
// an empty array, so a test that needs a reply has to check for emptiness or size.
QByteArray Joined(const std::vector<SimChunk>& chunks)
{
    QByteArray all;
    for (const SimChunk& c : chunks)
        all += c.Bytes;
    return all;
}

class SimBusTest : public ::testing::Test {
protected:
    // The bus has to stay declared before d5: members are initialised in declaration order, and d5
    // refers to a detector that Add puts on this bus.
    SimBus bus;
    SimDetector& d5 = bus.Add({.Address = 5});
    // An 8-byte request for registers 0 to 18. The reply is 3 header bytes, 19 * 2 data bytes and
    // 2 CRC bytes, 43 in all, which is where the 43 in these tests comes from.
    const QByteArray read19 = ReadRequest(5, 0, 19);
    const std::int64_t t0 = 1000000;
};

TEST_F(SimBusTest, ReplyAfterRequestTurnaroundAndItsOwnLineTime)
{
    const auto chunks = bus.Transmit(read19, t0, L19200E1);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].Bytes.size(), 43);
    EXPECT_TRUE(HasValidCrc16(chunks[0].Bytes));
    EXPECT_EQ(chunks[0].Line, L19200E1);
    // 11 bits a byte: 8 bytes 4584 us, turnaround 3000 us, 43 bytes 24636 us.
    EXPECT_EQ(chunks[0].AtUs, t0 + 4584 + 3000 + 24636);
    // The same sum built from LineTimeUs and the default turnaround. Line times round up to a
    // whole microsecond: 8 * 11 bits at 19200 take 4583.3 us, counted as 4584.
    EXPECT_EQ(chunks[0].AtUs, t0 + L19200E1.LineTimeUs(8) + d5.Faults.TurnaroundUs + L19200E1.LineTimeUs(43));
}

TEST_F(SimBusTest, MasterBlocksQueueOnTheLine)
{
    // A second request written while the first is still going out starts after it.
    bus.Transmit(ReadRequest(9, 0, 19), t0, L19200E1);
    // Nobody sits at address 9, so the first request brings no reply, yet it holds the line for
    // 4584 us. This one starts at t0 + 4584 and ends at t0 + 9168, and the turnaround counts from
    // there.
    const auto chunks = bus.Transmit(read19, t0, L19200E1);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].AtUs, t0 + L19200E1.LineTimeUs(8) * 2 + 3000 + L19200E1.LineTimeUs(43));
}

TEST_F(SimBusTest, SilentDetectorHearsButNeverAnswers)
{
    d5.Faults.Silent = true;
    // Register 9 is threshold 1. The missing echo says nothing about whether the write was taken,
    // so the register itself is checked.
    EXPECT_TRUE(bus.Transmit(WriteRequest(5, 9, 77), t0, L19200E1).empty());
    EXPECT_EQ(d5.Register(Reg::Threshold1), 77);
}

TEST_F(SimBusTest, TurnaroundAndDelayMoveTheReply)
{
    d5.Faults.TurnaroundUs = 10000;
    d5.Faults.DelayUs = 1500000;  // past any time-out of the master
    const auto chunks = bus.Transmit(read19, t0, L19200E1);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].AtUs, t0 + 4584 + 10000 + 1500000 + 24636);
}

TEST_F(SimBusTest, NoiseGoesInFrontOfTheReply)
{
    // The length is given because the noise starts with a zero byte; without it the array would
    // end there and be empty.
    d5.Faults.Noise = QByteArray("\x00\xFF\x55", 3);
    const auto chunks = bus.Transmit(read19, t0, L19200E1);
    ASSERT_EQ(chunks.size(), 1u);
    ASSERT_EQ(chunks[0].Bytes.size(), 46);
    EXPECT_EQ(chunks[0].Bytes.left(3), d5.Faults.Noise);
    EXPECT_TRUE(HasValidCrc16(chunks[0].Bytes.mid(3)));
    // Noise takes line time like any other byte: the chunk is complete after 46 bytes, not 43.
    EXPECT_EQ(chunks[0].AtUs, t0 + 4584 + 3000 + L19200E1.LineTimeUs(46));
}

TEST_F(SimBusTest, BadCrcBreaksOnlyTheCheck)
{
    d5.Faults.BadCrc = true;
    const QByteArray reply = Joined(bus.Transmit(read19, t0, L19200E1));
    ASSERT_EQ(reply.size(), 43);
    EXPECT_FALSE(HasValidCrc16(reply));
    d5.Faults.BadCrc = false;
    const QByteArray good = Joined(bus.Transmit(read19, t0 + 100000, L19200E1));
    // 41 bytes are the reply without its two CRC bytes, so header and data must match a good reply
    // to the same request.
    EXPECT_EQ(reply.left(41), good.left(41));
}

TEST_F(SimBusTest, ChunksArriveEachAfterItsOwnLineTime)
{
    d5.Faults.Chunks = 3;
    const auto chunks = bus.Transmit(read19, t0, L19200E1);
    ASSERT_EQ(chunks.size(), 3u);
    const std::int64_t start = t0 + 4584 + 3000;
    qsizetype sent = 0;
    for (const SimChunk& c : chunks) {
        sent += c.Bytes.size();
        // The time is taken from the running total since the start of the reply, not added up
        // chunk by chunk, so rounding up does not pile up over the chunks.
        EXPECT_EQ(c.AtUs, start + L19200E1.LineTimeUs(sent));
    }
    EXPECT_EQ(sent, 43);
    // 43 bytes do not divide by three: the first chunk gets 43 / 3 = 14, and the other two share
    // the remaining 29.
    EXPECT_EQ(chunks[0].Bytes.size(), 14);
    EXPECT_TRUE(HasValidCrc16(Joined(chunks)));

    d5.Faults.Chunks = 100;  // at most one byte a chunk
    EXPECT_EQ(bus.Transmit(read19, t0 + 100000, L19200E1).size(), 43u);
}

TEST_F(SimBusTest, ExceptionForARegister)
{
    // The key is the register and the value is the exception code sent back. Register 8 is refused
    // while its neighbour 9 still echoes the write.
    d5.Faults.Exceptions[Reg::RangeHigh] = 0x02;
    EXPECT_EQ(Joined(bus.Transmit(WriteRequest(5, 8, 100), t0, L19200E1)), test::ExceptionReply(5, 0x06, 0x02));
    EXPECT_EQ(Joined(bus.Transmit(WriteRequest(5, 9, 100), t0 + 100000, L19200E1)), WriteRequest(5, 9, 100));
}

TEST_F(SimBusTest, TwoDetectorsAtOneAddressCollide)
{
    bus.Add({.Model = SimModel::Sdv13, .Address = 5});
    // Both detectors have the same turnaround, so their replies overlap from the first byte on.
    for (const QByteArray& request : {ReadRequest(5, 1, 2), read19, WriteRequest(5, 9, 150)}) {
        const auto chunks = bus.Transmit(request, t0, L19200E1);
        const QByteArray got = Joined(chunks);
        ASSERT_FALSE(got.isEmpty());
        EXPECT_FALSE(HasValidCrc16(got)) << got.toHex().toStdString();
        EXPECT_NE(static_cast<std::uint8_t>(got[0]), 5) << "the garbled frame does not even start right";
    }
    // Even a write echo, the same from both, comes out garbled.
    const QByteArray echo = Joined(bus.Transmit(WriteRequest(5, 9, 150), t0 + 100000, L19200E1));
    EXPECT_NE(echo, WriteRequest(5, 9, 150));

    // Out of step by a few bytes: still nothing the master can use.
    bus.Detectors().back()->Faults.TurnaroundUs = 3000 + 3 * L19200E1.LineTimeUs(1);
    // The detector added last now starts 3 * 573 = 1719 us after d5. The first 43 bytes are
    // checked on their own too, as a master may stop reading at the length it expects.
    const QByteArray shifted = Joined(bus.Transmit(read19, t0 + 200000, L19200E1));
    EXPECT_FALSE(HasValidCrc16(shifted));
    EXPECT_FALSE(HasValidCrc16(shifted.left(43)));
}

TEST_F(SimBusTest, DetectorsAtOtherAddressesStayQuiet)
{
    SimDetector& d6 = bus.Add({.Address = 6});
    const QByteArray reply = Joined(bus.Transmit(ReadRequest(6, 1, 2), t0, L19200E1));
    ASSERT_EQ(reply.size(), 9);
    EXPECT_TRUE(HasValidCrc16(reply));
    EXPECT_EQ(d5.RequestCount(), 0u);
    EXPECT_EQ(d6.RequestCount(), 1u);
    EXPECT_EQ(bus.At(6), &d6);
    EXPECT_EQ(bus.At(7), nullptr);
    bus.Remove(d6);
    EXPECT_TRUE(bus.Transmit(ReadRequest(6, 1, 2), t0 + 100000, L19200E1).empty());
}

TEST_F(SimBusTest, DetectorAtOtherSettingsIgnoresTheFrame)
{
    SimDetector& slow = bus.Add({.Address = 6, .Line = L9600N1});
    EXPECT_TRUE(bus.Transmit(ReadRequest(6, 0, 19), t0, L19200E1).empty());
    EXPECT_TRUE(bus.Transmit(read19, t0 + 100000, L9600N1).empty());
    EXPECT_EQ(slow.RequestCount(), 0u);
    EXPECT_EQ(d5.RequestCount(), 0u);

    const auto chunks = bus.Transmit(ReadRequest(6, 0, 19), t0 + 200000, L9600N1);
    ASSERT_EQ(chunks.size(), 1u);
    // 10 bits a byte: 8 bytes 8334 us, 43 bytes 44792 us.
    EXPECT_EQ(chunks[0].AtUs, t0 + 200000 + 8334 + 3000 + 44792);
    EXPECT_EQ(chunks[0].Line, L9600N1);
}

TEST_F(SimBusTest, LineSettingsWriteStopsAnswersAtTheOldSettings)
{
    // The address stays 5 and just the line settings change, so read19 still reaches the detector
    // afterwards.
    const std::uint16_t to9600 = SimLineRegister(5, L9600N1);
    const auto echo = bus.Transmit(WriteRequest(5, 0, to9600), t0, L19200E1);
    ASSERT_EQ(echo.size(), 1u);
    EXPECT_EQ(echo[0].Bytes, WriteRequest(5, 0, to9600));
    EXPECT_EQ(echo[0].Line, L19200E1);

    EXPECT_TRUE(bus.Transmit(read19, t0 + 100000, L19200E1).empty());
    const QByteArray reply = Joined(bus.Transmit(read19, t0 + 200000, L9600N1));
    ASSERT_EQ(reply.size(), 43);
    EXPECT_EQ(test::ReplyRegister(reply, 0), to9600);
}

TEST(SimBusDeliver, ChunksReadWrongAtOtherSettings)
{
    const SimChunk chunk{0, QByteArray("\x05\x06\x00\x09", 4), L19200E1};
    EXPECT_EQ(SimBus::Deliver(chunk, L19200E1), chunk.Bytes);
    EXPECT_NE(SimBus::Deliver(chunk, L9600N1), chunk.Bytes);
    EXPECT_NE(SimBus::Deliver(chunk, test::Line(19200, TParity::pNone)), chunk.Bytes);
    // With the last argument false a difference in parity does not spoil the bytes, as on a line
    // that cannot carry parity.
    EXPECT_EQ(SimBus::Deliver(chunk, test::Line(19200, TParity::pNone), false), chunk.Bytes);
}

TEST(SimBusDeliver, CollisionNeverLeavesAByteAsSent)
{
    // Two equal bytes are the hard case: a plain AND or OR of them would give the byte back
    // unchanged, and two equal echoes would then pass for one good reply.
    for (int a = 1; a < 255; ++a)
        EXPECT_NE(SimBus::Collide(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a)), a) << a;
}

}  // namespace
}  // namespace sdv
