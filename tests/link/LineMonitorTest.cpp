// The master's frame hook for the line monitor, on virtual time: what it reports for
// each request and for the bytes it takes or drops, and how the monitor's lines
// decode the frames.

#include "link/Clock.h"
#include "link/Crc16.h"
#include "link/LineMonitor.h"
#include "support/Frames.h"
#include "link/Modbus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace sdv;

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }
QByteArray WithCrc(const char* hex) { return test::WithCrc(Hex(hex)); }

class NullLine final : public IByteDevice {
public:
    bool SendBlock(const QByteArray&) override { return true; }
};

struct Seen {
    TFrameDir Dir;
    QByteArray Bytes;
    TFrameMark Mark;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os)
{
    *os << (s.Dir == TFrameDir::Out ? "Tx " : "Rx ") << s.Bytes.toHex(' ').toStdString() << " mark "
        << static_cast<int>(s.Mark);
}

class LineMonitorMaster : public ::testing::Test {
protected:
    LineMonitorMaster()
    {
        modbus.SetDevice(&line);
        modbus.SetTimeout(1000);
        modbus.SetActive(true);
        modbus.OnModbusReply = [this](TModbus*, const TModbusPacket&, const TModbusRegisterList&,
                                      const TModbusCoilList&) { ++replies; };
        modbus.OnFrame = [this](const TLineFrame& f) { seen.push_back({f.Dir, f.Bytes, f.Mark}); };
    }

    VirtualClock clock;
    NullLine line;
    TModbus modbus{clock};
    std::vector<Seen> seen;
    int replies = 0;
};

const QByteArray Read5 = WithCrc("050300000002");      // read registers 0..1 of address 5
const QByteArray Reply5 = WithCrc("05030412345678");   // its reply
const QByteArray Reply9 = WithCrc("09030400010002");   // a reply of address 9

TEST_F(LineMonitorMaster, ReportsWhatItTakesAndWhatItDrops)
{
    QByteArray badCrc = Reply5;
    badCrc[badCrc.size() - 1] = static_cast<char>(badCrc.back() ^ 0x55);
    const QByteArray noise = Hex("FF00A5");
    struct Case {
        const char* name;
        QByteArray received;
        std::vector<Seen> expected;  // after the request
        int replies;
    } cases[] = {
        {"good reply", Reply5, {{TFrameDir::In, Reply5, TFrameMark::None}}, 1},
        {"noise before the reply", noise + Reply5,
         {{TFrameDir::In, noise, TFrameMark::Skipped}, {TFrameDir::In, Reply5, TFrameMark::None}}, 1},
        // not the reply: the request times out after it
        {"bad CRC", badCrc,
         {{TFrameDir::In, badCrc, TFrameMark::BadCrc}, {TFrameDir::In, QByteArray(), TFrameMark::Timeout}}, 0},
        {"another slave's reply first", Reply9 + Reply5,
         {{TFrameDir::In, Reply9, TFrameMark::Foreign}, {TFrameDir::In, Reply5, TFrameMark::None}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        replies = 0;
        modbus.ReadRegisters(0, 2, 5, false);
        clock.RunFor(10);
        modbus.DataReceive(c.received);
        clock.RunFor(1200);  // the idle time-out after the reply (or the dropped one) reports nothing
        std::vector<Seen> expected{{TFrameDir::Out, Read5, TFrameMark::None}};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(replies, c.replies);
    }
}

TEST_F(LineMonitorMaster, ReplyAfterItsTimeoutIsMarked)
{
    // Nothing else on the line: the late reply still meets the detectors of its request.
    modbus.ReadRegisters(0, 2, 5, false);
    clock.RunFor(1100);
    modbus.DataReceive(Reply5);
    EXPECT_EQ(replies, 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], (Seen{TFrameDir::In, QByteArray(), TFrameMark::Timeout}));
    EXPECT_EQ(seen[2], (Seen{TFrameDir::In, Reply5, TFrameMark::AfterTimeout}));

    // The next request is on the line already when the late reply comes: its bytes are
    // not taken, and they go out as a late reply when that request is answered.
    seen.clear();
    modbus.ReadRegisters(0, 2, 5, false);
    modbus.ReadRegisters(0, 2, 9, false);
    clock.RunFor(1010);  // 5 timed out, 9 sent
    const QByteArray read9 = WithCrc("090300000002");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], (Seen{TFrameDir::Out, read9, TFrameMark::None}));
    modbus.DataReceive(Reply5 + Reply9);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[3], (Seen{TFrameDir::In, Reply5, TFrameMark::AfterTimeout}));
    EXPECT_EQ(seen[4], (Seen{TFrameDir::In, Reply9, TFrameMark::None}));
    EXPECT_EQ(replies, 1);
}

