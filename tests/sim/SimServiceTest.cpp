// The simulated detector's plain-text service mode: the commands of the program with
// their reply sizes, both address encodings, the event log and the toxic parameter
// block it keeps, and the faults it can be given.

#include "sim/SimDetector.h"
#include "support/Frames.h"

#include "device/RegisterMap.h"
#include "service/core/EventLog.h"
#include "service/core/ServiceCommands.h"
#include "service/core/ToxicParams.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sdv {
namespace {

using test::L19200E1;
using test::L9600N1;
using test::WriteRequest;

// Drives the detector directly through Receive, with no bus, line or clock: a test passes the
// start time of the bytes and gets the replies with their times as the result. Enter comes first
// in tests of the text commands, which are heard in service mode at 9600 8N1.
class SimServiceTest : public ::testing::Test {
protected:
    explicit SimServiceTest(std::uint8_t address = 5) : d({.Address = address}) {}

    // The detector in its service mode, entered over Modbus.
    void Enter()
    {
        // The switch is a Modbus write at 19200 8E1, and its one reply is the echo. The function
        // returns void because the ASSERT_ macros need that.
        ASSERT_EQ(d.Receive(WriteRequest(d.Address(), Reg::Command, ServiceModeCommand), 0, L19200E1).size(), 1u);
        ASSERT_TRUE(d.InServiceMode());
    }

    // Sends bytes at the service settings; the replies.
    std::vector<SimReply> Send(const QByteArray& bytes)
    {
        // Moves a second on first, so that a command starts well after the one before. t_ is then
        // the start time of the bytes just sent, from which the expected reply times are counted.
        t_ += 1'000'000;
        return d.Receive(bytes, t_, L9600N1);
    }
    // The one reply to a command, or empty when none came.
    QByteArray Ask(const QByteArray& command)
    {
        const auto r = Send(command);
        // More than one reply fails the test, but silence is a valid outcome and comes back as an
        // empty array.
        EXPECT_LE(r.size(), 1u);
        return r.empty() ? QByteArray() : r[0].Bytes;
    }

    SimDetector d;
    std::int64_t t_ = 0;
};

TEST_F(SimServiceTest, RepliesHaveTheSizesTheProgramCounts)
{
    Enter();
    const TToxicParams params = d.ToxicParams();
    // The order matters: the MODBUS command ends service mode, so it stands last, and the check
    // after the loop sees its effect.
    const struct {
        QByteArray Command;
        int Bytes;
    } cases[] = {
        {ReadToxicCommand(), ReadToxicReplyBytes},
        {ConcQueryCommand(), ConcReplyBytes},
        {BuildWriteToxicFrame(5, params), WriteToxicReplyBytes},
        {ReadLogCommand(5, 0), ReadLogReplyBytes},
        {ReadLogCommand(5, 3), ReadLogReplyBytes},
        {EraseLogCommand(5), EraseLogReplyBytes},
        {ModbusCommand(), ModbusReplyBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Command.toStdString());
        const auto r = Send(c.Command);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].Bytes.size(), c.Bytes);
        EXPECT_FALSE(r[0].Modbus);
        EXPECT_EQ(r[0].Line, L9600N1);
    }
    EXPECT_FALSE(d.InServiceMode());
}

TEST_F(SimServiceTest, EventLogBlocksHoldTheRecordsInOrder)
{
    // Codes run from 1 to 22 and so differ from the 0 of an unused slot; arguments wrap at 256.
    // Record 299 has code 1 + 299 % 22 = 14 and argument 43, and slot 300 is the first empty one.
    QList<TEventRecord> records;
    for (int i = 0; i < 300; ++i)
        records.append({static_cast<std::uint8_t>(1 + i % 22), static_cast<std::uint8_t>(i)});
    d.SetEventLog(records);
    d.LogHeader = {1, 2, 3, 4, 5, 6, 7, 8};
    Enter();

    const TLogBlocks expected = BuildLogBlocks(records, d.LogHeader);
    TLogBlocks got;
    for (int n = 0; n < LogBlockCount; ++n)
        ASSERT_TRUE(got.StoreBlock(n, Ask(ReadLogCommand(5, n))));
    EXPECT_EQ(got.Bytes, expected.Bytes);
    EXPECT_EQ(got.Code(299), 1 + 299 % 22);
    EXPECT_EQ(got.Argument(299), 299 % 256);
    EXPECT_EQ(got.Code(300), 0);
    // a block that does not exist is not answered
    EXPECT_TRUE(Ask("#05RDLOG4\r").isEmpty());

    // more than 512 records: the oldest 512 are kept
    records.clear();
    for (int i = 0; i < 600; ++i)
        records.append({1, 0});
    d.SetEventLog(records);
    EXPECT_EQ(d.EventLog().size(), LogRecordCount);
}

