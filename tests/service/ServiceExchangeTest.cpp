// The service exchange on a simulated detector, on virtual time: the event-log
// download and erase and the toxic-sensor zero with their commands byte for byte,
// their pauses and waits, their exchange-log lines and messages, and the port given
// back to the Modbus master with the user's settings after every outcome, an error
// escaping the operation and a port that vanishes included.

#include "ServiceExchangeFixture.h"

#include "device/Catalog.h"
#include "operations/core/OperationTexts.h"
#include "service/core/ToxicParams.h"
#include "support/CaseName.h"
#include "support/Frames.h"
#include "support/HoldLine.h"

#include <QAction>
#include <QTableView>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string>

namespace sdv::test {
namespace {

// What the user reads, word for word (two blanks end a progress text).
const QString EraseNoAck = QStringLiteral("Удаление лога. Ошибка №4!");
// Error 5 stands for a "MODBUS" command that got no answer, whichever operation ran; error 4 above
// is an erase that was not acknowledged. One erase can report both, and then 4 comes first.
const QString EraseNoModbus = QStringLiteral("Удаление лога. Ошибка №5!");
// Follows the operation's own error and is the last text of those lists. It is expected when the
// detector did not answer "MODBUS", and also after an unacknowledged erase or toxic write and a
// failed toxic read, even if the detector did return to Modbus.
const QString RestartNeeded = QStringLiteral("Ошибка: Необходим перезапуск прибора и SDV Tool!");
const QString ZeroDone = QStringLiteral("Установка 0 произведена");
const QString LogErased = QStringLiteral("Лог событий очищен.");
const QString ReadNoModbus = QStringLiteral("Чтение лога. Ошибка №5!");
// The trailing blanks matter: the panel text is compared as this string followed by "#", so
// dropping a blank here breaks the startsWith checks.
const QString ErasingProgress = QStringLiteral("Удаление лога событий  ");
const QString ReadingProgress = QStringLiteral("Чтение лога событий  ");
const QString AsciiLine = QStringLiteral("> ASCII");
// Logged only when the detector answered "MODBUS", not when the command was merely sent. Its
// absence from the exchange log is therefore the sign of a detector left in its service mode.
const QString ModbusLine = QStringLiteral("> MODBUS");



// Line time at 9600 baud, 8N1: ten bits a byte.
constexpr double ByteMs = 10.0 * 1000.0 / 9600.0;
// The time the detector takes to begin its reply, in milliseconds. It is added to the line time of
// request and reply when the gap between two block requests is computed.
constexpr double TurnaroundMs = 3.0;

// Adds nothing to the fixture and only names the suite of the unparameterised tests. The
// parameterised suites derive from the fixture directly, so a member added here would not reach
// them.
class ServiceExchangeTest : public ServiceExchangeFixture {};

// ------------------------------------------------------------------ download

TEST_F(ServiceExchangeTest, DownloadAtAddress5)
{
    TimedDetector& d = Detector(5);
    QList<TEventRecord> records;
    // 200 records whose event codes run 1 to 22 and start over, with a second byte of 0 to 199,
    // which still fits eight bits. Record 0 has code 1, which the window has to show as "Включен"
    // in its first row.
    for (int i = 0; i < 200; ++i)
        records.append({static_cast<std::uint8_t>(1 + i % 22), static_cast<std::uint8_t>(i)});
    d.SetEventLog(records);
    QStringList progressAtRequests;
    // Runs as the detector hears a command, so it samples the progress panel five times: at the
    // four block requests and at "MODBUS".
    d.OnCommand = [&](const QByteArray&) { progressAtRequests << Status(3); };
    const QString nodeText = Node(5)->text(0);

    ReadLog();

    const QList<QByteArray> expected{"#05RDLOG0\r", "#05RDLOG1\r", "#05RDLOG2\r", "#05RDLOG3\r", "MODBUS\r"};
    EXPECT_EQ(d.Commands(), expected);
    // what went on the line after the switch, block by block
    ASSERT_NE(Line(), nullptr);
    // The line also carried the Modbus traffic that switched the detector over, so only the last
    // five writes are compared. Anything sent between two block requests would push one of them
    // out of that tail.
    const auto& written = Line()->Written();
    ASSERT_GE(written.size(), 5u);
    EXPECT_EQ(QList<QByteArray>(written.end() - 5, written.end()), expected);

    // about 100 ms from each block's arrival to the next request
    const double replyMs = 10 * ByteMs + TurnaroundMs + ReadLogReplyBytes * ByteMs;
    for (int n = 1; n < 4; ++n) {
        // Both times are taken when the detector hears a request, so the gap covers the reply, the
        // pause and the next request's own ten bytes. With a reply of 264 bytes that is about 10.4
        // + 3 + 275 = 288 ms, and the pause brings it to about 388 ms; 12 ms of slack are allowed.
        const double gap = static_cast<double>(d.Heard[n].AtMs - d.Heard[n - 1].AtMs);
        EXPECT_GE(gap, replyMs + 100) << "block " << n;
        EXPECT_LE(gap, replyMs + 100 + 12) << "block " << n;
    }

    // BlockLines(n) holds the lines of blocks 0 to n, so 3 means the whole log.
    EXPECT_EQ(ServiceLogLines(), QStringList{AsciiLine} + BlockLines(3) + QStringList{ModbusLine});
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(form->LogBlocks.Bytes, d.LogBlocks().Bytes);
    EXPECT_FALSE(d.InServiceMode());

    // the progress marks grew while it ran; the panel is empty afterwards
    ASSERT_EQ(progressAtRequests.size(), 5);
    EXPECT_TRUE(progressAtRequests[0].startsWith(ReadingProgress + QStringLiteral("#")));
    // Strict growth shows that the progress timer keeps running while the exchange waits: at least
    // one mark must be added between two consecutive commands.
    for (int i = 1; i < 5; ++i)
        EXPECT_GT(progressAtRequests[i].size(), progressAtRequests[i - 1].size());
    EXPECT_EQ(Status(3), QString());
    EXPECT_FALSE(form->TimerProgress.Enabled());

    // the window shows the log under the node's text
    EXPECT_TRUE(logWindow->isVisible());
    EXPECT_EQ(logWindow->windowTitle(), nodeText + QStringLiteral(".  Лог событий"));
    // One more than the 200 records because row 0 is the heading: the first event is read from row
    // 1 and the last number from row 200. The grid's model below counts the records alone.
    EXPECT_EQ(logWindow->RowCount(), 201);
    EXPECT_EQ(logWindow->Cell(1, 1), QStringLiteral("Включен"));
    EXPECT_EQ(logWindow->Cell(200, 0), QStringLiteral("200"));
    EXPECT_EQ(logWindow->GridLog->model()->rowCount(), 200);
    ExpectPortGivenBack();
}

// The address is sent as two characters, each 0x30 plus a half of the byte. For 26 = 0x1A that
// gives 0x31 and 0x30 + 10 = 0x3A, a colon and not the letter A. Addresses whose halves stay below
// 10, such as 5, cannot show the difference.
TEST_F(ServiceExchangeTest, Address26IsSentAsOneAndColon)
{
    TimedDetector& d = Detector(26);
    ReadLog();
    ASSERT_EQ(d.Commands().size(), 5);
    EXPECT_EQ(d.Commands()[0], Bytes({0x23, 0x31, 0x3A, 0x52, 0x44, 0x4C, 0x4F, 0x47, 0x30, 0x0D}));
    EXPECT_EQ(d.Commands()[3], Bytes({0x23, 0x31, 0x3A, 0x52, 0x44, 0x4C, 0x4F, 0x47, 0x33, 0x0D}));
    EXPECT_TRUE(logWindow->isVisible());

    // Emptied so that the indexes below count from the erase and not from the download before it.
    d.Heard.clear();
    dialogs.Clear();
    EraseLog();
    ASSERT_EQ(d.Commands().size(), 2);
    EXPECT_EQ(d.Commands()[0], Bytes({0x23, 0x31, 0x3A, 0x57, 0x52, 0x4C, 0x4F, 0x47, 0x0D}));
    EXPECT_EQ(Messages(), QStringList{LogErased});
    EXPECT_TRUE(d.EventLog().isEmpty());
}

TEST_F(ServiceExchangeTest, DownloadFailingAtBlock2)
{
    TimedDetector& d = Detector(5);
    // A copy taken before the download, so that block 2, which never arrives, can be compared with
    // what the form held earlier.
    const TLogBlocks before = form->LogBlocks;
    d.ServiceFaults.SilentBlock = 2;

    ReadLog();

    const QList<QByteArray> expected{"#05RDLOG0\r", "#05RDLOG1\r", "#05RDLOG2\r", "MODBUS\r"};
    EXPECT_EQ(d.Commands(), expected);
    // the block's wait is 1000 ms
    EXPECT_GE(d.Heard[3].AtMs - d.Heard[2].AtMs, 1000);
    // From the request for block 2 to "MODBUS" only the block's wait may pass. The upper limit
    // shows that the silent block is not asked for a second time and that no further pause
    // precedes the way back.
    EXPECT_LE(d.Heard[3].AtMs - d.Heard[2].AtMs, 1010);
    EXPECT_EQ(Messages(), QStringList{MsgReadLogBlockError(2)});
    // The line of block 2 is there although its reply never came: a block is logged when it is
    // requested, not when it arrives.
    EXPECT_EQ(ServiceLogLines(), QStringList{AsciiLine} + BlockLines(2) + QStringList{ModbusLine});
    EXPECT_FALSE(logWindow->isVisible());
    // the blocks that came are kept, the others are as they were
    const TLogBlocks sent = d.LogBlocks();
    EXPECT_EQ(QByteArray(form->LogBlocks.BlockBytes(1).toByteArray()), sent.BlockBytes(1).toByteArray());
    EXPECT_EQ(form->LogBlocks.BlockBytes(2).toByteArray(), before.BlockBytes(2).toByteArray());
    EXPECT_FALSE(d.InServiceMode());
    ExpectPortGivenBack();
}

TEST_F(ServiceExchangeTest, DownloadAndModbusNotAnswered)
{
    // The four blocks arrive, but the download counts as failed because the detector never
    // confirms its return to Modbus. The window therefore stays closed and the messages name only
    // the return and the restart.
    TimedDetector& d = Detector(5);
    d.ServiceFaults.ModbusSilent = true;
    ReadLog();
    EXPECT_EQ(Messages(), QStringList({ReadNoModbus, RestartNeeded}));
    EXPECT_EQ(ServiceLogLines(), QStringList{AsciiLine} + BlockLines(3));
    EXPECT_FALSE(logWindow->isVisible());
    EXPECT_TRUE(d.InServiceMode());
    ExpectPortGivenBack();
}

// ------------------------------------------------------------------ the failure table

enum class Op { Read, Erase, Zero };

// One row of the table: which operation runs, what the detector leaves unanswered, and what the
// user must see. Messages is compared whole and in order, so a message too many fails the row as
// well.
struct FailureCase {
    const char* Name;
    Op Operation;
    int SilentBlock;      // -1: every block answered
    bool EraseSilent;
    bool ModbusSilent;
    QStringList Messages;
    bool WindowShown;
};

class FailureTable : public ServiceExchangeFixture, public ::testing::WithParamInterface<FailureCase> {};

// Runs a download or an erase with the row's faults and checks what must hold on success and
// failure alike: "MODBUS" is the last command, the progress panel is cleared, automatic reading is
// on again and the port is the user's.
TEST_P(FailureTable, MessagesInOrderAndThePortGivenBack)
{
    const FailureCase& c = GetParam();
    TimedDetector& d = Detector(5);
    d.ServiceFaults.SilentBlock = c.SilentBlock;
    d.ServiceFaults.EraseSilent = c.EraseSilent;
    d.ServiceFaults.ModbusSilent = c.ModbusSilent;
    // Switched on beforehand, because the check at the end could otherwise not tell a timer that
    // was restored from one that was never touched.
    form->TimerRead.SetEnabled(true);  // automatic reading runs

    // The table has rows for Read and Erase only, so whatever is not a download is an erase. The
    // toxic zero has a table of its own below.
    if (c.Operation == Op::Read)
        ReadLog();
    else
        EraseLog();

    EXPECT_EQ(Messages(), c.Messages);
    EXPECT_EQ(logWindow->isVisible(), c.WindowShown);
    EXPECT_EQ(d.Commands().back(), ModbusCommand());  // the way back to Modbus is always tried
    if (c.Operation == Op::Read && c.SilentBlock >= 0) {
        // no request after the missing block
        EXPECT_EQ(d.Commands().count(ModbusCommand()), c.ModbusSilent ? ModbusReturnAttempts : 1);
        // Requests other than "MODBUS" end with the silent block: with block 3 silent these are
        // RDLOG0 to RDLOG3, four commands, and with block 0 silent just one.
        EXPECT_EQ(d.Commands().size() - d.Commands().count(ModbusCommand()), c.SilentBlock + 1);
    }
    // The silent "MODBUS" is the one fault here that leaves the detector in its service mode.
    // After a missing block or an unacknowledged erase it still has to come back.
    EXPECT_EQ(d.InServiceMode(), c.ModbusSilent);
    EXPECT_EQ(Status(3), QString());
    EXPECT_FALSE(form->TimerProgress.Enabled());
    EXPECT_TRUE(form->TimerRead.Enabled());
    ExpectPortGivenBack();
}

// The two operations differ on purpose in one point: a missing block alone asks for no restart,
// while an unacknowledged erase does, even when the detector has answered "MODBUS". The restart
// text appears once, at the end, also when two errors precede it.
const FailureCase FailureCases[] = {
    {"block 0 missing", Op::Read, 0, false, false, {MsgReadLogBlockError(0)}, false},
    {"block 3 missing", Op::Read, 3, false, false, {MsgReadLogBlockError(3)}, false},
    {"block 1 missing and MODBUS not answered", Op::Read, 1, false, true,
     {MsgReadLogBlockError(1), ReadNoModbus, RestartNeeded}, false},
    {"all blocks and MODBUS not answered", Op::Read, -1, false, true, {ReadNoModbus, RestartNeeded},
     false},
    {"all blocks", Op::Read, -1, false, false, {}, true},
    {"erase not acknowledged", Op::Erase, -1, true, false, {EraseNoAck, RestartNeeded}, false},
    {"erase not acknowledged and MODBUS not answered", Op::Erase, -1, true, true,
     {EraseNoAck, EraseNoModbus, RestartNeeded}, false},
    {"erase acknowledged and MODBUS not answered", Op::Erase, -1, false, true,
     {EraseNoModbus, RestartNeeded}, false},
    {"erase acknowledged", Op::Erase, -1, false, false, {LogErased}, false},
};

INSTANTIATE_TEST_SUITE_P(Table, FailureTable, ::testing::ValuesIn(FailureCases), CaseName<FailureCase>);

// ------------------------------------------------------------------ erase

TEST_F(ServiceExchangeTest, EraseWithItsExchangeLogLines)
{
    TimedDetector& d = Detector(5);
    QStringList progress;
    d.OnCommand = [&](const QByteArray&) { progress << Status(3); };
    EraseLog();
    // The erase is a single command followed by the return. Nothing is read back, so the
    // acknowledgement alone decides which message is shown.
    EXPECT_EQ(d.Commands(), QList<QByteArray>({"#05WRLOG\r", "MODBUS\r"}));
    EXPECT_EQ(ServiceLogLines(), QStringList({AsciiLine, LogLineErase(), ModbusLine}));
    EXPECT_EQ(Messages(), QStringList{LogErased});
    EXPECT_TRUE(d.EventLog().isEmpty());
    ASSERT_EQ(progress.size(), 2);
    EXPECT_TRUE(progress[0].startsWith(ErasingProgress + QStringLiteral("#")));
    EXPECT_EQ(Status(3), QString());
    ExpectPortGivenBack();
}

TEST_F(ServiceExchangeTest, LateEraseAcknowledgementStillSendsModbusAfter5s)
{
    TimedDetector& d = Detector(5);
    // In microseconds: the acknowledgement is due 6 s after the command, one second after the
    // program's 5 s wait has run out.
    d.ServiceFaults.EraseAckDelayUs = 6'000'000;
    EraseLog();
    ASSERT_EQ(d.Commands(), QList<QByteArray>({"#05WRLOG\r", "MODBUS\r"}));
    // The time from the erase command to "MODBUS", so the wait is measured as the detector sees
    // it, with 10 ms of slack.
    const qint64 waited = d.Heard[1].AtMs - d.Heard[0].AtMs;
    EXPECT_GE(waited, 5000);
    EXPECT_LE(waited, 5010);
    // The user is told of a failed erase and of a restart although the detector is back in Modbus:
    // an acknowledgement that comes after the wait no longer changes the outcome.
    EXPECT_EQ(Messages(), QStringList({EraseNoAck, RestartNeeded}));
    EXPECT_FALSE(d.InServiceMode());
    ExpectPortGivenBack();
}

TEST_F(ServiceExchangeTest, EraseAcknowledgedWithin5s)
{
    TimedDetector& d = Detector(5);
    // 4 s, inside the 5 s wait. With the 6 s of the test above this brackets the limit from both
    // sides.
    d.ServiceFaults.EraseAckDelayUs = 4'000'000;
    EraseLog();
    EXPECT_EQ(Messages(), QStringList{LogErased});
    EXPECT_GE(d.Heard[1].AtMs - d.Heard[0].AtMs, 4000);
    ExpectPortGivenBack();
}

// ------------------------------------------------------------------ toxic-sensor zero

TEST_F(ServiceExchangeTest, ToxicZeroEndToEnd)
{
    TimedDetector& d = ToxicDetector(5);
    d.SetGasLevel(25);
    // Fills the form's registers from the detector. The gas index read below comes from them, and
    // the gas decides how many decimals a concentration has.
    Read(5);
    dialogs.Clear();
    d.Heard.clear();
    // Taken before the zero, because the exchange rewrites the detector's block and the expected
    // frame must start from the old one.
    const TToxicParams before = d.ToxicParams();
    // Only the low byte of the register is the gas index; the high byte has to be masked off
    // before the catalogue lookup.
    const GasEntry* gas = GasRow(form->Catalog, form->Devices[5]->Reg(Reg::GasIndex) & 0xFF);
    ASSERT_NE(gas, nullptr);

    Zero();

    ASSERT_EQ(d.Commands().size(), 4);
    EXPECT_EQ(d.Commands()[0], QByteArray("RDTOXIC\r"));
    EXPECT_EQ(d.Commands()[1], QByteArray("CONC?\r"));
    EXPECT_EQ(d.Commands()[3], QByteArray("MODBUS\r"));
    // the frame, byte for byte: the block with only the zero offset changed
    TToxicParams expected = before;
    // The detector reports the concentration as a whole number without its decimal point, so 25
    // with one decimal is 2.5 and the new offset is 0 - 2.5 = -2.5. The cast to float comes last,
    // after the division in double, because the comparison below is exact.
    expected.ZeroOffset = static_cast<float>(0.0 - 25 / std::pow(10.0, gas->Digits));
    // The changed offset makes the old checksum wrong, so the block must be sealed again before it
    // is compared with the frame.
    SealToxicParams(expected);
    const QByteArray frame = d.Commands()[2];
    ASSERT_EQ(frame.size(), WriteToxicFrameBytes);
    // The address and the command name take ten bytes, then follow the raw block and the carriage
    // return. The block is binary and may itself contain 0x0D, so a frame is told by its length
    // and not by its first carriage return.
    EXPECT_EQ(frame, QByteArray("#05WRTOXIC") + ToxicParamsToBlock(expected) + QByteArray("\r"));
    EXPECT_EQ(d.ToxicWrites(), 1);
    EXPECT_EQ(d.ToxicParams().ZeroOffset, expected.ZeroOffset);
    EXPECT_EQ(Messages(), QStringList({AskZero, ZeroDone}));
    // The zero writes no lines for its own commands, unlike the download and the erase: only the
    // two mode changes are logged.
    EXPECT_EQ(ServiceLogLines(), QStringList({AsciiLine, ModbusLine}));
    EXPECT_FALSE(d.InServiceMode());
    ExpectPortGivenBack();
}

// With a zero offset of 0 before and after, nothing in the block may change. Any difference would
// come from unpacking the block into fields and packing it again.
TEST_F(ServiceExchangeTest, BlockWrittenBackUnchangedIsTheBlockRead)
{
    TimedDetector& d = ToxicDetector(26);
    d.SetGasLevel(0);  // a reading of 0: the zero offset stays 0
    Read(26);
    dialogs.Clear();
    d.Heard.clear();
    QByteArray read;
    // Takes the block at the moment it is requested, before the program can write anything, so the
    // comparison does not depend on what the detector holds afterwards.
    d.OnCommand = [&](const QByteArray& command) {
        if (command == "RDTOXIC\r")
            read = ToxicParamsToBlock(d.ToxicParams());
    };

    Zero();

    ASSERT_EQ(d.Commands().size(), 4);
    const QByteArray frame = d.Commands()[2];
    // Here address 26 is sent as "1A", with the letter, while the log commands send "1:" for the
    // same address. The two forms must not be merged into one helper.
    EXPECT_EQ(frame.first(10), Bytes({0x23, 0x31, 0x41, 'W', 'R', 'T', 'O', 'X', 'I', 'C'}));
    // Skips the ten bytes of address and command name, leaving the block without its closing
    // carriage return.
    EXPECT_EQ(frame.sliced(10, ToxicBlockSize), read);
    EXPECT_EQ(Messages(), QStringList({AskZero, ZeroDone}));
}

// The checksum is a plain 16-bit sum of 72 bytes: 72 times 0x01 is 0x0048 and 72 times 0xFF is
// 18360 = 0x47B8. The second case also shows that bytes are added as unsigned values; signed ones
// would count 0xFF as -1.
TEST_F(ServiceExchangeTest, ChecksumsOfTheBlockRead)
{
    struct Case {
        char Byte;
        std::uint16_t Sum;
    };
    TimedDetector& d = ToxicDetector(5);
    for (const Case c : {Case{'\x01', 0x0048}, Case{'\xFF', 0x47B8}}) {
        SCOPED_TRACE(c.Sum);
        d.SetToxicParams(ToxicParamsFromBlock(QByteArray(ToxicBlockSize, c.Byte)));
        // Ends the exchange after the block was read and before anything is written, so the
        // checksum compared below is not one that the program has sent.
        d.ServiceFaults.ConcSilent = true;  // the block read stays in the program's copy
        dialogs.Clear();
        Zero();
        EXPECT_EQ(d.ToxicParams().Checksum, c.Sum);
        EXPECT_EQ(d.ToxicWrites(), 0);
        d.Restart();
    }
}

// One way for the toxic zero to fail: the fault set in the detector, the one message specific to
// it, the commands heard up to and including the return, and whether the return succeeded.
struct ToxicFailure {
    const char* Name;
    std::function<void(SimServiceFaults&)> Fault;
    QString Message;
    QList<QByteArray> Commands;  // heard, in order ("WRTOXIC" stands for the frame)
    bool BackInModbus;
};

class ToxicFailureTable : public ServiceExchangeFixture, public ::testing::WithParamInterface<ToxicFailure> {};

// ConcText is the reading as the detector sends it, without a decimal point: "200" is 20.0, which
// equals threshold 1 and is already refused, and "-1001" is -100.1, outside the range. "1.5" is
// refused as no number because of its point. No refused reading may lead to a write.
TEST_P(ToxicFailureTable, FailsWithItsMessageAndNothingUnreadIsWritten)
{
    const ToxicFailure& c = GetParam();
    TimedDetector& d = ToxicDetector(5);
    const TToxicParams before = d.ToxicParams();
    c.Fault(d.ServiceFaults);

    Zero();

    // A copy, so that the long binary frame can be replaced by a short name and the table can list
    // commands as readable text. The frame is recognised by its length.
    QList<QByteArray> heard = d.Commands();
    for (QByteArray& h : heard)
        if (h.size() == WriteToxicFrameBytes)
            h = "WRTOXIC";
    EXPECT_EQ(heard, c.Commands);
    // a reading the program's own check refuses is no fault: the detector is back in
    // Modbus and nothing is to be restarted
    const bool refusedByCheck = c.Message.startsWith(QStringLiteral("Установка 0 отменена"));
    EXPECT_EQ(Messages(), refusedByCheck ? QStringList({AskZero, c.Message})
                                         : QStringList({AskZero, c.Message, RestartNeeded}));
    EXPECT_EQ(d.InServiceMode(), !c.BackInModbus);
    // Applies to the rows that stop before the write. There the detector must hold its old block
    // byte for byte, and the write counter shows that not even an identical block was sent.
    if (!c.Commands.contains("WRTOXIC")) {
        EXPECT_EQ(d.ToxicWrites(), 0);
        EXPECT_EQ(ToxicParamsToBlock(d.ToxicParams()), ToxicParamsToBlock(before));
    }
    EXPECT_EQ(ServiceLogLines().contains(ModbusLine), c.BackInModbus);
    ExpectPortGivenBack();
}

// After every failure the detector is sent back to Modbus: nothing has been written
// (or the write was not acknowledged), and a detector that did switch answers.
const ToxicFailure ToxicFailures[] = {
    {"no block", [](SimServiceFaults& f) { f.ToxicReadSilent = true; }, QStringLiteral("Установка 0. Ошибка №2!"),
     {"RDTOXIC\r", "MODBUS\r"}, true},
    {"block not intact", [](SimServiceFaults& f) { f.BadToxicChecksum = true; },
     QStringLiteral("Установка 0. Ошибка №2!"), {"RDTOXIC\r", "MODBUS\r"}, true},
    {"no concentration", [](SimServiceFaults& f) { f.ConcSilent = true; }, QStringLiteral("Установка 0. Ошибка №3!"),
     {"RDTOXIC\r", "CONC?\r", "MODBUS\r"}, true},
    // only a reading in clean air becomes the zero (hydrogen sulfide: range 100.0 ppm,
    // threshold 1 at 20.0 ppm)
    {"concentration not a number", [](SimServiceFaults& f) { f.ConcText = "1.5"; },
     QStringLiteral("Установка 0 отменена: прибор сообщил концентрацию «1.5», это не число (порог №1: 20.0 млн-1)."),
     {"RDTOXIC\r", "CONC?\r", "MODBUS\r"}, true},
    {"reading at threshold 1", [](SimServiceFaults& f) { f.ConcText = "200"; },
     QStringLiteral("Установка 0 отменена: концентрация 20.0 млн-1 не ниже порога №1 (20.0 млн-1). Установите 0 на "
                    "чистом воздухе."),
     {"RDTOXIC\r", "CONC?\r", "MODBUS\r"}, true},
    {"reading above threshold 1", [](SimServiceFaults& f) { f.ConcText = "300"; },
     QStringLiteral("Установка 0 отменена: концентрация 30.0 млн-1 не ниже порога №1 (20.0 млн-1). Установите 0 на "
                    "чистом воздухе."),
     {"RDTOXIC\r", "CONC?\r", "MODBUS\r"}, true},
    {"reading beyond the range", [](SimServiceFaults& f) { f.ConcText = "-1001"; },
     QStringLiteral("Установка 0 отменена: концентрация -100.1 млн-1 вне диапазона измерения 0 - 100.0 млн-1 "
                    "(порог №1: 20.0 млн-1)."),
     {"RDTOXIC\r", "CONC?\r", "MODBUS\r"}, true},
    {"write not acknowledged", [](SimServiceFaults& f) { f.WriteToxicSilent = true; },
     QStringLiteral("Установка 0. Ошибка №4!"), {"RDTOXIC\r", "CONC?\r", "WRTOXIC", "MODBUS\r"}, true},
    {"MODBUS not answered", [](SimServiceFaults& f) { f.ModbusSilent = true; },
     QStringLiteral("Установка 0. Ошибка №5!"),
     {"RDTOXIC\r", "CONC?\r", "WRTOXIC", "MODBUS\r", "MODBUS\r", "MODBUS\r"}, false},
};

INSTANTIATE_TEST_SUITE_P(Table, ToxicFailureTable, ::testing::ValuesIn(ToxicFailures), CaseName<ToxicFailure>);

// ------------------------------------------------------------------ the port given back

TEST_F(ServiceExchangeTest, ServiceSettingsDuringTheExchange)
{
    TimedDetector& d = Detector(5);
    // 7 and 9 differ from the 15 ms that the exchange uses, so a reading of 15 below shows that
    // the exchange sets both time-outs itself and does not inherit them.
    form->ComPort.SetTimeoutRead(7);  // not what the exchange gives back
    form->ComPort.SetTimeoutWrite(9);
    // What the port and the Modbus master looked like at the moment one command was heard. It has
    // to be recorded during the exchange, because afterwards the settings are the user's again.
    struct Seen {
        std::uint32_t Baud;
        TParity Parity;
        TStopBits Stop;
        int ReadTimeout, WriteTimeout;
        bool Attached, Active;
    };
    std::vector<Seen> seen;
    d.OnCommand = [&](const QByteArray&) {
        const TComm& p = form->ComPort;
        seen.push_back({p.BaudRate(), p.Parity(), p.StopBits(), p.TimeoutRead(), p.TimeoutWrite(),
                        p.DataProcessor() != nullptr, form->Modbus.Active()});
    };
    ReadLog();
    ASSERT_EQ(seen.size(), 5u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.Baud, 9600u);
        EXPECT_EQ(s.Parity, TParity::pNone);
        EXPECT_EQ(s.Stop, TStopBits::sbOne);
        EXPECT_EQ(s.ReadTimeout, 15);
        EXPECT_EQ(s.WriteTimeout, 15);
        // The master must be detached from the port and inactive while service commands run.
        // Otherwise it would take the bytes of a block as Modbus answers or send requests of its
        // own in between.
        EXPECT_FALSE(s.Attached);
        EXPECT_FALSE(s.Active);
    }
    ExpectPortGivenBack();
}

// The messages wait until "MODBUS" was sent and the port is the user's again: a box
// left open never keeps the detector off the Modbus line.
TEST_F(ServiceExchangeTest, MessagesWaitUntilThePortIsGivenBack)
{
    for (const bool modbusSilent : {true, false}) {
        SCOPED_TRACE(modbusSilent);
        // A detector of its own for each pass: the one of the first pass never answers "MODBUS"
        // and is still in its service mode when the second pass begins.
        TimedDetector& d = Detector(modbusSilent ? 5 : 6);
        d.ServiceFaults.ModbusSilent = modbusSilent;
        // Without a failing block the second pass would show no message at all, and there would be
        // nothing to measure.
        d.ServiceFaults.SilentBlock = 0;
        std::vector<std::uint32_t> baudAtMessage;
        std::vector<bool> modbusSentAtMessage;
        dialogs.Clear();
        // Called while a message is being shown, so it records the state of the port that a user
        // would leave behind by not closing the box.
        dialogs.onMessage = [&](const ShownMessage&) {
            baudAtMessage.push_back(form->ComPort.BaudRate());
            modbusSentAtMessage.push_back(d.Commands().contains(QByteArray("MODBUS\r")));
            EXPECT_TRUE(form->Modbus.Active());
        };
        ReadLog();
        ASSERT_FALSE(baudAtMessage.empty());
        for (std::size_t i = 0; i < baudAtMessage.size(); ++i) {
            // 19200 baud is the user's setting and 9600 that of the exchange; a message shown too
            // early would be caught with 9600.
            EXPECT_EQ(baudAtMessage[i], 19200u);
            EXPECT_TRUE(modbusSentAtMessage[i]);
        }
        EXPECT_EQ(d.InServiceMode(), modbusSilent);
        ExpectPortGivenBack();
        // The callback refers to variables of this pass, which are gone once the pass ends, so it
        // must be removed before any later message.
        dialogs.onMessage = nullptr;
        bus.Clear();
    }
}

// An error escaping the operation (here from inside a message box) still gives the
// port back; the error itself goes to the standard error display.
struct ThrowCase {
    const char* Name;
    Op Operation;
    QString ThrowAt;
};

class ErrorInsideTheExchange : public ServiceExchangeFixture, public ::testing::WithParamInterface<ThrowCase> {};

// An exception thrown from a message box travels out through the whole operation. The port, the
// master and automatic reading must be restored all the same, and the error must be displayed
// exactly once.
TEST_P(ErrorInsideTheExchange, PortGivenBackAndErrorShown)
{
    const ThrowCase& c = GetParam();
    TimedDetector& d = c.Operation == Op::Zero ? ToxicDetector(5) : Detector(5);
    // The three faults are set together because each operation meets only its own: the missing
    // block stops the download, the silent erase the erase, and the missing concentration the
    // zero.
    d.ServiceFaults.SilentBlock = 1;
    d.ServiceFaults.EraseSilent = true;
    d.ServiceFaults.ConcSilent = true;
    form->TimerRead.SetEnabled(true);
    // Throws only at the text named by the row; earlier messages pass. In the "final message" row
    // the erase error is therefore shown normally and the restart text after it is the one that
    // throws.
    dialogs.onMessage = [&](const ShownMessage& m) {
        if (m.Text == c.ThrowAt)
            throw std::runtime_error("broken");
    };

    if (c.Operation == Op::Zero)
        Zero();
    else if (c.Operation == Op::Read)
        ReadLog();
    else
        EraseLog();

    EXPECT_EQ(dialogs.errors, QStringList{QStringLiteral("broken")});
    // The message that threw is the last one shown: nothing further is reported to the user once
    // the operation has been left.
    EXPECT_EQ(dialogs.Texts().back(), c.ThrowAt);
    EXPECT_TRUE(form->TimerRead.Enabled());
    ExpectPortGivenBack();
    // the master works again: a read is answered
    dialogs.Clear();
    // Powers the detector up afresh, so that the read that follows tests the master and the port
    // and not the state the failed exchange left in the detector.
    d.Restart();
    Read(5);
    EXPECT_TRUE(dialogs.messages.empty());
}

const ThrowCase ThrowCases[] = {
    {"download", Op::Read, MsgReadLogBlockError(1)},
    {"erase", Op::Erase, EraseNoAck},
    {"toxic zero", Op::Zero, QStringLiteral("Установка 0. Ошибка №3!")},
    {"final message", Op::Erase, RestartNeeded},
};
INSTANTIATE_TEST_SUITE_P(Table, ErrorInsideTheExchange, ::testing::ValuesIn(ThrowCases), CaseName<ThrowCase>);

TEST_F(ServiceExchangeTest, PortVanishingDuringTheDownload)
{
    TimedDetector& d = Detector(5);
    d.OnCommand = [&](const QByteArray& command) {
        // The port goes 50 ms after the second request was heard. The block's reply needs about
        // 275 ms on the line, so the port vanishes in the middle of it.
        if (command == "#05RDLOG1\r")
            clock.Schedule(50, [this] { ports.Unplug(PortName); });
    };
    ReadLog();
    // the block's wait and the way back fail at once; the detector left in its service
    // mode is named
    EXPECT_EQ(d.Commands(), QList<QByteArray>({"#05RDLOG0\r", "#05RDLOG1\r"}));
    const QStringList shown = Messages();
    ASSERT_FALSE(shown.isEmpty());
    // The message must name the detector by its address, since with the port gone it cannot be
    // sent back and stays in its service mode. Only the last text is pinned; others may come
    // before it.
    EXPECT_EQ(shown.last(), QStringLiteral("Прибор #5 не вернулся в режим Modbus. Необходим перезапуск прибора!"));
    EXPECT_FALSE(form->ComPort.Active());
    // the port keeps the user's settings while closed
    ExpectPortGivenBack();
}

TEST_F(ServiceExchangeTest, PortClosedBeforeTheExchange)
{
    TimedDetector& d = ToxicDetector(5);
    // A disabled QAction ignores trigger(), so it is enabled first to make sure that the operation
    // really starts.
    form->ActZero2->setEnabled(true);
    form->ActZero2->trigger();
    // Runs up to the point where the register switch is done and the line belongs to the service
    // exchange. Unplugging here hits the time before the first service command, which is why no
    // command may be heard below.
    ASSERT_TRUE(RunUntil([this] { return form->Line.Op() == TLineOp::Service; }));
    ports.Unplug(PortName);
    ASSERT_TRUE(RunUntil([this] { return form->Line.Idle(); }));
    EXPECT_TRUE(d.Commands().isEmpty());
    // nothing could be sent: the detector that switched is named, and must be restarted
    const QStringList shown = Messages();
    ASSERT_GE(shown.size(), 2);
    EXPECT_TRUE(shown.contains(QStringLiteral("Прибор #5 не вернулся в режим Modbus. Необходим перезапуск прибора!")));
    ExpectPortGivenBack();
}

// ------------------------------------------------------------------ automatic reading

TEST_F(ServiceExchangeTest, AutomaticReadingRunsAgainOnlyIfItRanBefore)
{
    for (const bool reading : {true, false}) {
        SCOPED_TRACE(reading);
        TimedDetector& d = Detector(reading ? 5 : 6);
        if (reading) {
            // Starts automatic reading the way the user does. The 300 ms that follow are virtual
            // time for it to get going before the exchange interrupts it.
            form->ActRenewExecute();
            RunFor(300);
            ASSERT_TRUE(form->TimerRead.Enabled());
        }
        d.ClearLog();
        // Begins as true so that the check fails if no command is ever heard. Each command
        // overwrites the value, so what is checked is the state at the last one, "MODBUS".
        bool readingDuringExchange = true;
        d.OnCommand = [&](const QByteArray&) { readingDuringExchange = form->TimerRead.Enabled(); };

        ReadLog();

        EXPECT_FALSE(readingDuringExchange);
        EXPECT_EQ(form->TimerRead.Enabled(), reading);
        d.ClearLog();
        // Long enough for at least one automatic read if the timer is running. In the second pass
        // the same time must go by without any.
        RunFor(4500);
        EXPECT_EQ(ReadsHeard(d) > 0, reading);
        // Stopped first, because a running timer would keep starting new reads and the line might
        // not come to rest.
        form->TimerRead.SetEnabled(false);
        RunUntilIdle();
        bus.Clear();
    }
}

// ------------------------------------------------------------------ the choice of operation

TEST_F(ServiceExchangeTest, RequestsDoNotOutliveTheirExchange)
{
    TimedDetector& d = ToxicDetector(5);
    EraseLog();
    EXPECT_EQ(d.Commands().first(), QByteArray("#05WRLOG\r"));

    d.Heard.clear();
    dialogs.Clear();
    // Zero right after the clearing; the first command of the zero is then found at this index.
    const auto heard = d.Commands().size();
    Zero();
    ASSERT_GT(d.Commands().size(), heard);
    EXPECT_EQ(d.Commands().at(heard), QByteArray("RDTOXIC\r"));
    EXPECT_EQ(Messages().back(), ZeroDone);

    d.Heard.clear();
    ReadLog();
    EXPECT_EQ(d.Commands().first(), QByteArray("#05RDLOG0\r"));
    d.Heard.clear();
    EraseLog();
    EXPECT_EQ(d.Commands().first(), QByteArray("#05WRLOG\r"));
}

TEST_F(ServiceExchangeTest, RegisterSwitchNotConfirmed)
{
    // A toxic detector, because the test ends with a zero that has to succeed.
    TimedDetector& d = ToxicDetector(5);
    // The detector hears Modbus requests but does not answer, so the program cannot tell whether
    // the switch to the service mode took place.
    d.Faults.Silent = true;
    form->ActReadLog->setEnabled(true);
    form->ActReadLog->trigger();
    EXPECT_TRUE(form->LogReadRequested());
    EXPECT_TRUE(RunUntil([this] { return !form->Calibrating(); }));
    // The calibration state ends before the attempts to send the detector back are over; the extra
    // 2 s of virtual time let them and the messages finish.
    RunFor(2000);

    EXPECT_EQ(Messages(), (QStringList{RegisterNotConfirmed, RestartNeeded}));
    // the detector may have heard the switch: it is sent back to Modbus, and nothing else
    ASSERT_FALSE(d.Commands().isEmpty());
    for (const QByteArray& command : d.Commands())
        EXPECT_EQ(command, QByteArray("MODBUS\r"));
    EXPECT_FALSE(form->LogReadRequested());
    EXPECT_TRUE(form->Line.Idle());
    EXPECT_FALSE(form->TimerProgress.Enabled());
    // The exchange proper never began, so its first log line must be missing although "MODBUS" was
    // sent.
    EXPECT_FALSE(ServiceLogLines().contains(AsciiLine));
    EXPECT_EQ(form->ComPort.BaudRate(), 19200u);
    EXPECT_TRUE(form->Modbus.Active());

    // the detector heard the switch all the same: power it up again
    d.Restart();
    d.Faults.Silent = false;
    dialogs.Clear();
    // The earlier "MODBUS" commands are still in the list, so the zero's first command is looked
    // up behind them. This also shows that the unfulfilled download request was dropped.
    const auto heard = d.Commands().size();
    Zero();
    ASSERT_GT(d.Commands().size(), heard);
    EXPECT_EQ(d.Commands().at(heard), QByteArray("RDTOXIC\r"));
    EXPECT_EQ(Messages().back(), ZeroDone);
}

// ------------------------------------------------------------------ the actions

TEST_F(ServiceExchangeTest, ActionsDoNothingDuringAScanOrAWrite)
{
    TimedDetector& d = Detector(5);
    for (TLineOp busy : {TLineOp::Scan, TLineOp::Options}) {
        // Occupies the line as if a scan or a write of options were running, without any traffic
        // of its own, so that whatever is sent can only come from the actions.
        ASSERT_TRUE(HoldLine(form->Line, busy, -1));
        const std::int32_t tx = form->TxCount;
        const QString progress = form->ProgressText;
        // Called directly and not through the QAction, so that the refusal is tested in the
        // action's own code and not in the enabled state of a button.
        form->ActReadLogExecute();
        form->ActDelLogExecute();
        RunFor(1000);
        EXPECT_EQ(form->TxCount, tx);
        EXPECT_FALSE(form->Calibrating());
        EXPECT_FALSE(form->LogReadRequested() || form->LogEraseRequested());
        EXPECT_EQ(form->ProgressText, progress);
        EXPECT_FALSE(form->TimerProgress.Enabled());
        // Frees the line, which the next pass has to take for its own operation.
        form->Line.End(TLineEnd::Stopped);
    }
    EXPECT_TRUE(d.Requests().empty());
}

TEST_F(ServiceExchangeTest, ActionStartsWithTheSwitchOfRegister99)
{
    TimedDetector& d = Detector(5);
    const std::int32_t tx = form->TxCount;
    // The checks up to the progress timer are made before virtual time moves on: the request flag,
    // the target node, the counter and the progress text must be set by the call itself.
    form->ActDelLogExecute();
    EXPECT_TRUE(form->Calibrating());
    EXPECT_TRUE(form->LogEraseRequested());
    EXPECT_FALSE(form->LogReadRequested());
    EXPECT_EQ(form->TargetNode(), form->SelectedNode);
    EXPECT_EQ(form->TxCount, tx + 1);
    EXPECT_EQ(Status(1), QStringLiteral("Tx: %1").arg(tx + 1));
    EXPECT_EQ(form->ProgressText, ErasingProgress);
    EXPECT_TRUE(form->TimerProgress.Enabled());
    RunExchange();
    ASSERT_FALSE(d.Writes().empty());
    // The first write the detector hears is the one that switches it to the service mode. The
    // types are spelled out because the pair is compared with 16-bit register and value.
    EXPECT_EQ(d.Writes().front(), std::make_pair(std::uint16_t{99}, std::uint16_t{0x2C6E}));
}

// An action while an exchange holds the line is refused with a word, nothing of it is
// sent, and the exchange goes on undisturbed.
TEST_F(ServiceExchangeTest, ActionDuringARunningExchangeIsRefused)
{
    TimedDetector& d = Detector(5);
    form->ActRenewExecute();
    RunFor(300);
    ASSERT_TRUE(form->TimerRead.Enabled());
    bool calibratingAfter = false;
    d.OnCommand = [&](const QByteArray& command) {
        // Acts on the second block request only, so the action is pressed once and in the middle
        // of the download.
        if (command != "#05RDLOG1\r")
            return;
        // 20 ms later the reply to block 1 is still arriving. The scheduled function runs after
        // this callback has returned, so it must not use command, which is gone by then.
        clock.Schedule(20, [&] {
            form->ActDelLog->setEnabled(true);
            form->ActDelLog->trigger();
            // Recorded right after the refused action: the refusal must not reset the state of the
            // exchange that is still running.
            calibratingAfter = form->Calibrating();
        });
    };

    ReadLog();

    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_TRUE(calibratingAfter);
    EXPECT_EQ(d.Commands(),
              QList<QByteArray>({"#05RDLOG0\r", "#05RDLOG1\r", "#05RDLOG2\r", "#05RDLOG3\r", "MODBUS\r"}));
    // The refusal is the only message, so the download itself ended without an error.
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("Дождитесь окончания текущей операции.")});
    EXPECT_TRUE(logWindow->isVisible());
    EXPECT_TRUE(form->TimerRead.Enabled());
    ExpectPortGivenBack();
}