TEST_F(LineMonitorMaster, BytesLeftOverAreReportedAtTheTimeout)
{
    modbus.ReadRegisters(0, 2, 5, false);
    modbus.DataReceive(Hex("0503"));  // the beginning of a reply, then silence
    clock.RunFor(1100);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], (Seen{TFrameDir::In, Hex("0503"), TFrameMark::Skipped}));
    EXPECT_EQ(seen[2].Mark, TFrameMark::Timeout);
}

TEST_F(LineMonitorMaster, NoiseWhileNothingIsAskedIsShownInPieces)
{
    // A line that chatters while the master asks nothing: the chatter reaches the
    // monitor as it comes, in pieces of at most 1 KiB, every byte of it once.
    QByteArray noise;
    for (int i = 0; i < 100000; ++i)
        noise.append(static_cast<char>(0xFF - (i % 7)));
    for (qsizetype at = 0; at < noise.size(); at += 1000)
        modbus.DataReceive(noise.mid(at, 1000));
    ASSERT_FALSE(seen.empty());
    QByteArray shown;
    for (const Seen& s : seen) {
        EXPECT_EQ(s.Mark, TFrameMark::Skipped);
        EXPECT_LE(s.Bytes.size(), 1024);
        shown += s.Bytes;
    }
    EXPECT_TRUE(noise.startsWith(shown));
    EXPECT_GT(shown.size(), noise.size() - 1024);
}

TEST_F(LineMonitorMaster, WithoutTheHookNothingIsKept)
{
    modbus.OnFrame = nullptr;
    modbus.ReadRegisters(0, 2, 5, false);
    modbus.DataReceive(Hex("FF00") + Reply5);
    EXPECT_EQ(replies, 1);
    clock.RunFor(1100);
    // Set again later: the earlier noise is not reported.
    modbus.OnFrame = [this](const TLineFrame& f) { seen.push_back({f.Dir, f.Bytes, f.Mark}); };
    modbus.ReadRegisters(0, 2, 5, false);
    modbus.DataReceive(Reply5);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], (Seen{TFrameDir::In, Reply5, TFrameMark::None}));
}

TEST(LineMonitorFrames, SplitUnclaimedFindsFramesAmongNoise)
{
    const QByteArray late = WithCrc("0586 02");
    const auto frames = SplitUnclaimed(Hex("00") + Reply9 + Hex("11 22") + WithCrc("058302"), 7, 5, 3);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].Mark, TFrameMark::Skipped);
    EXPECT_EQ(frames[0].Bytes, Hex("00"));
    EXPECT_EQ(frames[1].Mark, TFrameMark::Foreign);
    EXPECT_EQ(frames[1].Bytes, Reply9);
    EXPECT_EQ(frames[2].Mark, TFrameMark::Skipped);
    EXPECT_EQ(frames[3].Mark, TFrameMark::AfterTimeout);  // the exception reply of the late read
    EXPECT_EQ(frames[3].TimeMs, 7);
    EXPECT_TRUE(SplitUnclaimed(QByteArray(), 0, -1, -1).empty());
    // The same frame from a request that did not time out is another slave's business.
    EXPECT_EQ(SplitUnclaimed(late, 0, 5, 3).at(0).Mark, TFrameMark::Foreign);
}

