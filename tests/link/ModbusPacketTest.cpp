// Modbus frames, the register and coil lists and the frame detectors on their own.

#include "link/Crc16.h"
#include "link/Modbus.h"
#include "link/ModbusDetectors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace sdv;

// Takes ints so that a case can pass a plain int such as c.code in the braces; a list of uint8_t
// would reject it as narrowing. Each value is cut to its low byte. The packet gets just these
// bytes: no checksum is added, so a case must supply one or call RecalcCrc or RecalcLrc.
TModbusPacket Packet(std::initializer_list<int> bytes)
{
    std::vector<std::uint8_t> b(bytes.begin(), bytes.end());
    TModbusPacket p;
    p.AssignData(b.data(), static_cast<int>(b.size()));
    return p;
}

TEST(ModbusPacket, AssignDataTakesAtMost300Bytes)
{
    // One byte more than a packet holds, so that the refused call below still points at 301
    // readable bytes.
    std::vector<std::uint8_t> big(301, 0x5A);
    TModbusPacket p;
    p.AssignData(big.data(), 300);
    EXPECT_EQ(p.dataLength, 300);
    EXPECT_EQ(p.data[299], 0x5A);
    try {
        p.AssignData(big.data(), 301);
        FAIL() << "301 bytes were taken";
    } catch (const EModbusError& e) {
        EXPECT_STREQ(e.what(), "Length too long");
    }
    EXPECT_EQ(p.dataLength, 300) << "a refused frame leaves the packet as it was";
}

TEST(ModbusPacket, CrcIsTheLastTwoBytesFirstHighOrder)
{
    // An exception reply: 05 83 02, CRC 0x3081 sent low byte first.
    TModbusPacket p = Packet({0x05, 0x83, 0x02, 0x81, 0x30});
    // The two bytes are read in the order they stand in the frame, 81 30 giving 0x8130, and not as
    // the CRC's numeric value 0x3081.
    EXPECT_EQ(p.Crc(), 0x8130);
    EXPECT_TRUE(p.IsCrcOK());
    EXPECT_EQ(p.Address(), 5);
    EXPECT_EQ(p.Func(), 0x83);
    EXPECT_TRUE(p.IsException());
    EXPECT_EQ(p.Exception(), 2);

    // Byte 2 is covered by the CRC, so changing it makes the stored one stale until RecalcCrc
    // rewrites the last two bytes.
    p.data[2] = 0x03;
    EXPECT_FALSE(p.IsCrcOK());
    p.RecalcCrc();
    EXPECT_TRUE(p.IsCrcOK());
    QByteArray frame = p.Bytes();
    EXPECT_TRUE(HasValidCrc16(frame));

    // The Modbus CRC starts from 0xFFFF, so FF FF would match the CRC of no bytes at all; only the
    // length check turns it down.
    EXPECT_FALSE(Packet({0xFF, 0xFF}).IsCrcOK()) << "no frame is shorter than three bytes";
    // One byte has no room for a CRC, and the result is 0.
    EXPECT_EQ(Packet({0x12}).Crc(), 0);
}

TEST(ModbusPacket, LrcIsTheTwosComplementOfTheByteSum)
{
    // The last byte is the place of the LRC. The others add up to 0xFD (F7 + 03 + 01 + 02), and
    // 0x100 - 0xFD = 0x03; with byte 1 raised to 04 the sum is 0xFE and the stored 03 no longer
    // fits.
    TModbusPacket p = Packet({0xF7, 0x03, 0x00, 0x01, 0x00, 0x02, 0x00});
    p.RecalcLrc();
    EXPECT_EQ(p.Lrc(), 0x03);
    EXPECT_TRUE(p.IsLrcOK());
    p.data[1] = 0x04;
    EXPECT_FALSE(p.IsLrcOK());
}

TEST(ModbusPacket, ExceptionMessages)
{
    struct Case {
        int code;
        const char* text;
    };
    // The gaps 07, 09 and 0C and codes above 0B give the "Unknown" text, with the code as two
    // upper-case hex digits.
    const Case cases[] = {
        {0x00, "OK (00h)"},
        {0x01, "Illegal function (01h)"},
        {0x02, "Illegal data address (02h)"},
        {0x03, "Illegal data value (03h)"},
        {0x04, "Server device failure (04h)"},
        {0x05, "Acknowledge (05h)"},
        {0x06, "Server device busy (06h)"},
        {0x07, "Unknown modbus exception: 07"},
        {0x08, "Memory parity error (08h)"},
        {0x09, "Unknown modbus exception: 09"},
        {0x0A, "Gateway path unavailable (0Ah)"},
        {0x0B, "Gateway target device failed to respond (0Bh)"},
        {0x0C, "Unknown modbus exception: 0C"},
        {0xAB, "Unknown modbus exception: AB"},
        {0xFF, "Unknown modbus exception: FF"},
    };
    for (const Case& c : cases) {
        // The two zeros only fill the CRC's place: the message comes from byte 2 without the CRC
        // being checked.
        TModbusPacket p = Packet({0x05, 0x83, c.code, 0, 0});
        EXPECT_EQ(p.ExceptionMessage().toStdString(), c.text) << "code " << c.code;
    }
    // Without bit 7 of the function byte the code is 0, whatever byte 2 holds.
    TModbusPacket normal = Packet({0x05, 0x03, 0x02, 0x00, 0x07, 0, 0});
    EXPECT_FALSE(normal.IsException());
    EXPECT_EQ(normal.Exception(), 0);
    EXPECT_EQ(normal.ExceptionMessage().toStdString(), "OK (00h)");
}

