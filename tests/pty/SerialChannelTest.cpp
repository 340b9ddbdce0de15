// The serial channel on a real pseudo-terminal (real time, Qt's event loop):
// bytes both ways, settings checked against what the driver really took, the
// plain texts of ports that cannot be opened, and a device that goes away.

#include "PtyPair.h"
#include "support/CiSkip.h"

#include "link/Comm.h"
#include "link/PortText.h"
#include "link/SerialChannel.h"

#include <gtest/gtest.h>

namespace sdv::test {
namespace {

// Runs a SerialChannel, or a TComm built on one, against the slave end of a PtyPair while the test
// plays the device on the master end. Traffic and termios are read back through the master, so a
// change of settings is judged by what the driver holds as well as by what the channel reports.
// Bytes and hang-ups come in through the event loop, so each wait for them goes through
// clock.RunUntil with a limit. The constant is the state that refused changes must leave
// untouched.
constexpr TLineSettings k8N1{19200, 8, TParity::pNone, TStopBits::sbOne};

class SerialChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pty.Ok())
            SDV_SKIP_OR_FAIL("no pseudo-terminal on this machine");
    }
    // Has to return void, because ASSERT_TRUE leaves a function with a plain return. That return
    // ends this helper and not the test that called it.
    void OpenChannel(const TLineSettings& s = k8N1)
    {
        QString error;
        ASSERT_TRUE(channel.Open(pty.Path(), s, &error)) << error.toStdString();
    }

    // Order matters: the channel is built from the clock, and destruction in reverse takes the
    // channel down before the pty and the clock.
    QtClock clock;
    PtyPair pty;
    SerialChannel channel{clock};
};

TEST_F(SerialChannelTest, CarriesBytesBothWays)
{
    OpenChannel();
    int signals_ = 0;
    channel.OnReadyRead = [&] { ++signals_; };

    // The explicit length 8 is needed because the block holds zero bytes; taken as a C string it
    // would end after the first two.
    ASSERT_TRUE(channel.Write(QByteArray("\x01\x03\x00\x00\x00\x13\x04\x07", 8)));
    QByteArray seen;
    // Take() drains the master, so the predicate adds up what each poll returns; a block that
    // arrives in pieces still reaches 8.
    clock.RunUntil([&] { return (seen += pty.Take()).size() >= 8; }, 2000);
    EXPECT_EQ(seen, QByteArray("\x01\x03\x00\x00\x00\x13\x04\x07", 8)) << "the block went out whole";

    pty.Send("OK\r");
    // the chunk is announced from an event of its own, after it has come in
    ASSERT_TRUE(clock.RunUntil([&] { return channel.BytesAvailable() >= 3 && signals_ >= 1; }, 2000));
    EXPECT_EQ(channel.ReadAll(), QByteArray("OK\r"));
    EXPECT_EQ(channel.BytesAvailable(), 0);

    pty.Send("junk");
    // Waiting for all 4 bytes first gives Clear() something to drop and leaves none of them to
    // arrive after it.
    ASSERT_TRUE(clock.RunUntil([&] { return channel.BytesAvailable() >= 4; }, 2000));
    channel.Clear();
    EXPECT_EQ(channel.BytesAvailable(), 0);
}

TEST_F(SerialChannelTest, ParityOnAPseudoTerminalIsRefusedAndThePortKeepsItsSettings)
{
    OpenChannel();
    QString error;
    // Changes the baud rate and the parity together, so a refusal over parity must also take back
    // the 9600.
    EXPECT_FALSE(channel.Apply({9600, 8, TParity::pEven, TStopBits::sbOne}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("«чётность Even»"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("без чётности"))) << error.toStdString();
    EXPECT_EQ(channel.Applied(), k8N1);
    const termios t = pty.Termios();
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200)) << "the baud rate of the refused change is undone";

    // Still a working port.
    ASSERT_TRUE(channel.Write("ping"));
    QByteArray seen;
    // The comparison is exact: a stray byte left from the refused change would keep it false until
    // the limit.
    EXPECT_TRUE(clock.RunUntil([&] { return (seen += pty.Take()) == "ping"; }, 2000));
}

TEST_F(SerialChannelTest, SettingsThePortCannotHaveAreRefusedWithTheirName)
{
    OpenChannel();
    struct Case {
        TLineSettings s;
        const char* named;
    };
    // Each case differs from k8N1 in one field, so the name in the error can only come from that
    // field. The port stays open across the cases, so each one also starts from what the refusal
    // before it left.
    const Case cases[] = {
        {{19200, 7, TParity::pNone, TStopBits::sbOne}, "«биты данных 7»"},
        {{19200, 4, TParity::pNone, TStopBits::sbOne}, "«биты данных 4»"},
        {{19200, 8, TParity::pOdd, TStopBits::sbOne}, "«чётность Odd»"},
        {{19200, 8, TParity::pMark, TStopBits::sbOne}, "«чётность Mark»"},
        {{19200, 8, TParity::pNone, TStopBits::sbOneAndHalf}, "«стоповые биты 1.5»"},
        {{0, 8, TParity::pNone, TStopBits::sbOne}, "«скорость 0»"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(channel.Apply(c.s, &error)) << c.named;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.named))) << error.toStdString();
        EXPECT_EQ(channel.Applied(), k8N1) << c.named;
        EXPECT_TRUE(channel.IsOpen());
    }
}

TEST_F(SerialChannelTest, BaudRateAndStopBitsChangeOnTheOpenPort)
{
    OpenChannel();
    // Two stop bits here and one in the next call make CSTOPB go on and then off again, so both
    // directions are covered.
    ASSERT_TRUE(channel.Apply({9600, 8, TParity::pNone, TStopBits::sbTwo}, nullptr));
    termios t = pty.Termios();
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    ASSERT_TRUE(channel.Apply({115200, 8, TParity::pNone, TStopBits::sbOne}, nullptr));
    // Termios() returns a copy, so it has to be read again after each Apply.
    t = pty.Termios();
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_EQ(channel.Applied().BaudRate, 115200u);
}