TEST(LineMonitorFrames, LinesShowTimeDirectionBytesDecodingAndMark)
{
    TLineMonitorLog log;
    log.SetTimeBase(QDateTime(QDate(2026, 3, 1), QTime(10, 15, 0)));
    EXPECT_EQ(log.Add({2125, TFrameDir::Out, Read5, TFrameMark::None, false}),
              "10:15:02.125  Tx  " + FrameHex(Read5) + QStringLiteral("  Прибор:5  Функция:03  Чтение 0000..0001"));
    EXPECT_EQ(log.Add({2150, TFrameDir::In, Reply5, TFrameMark::None, false}),
              "10:15:02.150  Rx  " + FrameHex(Reply5) + QStringLiteral("  Прибор:5  Функция:03  0000=1234  0001=5678"));
    const QByteArray exception = WithCrc("058302");
    EXPECT_EQ(log.Add({3000, TFrameDir::In, exception, TFrameMark::BadCrc, false}),
              "10:15:03.000  Rx  << Ошибка CRC! >>  " + FrameHex(exception)
                  + QStringLiteral("  Прибор:5  Функция:83  Illegal data address (02h)"));
    const QByteArray write = WithCrc("0506000601F4");
    EXPECT_EQ(log.Line({0, TFrameDir::Out, write, TFrameMark::None, false}),
              "10:15:00.000  Tx  " + FrameHex(write) + QStringLiteral("  Прибор:5  Функция:06  Регистр:0006 = 01F4"));
    EXPECT_EQ(log.Line({0, TFrameDir::In, Hex("FF00"), TFrameMark::Skipped, false}),
              QStringLiteral("10:15:00.000  Rx  << Пропущенные байты >>  FF 00"));
    EXPECT_EQ(log.Line({0, TFrameDir::In, QByteArray(), TFrameMark::Timeout, false}),
              QStringLiteral("10:15:00.000  Rx  << Нет ответа >>"));
    EXPECT_EQ(log.Line({0, TFrameDir::Out, QByteArrayLiteral("MODBUS\r"), TFrameMark::None, true}),
              QStringLiteral("10:15:00.000  Tx  \"MODBUS\\r\""));
    EXPECT_EQ(FrameText(Hex("41 0D 0A 00 FF")), QStringLiteral("A\\r\\n\\x00\\xFF"));
    EXPECT_EQ(log.Lines().size(), 3u);
    log.Clear();
    EXPECT_TRUE(log.Lines().empty());
}

}  // namespace

namespace {

using namespace sdv;

// The frames found in line fed in pieces of the size given.
std::vector<QByteArray> FramesFound(const QByteArray& line, qsizetype piece)
{
    TRtuFrameFinder finder;
    std::vector<QByteArray> frames;
    for (qsizetype at = 0; at < line.size(); at += piece)
        for (const QByteArray& f : finder.Feed(line.mid(at, piece)))
            frames.push_back(f);
    for (const QByteArray& f : finder.Flush())
        frames.push_back(f);
    return frames;
}

// Another master's frames as a listener that sends nothing finds them among what it hears.
TEST(RtuFrameFinder, FindsRequestsAndRepliesWhereverTheChunksCutThem)
{
    const QByteArray request = test::ReadRequest(3, 0, 2);
    const QByteArray reply = test::ReadReply(3, {0x1234, 0x5678});
    const QByteArray write = test::WriteRequest(9, 1, 0x0102);
    const QByteArray refusal = test::Frame({9, 0x86, 0x02});
    const QByteArray noise = test::Bytes({0xFF, 0x00, 0x13, 0xFE});
    const QByteArray line = noise + request + reply + noise + write + refusal;
    const std::vector<QByteArray> expected{request, reply, write, refusal};
    // whole, byte by byte, and in chunks of 5
    for (const qsizetype piece : {line.size(), qsizetype{1}, qsizetype{5}})
        EXPECT_EQ(FramesFound(line, piece), expected) << "pieces of " << piece;
}

TEST(RtuFrameFinder, AReplyIsNotTakenWhileTheRequestThatMayStartThereWaitsForItsEnd)
{
    // Bytes where a reply of function 16 ends before the request that may start at the
    // same byte could: fed byte by byte, the reply was taken before the rest came, and
    // the frames differed from those of the same bytes fed whole.
    const QByteArray line = QByteArray::fromBase64(
        "AAAAAAAAAAAAAAAAAAAIQAABAK8CAECBAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAD//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAADn5+c/AAQ=").mid(1);
    const std::vector<QByteArray> whole = FramesFound(line, line.size());
    EXPECT_EQ(FramesFound(line, 1), whole);
    EXPECT_EQ(FramesFound(line, 7), whole);
}

TEST(RtuFrameFinder, BytesAtOtherSettingsGiveNoFrame)
{
    // a master's frames read at another speed or parity: no byte reads as sent
    QByteArray garbled = test::ReadRequest(3, 0, 2) + test::ReadReply(3, {0x1234, 0x5678});
    for (char& c : garbled)
        c = static_cast<char>(~c);
    TRtuFrameFinder finder;
    EXPECT_TRUE(finder.Feed(garbled.repeated(20)).empty());
    EXPECT_TRUE(finder.Flush().empty());
    // a frame cut off at the end waits for the rest, and Flush forgets it
    EXPECT_TRUE(finder.Feed(test::ReadRequest(5, 0, 2).left(6)).empty());
    EXPECT_TRUE(finder.Flush().empty());
    EXPECT_TRUE(finder.Feed(test::ReadRequest(5, 0, 2).mid(6)).empty());
}

}  // namespace
