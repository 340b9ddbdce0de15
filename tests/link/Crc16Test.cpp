#include "link/Crc16.h"

#include <gtest/gtest.h>

using namespace sdv;

TEST(Crc16, MatchesKnownModbusFrames)
{
    // The textbook read of one register at address 1, and the standard check value.
    QByteArray frame = QByteArray::fromHex("010300000001");
    AppendCrc16(frame);
    EXPECT_EQ(frame.toHex(), QByteArray("010300000001840a"));
    EXPECT_TRUE(HasValidCrc16(frame));
    EXPECT_EQ(Crc16(QByteArray("123456789")), 0x4B37);

    frame[7] = static_cast<char>(frame[7] ^ 1);
    EXPECT_FALSE(HasValidCrc16(frame));
    EXPECT_FALSE(HasValidCrc16(QByteArray("\x01\x02", 2)));
}
