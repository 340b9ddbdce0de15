#include "service/core/ServiceCommands.h"
#include "service/core/ToxicParams.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

using namespace sdv;

namespace {

TToxicParams SampleParams()
{
    TToxicParams p;
    p.ParamWord1 = 0x1234;
    p.ParamWord2 = 0xFEDC;
    p.Value1 = 1.5f;
    p.Value2 = -3.25f;
    p.ZeroOffset = 0.75f;
    p.Value4 = 1e-7f;
    p.Value5 = 12345.678f;
    p.Table1 = {0.f, 1.f, 2.f, 3.f};
    p.Table2 = {-1.f, -2.f, 100.5f, 7.f};
    p.Table3 = {0.125f, 8.f, 16.f, 1e6f};
    SealToxicParams(p);
    return p;
}

QByteArray BlockOf(std::uint8_t dataByte, std::uint16_t checksum)
{
    QByteArray block(ToxicDataSize, static_cast<char>(dataByte));
    block += static_cast<char>(checksum >> 8);
    block += static_cast<char>(checksum & 0xFF);
    return block;
}

QByteArray ReplyWithBlock(const QByteArray& block) { return QByteArray("XXXXX") + block + '\r'; }

}  // namespace

TEST(ToxicParams, ParamSumOfKnownBlocks)
{
    EXPECT_EQ(ParamSum(QByteArray(ToxicDataSize, '\x01')), 0x0048);
    EXPECT_EQ(ParamSum(QByteArray(ToxicDataSize, '\xFF')), 0x47B8);  // 72 * 255 = 18360
    EXPECT_EQ(ParamSum(QByteArray(ToxicDataSize, '\0')), 0);

    // The sum over the native copy equals the sum over the bytes on the line.
    const TToxicParams p = SampleParams();
    EXPECT_EQ(ParamSum(p), ParamSum(ToxicParamsToBlock(p).first(ToxicDataSize)));
}

TEST(ToxicParams, BigEndianLayout)
{
    TToxicParams p;
    p.ParamWord1 = 0x0102;
    p.ParamWord2 = 0x0304;
    p.ZeroOffset = -2.5f;  // 0xC0200000
    p.Table3[3] = 1.0f;    // 0x3F800000
    p.Checksum = 0xABCD;
    const QByteArray block = ToxicParamsToBlock(p);
    ASSERT_EQ(block.size(), ToxicBlockSize);
    EXPECT_EQ(block.first(4), QByteArray::fromHex("01020304"));
    EXPECT_EQ(block.sliced(12, 4), QByteArray::fromHex("C0200000"));
    EXPECT_EQ(block.sliced(68, 4), QByteArray::fromHex("3F800000"));
    EXPECT_EQ(block.sliced(72, 2), QByteArray::fromHex("ABCD"));
}

TEST(ToxicParams, BlockRoundTripIsExactForAnyBitPattern)
{
    // Arbitrary bytes, including NaN patterns with payloads, infinities, negative zero
    // and denormals, come back unchanged.
    QByteArray data;
    for (int i = 0; i < ToxicDataSize; ++i)
        data += static_cast<char>((i * 37 + 11) & 0xFF);
    data.replace(4, 4, QByteArray::fromHex("7FA00001"));   // signalling NaN with payload
    data.replace(8, 4, QByteArray::fromHex("FFC12345"));   // quiet NaN, negative
    data.replace(12, 4, QByteArray::fromHex("80000000"));  // -0
    data.replace(16, 4, QByteArray::fromHex("00000001"));  // smallest denormal
    data.replace(20, 4, QByteArray::fromHex("7F800000"));  // +inf
    const std::uint16_t sum = ParamSum(data);
    const QByteArray block = data + char(sum >> 8) + char(sum & 0xFF);

    const TToxicParams p = ToxicParamsFromBlock(block);
    EXPECT_EQ(ToxicParamsToBlock(p), block);
    EXPECT_EQ(p.Checksum, sum);
    EXPECT_EQ(ParamSum(p), sum);
    EXPECT_TRUE(std::signbit(p.ZeroOffset));
}

TEST(ToxicParams, IntactBlockIsTakenWhole)
{
    const TToxicParams sent = SampleParams();
    TToxicParams params;
    const TToxicRead r = TakeReadToxicReply(BuildReadToxicReply(sent), params);
    EXPECT_EQ(r.Status, TToxicReadStatus::Ok);
    EXPECT_EQ(r.ChecksumField, sent.Checksum);
    EXPECT_EQ(ToxicParamsToBlock(params), ToxicParamsToBlock(sent));

    // Bytes beyond the 79 of the reply do not matter.
    TToxicParams again;
    EXPECT_EQ(TakeReadToxicReply(BuildReadToxicReply(sent) + "junk", again).Status, TToxicReadStatus::Ok);
    EXPECT_EQ(ToxicParamsToBlock(again), ToxicParamsToBlock(sent));

    // The checksums of the two uniform blocks.
    EXPECT_EQ(TakeReadToxicReply(ReplyWithBlock(BlockOf(0x01, 0x0048)), params).Status, TToxicReadStatus::Ok);
    EXPECT_EQ(params.ParamWord1, 0x0101);
    EXPECT_EQ(TakeReadToxicReply(ReplyWithBlock(BlockOf(0xFF, 0x47B8)), params).Status, TToxicReadStatus::Ok);
    EXPECT_EQ(params.ParamWord2, 0xFFFF);
}