TEST(ModbusRegisterList, OneEntryPerRegisterInTheOrderAdded)
{
    TModbusRegisterList l;
    l.Add(7, 0x1111);
    l.Add(3, 0x2222);
    l.Put(7, 0x3333);  // replaces, keeps the place
    l.Add(0xFFFF, 0xFFFF);
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l.GetRegNumber(0), 7);
    EXPECT_EQ(l.GetRegValue(0), 0x3333);
    EXPECT_EQ(l.GetRegNumber(1), 3);
    EXPECT_EQ(l.GetRegNumber(2), 0xFFFF);
    EXPECT_EQ(l.GetRegValue(2), 0xFFFF);
    EXPECT_EQ(l.Register(3), 0x2222);
    // A register that holds 0 reads the same as an absent one; IndexOfRegister tells them apart by
    // its -1.
    EXPECT_EQ(l.Get(4), 0) << "absent register";
    EXPECT_EQ(l.IndexOfRegister(3), 1);
    EXPECT_EQ(l.IndexOfRegister(4), -1);
    EXPECT_EQ(l.GetRegNumber(3), 0) << "index past the end";
    EXPECT_EQ(l.GetRegValue(-1), 0);
    l.Clear();
    EXPECT_EQ(l.Count(), 0);

    // Rising numbers, then one of them again.
    for (std::uint16_t r = 10; r < 15; ++r)
        l.Add(r, r);
    // Add on a number already listed replaces the value just as Put does. Registers 10 to 14 sit
    // at indexes 0 to 4, so 12 changes index 2, 11 changes index 1, and only 9 makes a new entry,
    // at index 5.
    l.Add(12, 0xAAAA);
    l.Add(11, 0xBBBB);
    l.Add(9, 9);
    ASSERT_EQ(l.Count(), 6);
    EXPECT_EQ(l.GetRegValue(2), 0xAAAA);
    EXPECT_EQ(l.GetRegValue(1), 0xBBBB);
    EXPECT_EQ(l.GetRegNumber(5), 9);
}

TEST(ModbusCoilList, OneEntryPerCoilInTheOrderAdded)
{
    TModbusCoilList l;
    l.Add(0x13, true);
    l.Add(0x14, false);
    // Overwrites coil 0x13 at index 0, so the count stays at 3 after the next Add.
    l.Put(0x13, false);
    l.Add(0x15, true);
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l.GetCoilNumber(0), 0x13);
    EXPECT_EQ(l.GetCoilValue(0), 0);
    EXPECT_EQ(l.GetCoilValue(2), 1);
    EXPECT_TRUE(l.Coil(0x15));
    EXPECT_FALSE(l.Get(0x99));
    EXPECT_EQ(l.IndexOfCoil(0x14), 1);
    EXPECT_EQ(l.IndexOfCoil(0x99), -1);
    EXPECT_EQ(l.GetCoilValue(5), 0);
}

// ---------------------------------------------------------------- detectors

class ModbusDetectors : public ::testing::Test {
protected:
    // Each test gets a fresh list, but within a test detectors keep their partial frames from one
    // FeedAll to the next until ResetAll.
    TDataPackets packets;

    // Adds an active detector for frames that start with a, b and are length bytes long, those two
    // included. Returns its index, which is also what Feed reports on completion.
    int Fixed(std::uint8_t a, std::uint8_t b, int length)
    {
        TDataPacket::Config c;
        c.Begin[0] = a;
        c.Begin[1] = b;
        c.BeginLength = 2;
        c.PacketLength = length;
        c.PacketLengthMax = length;
        c.Tag = static_cast<std::uint32_t>(b) * 256u + a;
        const int i = packets.Add(c);
        packets.SetActive(i, true);
        return i;
    }

    // Feeds the bytes; returns the detector that completed with the last one, or -1
    // (and -2 when one completed earlier).
    int FeedAll(std::initializer_list<int> bytes)
    {
        int done = -1;
        std::size_t n = 0;
        for (int b : bytes) {
            ++n;
            const int i = packets.Feed(static_cast<std::uint8_t>(b));
            if (i >= 0) {
                // Stops here, so the bytes after an early completion are never fed.
                if (n != bytes.size())
                    return -2;
                done = i;
            }
        }
        return done;
    }
};

