// The simulated line on a real pseudo-terminal, on real time: a serial port
// opened on the slave side talks to the detectors through termios.

#include "sim/PtyLine.h"
#include "support/Frames.h"

#include <QElapsedTimer>
#include <QSerialPort>

#include <gtest/gtest.h>

namespace sdv {
namespace {

using test::ReadRequest;
using test::ReplyRegister;

TEST(PtyLine, AnswersAPortOnTheSlaveSideAtItsSettingsOnly)
{
    QtClock clock;
    PtyLine pty(clock);
    ASSERT_TRUE(pty.IsOpen()) << pty.ErrorString().toStdString();
    ASSERT_TRUE(pty.SlavePath().startsWith("/dev/"));
    SimDetector& d = pty.Bus().Add({.Address = 5, .Line = test::Line(19200, TParity::pNone)});
    // Even parity on the detector: a pseudo-terminal carries none, so it is not compared.
    pty.Bus().Add({.Address = 6, .Line = test::L19200E1});

    QSerialPort port(pty.SlavePath());
    port.setBaudRate(19200);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    QByteArray got;
    QObject::connect(&port, &QSerialPort::readyRead, [&] { got += port.readAll(); });

    port.write(ReadRequest(5, 0, 19));
    ASSERT_TRUE(clock.RunUntil([&] { return got.size() >= 43; }, 5000));
    clock.RunFor(30);
    ASSERT_EQ(got.size(), 43);
    EXPECT_TRUE(HasValidCrc16(got));
    for (int r = 0; r < 19; ++r)
        EXPECT_EQ(ReplyRegister(got, r), d.Register(r)) << "register " << r;
    EXPECT_EQ(pty.Settings().BaudRate, 19200u);
    EXPECT_EQ(pty.Received(), ReadRequest(5, 0, 19));

    got.clear();
    port.write(ReadRequest(6, 1, 2));
    ASSERT_TRUE(clock.RunUntil([&] { return got.size() >= 9; }, 5000));
    EXPECT_TRUE(HasValidCrc16(got));

    // At 9600 baud the detectors hear nothing they understand.
    ASSERT_TRUE(port.setBaudRate(9600));
    EXPECT_EQ(pty.Settings().BaudRate, 9600u);
    got.clear();
    port.write(ReadRequest(5, 0, 19));
    clock.RunFor(300);
    EXPECT_TRUE(got.isEmpty());
    EXPECT_EQ(d.RequestCount(), 1u);

    // Unplugged: the port on the slave side fails.
    bool failed = false;
    QObject::connect(&port, &QSerialPort::errorOccurred, [&](QSerialPort::SerialPortError e) {
        failed = failed || e == QSerialPort::ResourceError;
    });
    pty.Close();
    EXPECT_FALSE(pty.IsOpen());
    EXPECT_TRUE(clock.RunUntil([&] { return failed; }, 3000));
}

// Every program on the line gets the same line time, the first and the ones after
// it. One that closes the port with a request unanswered leaves nothing behind: its
// reply is dropped with it, so the next does not take it for the answer to its own
// first request and run one reply ahead, faster than the line can carry the frames.
TEST(PtyLine, TheNextProgramGetsItsOwnRepliesAtTheLineTime)
{
    QtClock clock;
    PtyLine pty(clock);
    ASSERT_TRUE(pty.IsOpen()) << pty.ErrorString().toStdString();
    const TLineSettings line = test::Line(19200, TParity::pNone);
    pty.Bus().Add({.Address = 5, .Line = line}).Faults.TurnaroundUs = 0;

    const auto open = [&](QSerialPort& port) {
        port.setPortName(pty.SlavePath());
        port.setBaudRate(19200);
        port.setParity(QSerialPort::NoParity);
        return port.open(QIODevice::ReadWrite);
    };
    // the first program asks and goes away before the answer
    {
        QSerialPort first;
        ASSERT_TRUE(open(first)) << first.errorString().toStdString();
        first.write(ReadRequest(5, 0, 19));
        ASSERT_TRUE(clock.RunUntil([&] { return pty.Received().endsWith(ReadRequest(5, 0, 19)); }, 5000));
    }
    // the second asks for two registers: each answer is the one to its own request,
    // and none comes before the line has carried request and reply
    QSerialPort second;
    ASSERT_TRUE(open(second)) << second.errorString().toStdString();
    QByteArray got;
    QObject::connect(&second, &QSerialPort::readyRead, [&] { got += second.readAll(); });
    const std::int64_t lineUs = line.LineTimeUs(8) + line.LineTimeUs(9);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        got.clear();
        QElapsedTimer t;
        t.start();
        second.write(ReadRequest(5, 1, 2));
        ASSERT_TRUE(clock.RunUntil([&] { return got.size() >= 9; }, 5000));
        EXPECT_GE(t.nsecsElapsed() / 1000, lineUs - 1000) << "faster than the line";
        ASSERT_EQ(got.size(), 9) << got.toHex().toStdString();
        EXPECT_TRUE(HasValidCrc16(got));
        EXPECT_EQ(got.first(3), QByteArray::fromHex("050304"));
    }
}

}  // namespace
}  // namespace sdv