TEST(ToxicParams, BlockWithBadChecksumIsNotTaken)
{
    const TToxicParams previous = SampleParams();
    TToxicParams params = previous;
    const TToxicRead r = TakeReadToxicReply(ReplyWithBlock(BlockOf(0x01, 0x0049)), params);
    EXPECT_EQ(r.Status, TToxicReadStatus::BadChecksum);
    EXPECT_EQ(r.ChecksumField, 0x0049);
    EXPECT_EQ(r.DataSum, 0x0048);
    // Only the checksum field is stored; the data fields keep the old block, which is
    // then no longer consistent with it and so can never pass as an intact block.
    EXPECT_EQ(params.Checksum, 0x0049);
    EXPECT_EQ(params.ParamWord1, previous.ParamWord1);
    EXPECT_EQ(params.Value5, previous.Value5);
    EXPECT_NE(ParamSum(params), params.Checksum);

    EXPECT_EQ(ToxicZeroMessage(TToxicZeroError::BadChecksum), QStringLiteral("Установка 0. Ошибка №2!"));

    // A short reply is not a block at all.
    TToxicParams untouched = previous;
    EXPECT_EQ(TakeReadToxicReply(BuildReadToxicReply(previous).first(78), untouched).Status,
              TToxicReadStatus::ShortReply);
    EXPECT_EQ(ToxicParamsToBlock(untouched), ToxicParamsToBlock(previous));
}

TEST(ToxicParams, ConcentrationText)
{
    auto replyWith = [](QByteArray text) {
        QByteArray reply(ConcReplyBytes, 'x');
        text.resize(ConcTextBytes, '\0');
        reply.replace(ConcTextOffset, ConcTextBytes, text);
        return reply;
    };
    struct Case {
        QByteArray Text;
        bool Ok;
        int Value;
    };
    const Case cases[] = {
        {"25", true, 25},          {"00025", true, 25},     {"-12", true, -12},   {"+7", true, 7},
        {"   42", true, 42},       {"42  ", true, 42},      {"99999", true, 99999}, {"-9999", true, -9999},
        {QByteArray("12\0" "99", 5), true, 12},  // a zero byte ends the text
        {QByteArray("\0" "123", 4), false, 0},   // empty text
        {"2.5", false, 0},         {"abc", false, 0},       {"-", false, 0},      {"1 2", false, 0},
        {"     ", false, 0},       {"0x10", false, 0},      {"- 5", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toHex().toStdString());
        const TConcRead r = ParseConcReply(replyWith(c.Text));
        EXPECT_EQ(r.Status == TConcStatus::Ok, c.Ok);
        if (c.Ok)
            EXPECT_EQ(r.Value, c.Value);
        else
            EXPECT_EQ(r.Status, TConcStatus::NotInteger);
    }
    EXPECT_EQ(ParseConcReply(QByteArray(41, '1')).Status, TConcStatus::ShortReply);
    EXPECT_EQ(ToxicZeroMessage(TToxicZeroError::BadConcentration), QStringLiteral("Установка 0. Ошибка №3!"));

    // The simulator's reply reads back as its value.
    for (int v : {0, 25, -9999, 99999, -1}) {
        const QByteArray reply = BuildConcReply(v);
        ASSERT_EQ(reply.size(), ConcReplyBytes);
        EXPECT_EQ(ParseConcReply(reply).Value, v);
    }
    EXPECT_TRUE(BuildConcReply(100000).isEmpty());
    EXPECT_TRUE(BuildConcReply(-10000).isEmpty());
}

TEST(ToxicParams, ZeroOffsetFromReading)
{
    EXPECT_EQ(ToxicZeroOffset(25, 1), -2.5f);
    EXPECT_EQ(ToxicZeroOffset(-40, 0), 40.0f);
    EXPECT_EQ(ToxicZeroOffset(1234, 3), -1.234f);
    EXPECT_EQ(ToxicZeroOffset(7, 2), static_cast<float>(0.0 - 7 / 100.0));
    // A reading of 0 gives +0, not -0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(ToxicZeroOffset(0, 1)), 0u);

    TToxicParams p = SampleParams();
    ApplyToxicZero(p, 25, 1);
    EXPECT_EQ(p.ZeroOffset, -2.5f);
    EXPECT_EQ(p.Checksum, ParamSum(p));
}