TEST_F(SimServiceTest, EraseEmptiesTheLog)
{
    Enter();
    // A new detector starts with records in its log; without them the erase would prove nothing.
    ASSERT_FALSE(d.EventLog().isEmpty());
    EXPECT_EQ(Ask(EraseLogCommand(5)), SimDetector::EraseLogReply());
    EXPECT_TRUE(d.EventLog().isEmpty());
    TLogBlocks got;
    ASSERT_TRUE(got.StoreBlock(0, Ask(ReadLogCommand(5, 0))));
    EXPECT_EQ(got.Code(0), 0);
}

TEST_F(SimServiceTest, AddressedCommandsForAnotherDetectorAreIgnored)
{
    Enter();
    EXPECT_TRUE(Ask(ReadLogCommand(6, 0)).isEmpty());
    EXPECT_TRUE(Ask(EraseLogCommand(6)).isEmpty());
    EXPECT_TRUE(Ask(BuildWriteToxicFrame(6, d.ToxicParams())).isEmpty());
    // Silence alone would not show that nothing was done, so the log and the write count are
    // checked as well.
    EXPECT_FALSE(d.EventLog().isEmpty());
    EXPECT_EQ(d.ToxicWrites(), 0);
}

// Address 26 (0x1A): "1:" in the log commands, "1A" in front of "WRTOXIC"; each
// command in the other encoding is not its own.
class SimServiceAt26 : public SimServiceTest {
protected:
    SimServiceAt26() : SimServiceTest(26) {}
};

TEST_F(SimServiceAt26, EachCommandTakesItsOwnEncoding)
{
    Enter();
    // The log commands write each half of the address byte as '0' plus its value: 0x1A gives '1'
    // and 0x3A, which is ':'. The toxic write uses ordinary hex digits. For address 5 both give
    // 05, so the difference needs an address with a half above 9.
    EXPECT_EQ(Ask(QByteArray("#1:RDLOG3\r")).size(), ReadLogReplyBytes);
    EXPECT_TRUE(Ask(QByteArray("#1ARDLOG3\r")).isEmpty());

    QByteArray frame = BuildWriteToxicFrame(26, d.ToxicParams());
    ASSERT_EQ(frame.first(3), QByteArray("#1A"));
    EXPECT_EQ(Ask(frame), SimDetector::WriteToxicReply());
    frame.replace(1, 2, "1:");
    EXPECT_TRUE(Ask(frame).isEmpty());
    EXPECT_EQ(d.ToxicWrites(), 1);

    EXPECT_TRUE(Ask(QByteArray("#1AWRLOG\r")).isEmpty());
    EXPECT_FALSE(d.EventLog().isEmpty());
    EXPECT_EQ(Ask(QByteArray("#1:WRLOG\r")), SimDetector::EraseLogReply());
    EXPECT_TRUE(d.EventLog().isEmpty());
}

TEST_F(SimServiceTest, ToxicBlockReadAndWrittenBack)
{
    Enter();
    const QByteArray reply = Ask(ReadToxicCommand());
    ASSERT_EQ(reply.size(), ReadToxicReplyBytes);
    TToxicParams read;
    ASSERT_EQ(TakeReadToxicReply(reply, read).Status, TToxicReadStatus::Ok);
    EXPECT_EQ(ToxicParamsToBlock(read), reply.sliced(ToxicBlockOffsetInReply, ToxicBlockSize));

    TToxicParams changed = read;
    changed.ZeroOffset = -2.5f;
    // The checksum has to be made anew after a change, or the detector refuses the frame and keeps
    // its old block. -2.5 is exact in a float, so the comparison below can ask for equality.
    SealToxicParams(changed);
    EXPECT_EQ(Ask(BuildWriteToxicFrame(5, changed)), SimDetector::WriteToxicReply());
    EXPECT_EQ(d.ToxicWrites(), 1);
    EXPECT_EQ(d.ToxicParams().ZeroOffset, -2.5f);
    EXPECT_EQ(ToxicParamsToBlock(d.ToxicParams()), ToxicParamsToBlock(changed));
}