TEST_F(SerialChannelTest, OpeningWithParityIsRefusedNotSilentlyIgnored)
{
    QString error;
    // A refused Open must let go of the device, or the OpenChannel below would find the port in
    // use.
    EXPECT_FALSE(channel.Open(pty.Path(), {19200, 8, TParity::pEven, TStopBits::sbOne}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("«чётность Even»"))) << error.toStdString();
    EXPECT_FALSE(channel.IsOpen());
    OpenChannel();  // the device is free again
}

TEST_F(SerialChannelTest, PortInUseMissingOrUnnamedSaysSoPlainly)
{
    OpenChannel();
    // The first channel stays open throughout and is what makes the port busy; the slave
    // descriptor held by PtyPair does not, since OpenChannel succeeds alongside it.
    SerialChannel second(clock);
    QString error;
    EXPECT_FALSE(second.Open(pty.Path(), k8N1, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Порт занят другой программой."))) << error.toStdString();

    // The error string is reused, so each failing Open has to replace the text of the one before.
    EXPECT_FALSE(second.Open(QStringLiteral("/dev/ttyUSB-no-such-adapter"), k8N1, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Порт не найден"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("No such file or directory"))) << error.toStdString();

    EXPECT_FALSE(second.Open(QString(), k8N1, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Порт не выбран"))) << error.toStdString();
}

TEST(SerialOpenFailure, TextsForEachReason)
{
    struct Case {
        QSerialPort::SerialPortError error;
        bool exists, accessible;
        QString system;
        QString text;
    };
    // PermissionError covers two situations, told apart by the accessible flag: true gives the
    // text for a port in use, false the one about missing rights. The system's text follows in
    // brackets, except "Unknown error", which is left out.
    const Case cases[] = {
        {QSerialPort::DeviceNotFoundError, false, false, "No such file or directory",
         "Порт не найден: такого устройства в системе нет (адаптер отключён?). (No such file or directory)"},
        {QSerialPort::PermissionError, true, true, "Permission error while locking the device",
         "Порт занят другой программой. (Permission error while locking the device)"},
        {QSerialPort::PermissionError, true, true, "Device or resource busy",
         "Порт занят другой программой. (Device or resource busy)"},
        {QSerialPort::PermissionError, true, false, "Permission denied",
         "Нет прав на доступ к порту: добавьте пользователя в группу dialout и войдите в систему заново. "
         "(Permission denied)"},
        {QSerialPort::UnknownError, true, true, "Unknown error", "Порт не удалось открыть."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenFailureText(c.error, c.exists, c.accessible, c.system), c.text);
}

TEST_F(SerialChannelTest, VanishedDeviceIsReportedOnceAndThePortCloses)
{
    // The fixture's own channel stays closed here, so it does not compete with this TComm for the
    // port.
    TComm comm(clock, SerialChannelFactory(clock));
    // Set before activation, because a pseudo-terminal refuses parity and the port would not open
    // with it.
    comm.SetParity(TParity::pNone);
    comm.SetPort(pty.Path());
    QString error;
    ASSERT_TRUE(comm.SetActive(true, &error)) << error.toStdString();
    int failures = 0;
    QString reason;
    comm.OnFailure = [&](const QString& why) {
        ++failures;
        reason = why;
    };

    pty.Close();
    EXPECT_TRUE(clock.RunUntil([&] { return failures > 0; }, 2000));
    // Keeps the loop running after the first report, so that a second one would be counted.
    clock.RunFor(100);
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(reason.contains(QStringLiteral("потеряна")))
        << reason.toStdString();
    EXPECT_FALSE(comm.Active());
    EXPECT_FALSE(comm.WaitForBytes(1, 1000));
    comm.SendString("MODBUS\r");  // nothing happens
}

// A handler of one chunk that waits, with the event loop running, for the next
// (as a reply handler that sends and waits for another reply does) gets it.
TEST_F(SerialChannelTest, HandlerWaitingInsideAChunkGetsTheNextChunk)
{
    TComm comm(clock, SerialChannelFactory(clock));
    comm.SetParity(TParity::pNone);
    comm.SetPort(pty.Path());
    ASSERT_TRUE(comm.SetActive(true));

    struct Nested : IDataProcessor {
        PtyPair* pty = nullptr;
        IClock* clock = nullptr;
        QList<QByteArray> got;
        bool nestedDone = false;
        // Runs re-entrantly. The call for "first" makes the size 1, sends "second" and runs the
        // loop; the inner call makes it 2, skips the branch and returns, which ends the outer
        // wait.
        void DataReceive(const QByteArray& chunk) override
        {
            // Must come before the wait: the size tells the outer call from the inner one and is
            // also what the wait watches.
            got << chunk;
            if (got.size() == 1) {
                pty->Send("second");
                nestedDone = clock->RunUntil([this] { return got.size() >= 2; }, 2000);
            }
        }
    } p;
    p.pty = &pty;
    p.clock = &clock;
    comm.SetDataProcessor(&p);

    pty.Send("first");
    ASSERT_TRUE(clock.RunUntil([&] { return !p.got.isEmpty(); }, 2000));
    // Leaves time for a chunk delivered twice to show up as a third entry.
    clock.RunFor(50);
    EXPECT_TRUE(p.nestedDone);
    ASSERT_EQ(p.got.size(), 2);
    EXPECT_EQ(p.got[1], QByteArray("second"));
}

}  // namespace
}  // namespace sdv::test