// The zero of another detector pressed while a download runs: it is refused (the
// panel shows the detector of the download, and the line is taken), and the download
// goes on with its own detector (its commands, its window title), automatic reading
// comes back afterwards, and no calibration is reported failed for the command that
// was never sent.
TEST_F(ServiceExchangeTest, ZeroOfAnotherDetectorDuringADownloadIsRefused)
{
    // Added before the download starts, so that a second node exists that can be selected while
    // detector 5 is being read.
    AddDetector(SimModel::Sdv11, 3);
    TimedDetector& d = Detector(5);
    const QString nodeText = Node(5)->text(0);
    form->ActRenewExecute();
    RunFor(300);
    ASSERT_TRUE(form->TimerRead.Enabled());
    d.OnCommand = [&](const QByteArray& command) {
        if (command != "#05RDLOG1\r")
            return;
        clock.Schedule(20, [&] {
            // Changes only the selection. The panel still belongs to detector 5, and this
            // difference is what the refusal is based on.
            Select(3);
            form->ActZero2->setEnabled(true);
            form->ActZero2->trigger();
        });
    };

    ReadLog();
    RunFor(3000);  // the master's time-outs and a few automatic reads

    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_TRUE(Messages().contains(QStringLiteral("Панель показывает другой прибор. Прочитайте выбранный прибор перед записью.")));
    EXPECT_EQ(d.Commands(),
              QList<QByteArray>({"#05RDLOG0\r", "#05RDLOG1\r", "#05RDLOG2\r", "#05RDLOG3\r", "MODBUS\r"}));
    // The title uses the text of node 5 taken beforehand: the download has to keep its own
    // detector and not follow the new selection.
    EXPECT_EQ(logWindow->windowTitle(), nodeText + QStringLiteral(".  Лог событий"));
    EXPECT_FALSE(Messages().contains(QStringLiteral("Ошибка градуировки!"))) << Messages().join(u'\n').toStdString();
    EXPECT_TRUE(form->TimerRead.Enabled());
    ExpectPortGivenBack();
}