TEST_F(SimServiceTest, WriteFrameIsCountedByItsLengthNotByCarriageReturns)
{
    Enter();
    TToxicParams p = d.ToxicParams();
    p.ParamWord1 = 0x0D0D;  // carriage returns in the data
    p.Value1 = 0.0f;
    // Copied as raw bytes to get four more carriage returns. With the two in ParamWord1 and at
    // least one elsewhere in the frame that makes seven or more, and a reader that stopped at the
    // first would cut the frame short.
    std::memcpy(&p.Value2, "\r\r\r\r", 4);
    SealToxicParams(p);
    const QByteArray frame = BuildWriteToxicFrame(5, p);
    ASSERT_GE(frame.count('\r'), 7);

    // in pieces, with the next command right behind it
    EXPECT_TRUE(Send(frame.first(11)).empty());
    EXPECT_TRUE(Send(frame.sliced(11, 40)).empty());
    const auto r = Send(frame.sliced(51) + ConcQueryCommand());
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].Bytes, SimDetector::WriteToxicReply());
    EXPECT_EQ(r[1].Bytes.size(), ConcReplyBytes);
    EXPECT_EQ(ToxicParamsToBlock(d.ToxicParams()), ToxicParamsToBlock(p));
    // The query is recorded by itself, so the write frame took exactly its own bytes.
    EXPECT_EQ(d.ServiceCommands().back(), ConcQueryCommand());
}

TEST_F(SimServiceTest, WriteFrameWithAWrongChecksumIsRefused)
{
    Enter();
    TToxicParams p = d.ToxicParams();
    p.ZeroOffset = 7.0f;  // not sealed again: the checksum is the old one
    // A bad checksum is answered with a refusal, unlike a frame for another address, which gets
    // silence.
    EXPECT_EQ(Ask(BuildWriteToxicFrame(5, p)), SimDetector::WriteToxicRefusal());
    EXPECT_EQ(d.ToxicWrites(), 0);
    EXPECT_EQ(d.ToxicParams().ZeroOffset, 0.0f);
}

TEST_F(SimServiceTest, ConcentrationIsTheReadingAsText)
{
    d.SetGasLevel(25);
    Enter();
    const TConcRead conc = ParseConcReply(Ask(ConcQueryCommand()));
    ASSERT_EQ(conc.Status, TConcStatus::Ok);
    EXPECT_EQ(conc.Value, 25);

    d.ServiceFaults.ConcText = "1x";
    EXPECT_EQ(ParseConcReply(Ask(ConcQueryCommand())).Status, TConcStatus::NotInteger);
    // The length is given because a plain C string would end at the zero byte: '-', '3', 0, '9',
    // '9' make 5. The parser must stop at the zero and give -3.
    d.ServiceFaults.ConcText = QByteArray("-3\0" "99", 5);  // a zero byte ends the text
    const TConcRead cut = ParseConcReply(Ask(ConcQueryCommand()));
    ASSERT_EQ(cut.Status, TConcStatus::Ok);
    EXPECT_EQ(cut.Value, -3);
}

