// The network channel against a small device server of the test's own on loopback
// (real time, Qt's event loop): what goes over the wire for RFC 2217 and raw TCP,
// data held until the server has confirmed the line settings, a setting the server
// does not take, and the server closing the connection.

#include "link/Comm.h"
#include "link/Modbus.h"
#include "link/NetChannel.h"
#include "link/Rfc2217.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <optional>

namespace sdv::test {
namespace {

using namespace sdv::rfc2217;

constexpr TLineSettings k8N1{19200, 8, TParity::pNone, TStopBits::sbOne};

// Accepts one client; as an RFC 2217 server it offers the COM-port option and
// answers every setting with the value asked (or the one it is told to keep).
class FakeServer {
public:
    explicit FakeServer(bool rfc) : rfc_(rfc)
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            client = server.nextPendingConnection();
            ++connections;
            if (closeAtOnce > 0) {
                // a server that still holds its serial port: closed before a byte
                --closeAtOnce;
                client->disconnectFromHost();
                return;
            }
            if (rfc_)
                client->write(Negotiation(DO, OptComPort) + Negotiation(WILL, OptBinary) + Negotiation(DO, OptBinary));
            QObject::connect(client, &QTcpSocket::readyRead, client, [this] { Read(); });
        });
    }

    QString Name() const
    {
        return (rfc_ ? QStringLiteral("rfc2217") : QStringLiteral("tcp")) + QStringLiteral("://127.0.0.1:")
               + QString::number(server.serverPort());
    }
    void Confirm()
    {
        for (const QByteArray& r : unconfirmed)
            client->write(r);
        unconfirmed.clear();
    }
    void Send(const QByteArray& wire) { client->write(wire); }
    // Everything the client wrote before this call has arrived when it returns true:
    // the client refuses an option offered to it at once, after what it wrote before.
    bool Ping(IClock& clock)
    {
        const auto refusals = [this] {
            return std::count_if(events.begin(), events.end(), [](const TTelnetEvent& e) {
                return e.Kind == TTelnetEvent::TKind::Negotiation && e.Verb == DONT && e.Option == PingOption;
            });
        };
        const auto before = refusals();
        client->write(Negotiation(WILL, PingOption));
        return clock.RunUntil([&] { return refusals() > before; }, 3000);
    }
    int SetCommands(std::uint8_t cmd) const
    {
        int n = 0;
        for (const auto& e : events)
            if (e.Kind == TTelnetEvent::TKind::Subnegotiation && !e.Payload.isEmpty()
                && static_cast<std::uint8_t>(e.Payload.at(0)) == cmd && !IsProbe(e.Payload))
                ++n;
        return n;
    }

    QTcpServer server;
    QPointer<QTcpSocket> client;
    QByteArray raw;   // everything received
    QByteArray data;  // the data bytes, unescaped (RFC 2217)
    std::vector<TTelnetEvent> events;
    bool confirmAtOnce = true;
    int closeAtOnce = 0;  // connections closed before a byte is sent
    int connections = 0;
    std::optional<std::uint8_t> keepParity;  // answered to every SET-PARITY
    std::vector<QByteArray> unconfirmed;

private:
    static constexpr std::uint8_t PingOption = 99;  // an option nobody offers
    static bool IsProbe(const QByteArray& payload) { return payload == QByteArray::fromHex("0100000000"); }

    void Read()
    {
        const QByteArray bytes = client->readAll();
        raw += bytes;
        if (!rfc_)
            return;
        const std::size_t before = events.size();
        decoder_.Feed(bytes, data, events);
        for (std::size_t i = before; i < events.size(); ++i) {
            const TTelnetEvent& e = events[i];
            if (e.Kind != TTelnetEvent::TKind::Subnegotiation || e.Option != OptComPort || e.Payload.isEmpty())
                continue;
            const auto cmd = static_cast<TComCommand>(e.Payload.at(0));
            QByteArray value = e.Payload.mid(1);
            if (cmd == TComCommand::SetControl)
                continue;  // as on a port without modem lines: no answer
            if (cmd == TComCommand::SetParity && keepParity)
                value = QByteArray(1, static_cast<char>(*keepParity));
            const QByteArray reply = ComPortCommand(cmd, value, /*fromServer=*/true);
            if (IsProbe(e.Payload))  // the question for the present rate: answered at once
                client->write(ComPortCommand(cmd, BaudValue(19200), /*fromServer=*/true));
            else if (confirmAtOnce)
                client->write(reply);
            else
                unconfirmed.push_back(reply);
        }
    }

    bool rfc_;
    TTelnetDecoder decoder_;
};

class NetChannelTest : public ::testing::Test {
protected:
    void Open(const FakeServer& server, const TLineSettings& s = k8N1)
    {
        channel.OnFailure = [this](const QString& why) { failures << why; };
        QString error;
        ASSERT_TRUE(channel.Open(server.Name(), s, &error)) << error.toStdString();
    }
    bool RunUntil(const std::function<bool()>& done, int ms = 3000) { return clock.RunUntil(done, ms); }

