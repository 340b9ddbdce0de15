// End to end over a real pseudo-terminal: the program's serial channel, port
// component and Modbus master on the slave side, the simulated detectors on the
// master side, everything through the real termios path in real time.
// A pseudo-terminal carries no parity, so the line runs without it.

#include "link/Comm.h"
#include "link/Modbus.h"
#include "link/PortText.h"
#include "link/SerialChannel.h"
#include "sim/PtyLine.h"
#include "support/CiSkip.h"

#include <gtest/gtest.h>

#include <optional>

namespace sdv::test {
namespace {

constexpr std::uint8_t kAddress = 7;

class PtyEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pty.IsOpen())
            SDV_SKIP_OR_FAIL("no pseudo-terminal: " << pty.ErrorString().toStdString());
        SimDetectorSpec spec;
        spec.Address = kAddress;
        spec.Serial = 2301017;
        spec.Line = {19200, 8, TParity::pNone, TStopBits::sbOne};
        detector = &pty.Bus().Add(spec);

        modbus.SetDevice(&comm);
        comm.SetDataProcessor(&modbus);
        modbus.SetTimeout(1000);
        modbus.OnModbusReply = [this](TModbus*, const TModbusPacket& reply, const TModbusRegisterList& regs,
                                      const TModbusCoilList&) {
            replies.push_back({reply.Func(), regs});
        };
        modbus.OnTimeout = [this](TModbus*) { ++timeouts; };

        ASSERT_TRUE(comm.SetParity(TParity::pNone));
        comm.SetPort(pty.SlavePath());
        QString error;
        ASSERT_TRUE(comm.SetActive(true, &error)) << error.toStdString();
        modbus.SetActive(true);
    }

    struct Reply {
        std::uint8_t func;
        TModbusRegisterList regs;
    };

    // Waits for the one answer of the request just made: a reply or a time-out.
    std::optional<Reply> Await()
    {
        const std::size_t before = replies.size();
        const int timeoutsBefore = timeouts;
        clock.RunUntil([&] { return replies.size() > before || timeouts > timeoutsBefore; }, 5000);
        if (replies.size() > before)
            return replies.back();
        return std::nullopt;
    }

    std::optional<Reply> ReadAll19()
    {
        modbus.ReadRegisters(0, 19, kAddress, false);
        return Await();
    }

    QtClock clock;
    PtyLine pty{clock};
    SimDetector* detector = nullptr;
    TComm comm{clock, SerialChannelFactory(clock)};
    TModbus modbus{clock};
    std::vector<Reply> replies;
    int timeouts = 0;
};

TEST_F(PtyEndToEnd, ReadsNineteenRegistersWritesOneAndFollowsABaudRateChangeOnTheOpenPort)
{
    // A read of registers 0..18.
    auto r = ReadAll19();
    ASSERT_TRUE(r.has_value()) << "no reply to the read";
    EXPECT_EQ(r->func, 3);
    ASSERT_EQ(r->regs.Count(), 19);
    for (int reg = 0; reg < 19; ++reg)
        EXPECT_EQ(r->regs.Get(static_cast<std::uint16_t>(reg)), detector->Register(reg)) << "register " << reg;

    // A write, confirmed by the detector's echo.
    modbus.WriteRegister(12, 5, kAddress);
    r = Await();
    ASSERT_TRUE(r.has_value()) << "no echo of the write";
    EXPECT_EQ(r->func, 6);
    ASSERT_FALSE(detector->Writes().empty());
    EXPECT_EQ(detector->Writes().back(), (std::pair<std::uint16_t, std::uint16_t>{12, 5}));
    EXPECT_EQ(detector->Register(12), 5);

    // The detector moves to 9600 baud: at 19200 the line is garbage to it...
    detector->SetLine({9600, 8, TParity::pNone, TStopBits::sbOne});
    EXPECT_FALSE(ReadAll19().has_value()) << "a detector at another baud rate cannot answer";
    // ...until the open port follows it.
    QString error;
    ASSERT_TRUE(comm.SetBaudRate(9600, &error)) << error.toStdString();
    EXPECT_TRUE(comm.Active());
    EXPECT_EQ(pty.Settings().BaudRate, 9600u) << "the baud rate reached the driver";
    r = ReadAll19();
    ASSERT_TRUE(r.has_value()) << "no reply at the new baud rate";
    EXPECT_EQ(r->regs.Count(), 19);
    EXPECT_EQ(r->regs.Get(12), 5);
}

TEST_F(PtyEndToEnd, ParityRefusedByThePseudoTerminalLeavesThePortAndItsTextAsTheyWere)
{
    const QString before = PortText(QStringLiteral("pts"), comm.Settings());
    QString error;
    EXPECT_FALSE(comm.SetParity(TParity::pEven, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("«чётность Even»"))) << error.toStdString();
    EXPECT_EQ(comm.Parity(), TParity::pNone);
    EXPECT_EQ(PortText(QStringLiteral("pts"), comm.Settings()), before);
    EXPECT_EQ(before, QStringLiteral("pts: 19200 / 8-None-1"));
    EXPECT_TRUE(comm.Active());

    // The whole dialog's choice is refused as one: the baud rate stays too.
    EXPECT_FALSE(comm.SetSettings({38400, 8, TParity::pOdd, TStopBits::sbOne}, &error));
    EXPECT_EQ(comm.BaudRate(), 19200u);
    EXPECT_EQ(pty.Settings().BaudRate, 19200u);

    auto r = ReadAll19();
    ASSERT_TRUE(r.has_value()) << "the line still works";
    EXPECT_EQ(r->regs.Count(), 19);
}

TEST_F(PtyEndToEnd, UnpluggedLineEndsTheRequestByTimeOutAndClosesThePort)
{
    std::optional<QString> failure;
    comm.OnFailure = [&](const QString& why) { failure = why; };
    pty.Close();
    clock.RunUntil([&] { return failure.has_value(); }, 2000);
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(comm.Active());
    // A request sent to the closed port is lost on the way, as on a dead line.
    EXPECT_FALSE(ReadAll19().has_value());
    EXPECT_EQ(timeouts, 1);
}

}  // namespace
}  // namespace sdv::test
