// A line behind a serial device server: ser2net (version 4) in front of the
// simulator's pseudo-terminal, reached over RFC 2217 (rfc2217://, the line settings
// switched by the server) and raw TCP (tcp://, the server's settings), on loopback.
// The whole program as the user works it; what reached the detectors and the
// settings of the line are read on the simulator's side. And the network faults:
// refused, no answer to the connection, the server closing, the server stalling.

#include "PtyFixture.h"
#include "support/CiSkip.h"

#include "support/Ser2Net.h"

#include "app/widgets/DeviceBox.h"
#include "app/widgets/FloatSpinEdit.h"
#include "device/RegisterMap.h"
#include "link/NetChannel.h"
#include "service/UnitLog.h"
#include "sim/SimDetector.h"

#include <QAction>
#include <QToolButton>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sdv::test {
namespace {

class NetLineTest : public PtyFixture {
protected:
    void SetUp() override
    {
        if (!Line().IsOpen())
            SDV_SKIP_OR_FAIL("no pseudo-terminal: " << Line().ErrorString().toStdString());
        if (!Ser2Net::Installed())
            SDV_SKIP_OR_FAIL("ser2net is not installed");
        SimDetectorSpec spec;
        spec.Address = 1;
        methane = &Line().Bus().Add(spec);
        methane->SetEventLog({{1, 0}, {4, 0}, {8, 25}});
        spec.Model = SimModel::Sdv10;  // older firmware: the toxic zero goes through the service mode
        spec.Address = 2;
        spec.GasRow = SimGasIndex::CarbonMonoxide;
        toxic = &Line().Bus().Add(spec);
        toxic->SetGasLevel(14);
        ASSERT_TRUE(server.Start(Line().SlavePath())) << server.Output().toStdString();
    }

    // The port typed into the list, no parity (a pseudo-terminal has none).
    void Use(const QString& port)
    {
        ChoosePort(port);
        SetParity(TParity::pNone);
    }

    bool Idle() const
    {
        return !form->Searching() && !form->Writing() && !form->Calibrating() && !form->ReadPending()
               && !form->TimerFind.Enabled() && !form->TimerRead.Enabled() && form->Line.Idle();
    }

    bool RunUntilExchangeEnds(int limitMs = 15000)
    {
        return RunUntil([&] { return !form->Calibrating() && form->Modbus.Active() && form->Line.Idle(); },
                        limitMs);
    }

    // The baud rates of the line as the simulator saw them change, while fn runs.
    std::vector<std::uint32_t> WatchBaud(const std::function<void()>& fn)
    {
        std::vector<std::uint32_t> seen{Line().Settings().BaudRate};
        bool watching = true;
        std::function<void()> look = [&] {
            if (!watching)
                return;
            const std::uint32_t b = Line().Settings().BaudRate;
            if (b != seen.back())
                seen.push_back(b);
            clock.Schedule(2, look);
        };
        clock.Schedule(0, look);
        fn();
        // the server sets its port once it has the request, a little after the
        // program has gone on
        RunUntil([&] { return Line().Settings().BaudRate == 19200; }, 2000);
        watching = false;
        RunFor(5);
        return seen;
    }