    QtClock clock;
    NetChannel channel{clock};
    QStringList failures;
};

TEST_F(NetChannelTest, Rfc2217HoldsDataUntilTheLineIsConfirmedAndEscapes0xFFBothWays)
{
    FakeServer server(true);
    server.confirmAtOnce = false;
    Open(server, {9600, 8, TParity::pEven, TStopBits::sbTwo});
    const QByteArray frame = QByteArray::fromHex("05ff0300ff");
    ASSERT_TRUE(channel.Write(frame));  // written while still connecting
    ASSERT_TRUE(RunUntil([&] { return server.unconfirmed.size() == 4; }));
    ASSERT_TRUE(server.Ping(clock));
    EXPECT_TRUE(server.data.isEmpty()) << "nothing of the data before the confirmations";
    EXPECT_FALSE(channel.Ready());
    EXPECT_TRUE(server.raw.contains(LineCommands({9600, 8, TParity::pEven, TStopBits::sbTwo})));

    int sent = 0;
    channel.OnSent = [&] { ++sent; };
    server.Confirm();
    ASSERT_TRUE(RunUntil([&] { return server.data == frame; })) << server.data.toHex().toStdString();
    EXPECT_EQ(sent, 1) << "the owner told when the held bytes left";
    EXPECT_TRUE(server.raw.contains(EscapeData(frame)));
    EXPECT_TRUE(channel.Ready());
    EXPECT_EQ(channel.InForce(), (TLineSettings{9600, 8, TParity::pEven, TStopBits::sbTwo}));

    // a reply with 0xFF in it, escaped by the server
    int ready = 0;
    channel.OnReadyRead = [&] { ++ready; };
    server.Send(EscapeData(QByteArray::fromHex("05ff02ffff")));
    // the ready-read callback comes one event after the bytes
    ASSERT_TRUE(RunUntil([&] { return channel.BytesAvailable() == 5 && ready >= 1; }));
    EXPECT_EQ(channel.ReadAll(), QByteArray::fromHex("05ff02ffff"));

    // a change asks for what changed only, and the data after it waits again
    ASSERT_TRUE(channel.Apply({19200, 8, TParity::pEven, TStopBits::sbTwo}, nullptr));
    channel.Write(QByteArray::fromHex("0102"));
    ASSERT_TRUE(RunUntil([&] { return server.unconfirmed.size() == 1; }));
    EXPECT_EQ(server.SetCommands(1), 2);
    EXPECT_EQ(server.SetCommands(3), 1);
    ASSERT_TRUE(server.Ping(clock));
    EXPECT_EQ(server.data, frame);
    server.Confirm();
    ASSERT_TRUE(RunUntil([&] { return server.data == frame + QByteArray::fromHex("0102"); }));
    EXPECT_EQ(channel.InForce().BaudRate, 19200u);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
}

TEST_F(NetChannelTest, ASettingTheServerDoesNotTakeEndsTheChannelWithTheReason)
{
    FakeServer server(true);
    server.keepParity = ParityCode(TParity::pNone);
    Open(server, {19200, 8, TParity::pEven, TStopBits::sbOne});
    channel.Write(QByteArray::fromHex("0103"));
    ASSERT_TRUE(RunUntil([&] { return !failures.isEmpty(); }));
    // the socket is dropped from the event loop once the failure was told
    ASSERT_TRUE(RunUntil([&] { return !server.client || server.client->state() == QAbstractSocket::UnconnectedState; }));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(server.Name())) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("«чётность Even»"))) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("«None»"))) << failures[0].toStdString();
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_TRUE(server.data.isEmpty()) << "nothing sent at settings the line does not have";
    EXPECT_FALSE(channel.Write(QByteArray::fromHex("01")));
}

TEST_F(NetChannelTest, RawTcpCarriesTheBytesAsTheyAreAndTellsOnceWhenTheServerCloses)
{
    FakeServer server(false);
    Open(server);
    const QByteArray frame = QByteArray::fromHex("05ff03fffa2c");
    channel.Write(frame);
    ASSERT_TRUE(RunUntil([&] { return server.raw == frame; })) << server.raw.toHex().toStdString();
    server.Send(QByteArray::fromHex("ff"));
    ASSERT_TRUE(RunUntil([&] { return channel.BytesAvailable() == 1; }));
    EXPECT_EQ(channel.ReadAll(), QByteArray::fromHex("ff"));
    // settings are the server's: taken without a word
    EXPECT_TRUE(channel.Apply({9600, 8, TParity::pNone, TStopBits::sbOne}, nullptr));
    channel.Write(QByteArray::fromHex("01"));  // behind anything Apply would have sent
    ASSERT_TRUE(RunUntil([&] { return server.raw.size() > frame.size(); }));
    EXPECT_EQ(server.raw, frame + QByteArray::fromHex("01"));

    server.client->disconnectFromHost();
    ASSERT_TRUE(RunUntil([&] { return !failures.isEmpty(); }));
    // a byte came before: no second attempt, and the failure told once (the socket's
    // error and its disconnection both come meanwhile)
    ASSERT_TRUE(RunUntil([&] { return channel.BytesAvailable() == 0 && !channel.IsOpen(); }));
    clock.RunFor(0);
    ASSERT_EQ(failures.size(), 1) << failures.join(u'\n').toStdString();
    EXPECT_EQ(server.connections, 1);
    EXPECT_EQ(failures[0], QStringLiteral("Связь с %1 потеряна: сервер закрыл соединение.").arg(server.Name()));
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(channel.BytesAvailable(), 0);
}