TEST_F(ServiceExchangeTest, SecondDownloadWhileTheWindowIsOpen)
{
    TimedDetector& d = Detector(5);
    ReadLog();
    ASSERT_TRUE(logWindow->isVisible());
    const QString nodeText = Node(5)->text(0);
    EXPECT_EQ(logWindow->windowTitle(), nodeText + QStringLiteral(".  Лог событий"));

    // A single record in place of the whole log, so that rows left over from the first download
    // would be noticed.
    d.SetEventLog({{2, 0}});
    ReadLog();
    // With the window already open the title is the node's text alone, without the addition about
    // the event log that the first download shows.
    EXPECT_EQ(logWindow->windowTitle(), nodeText);
    EXPECT_EQ(logWindow->Cell(1, 1), QStringLiteral("Перезагрузка"));
    EXPECT_EQ(logWindow->Cell(2, 1), QString());
    // One record still gives 21 rows, so the count is not simply records plus heading as it was
    // with 200 records.
    EXPECT_EQ(logWindow->RowCount(), 21);
}

// ------------------------------------------------------------------ back to Modbus, and the truth told

// A detector that needs 400 ms to enter the service mode (and hears nothing until
// then) is served by every operation: the exchange begins 500 ms after the echo.
TEST_F(ServiceExchangeTest, DetectorSlowToEnterTheServiceMode)
{
    for (const Op op : {Op::Read, Op::Erase, Op::Zero}) {
        SCOPED_TRACE(static_cast<int>(op));
        TimedDetector& d = op == Op::Zero ? ToxicDetector(5) : Detector(5);
        // In microseconds: 400 ms, which leaves 100 ms before the first command. Were the pause
        // after the echo shorter than this delay, the first command would go unheard and the
        // operation would fail.
        d.ServiceFaults.SwitchDelayUs = 400'000;
        if (op == Op::Read)
            ReadLog();
        else if (op == Op::Erase)
            EraseLog();
        else
            Zero();
        const QStringList shown = Messages();
        EXPECT_FALSE(shown.contains(RestartNeeded)) << shown.join(u'\n').toStdString();
        // Exactly one: a detector that is ready in time needs no second attempt.
        EXPECT_EQ(d.Commands().count(ModbusCommand()), 1);
        EXPECT_FALSE(d.InServiceMode());
        EXPECT_EQ(logWindow->isVisible(), op == Op::Read);
        ExpectPortGivenBack();
        // The window opened by the download would otherwise still be visible in the passes for
        // erase and zero, where it is expected to be closed.
        logWindow->hide();
        bus.Clear();
    }
}