TEST_F(ModbusDetectors, BeginBytesAfterNoise)
{
    const int d = Fixed(0x05, 0x06, 8);
    // Noise, then the frame; "05 05 06": the second 05 counts as a new first byte.
    EXPECT_EQ(FeedAll({0x11, 0x05, 0x05, 0x06, 1, 2, 3, 4, 5, 6}), d);
    EXPECT_EQ(packets[d].Count(), 8);
    EXPECT_EQ(packets[d].Data()[0], 0x05);
    EXPECT_EQ(packets[d].Data()[7], 6);
    packets.ResetAll();
    // "05 00 06" is no begin: the 00 resets the match.
    EXPECT_EQ(FeedAll({0x05, 0x00, 0x06, 1, 2, 3, 4, 7, 8, 9}), -1);
    // Had the 00 been skipped, 05 06 1 2 3 4 7 8 would have made eight bytes one byte early and
    // FeedAll would have returned -2.
    EXPECT_EQ(packets[d].State(), TDataPacketState::dpsWaitBegin);
}

TEST_F(ModbusDetectors, InactiveDetectorsIgnoreBytesAndFirstCompletedWins)
{
    const int a = Fixed(0x05, 0x06, 5);
    const int b = Fixed(0x05, 0x06, 5);
    const int c = Fixed(0x07, 0x06, 5);
    packets.SetActive(c, false);
    EXPECT_EQ(FeedAll({0x07, 0x06, 1, 2, 3}), -1);
    // Both a and b match, and the last byte completes a, the one added first. Feed returns at
    // once, which leaves b one byte short with a partial frame that ResetAll must clear.
    EXPECT_EQ(FeedAll({0x05, 0x06, 1, 2, 3}), a);
    EXPECT_EQ(packets[b].Count(), 4) << "the later detector did not see the winning byte";
    packets.ResetAll();
    EXPECT_EQ(packets[b].Count(), 0);
    // ResetAll drops the collected bytes but leaves the active flags alone: a and b are still on,
    // c is still off.
    EXPECT_EQ(packets.ActiveCount(), 2);
}

TEST_F(ModbusDetectors, LengthHandlerAndOverflowRestart)
{
    TDataPacket::Config c;
    c.Begin[0] = 0x01;
    c.Begin[1] = 0x03;
    c.BeginLength = 2;
    c.PacketLengthMax = 8;
    c.OnPacketLength = [](TDataPackets&, TDataPacket& p) {
        // The third byte is the count of data bytes; address, function, the count itself and two
        // CRC bytes add 5. A count of 02 gives a frame of 7, so six bytes leave it waiting and C2
        // completes it.
        if (p.Count() == 3)
            p.SetPacketLength(p.Data()[2] + 5);
    };
    const int r = packets.Add(c);
    packets.SetActive(r, true);
    EXPECT_EQ(FeedAll({0x01, 0x03, 0x02, 0xAA, 0xBB, 0xC1}), -1);
    EXPECT_EQ(packets[r].State(), TDataPacketState::dpsWaitEnd);
    EXPECT_EQ(packets[r].PacketLength(), 7);
    EXPECT_EQ(FeedAll({0xC2}), r);
    packets.ResetAll();
    EXPECT_EQ(packets[r].PacketLength(), 0) << "the learnt length is forgotten on reset";
    // A byte count that cannot fit the buffer: the frame restarts when it overflows,
    // and the byte that overflowed may begin the next frame.
    EXPECT_EQ(FeedAll({0x01, 0x03, 0x40, 1, 2, 3, 4, 5, 0x01, 0x03, 0x01, 0x09, 0xC1, 0xC2}), r);
    // 40h asked for 69 bytes and the buffer holds 8, so the ninth byte, 01, restarted the frame.
    // The new count of 01 gives 1 + 5 = 6.
    EXPECT_EQ(packets[r].Count(), 6);
}

TEST_F(ModbusDetectors, EndDelimitedFrame)
{
    // No length is set: the frame runs until CR LF, within the limit of 16 bytes.
    TDataPacket::Config c;
    c.Begin[0] = ':';
    c.BeginLength = 1;
    c.End[0] = '\r';
    c.End[1] = '\n';
    c.EndLength = 2;
    c.PacketLengthMax = 16;
    const int a = packets.Add(c);
    packets.SetActive(a, true);
    EXPECT_EQ(FeedAll({'x', ':', '0', '1', '\r', '\n'}), a);
    // The colon and both end bytes are kept in the frame, while the x before it is dropped.
    ASSERT_EQ(packets[a].Count(), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(packets[a].Data()), 5), ":01\r\n");
}

}  // namespace
