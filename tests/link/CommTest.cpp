// The serial port component over a fake channel: settings, opening, the data
// processor binding, the raw operations of the service mode and a port that
// goes away.

#include "support/FakeChannel.h"

#include "link/Comm.h"

#include <gtest/gtest.h>

namespace sdv::test {
namespace {

// Keeps every chunk separate, so tests can check both the bytes and how they were split. The chunk
// is stored before onData runs, which lets a handler close or reopen the port without losing the
// record of it.
struct Recorder : IDataProcessor {
    QList<QByteArray> chunks;
    int opened = 0;
    int closed = 0;
    std::function<void(const QByteArray&)> onData;

    void DataReceive(const QByteArray& chunk) override
    {
        chunks << chunk;
        if (onData)
            onData(chunk);
    }
    void MediumOpened() override { ++opened; }
    void MediumClosed() override { ++closed; }
    // Joins the chunks for tests where only the order of the bytes matters and the borders between
    // chunks do not.
    QByteArray All() const
    {
        QByteArray all;
        for (const auto& c : chunks)
            all += c;
        return all;
    }
};

class CommTest : public ::testing::Test {
protected:
    // The constructor body runs after all members are initialised, so the processor can be bound
    // here although it is declared after comm.
    CommTest() { comm.SetDataProcessor(&processor); }

    void Open(const QString& name = QStringLiteral("/dev/ttyUSB0"))
    {
        comm.SetPort(name);
        QString error;
        // A failed ASSERT returns from this helper only; the test that called it goes on with a
        // closed port.
        ASSERT_TRUE(comm.SetActive(true, &error)) << error.toStdString();
    }