    Ser2Net server;
    SimDetector* methane = nullptr;
    SimDetector* toxic = nullptr;
};

TEST_F(NetLineTest, Rfc2217ScanReadWriteEventLogAndToxicZero)
{
    Use(server.RfcName());
    ASSERT_TRUE(ScanFor({1, 2})) << dialogs.Texts().join(u'\n').toStdString();
    EXPECT_EQ(Status(0), server.RfcName() + QStringLiteral(": 19200 / 8-None-1"));
    EXPECT_EQ(Line().Settings().BaudRate, 19200u) << "the server set the line as asked";

    // read and an option write, confirmed by the detector
    ASSERT_TRUE(Read(1));
    form->EditLimit1->SetText(QStringLiteral("12.5"));
    form->SpBtSetOptions->click();
    ASSERT_TRUE(form->Writing());
    ASSERT_TRUE(RunUntil([&] { return !form->Writing(); }, 10000));
    EXPECT_EQ(methane->Register(Reg::Threshold1), 125);
    // the read that follows a write sequence, answered
    ASSERT_TRUE(RunUntil([&] { return !form->TimerReadOnes.Enabled() && form->Modbus.RequestCount() == 0; }));

    // the event log: the line switched to 9600 for the service mode and back
    const auto bauds = WatchBaud([&] {
        form->ActReadLog->trigger();
        ASSERT_TRUE(RunUntilExchangeEnds());
        // the server sets its port back a moment after the program asked
        RunUntil([&] { return Line().Settings().BaudRate == 19200u; }, 2000);
        clock.RunFor(20);  // and the watch sees it
    });
    EXPECT_EQ(bauds, (std::vector<std::uint32_t>{19200, 9600, 19200}));
    EXPECT_EQ(methane->ServiceCommands(),
              std::deque<QByteArray>({"#01RDLOG0\r", "#01RDLOG1\r", "#01RDLOG2\r", "#01RDLOG3\r", "MODBUS\r"}));
    EXPECT_TRUE(formLog->isVisible());
    EXPECT_EQ(formLog->Cell(1, 1), QStringLiteral("Включен"));
    EXPECT_EQ(Status(0), server.RfcName() + QStringLiteral(": 19200 / 8-None-1"));

    // the toxic-sensor zero through the service mode
    ASSERT_TRUE(Read(2));
    form->ActZero2->trigger();
    ASSERT_TRUE(RunUntilExchangeEnds());
    EXPECT_EQ(toxic->ToxicWrites(), 1);
    EXPECT_EQ(toxic->ToxicParams().ZeroOffset, -14.0f);
    EXPECT_FALSE(toxic->InServiceMode());
    EXPECT_TRUE(RunUntil([&] { return Line().Settings().BaudRate == 19200; }, 2000));
    EXPECT_TRUE(Read(2)) << "Modbus again at 19200";
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();
    EXPECT_TRUE(dialogs.Texts().contains(QStringLiteral("Установка 0 произведена")))
        << dialogs.Texts().join(u'\n').toStdString();

    // the entry stays in the list after another port was chosen
    ChoosePort(Line().SlavePath());
    EXPECT_GE(form->ComBox->findData(server.RfcName()), 0);
}

TEST_F(NetLineTest, RawTcpScansAndReadsButRefusesTheServiceMode)
{
    Use(server.RawName());
    // told once that the line is the server's
    ASSERT_EQ(dialogs.Texts(), QStringList{FixedLineNote(server.RawName())});
    EXPECT_EQ(Status(0), server.RawName() + QStringLiteral(": настройки линии задаёт сервер"));
    ASSERT_TRUE(ScanFor({1, 2}));
    ASSERT_TRUE(Read(1));
    form->BtRead->click();  // automatic reading goes on through a refusal
    RunUntilIdle();

    dialogs.Clear();
    form->ActReadLog->trigger();
    form->ActDelLog->trigger();
    RunFor(600);
    ASSERT_TRUE(Read(2));
    form->ActZero2->trigger();
    RunFor(600);
    const QString refusal = FixedLineServiceRefusal(server.RawName());
    EXPECT_EQ(dialogs.Texts(), (QStringList{refusal, refusal, refusal}));
    EXPECT_TRUE(methane->ServiceCommands().empty());
    EXPECT_FALSE(methane->InServiceMode());
    EXPECT_FALSE(toxic->InServiceMode());
    EXPECT_EQ(toxic->ToxicWrites(), 0);
    EXPECT_FALSE(form->Calibrating() || form->LogReadRequested() || form->LogEraseRequested());
    EXPECT_TRUE(form->TimerRead.Enabled()) << "automatic reading goes on";
    EXPECT_TRUE(Read(1));

    // chosen again: not told again
    dialogs.Clear();
    ChoosePort(Line().SlavePath());
    ChoosePort(server.RawName());
    EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join(u'\n').toStdString();
}

// ----- faults

enum class Fault { Refused, NoAnswer, ServerCloses, Stall };

struct FaultCase {
    Fault Kind;
    const char* Name;
    const char* Says;  // a piece of the message
};

const FaultCase FaultCases[] = {
    {Fault::Refused, "Refused", "отказал в соединении"},
    {Fault::NoAnswer, "NoAnswer", "не ответил"},
    {Fault::ServerCloses, "ServerCloses", "сервер закрыл соединение"},
    {Fault::Stall, "Stall", "не отвечает"},
};

class NetFaultTest : public NetLineTest, public ::testing::WithParamInterface<FaultCase> {};

// A loopback port whose listener never accepts and whose queue is full: a
// connection to it is never answered.
class SilentListener {
public:
    SilentListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 0) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        for (int& c : fillers_) {
            c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
    }
    ~SilentListener()
    {
        for (int c : fillers_)
            if (c >= 0)
                ::close(c);
        if (fd_ >= 0)
            ::close(fd_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    quint16 Port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
    int fillers_[3] = {-1, -1, -1};
};

TEST_P(NetFaultTest, ToldEndedAndUsableAgainOnceTheServerIsBack)
{
    const FaultCase& c = GetParam();
    std::unique_ptr<SilentListener> silent;
    QString port = server.RfcName();
    if (c.Kind == Fault::Refused) {
        server.HoldPorts();  // nothing listens there now, and nobody else takes the ports
    } else if (c.Kind == Fault::NoAnswer) {
        silent = std::make_unique<SilentListener>();
        ASSERT_NE(silent->Port(), 0);
        port = QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent->Port());
    }
    Use(port);

    if (c.Kind == Fault::Refused || c.Kind == Fault::NoAnswer) {
        form->ActFind->trigger();  // the scan opens the port
        ASSERT_TRUE(form->Searching());
    } else {
        // automatic reading runs when the server goes away or stalls
        ASSERT_TRUE(ScanFor({1}));
        ASSERT_TRUE(Read(1));
        form->BtRead->click();
        ASSERT_TRUE(form->TimerRead.Enabled());
        RunFor(500);
        dialogs.Clear();
        if (c.Kind == Fault::ServerCloses)
            server.HoldPorts();  // ends ser2net; its ports wait for it to come back
        else
            server.Pause();
    }

    const int limit = NetChannel::ConnectLimitMs + NetChannel::StallLimitMs + 3000;
    ASSERT_TRUE(RunUntil([&] { return !dialogs.messages.empty(); }, limit)) << "nothing told";
    EXPECT_TRUE(RunUntil([&] { return !form->ComPort.Active() && Idle(); }, 3000));
    RunFor(500);  // and nothing more comes
    ASSERT_EQ(dialogs.Texts().size(), 1) << dialogs.Texts().join(u'\n').toStdString();
    EXPECT_TRUE(dialogs.LastText().contains(port)) << dialogs.LastText().toStdString();
    EXPECT_TRUE(dialogs.LastText().contains(QString::fromUtf8(c.Says))) << dialogs.LastText().toStdString();
    EXPECT_EQ(dialogs.messages.back().Kind, TMsgKind::Error);
    EXPECT_EQ(form->Modbus.RequestCount(), 0);

    if (c.Kind == Fault::NoAnswer)
        return;  // nothing to come back
    // the server back: the same port scans and reads again
    dialogs.Clear();
    if (c.Kind == Fault::Stall)
        server.Resume();
    else
        ASSERT_TRUE(server.Start(Line().SlavePath(), server.RfcPort(), server.RawPort()));
    EXPECT_TRUE(ScanFor({1}));
    EXPECT_TRUE(Read(1));
    EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faults, NetFaultTest, ::testing::ValuesIn(FaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.Name); });

// sdv-sim serving its line on a TCP port, as a device server's raw TCP port: the
// program scans and reads it there.
using SdvSimTcpTest = PtyFixture;

TEST_F(SdvSimTcpTest, TheProgramReachesSdvSimOnATcpPort)
{
    SimProcess sim(clock);
    const QString where = sim.Start({QStringLiteral("-p"), QStringLiteral("tcp://127.0.0.1:0"), QStringLiteral("-d"),
                                     QStringLiteral("address=3,turnaround=0")});
    ASSERT_TRUE(where.startsWith(QStringLiteral("tcp://127.0.0.1:"))) << sim.Errors().toStdString();
    ChoosePort(where);
    ASSERT_TRUE(ScanFor({3})) << dialogs.Texts().join(u'\n').toStdString();
    EXPECT_TRUE(Read(3));
    EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
}  // namespace sdv::test