// A server that closes the connection before any byte came (ser2net still holding
// its serial port for a connection that has just ended) is tried once more a second
// later, and what was written meanwhile goes out then; a second such close is told.
TEST_F(NetChannelTest, AnEarlyCloseIsTriedAgainOnceAfterASecond)
{
    for (const bool rfc : {true, false}) {
        SCOPED_TRACE(rfc ? "rfc2217" : "tcp");
        FakeServer server(rfc);
        server.closeAtOnce = 1;
        NetChannel net(clock);
        QStringList told;
        net.OnFailure = [&](const QString& why) { told << why; };
        ASSERT_TRUE(net.Open(server.Name(), k8N1, nullptr));
        // over RFC 2217 what is written waits for the confirmed settings of the new
        // connection; raw bytes go out on the first, so they are written after it
        const QByteArray frame = QByteArray::fromHex("050300000002");
        if (rfc)
            net.Write(frame);
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(clock.RunUntil([&] { return server.connections == 2; }, 5000));
        EXPECT_GE(t.elapsed(), NetChannel::ReconnectAfterMs - 50) << "a second later";
        if (!rfc)
            net.Write(frame);
        ASSERT_TRUE(clock.RunUntil([&] { return (rfc ? server.data : server.raw) == frame; }, 5000));
        EXPECT_TRUE(told.isEmpty()) << told.join(u'\n').toStdString();
        EXPECT_TRUE(net.IsOpen());
    }

    FakeServer server(true);
    server.closeAtOnce = 2;
    Open(server);
    ASSERT_TRUE(RunUntil([&] { return !failures.isEmpty(); }, 5000));
    EXPECT_EQ(server.connections, 2);
    EXPECT_EQ(failures, QStringList{QStringLiteral("Связь с %1 потеряна: сервер закрыл соединение.").arg(server.Name())});
}

// A request whose bytes wait for the server's confirmation of the line settings
// and time out meanwhile never goes out, and the operation ends with the reason.
TEST_F(NetChannelTest, AHeldRequestThatTimedOutIsDroppedAndTheUnconfirmedLineIsTold)
{
    FakeServer server(true);
    server.confirmAtOnce = false;
    TComm port(clock, PortChannelFactory(clock));
    TModbus master(clock);
    master.SetDevice(&port);
    master.SetTimeout(300);
    int timeouts = 0;
    master.OnTimeout = [&](TModbus*) { ++timeouts; };
    QStringList told;
    port.OnFailure = [&](const QString& why) { told << why; };
    ASSERT_TRUE(port.SetPort(server.Name()));
    ASSERT_TRUE(port.SetSettings(k8N1));
    ASSERT_TRUE(port.SetActive(true));
    port.SetDataProcessor(&master);
    master.SetActive(true);

    master.ReadRegisters(0, 19, 1, false);
    ASSERT_TRUE(RunUntil([&] { return !told.isEmpty(); }, 3000));
    EXPECT_EQ(told, QStringList{QStringLiteral("Связь с %1 потеряна: сервер не подтвердил настройки линии за время "
                                               "ожидания ответа прибора, запрос к прибору не отправлен.")
                                    .arg(server.Name())});
    EXPECT_EQ(timeouts, 0) << "not a detector that left the request unanswered";
    EXPECT_FALSE(port.Active());
    if (server.client && server.client->state() == QAbstractSocket::ConnectedState) {
        server.Confirm();
        ASSERT_TRUE(RunUntil([&] { return !server.client || server.client->state() != QAbstractSocket::ConnectedState; }));
    }
    EXPECT_TRUE(server.data.isEmpty()) << "nothing of the request reached the line";
    master.SetDevice(nullptr);
    port.SetDataProcessor(nullptr);
}

TEST_F(NetChannelTest, AnAddressThatIsNoneIsRefusedAtOnce)
{
    QString error;
    EXPECT_FALSE(channel.Open(QStringLiteral("rfc2217://127.0.0.1"), k8N1, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("rfc2217://УЗЕЛ:ПОРТ"))) << error.toStdString();
    EXPECT_FALSE(channel.IsOpen());
}

}  // namespace
}  // namespace sdv::test
