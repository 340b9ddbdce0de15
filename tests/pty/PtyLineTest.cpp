// The simulated line on a real pseudo-terminal, on real time: a serial port
// opened on the slave side talks to the detectors through termios.

#include "sim/PtyLine.h"
#include "support/Frames.h"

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

}  // namespace
}  // namespace sdv