    // The declaration order matters: the port is built on the clock, and comm on both the clock
    // and the port's factory.
    VirtualClock clock;
    FakePort port{clock};
    TComm comm{clock, port.Factory()};
    Recorder processor;
};

TEST(CommStartup, ClosedAt19200EvenParityOneStopBitWithoutTimeouts)
{
    VirtualClock clock;
    TComm comm(clock, nullptr);
    EXPECT_FALSE(comm.Active());
    EXPECT_EQ(comm.BaudRate(), 19200u);
    EXPECT_EQ(comm.ByteSize(), 8);
    EXPECT_EQ(comm.Parity(), TParity::pEven);
    EXPECT_EQ(comm.StopBits(), TStopBits::sbOne);
    EXPECT_EQ(comm.TimeoutRead(), 0);
    EXPECT_EQ(comm.TimeoutWrite(), 0);
    EXPECT_EQ(comm.DataProcessor(), nullptr);

    QString error;
    EXPECT_FALSE(comm.SetActive(true, &error)) << "no channel can be made";
    // Only the beginning is compared, because the reason follows the carriage return. The name is
    // empty since no port was chosen.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Device \"\" Open Error !!!\r"))) << error.toStdString();
}

TEST_F(CommTest, SettingsTakeEffectAtOnceOnAnOpenPortAndAtOpeningOnAClosedOne)
{
    ASSERT_TRUE(comm.SetBaudRate(9600));
    ASSERT_TRUE(comm.SetParity(TParity::pNone));
    EXPECT_EQ(port.applies, 0) << "a closed port is not touched";
    Open();
    // The speed and parity set while closed arrive together with the untouched defaults, 8 data
    // bits and one stop bit.
    EXPECT_EQ(port.applied, (TLineSettings{9600, 8, TParity::pNone, TStopBits::sbOne}));

    ASSERT_TRUE(comm.SetBaudRate(115200));
    EXPECT_EQ(port.applied.BaudRate, 115200u);
    ASSERT_TRUE(comm.SetStopBits(TStopBits::sbTwo));
    EXPECT_EQ(port.applied.StopBits, TStopBits::sbTwo);
    ASSERT_TRUE(comm.SetParity(TParity::pOdd));
    EXPECT_EQ(port.applied.Parity, TParity::pOdd);
    ASSERT_TRUE(comm.SetByteSize(7));
    EXPECT_EQ(port.applied.ByteSize, 7);
    ASSERT_TRUE(comm.SetSettings({19200, 8, TParity::pEven, TStopBits::sbOne}));
    EXPECT_EQ(port.applied, comm.Settings());
    EXPECT_EQ(port.opens, 1) << "settings never reopen the port";
}

TEST_F(CommTest, RefusedSettingKeepsWhatThePortHadAndSaysWhy)
{
    // An empty string means the settings are accepted; any other text is the reason for refusing
    // them.
    port.refuse = [](const TLineSettings& s) {
        return s.Parity == TParity::pEven ? QStringLiteral("Порт не принимает настройку «чётность Even».") : QString();
    };
    // Parity starts as even, which this port refuses, so it has to change before the port is
    // opened.
    comm.SetParity(TParity::pNone);
    Open();
    const TLineSettings before = comm.Settings();

    QString error;
    // Speed and stop bits would be acceptable by themselves; the parity alone makes the whole set
    // fail, so the change must be all or nothing.
    EXPECT_FALSE(comm.SetSettings({9600, 8, TParity::pEven, TStopBits::sbTwo}, &error));
    EXPECT_EQ(error, QStringLiteral("Порт не принимает настройку «чётность Even»."));
    EXPECT_EQ(comm.Settings(), before) << "nothing of the refused change is taken, not even the baud rate";
    EXPECT_EQ(port.applied, before);

    error.clear();
    EXPECT_FALSE(comm.SetParity(TParity::pEven, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(comm.Parity(), TParity::pNone);
    EXPECT_TRUE(comm.Active());

    EXPECT_TRUE(comm.SetBaudRate(9600)) << "a setting the port takes still works";
    EXPECT_EQ(port.applied.BaudRate, 9600u);
}

TEST_F(CommTest, ByteSizeOutsideFourToEightIsTakenAsEight)
{
    struct Case {
        int set;
        int taken;
    };
    // 3 and 9 lie just outside the range and 4 and 8 on its edges; 0 and 255 are the extremes of
    // the one-byte field used below.
    for (const Case c : {Case{0, 8}, Case{3, 8}, Case{4, 4}, Case{5, 5}, Case{7, 7}, Case{8, 8}, Case{9, 8}, Case{255, 8}}) {
        ASSERT_TRUE(comm.SetByteSize(c.set));
        EXPECT_EQ(comm.ByteSize(), c.taken) << "SetByteSize(" << c.set << ")";
        // The same rule must hold when the size comes in as part of a whole set, which is a second
        // way past the single setter.
        TLineSettings s = comm.Settings();
        s.ByteSize = static_cast<std::uint8_t>(c.set);
        ASSERT_TRUE(comm.SetSettings(s));
        EXPECT_EQ(comm.ByteSize(), c.taken) << "SetSettings with " << c.set;
    }
}

TEST_F(CommTest, OpenErrorNamesThePortAndTheSystemReason)
{
    port.openError = QStringLiteral("Порт занят другой программой. (Device or resource busy)");
    comm.SetPort(QStringLiteral("/dev/ttyUSB3"));
    QString error;
    EXPECT_FALSE(comm.SetActive(true, &error));
    EXPECT_EQ(error, QStringLiteral("Device \"/dev/ttyUSB3\" Open Error !!!\rПорт занят другой программой. "
                                    "(Device or resource busy)"));
    EXPECT_FALSE(comm.Active());
    EXPECT_EQ(processor.opened, 0);
    // A failed opening must leave nothing behind that could still accept bytes.
    comm.SendString("X");
    EXPECT_TRUE(port.written.isEmpty());
}

TEST_F(CommTest, ChoosingAnotherPortReopensAnOpenPortWithTheSameSettings)
{
    comm.SetBaudRate(38400);
    Open(QStringLiteral("/dev/ttyUSB0"));
    // On an open port this closes the old channel and opens one under the new name, hence two
    // opens and one close in total. The processor is told of both steps.
    ASSERT_TRUE(comm.SetPort(QStringLiteral("/dev/ttyUSB1")));
    EXPECT_TRUE(comm.Active());
    EXPECT_EQ(comm.Port(), QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(port.lastName, QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(port.opens, 2);
    EXPECT_EQ(port.closes, 1);
    EXPECT_EQ(port.applied.BaudRate, 38400u);
    EXPECT_EQ(processor.closed, 1) << "the master drops its queue when the old port closes";
    EXPECT_EQ(processor.opened, 2);

    comm.SetActive(false);
    ASSERT_TRUE(comm.SetPort(QStringLiteral("/dev/ttyUSB2")));
    EXPECT_FALSE(comm.Active()) << "a closed port stays closed";
    EXPECT_EQ(port.opens, 2);
}

TEST_F(CommTest, PortThatCannotBeReopenedStaysClosedOnTheNewName)
{
    Open();
    // Set after the first opening, so that one succeeds and only the reopening under the new name
    // fails.
    port.openError = QStringLiteral("Порт не найден.");
    QString error;
    EXPECT_FALSE(comm.SetPort(QStringLiteral("/dev/ttyUSB9"), &error));
    EXPECT_EQ(error, QStringLiteral("Device \"/dev/ttyUSB9\" Open Error !!!\rПорт не найден."));
    EXPECT_FALSE(comm.Active());
    // The new name is kept after the failure, with no falling back to the old port.
    EXPECT_EQ(comm.Port(), QStringLiteral("/dev/ttyUSB9"));
}

TEST_F(CommTest, ChunksReachTheProcessorInArrivalOrder)
{
    Open();
    port.Arrive("\x01\x03", 5);
    port.Arrive("\x26", 6);
    port.Arrive("tail", 9);
    clock.RunFor(20);
    // Three arrivals at 5, 6 and 9 ms stay three chunks; they are not merged on the way to the
    // processor.
    ASSERT_EQ(processor.chunks.size(), 3);
    EXPECT_EQ(processor.All(), QByteArray("\x01\x03\x26tail"));
    EXPECT_EQ(comm.BytesAvailable(), 0);
}

TEST_F(CommTest, DetachedProcessorLeavesTheBytesQueuedForReadAll)
{
    Open();
    comm.SetDataProcessor(nullptr);
    port.Arrive("OK", 1);
    port.Arrive("\r", 2);
    clock.RunFor(5);
    EXPECT_TRUE(processor.chunks.isEmpty());
    EXPECT_EQ(comm.BytesAvailable(), 3);
    // Starts with contents so that the comparison below proves ReadAll replaces the buffer and
    // does not append to it.
    QByteArray buf("old contents that must go");
    EXPECT_EQ(comm.ReadAll(buf), 3);
    EXPECT_EQ(buf, QByteArray("OK\r"));
    EXPECT_EQ(comm.BytesAvailable(), 0);

    // Bytes left over when the processor is attached again reach it first.
    port.Arrive("left", 1);
    clock.RunFor(5);
    comm.SetDataProcessor(&processor);
    port.Arrive("new", 1);
    clock.RunFor(5);
    // The joined bytes are compared, so it does not matter whether the leftover came as a chunk of
    // its own or together with the new bytes.
    EXPECT_EQ(processor.All(), QByteArray("leftnew"));
}

TEST_F(CommTest, WaitForBytesIsTrueAsSoonAsEnoughAndFalseAfterTheLimit)
{
    struct Case {
        const char* name;
        std::vector<std::pair<qint64, QByteArray>> arrivals;  // ms from the start, bytes
        qint64 closeAtMs;                                     // -1: stays open
        bool openAtStart;
        int count;
        int limitMs;
        bool expected;
        // The upper bound leaves up to 5 ms after the deciding event, so the wait need not notice
        // it in the same millisecond. Waits that end at once or at their limit must be exact.
        qint64 minMs, maxMs;  // time the wait took
    };
    const Case cases[] = {
        {"enough in two chunks", {{10, "ab"}, {30, "c"}}, -1, true, 3, 1000, true, 30, 35},
        {"already there", {{0, "MODBUS"}}, -1, true, 3, 1000, true, 0, 0},
        {"too few", {{10, "ab"}}, -1, true, 3, 1000, false, 1000, 1000},
        {"silent line", {}, -1, true, 264, 5000, false, 5000, 5000},
        {"closed port", {}, -1, false, 1, 1000, false, 0, 0},
        {"port closed while waiting", {}, 50, true, 1, 1000, false, 50, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own clock, port and component, so times count from zero and no bytes
        // or pending events carry over.
        VirtualClock clk;
        FakePort fp(clk);
        TComm cm(clk, fp.Factory());
        if (c.openAtStart) {
            ASSERT_TRUE(cm.SetActive(true));
        }
        for (const auto& [at, bytes] : c.arrivals)
            fp.Arrive(bytes, at);
        // The close is a clock event, so it runs from inside WaitForBytes, which must then give up
        // at about 50 ms and not wait out its 1000.
        if (c.closeAtMs >= 0)
            clk.Schedule(c.closeAtMs, [&cm] { cm.SetActive(false); });
        // Delivers bytes due at time 0 before the start is taken; the case with data already there
        // can therefore demand a wait of exactly 0.
        clk.RunDue();
        const qint64 start = clk.NowMs();
        EXPECT_EQ(cm.WaitForBytes(c.count, c.limitMs), c.expected);
        EXPECT_GE(clk.NowMs() - start, c.minMs);
        EXPECT_LE(clk.NowMs() - start, c.maxMs);
    }
}

TEST_F(CommTest, WaitForBytesLetsEventsRunWhileItWaits)
{
    Open();
    // With a processor attached the bytes would be handed on to it and would not stay queued to be
    // counted.
    comm.SetDataProcessor(nullptr);
    TTimer progress(clock, 200);
    progress.SetEnabled(true);
    port.Arrive(QByteArray(264, 'x'), 900);
    EXPECT_TRUE(comm.WaitForBytes(264, 1000));
    // Ticks fall at 200, 400, 600 and 800; the bytes at 900 end the wait before the fifth at 1000.
    EXPECT_EQ(progress.Ticks(), 4u) << "a timer of the window ticks during the wait";
}

TEST_F(CommTest, SendingDoesNothingOnAClosedPortOrWithNothingToSend)
{
    comm.SendString("MODBUS\r");
    comm.SendData("abc", 3);
    EXPECT_FALSE(comm.SendBlock("\x01\x03"));
    Open();
    comm.SendString("");
    comm.SendData("abc", 0);
    // A null pointer with a nonzero length must be turned away before anything reads from it.
    comm.SendData(nullptr, 3);
    EXPECT_TRUE(port.written.isEmpty());

    comm.SendString("MODBUS\r");
    // The length rules, not the terminator: the first 9 characters end with the carriage return,
    // and "junk" is not sent.
    comm.SendData("#01WRLOG\rjunk", 9);
    // The explicit length is needed because the frame contains zero bytes; read as a C string it
    // would end after the first two.
    EXPECT_TRUE(comm.SendBlock(QByteArray("\x0A\x03\x00\x00\x00\x13\x04\xB7", 8)));
    ASSERT_EQ(port.written.size(), 3);
    EXPECT_EQ(port.written[0], QByteArray("MODBUS\r"));
    EXPECT_EQ(port.written[1], QByteArray("#01WRLOG\r"));
    EXPECT_EQ(port.written[2].size(), 8) << "a frame goes out as one block";
}

TEST_F(CommTest, ClearDeviceBuffersDropsWhatWasReceived)
{
    comm.ClearDeviceBuffers();  // closed: nothing happens
    Open();
    comm.SetDataProcessor(nullptr);
    port.Arrive("garbage", 1);
    clock.RunFor(2);
    comm.ClearDeviceBuffers();
    EXPECT_EQ(comm.BytesAvailable(), 0);
    // No bytes turn up within 10 ms either, so the dropped ones were not merely hidden from the
    // count.
    EXPECT_FALSE(comm.WaitForBytes(1, 10));
}

TEST_F(CommTest, TimeoutsReachTheChannelNowAndAtTheNextOpening)
{
    comm.SetTimeoutRead(15);
    comm.SetTimeoutWrite(15);
    // Both values were set while the port was closed, so they can reach the channel only through
    // this opening; the zeros below go to a channel already open.
    Open();
    EXPECT_EQ(port.readTimeout, 15);
    EXPECT_EQ(port.writeTimeout, 15);
    comm.SetTimeoutRead(0);
    comm.SetTimeoutWrite(0);
    EXPECT_EQ(port.readTimeout, 0);
    EXPECT_EQ(port.writeTimeout, 0);
    EXPECT_EQ(comm.TimeoutRead(), 0);
}

TEST_F(CommTest, VanishedPortClosesAndIsReportedOnce)
{
    int failures = 0;
    int closes = 0;
    QString reason;
    comm.OnFailure = [&](const QString& why) {
        ++failures;
        reason = why;
    };
    comm.OnClose = [&] { ++closes; };
    Open();
    port.Fail(QStringLiteral("Связь с портом потеряна."), 3);
    // The clock has not run since the failure, so the port counts as closed before any of the
    // callbacks have been made.
    EXPECT_FALSE(comm.Active()) << "a port that went away counts as closed at once";
    EXPECT_FALSE(comm.WaitForBytes(1, 1000));
    EXPECT_EQ(clock.NowMs(), 0) << "no wait on a port that went away";
    comm.SendString("MODBUS\r");
    EXPECT_TRUE(port.written.isEmpty());

    // Handling the failure needs the clock to run. Only then do the callbacks, the processor's
    // notice and the closing of the channel follow, once each.
    clock.RunFor(10);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(reason, QStringLiteral("Связь с портом потеряна."));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(processor.closed, 1);
    EXPECT_EQ(port.closes, 1);

    // The adapter is back: the port opens again.
    Open();
    EXPECT_TRUE(comm.Active());
}

TEST_F(CommTest, FailureOfAPortThatWasReopenedMeanwhileIsForgotten)
{
    int failures = 0;
    comm.OnFailure = [&](const QString&) { ++failures; };
    Open();
    port.Fail(QStringLiteral("gone"));
    // No SetActive(false) is needed first: the failed port already counts as closed, so this opens
    // a new channel while the old failure is still waiting to be handled.
    ASSERT_TRUE(comm.SetActive(true)) << "reopened before the failure was handled";
    clock.RunFor(10);
    EXPECT_TRUE(comm.Active()) << "the new port is not closed for the old one's failure";
    EXPECT_EQ(failures, 0);
}

TEST_F(CommTest, PortClosedAndReopenedFromInsideTheDataHandler)
{
    Open();
    int n = 0;
    processor.onData = [&](const QByteArray&) {
        // Only the first chunk reopens the port; the second just has to arrive through the new
        // channel.
        if (++n == 1) {
            comm.SetActive(false);
            ASSERT_TRUE(comm.SetActive(true));
            // The old channel is still in the middle of delivering "first" when this runs, so the
            // delivery must not touch that channel once the handler returns.
            clock.RunFor(5);  // a nested wait frees the closed channel
        }
    };
    port.Arrive("first", 1);
    clock.RunFor(2);
    // Sent after the reopening, so it counts as the second call only if the new channel is bound
    // to the processor as well.
    port.Arrive("second", 1);
    clock.RunFor(2);
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(comm.Active());
}

}  // namespace
}  // namespace sdv::test