// What is left of a block that failed never passes for the answer to "MODBUS\r".
struct BackToModbusCase {
    const char* Name;
    std::function<void(SimServiceFaults&)> Fault;
    QStringList Messages;
    // Kept apart from the number heard, because a command sent while the detector is still
    // transmitting is lost to it.
    int ModbusSent;   // "MODBUS\r" on the line
    int ModbusHeard;  // of them, heard by the detector
    bool BackInModbus;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case's name in a
// failure; otherwise it would fall back to its generic output for the struct.
void PrintTo(const BackToModbusCase& c, std::ostream* os) { *os << c.Name; }

class BackToModbusTable : public ServiceExchangeFixture, public ::testing::WithParamInterface<BackToModbusCase> {};

TEST_P(BackToModbusTable, TheUserIsToldTheTruth)
{
    const BackToModbusCase& c = GetParam();
    TimedDetector& d = Detector(5);
    c.Fault(d.ServiceFaults);

    ReadLog();

    EXPECT_EQ(Messages(), c.Messages);
    ASSERT_NE(Line(), nullptr);
    // Counted on the line and not at the detector, so that an attempt the detector missed is
    // included.
    EXPECT_EQ(std::count(Line()->Written().begin(), Line()->Written().end(), ModbusCommand()), c.ModbusSent);
    EXPECT_EQ(d.Commands().count(ModbusCommand()), c.ModbusHeard);
    EXPECT_EQ(d.InServiceMode(), !c.BackInModbus);
    EXPECT_EQ(ServiceLogLines().contains(ModbusLine), c.BackInModbus);
    // An empty list of messages stands for a complete download, so the window must be open in
    // exactly those rows.
    EXPECT_EQ(logWindow->isVisible(), c.Messages.isEmpty());
    ExpectPortGivenBack();
    // and it answers Modbus when it says so
    d.ClearLog();
    // Checks the claim from outside: a detector reported as returned must hear a Modbus read, and
    // one left in its service mode must not.
    Read(5);
    EXPECT_EQ(ReadsHeard(d) > 0, c.BackInModbus);
}

// A return that succeeds on the second or third attempt is not reported to the user. The late tail
// comes after 1.2 s, beyond the block's 1 s wait, so the first "MODBUS" falls into it: two are
// sent and one is heard, or one fewer than the attempts when none is answered.
const BackToModbusCase BackToModbusCases[] = {
    {"short block, MODBUS not answered",
     [](SimServiceFaults& f) {
         f.ShortBlock = 1;
         f.ModbusSilent = true;
     },
     {MsgReadLogBlockError(1), ReadNoModbus, RestartNeeded}, ModbusReturnAttempts, ModbusReturnAttempts,
     false},
    {"short block, first MODBUS ignored",
     [](SimServiceFaults& f) {
         f.ShortBlock = 1;
         f.ModbusIgnored = 1;
     },
     {MsgReadLogBlockError(1)}, 2, 2, true},
    {"late tail of a block",
     [](SimServiceFaults& f) {
         f.LateTailBlock = 2;
         f.LateTailUs = 1'200'000;
     },
     {MsgReadLogBlockError(2)}, 2, 1, true},  // the first went out while it sent the tail
    {"late tail of a block, MODBUS not answered",
     [](SimServiceFaults& f) {
         f.LateTailBlock = 2;
         f.LateTailUs = 1'200'000;
         f.ModbusSilent = true;
     },
     {MsgReadLogBlockError(2), ReadNoModbus, RestartNeeded}, ModbusReturnAttempts,
     ModbusReturnAttempts - 1, false},
    {"first MODBUS ignored", [](SimServiceFaults& f) { f.ModbusIgnored = 1; }, {}, 2, 2, true},
    {"two MODBUS ignored", [](SimServiceFaults& f) { f.ModbusIgnored = 2; }, {}, 3, 3, true},
};

INSTANTIATE_TEST_SUITE_P(Table, BackToModbusTable, ::testing::ValuesIn(BackToModbusCases),
                         CaseName<BackToModbusCase>);

TEST_F(ServiceExchangeTest, EraseAndZeroAlsoTryMODBUSAgain)
{
    TimedDetector& d = ToxicDetector(5);
    d.ServiceFaults.ModbusIgnored = 1;
    EraseLog();
    EXPECT_EQ(Messages(), QStringList{LogErased});
    EXPECT_EQ(d.Commands(), QList<QByteArray>({"#05WRLOG\r", "MODBUS\r", "MODBUS\r"}));
    EXPECT_FALSE(d.InServiceMode());

    d.Heard.clear();
    dialogs.Clear();
    // Set again for the zero, because the erase has already met its one ignored "MODBUS".
    d.ServiceFaults.ModbusIgnored = 1;
    Zero();
    EXPECT_EQ(Messages(), QStringList({AskZero, ZeroDone}));
    EXPECT_EQ(d.Commands().count(ModbusCommand()), 2);
    EXPECT_FALSE(d.InServiceMode());
    ExpectPortGivenBack();
}

// A block reply of 265 bytes (a stray byte in front): its first 264 bytes are taken
// as before, and the exchange log says that the block was not 264 bytes.
TEST_F(ServiceExchangeTest, BlockOfAnotherLengthIsLogged)
{
    TimedDetector& d = Detector(5);
    // Puts one zero byte in front of a reply, which makes 264 bytes into 265.
    d.Faults.Noise = QByteArray(1, '\x00');
    d.OnCommand = [&](const QByteArray& command) {
        // Runs before the reply goes out, so blocks 0 and 1 carry the stray byte while blocks 2
        // and 3 arrive with their proper length and add no line about it.
        if (command == "#05RDLOG2\r" || command == ModbusCommand())
            d.Faults.Noise.clear();
    };
    ReadLog();
    EXPECT_EQ(ServiceLogLines(), QStringList({AsciiLine, LogLineReadBlock(0), QStringLiteral("> Блок №0: 265 байт вместо 264"),
                                              LogLineReadBlock(1), QStringLiteral("> Блок №1: 265 байт вместо 264"),
                                              LogLineReadBlock(2), LogLineReadBlock(3), ModbusLine}));
    // Only a block without the stray byte can equal the detector's. In blocks 0 and 1 the first
    // 264 of 265 bytes are taken, so their contents are shifted by one.
    EXPECT_EQ(form->LogBlocks.BlockBytes(3).toByteArray(), d.LogBlocks().BlockBytes(3).toByteArray());
    ExpectPortGivenBack();
}

// An error escaping the operation before its own return to Modbus still sends the
// detector back.
TEST_F(ServiceExchangeTest, ErrorInsideTheOperationStillSendsModbus)
{
    TimedDetector& d = ToxicDetector(5);
    d.ServiceFaults.ConcSilent = true;
    dialogs.onMessage = [&](const ShownMessage& m) {
        if (m.Text == QStringLiteral("Установка 0. Ошибка №3!"))
            throw std::runtime_error("broken");
    };
    Zero();
    EXPECT_EQ(dialogs.errors, QStringList{QStringLiteral("broken")});
    // Exactly one "MODBUS" follows the failed concentration request: the exception neither
    // suppresses the return nor causes a second one.
    EXPECT_EQ(d.Commands(), QList<QByteArray>({"RDTOXIC\r", "CONC?\r", "MODBUS\r"}));
    EXPECT_FALSE(d.InServiceMode());
    ExpectPortGivenBack();
}

}  // namespace
}  // namespace sdv::test