TEST_F(SimServiceTest, FaultsSilenceSingleCommands)
{
    Enter();
    struct Case {
        const char* Name;
        bool SimServiceFaults::*Flag;
        QByteArray Command;
    };
    const Case cases[] = {
        {"RDTOXIC", &SimServiceFaults::ToxicReadSilent, ReadToxicCommand()},
        {"CONC?", &SimServiceFaults::ConcSilent, ConcQueryCommand()},
        {"WRTOXIC", &SimServiceFaults::WriteToxicSilent, BuildWriteToxicFrame(5, d.ToxicParams())},
        {"WRLOG", &SimServiceFaults::EraseSilent, EraseLogCommand(5)},
        {"MODBUS", &SimServiceFaults::ModbusSilent, ModbusCommand()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starting from no faults keeps the flag of the case before from acting on this one.
        d.ServiceFaults = {};
        d.ServiceFaults.*c.Flag = true;
        EXPECT_TRUE(Ask(c.Command).isEmpty());
        EXPECT_TRUE(d.InServiceMode());
    }
    EXPECT_FALSE(d.EventLog().isEmpty());  // an erase not answered has not erased
    EXPECT_EQ(d.ToxicWrites(), 0);

    d.ServiceFaults = {};
    d.ServiceFaults.SilentBlock = 2;
    EXPECT_EQ(Ask(ReadLogCommand(5, 1)).size(), ReadLogReplyBytes);
    EXPECT_TRUE(Ask(ReadLogCommand(5, 2)).isEmpty());
    EXPECT_EQ(Ask(ReadLogCommand(5, 3)).size(), ReadLogReplyBytes);

    d.ServiceFaults = {};
    d.ServiceFaults.BadToxicChecksum = true;
    TToxicParams read;
    EXPECT_EQ(TakeReadToxicReply(Ask(ReadToxicCommand()), read).Status, TToxicReadStatus::BadChecksum);
}

TEST_F(SimServiceTest, LateEraseAcknowledgement)
{
    Enter();
    d.ServiceFaults.EraseAckDelayUs = 6'000'000;
    const auto r = Send(EraseLogCommand(5));
    ASSERT_EQ(r.size(), 1u);
    // The reply is ready at t_ plus the command's line time plus the 6 s. The delay holds back the
    // acknowledgement, not the erase: the log is already empty when Receive returns.
    EXPECT_EQ(r[0].ReadyUs, t_ + L9600N1.LineTimeUs(EraseLogCommandBytes) + 6'000'000);
    EXPECT_TRUE(d.EventLog().isEmpty());
}

TEST_F(SimServiceTest, HeardCommandsAreRecorded)
{
    Enter();
    // Three commands in one piece are recorded one by one, carriage returns included. HELLO is
    // recorded too, though it is none of the commands above, and MODBUS goes last because it ends
    // service mode.
    Send(ReadLogCommand(5, 0) + "HELLO\r" + ModbusCommand());
    const std::deque<QByteArray> expected{ReadLogCommand(5, 0), "HELLO\r", ModbusCommand()};
    EXPECT_EQ(d.ServiceCommands(), expected);
    d.ClearLog();
    EXPECT_TRUE(d.ServiceCommands().empty());
}

// ----- the faults of the way into and out of the service mode

TEST_F(SimServiceTest, SwitchTakesItsTimeAndTheDetectorIsDeafMeanwhile)
{
    d.ServiceFaults.SwitchDelayUs = 400'000;
    const QByteArray write = WriteRequest(d.Address(), Reg::Command, ServiceModeCommand);
    const auto echo = d.Receive(write, 0, L19200E1);
    ASSERT_EQ(echo.size(), 1u);  // the echo goes out at once
    EXPECT_EQ(echo[0].Bytes, write);
    // The delay counts from the end of the write. The 10-byte log command takes about 10.4 ms at
    // 9600 8N1, so the first ends near 310 ms and is lost, while the second starts at 400 ms and
    // is heard.
    const std::int64_t writeEnd = L19200E1.LineTimeUs(write.size());
    // a command that ends before the switch is over is not heard, one after it is
    EXPECT_TRUE(d.Receive(ReadLogCommand(5, 0), writeEnd + 300'000, L9600N1).empty());
    EXPECT_TRUE(d.ServiceCommands().empty());
    const auto block = d.Receive(ReadLogCommand(5, 0), writeEnd + 400'000, L9600N1);
    ASSERT_EQ(block.size(), 1u);
    EXPECT_EQ(block[0].Bytes.size(), LogBlockSize);
}

TEST_F(SimServiceTest, ShortBlockAndLateTail)
{
    Enter();
    d.ServiceFaults.ShortBlock = 1;
    EXPECT_EQ(Ask(ReadLogCommand(5, 1)), d.LogBlocks().BlockBytes(1).first(200).toByteArray());

    d.ServiceFaults.LateTailBlock = 2;
    d.ServiceFaults.LateTailUs = 1'200'000;
    t_ += 1'000'000;
    const QByteArray request = ReadLogCommand(5, 2);
    const std::int64_t requestEnd = t_ + L9600N1.LineTimeUs(request.size());
    const auto parts = d.Receive(request, t_, L9600N1);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].Bytes + parts[1].Bytes, d.LogBlocks().BlockBytes(2).toByteArray());
    EXPECT_EQ(parts[0].ReadyUs, requestEnd);
    // The pause runs from the end of the first part, so that part's line time is added in between.
    EXPECT_EQ(parts[1].ReadyUs, requestEnd + L9600N1.LineTimeUs(parts[0].Bytes.size()) + 1'200'000);
    // busy sending its tail, it hears nothing
    EXPECT_TRUE(d.Receive(ModbusCommand(), requestEnd + 1'000'000, L9600N1).empty());
    EXPECT_TRUE(d.InServiceMode());
    EXPECT_EQ(d.Receive(ModbusCommand(), requestEnd + 2'000'000, L9600N1).size(), 1u);
    EXPECT_FALSE(d.InServiceMode());
}

TEST_F(SimServiceTest, FirstModbusIgnored)
{
    Enter();
    // Counts the MODBUS commands still to be ignored: the first uses up the 1 and leaves the
    // detector in service mode, the second works as usual.
    d.ServiceFaults.ModbusIgnored = 1;
    EXPECT_EQ(Ask(ModbusCommand()), QByteArray());
    EXPECT_TRUE(d.InServiceMode());
    EXPECT_EQ(Ask(ModbusCommand()), SimDetector::ModbusReturnReply());
    EXPECT_FALSE(d.InServiceMode());
    EXPECT_EQ(d.ServiceFaults.ModbusIgnored, 0);
}

}  // namespace
}  // namespace sdv