TEST(ToxicParams, WriteFrameByteForByte)
{
    TToxicParams p;
    p.ParamWord1 = 0x0001;
    p.ParamWord2 = 0x0203;
    p.Value1 = 1.0f;          // 3F800000
    p.ZeroOffset = -2.5f;     // C0200000
    p.Table2[0] = 2.0f;       // 40000000
    SealToxicParams(p);
    // Data bytes: 00 01 02 03 3F 80 C0 20 40 -> sum 0x01 + 0x02 + 0x03 + 0x3F + 0x80 + 0xC0 + 0x20 + 0x40
    ASSERT_EQ(p.Checksum, 0x01 + 0x02 + 0x03 + 0x3F + 0x80 + 0xC0 + 0x20 + 0x40);

    QByteArray expected = "#ABWRTOXIC";
    expected += QByteArray::fromHex("00010203");
    expected += QByteArray::fromHex("3F800000");  // value 1
    expected += QByteArray::fromHex("00000000");  // value 2
    expected += QByteArray::fromHex("C0200000");  // zero offset
    expected += QByteArray(8, '\0');              // values 4 and 5
    expected += QByteArray(16, '\0');             // table 1
    expected += QByteArray::fromHex("40000000") + QByteArray(12, '\0');  // table 2
    expected += QByteArray(16, '\0');             // table 3
    expected += QByteArray::fromHex("01E5");      // checksum 485, high byte first
    expected += '\r';

    const QByteArray frame = BuildWriteToxicFrame(171, p);
    EXPECT_EQ(frame.size(), WriteToxicFrameBytes);
    EXPECT_EQ(frame.toHex(' '), expected.toHex(' '));

    // Address 26 is written as the digit one and a capital A.
    EXPECT_EQ(BuildWriteToxicFrame(26, p).sliced(0, 3), QByteArray("#1A"));
}

TEST(ToxicParams, BlockWrittenBackUnchangedIsTheBlockRead)
{
    // Read a block, set the zero offset to the value it already has, write it back:
    // the frame carries the very bytes received, checksum included.
    const TToxicParams device = SampleParams();
    const QByteArray reply = BuildReadToxicReply(device);
    TToxicParams params;
    ASSERT_EQ(TakeReadToxicReply(reply, params).Status, TToxicReadStatus::Ok);
    params.ZeroOffset = device.ZeroOffset;
    SealToxicParams(params);
    const QByteArray frame = BuildWriteToxicFrame(5, params);
    EXPECT_EQ(frame.sliced(10, ToxicBlockSize), reply.sliced(ToxicBlockOffsetInReply, ToxicBlockSize));

    // And the simulator reads the frame back as the same block, intact.
    const auto parsed = ParseWriteToxicFrame(frame);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Address, 5);
    EXPECT_TRUE(parsed->ChecksumOk);
    EXPECT_EQ(ToxicParamsToBlock(parsed->Params), ToxicParamsToBlock(device));
}

TEST(ToxicParams, SimulatorRejectsMalformedFrames)
{
    const QByteArray good = BuildWriteToxicFrame(26, SampleParams());
    ASSERT_TRUE(ParseWriteToxicFrame(good));
    EXPECT_FALSE(ParseWriteToxicFrame(good.first(84)));
    QByteArray lowerHex = good;
    lowerHex[2] = 'a';
    EXPECT_FALSE(ParseWriteToxicFrame(lowerHex));
    QByteArray noCr = good;
    noCr[84] = '\n';
    EXPECT_FALSE(ParseWriteToxicFrame(noCr));
    QByteArray corrupt = good;
    corrupt[20] = static_cast<char>(corrupt[20] ^ 0x01);
    const auto parsed = ParseWriteToxicFrame(corrupt);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->ChecksumOk);
}

TEST(ToxicParams, MessagesOfTheZero)
{
    EXPECT_EQ(ToxicZeroMessage(TToxicZeroError::None), QString());
    EXPECT_EQ(ToxicZeroMessage(TToxicZeroError::NoBlock), QStringLiteral("Установка 0. Ошибка №2!"));
    EXPECT_EQ(ToxicZeroMessage(TToxicZeroError::NoConcentration), QStringLiteral("Установка 0. Ошибка №3!"));
    EXPECT_EQ(ToxicZeroMessage(TToxicZeroError::NoWriteAck), QStringLiteral("Установка 0. Ошибка №4!"));
    EXPECT_EQ(ToxicZeroMessage(TToxicZeroError::NoModbus), QStringLiteral("Установка 0. Ошибка №5!"));
}
