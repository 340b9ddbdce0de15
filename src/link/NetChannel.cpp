#include "link/NetChannel.h"

#include "link/PortText.h"
#include "link/Rfc2217.h"
#include "link/SerialChannel.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#include <deque>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace sdv {

namespace {

const QString RfcScheme = QStringLiteral("rfc2217://");
const QString RawScheme = QStringLiteral("tcp://");

constexpr int TickMs = 250;

QString Seconds(int ms) { return QString::number(ms / 1000); }

}  // namespace

bool IsNetPortName(const QString& name)
{
    const QString t = name.trimmed();
    return t.startsWith(RfcScheme, Qt::CaseInsensitive) || t.startsWith(RawScheme, Qt::CaseInsensitive);
}

bool IsFixedLinePort(const QString& name) { return name.trimmed().startsWith(RawScheme, Qt::CaseInsensitive); }

std::optional<TNetAddress> ParseNetPort(const QString& name, QString* error, bool anyPort)
{
    const QString t = name.trimmed();
    TNetAddress a;
    QString rest;
    if (t.startsWith(RfcScheme, Qt::CaseInsensitive)) {
        a.Kind = TNetKind::Rfc2217;
        rest = t.mid(RfcScheme.size());
    } else if (t.startsWith(RawScheme, Qt::CaseInsensitive)) {
        a.Kind = TNetKind::Raw;
        rest = t.mid(RawScheme.size());
    } else {
        if (error)
            *error = QStringLiteral("«%1» не сетевой порт.").arg(t);
        return std::nullopt;
    }
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    // HOST:PORT, an IPv6 address in brackets ([::1]:4001)
    QString host;
    QString port;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close > 1 && rest.mid(close + 1).startsWith(QLatin1Char(':'))) {
            host = rest.mid(1, close - 1);
            port = rest.mid(close + 2);
        }
    } else {
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon > 0 && rest.indexOf(QLatin1Char(':')) == colon) {
            host = rest.left(colon);
            port = rest.mid(colon + 1);
        }
    }
    bool ok = false;
    const uint number = port.toUInt(&ok);
    const bool hostOk = !host.isEmpty() && !host.contains(QLatin1Char('/')) && !host.contains(QLatin1Char(' '));
    if (!hostOk || !ok || (number == 0 && !anyPort) || number > 65535) {
        const QString scheme = a.Kind == TNetKind::Raw ? RawScheme : RfcScheme;
        if (error)
            *error = QStringLiteral("Неверный адрес порта «") + t + QStringLiteral("»: нужно ") + scheme
                     + QStringLiteral("УЗЕЛ:ПОРТ, например ") + scheme + QStringLiteral("192.168.0.10:4001.");
        return std::nullopt;
    }
    a.Host = host;
    a.Port = static_cast<quint16>(number);
    return a;
}

QString FixedLineNote(const QString& port)
{
    return QStringLiteral("Порт %1 передаёт байты как есть: скорость, чётность и стоповые биты линии задаёт "
                          "сервер, настройки порта в программе на линию не действуют. Сервисный режим (лог "
                          "событий, установка нуля токсичного датчика) через такой порт недоступен; для него "
                          "нужен порт rfc2217://.")
        .arg(port);
}

QString FixedLineServiceRefusal(const QString& port)
{
    return QStringLiteral("Сервисный режим через порт %1 недоступен: линию для него нужно переключить на 9600 бит/с, "
                          "а скорость линии за этим портом задаёт сервер. Подключитесь к тому же серверу через "
                          "rfc2217://.")
        .arg(port);
}

// ---------------------------------------------------------------- NetChannel

struct NetChannel::Impl {
    explicit Impl(NetChannel& q, IClock& c) : q(q), clock(c) {}

    // What the server is to confirm of one setting, in the order asked: a value
    // set, or none for a question (the probe).
    struct TExpected {
        std::deque<std::optional<std::uint32_t>> Queue;
        bool SetOutstanding() const
        {
            for (const auto& e : Queue)
                if (e)
                    return true;
            return false;
        }
    };

    NetChannel& q;
    IClock& clock;
    QTcpSocket socket;
    QString name;
    TNetAddress address;
    TLineSettings wanted;
    TLineSettings asked;     // what the server was last asked for
    TLineSettings inForce;   // what it confirmed
    bool open = false;       // between Open and Close
    bool failed = false;     // told through OnFailure; counts as closed
    bool connected = false;
    bool comPort = false;    // the server agreed to the COM-port option
    bool lineSent = false;   // the line settings went out once
    QByteArray held;         // wire bytes waiting for the connection or the confirmations
    QByteArray input;        // decoded data not yet read
    rfc2217::TTelnetDecoder decoder;
    std::unique_ptr<rfc2217::TTelnetOptions> options;
    TExpected baud, size, parity, stop;
    qint64 lastHeardMs = 0;
    qint64 lastDrainMs = 0;
    qint64 lastQueued = 0;
    TimerId connectTimer = 0;
    TimerId confirmTimer = 0;
    TimerId tickTimer = 0;
    TimerId deliveryPending = 0;
    TimerId reconnectTimer = 0;
    bool heardAny = false;     // a byte came over this connection
    bool reconnected = false;  // the one new attempt after an early close was made
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    bool Rfc() const { return address.Kind == TNetKind::Rfc2217; }

    bool Confirmed() const
    {
        return !baud.SetOutstanding() && !size.SetOutstanding() && !parity.SetOutstanding() && !stop.SetOutstanding();
    }

    bool Ready() const { return open && !failed && connected && (!Rfc() || (comPort && lineSent && Confirmed())); }

    void CancelTimers()
    {
        for (TimerId* t : {&connectTimer, &confirmTimer, &tickTimer, &deliveryPending, &reconnectTimer})
            if (*t) {
                clock.Cancel(*t);
                *t = 0;
            }
    }

    void Reset()
    {
        CancelTimers();
        held.clear();
        input.clear();
        heardAny = reconnected = false;
        NewConnection();
    }

    // The state of one connection, as before it was made.
    void NewConnection()
    {
        connected = comPort = lineSent = false;
        decoder.Reset();
        options = std::make_unique<rfc2217::TTelnetOptions>(
            std::vector<std::uint8_t>{rfc2217::OptBinary, rfc2217::OptComPort},
            std::vector<std::uint8_t>{rfc2217::OptBinary, rfc2217::OptSuppressGoAhead});
        baud = size = parity = stop = TExpected{};
    }

    void Connect()
    {
        connectTimer = clock.Schedule(ConnectLimitMs, [this, a = alive] {
            if (!*a)
                return;
            connectTimer = 0;
            if (!connected)
                Fail(NoLink(QStringLiteral("узел не ответил за %1 с (выключен, недоступен по сети или адрес "
                                           "неверен).")
                                .arg(Seconds(ConnectLimitMs))));
        });
        socket.connectToHost(address.Host, address.Port);
    }

    // The server closed the connection. Before any byte came that is often a server
    // that still holds its serial port for a connection that has just ended: tried
    // once more a second later, with what was written waiting for it.
    void ServerClosed()
    {
        if (reconnectTimer)
            return;  // the second signal of the same close
        if (heardAny || reconnected) {
            Fail(Lost(QStringLiteral("сервер закрыл соединение.")));
            return;
        }
        reconnected = true;
        for (TimerId* t : {&connectTimer, &confirmTimer, &tickTimer})
            if (*t) {
                clock.Cancel(*t);
                *t = 0;
            }
        NewConnection();
        reconnectTimer = clock.Schedule(ReconnectAfterMs, [this, a = alive] {
            if (!*a)
                return;
            socket.abort();
            reconnectTimer = 0;
            Connect();
        });
    }

    QString Lost(const QString& why) const { return QStringLiteral("Связь с %1 потеряна: %2").arg(name, why); }
    QString NoLink(const QString& why) const { return QStringLiteral("Нет связи с %1: %2").arg(name, why); }

    // Reported once; the socket is dropped from the event loop, outside the
    // socket's own signal.
    void Fail(const QString& reason)
    {
        if (failed || !open)
            return;
        failed = true;
        CancelTimers();
        held.clear();
        clock.Schedule(0, [this, a = alive] {
            if (*a && failed)
                socket.abort();
        });
        if (q.OnFailure)
            q.OnFailure(reason);
    }

    void SendNow(const QByteArray& bytes)
    {
        if (bytes.isEmpty())
            return;
        if (socket.bytesToWrite() == 0)
            lastDrainMs = clock.NowMs();
        socket.write(bytes);
    }

    void FlushHeld()
    {
        if (!Ready() || held.isEmpty())
            return;
        SendHeld();
    }

    // The time-out of a request counts from its last byte sent: the owner is told
    // when what was held goes out.
    void SendHeld()
    {
        SendNow(held);
        held.clear();
        if (q.OnSent)
            q.OnSent();
    }

    void ArmConfirm()
    {
        if (confirmTimer)
            clock.Cancel(confirmTimer);
        confirmTimer = clock.Schedule(ConfirmLimitMs, [this, a = alive] {
            if (!*a)
                return;
            confirmTimer = 0;
            if (Ready())
                return;
            if (!comPort)
                Fail(NoLink(QStringLiteral("сервер не ответил на согласование RFC 2217 за %1 с (если это порт "
                                           "без управления линией, укажите tcp://).")
                                .arg(Seconds(ConfirmLimitMs))));
            else
                Fail(Lost(QStringLiteral("сервер не подтвердил настройки линии за %1 с.").arg(Seconds(ConfirmLimitMs))));
        });
    }

    // Asks the server for what differs from what it was asked before (all of it the
    // first time); the data written meanwhile waits for the confirmations.
    void SendLine()
    {
        using rfc2217::TComCommand;
        QByteArray out;
        auto one = [&](TExpected& e, TComCommand cmd, const QByteArray& value, std::uint32_t v) {
            out += rfc2217::ComPortCommand(cmd, value);
            e.Queue.push_back(v);
        };
        const TLineSettings& s = wanted;
        if (!lineSent || s.BaudRate != asked.BaudRate)
            one(baud, TComCommand::SetBaudRate, rfc2217::BaudValue(s.BaudRate), s.BaudRate);
        if (!lineSent || s.ByteSize != asked.ByteSize) {
            const std::uint8_t c = rfc2217::DataSizeCode(s.ByteSize);
            one(size, TComCommand::SetDataSize, QByteArray(1, static_cast<char>(c)), c);
        }
        if (!lineSent || s.Parity != asked.Parity) {
            const std::uint8_t c = rfc2217::ParityCode(s.Parity);
            one(parity, TComCommand::SetParity, QByteArray(1, static_cast<char>(c)), c);
        }
        if (!lineSent || s.StopBits != asked.StopBits) {
            const std::uint8_t c = rfc2217::StopSizeCode(s.StopBits);
            one(stop, TComCommand::SetStopSize, QByteArray(1, static_cast<char>(c)), c);
        }
        if (!lineSent) {
            // No flow control, DTR and RTS on (a converter may take its power from
            // them). A server on a port without modem lines does not answer these,
            // so nothing waits for them.
            for (const std::uint8_t c :
                 {rfc2217::ControlNoFlowControl, rfc2217::ControlDtrOn, rfc2217::ControlRtsOn})
                out += rfc2217::ComPortCommand(TComCommand::SetControl, QByteArray(1, static_cast<char>(c)));
        }
        if (out.isEmpty())
            return;
        // What was written at the settings asked for before goes out first; what was
        // written before the first settings waits for them.
        if (lineSent && !held.isEmpty())
            SendHeld();
        lineSent = true;
        asked = s;
        SendNow(out);
        ArmConfirm();
    }

    void OnConnected()
    {
        if (connectTimer) {
            clock.Cancel(connectTimer);
            connectTimer = 0;
        }
        connected = true;
        lastHeardMs = lastDrainMs = clock.NowMs();
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);  // a frame goes out at once
        socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef Q_OS_LINUX
        // Data the other end does not acknowledge for this long drops the connection
        // (a cable pulled somewhere on the way).
        const int fd = static_cast<int>(socket.socketDescriptor());
        unsigned int userTimeout = StallLimitMs;
        ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
        int idle = 5, interval = 2, count = 3;
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
#endif
        tickTimer = clock.Schedule(TickMs, [this, a = alive] {
            if (*a)
                Tick();
        });
        if (Rfc()) {
            SendNow(options->Offer());
            ArmConfirm();
        } else {
            FlushHeld();
        }
    }

    void Tick()
    {
        tickTimer = 0;
        if (!open || failed)
            return;
        const qint64 now = clock.NowMs();
        // the output side: the queue must shrink now and then
        const qint64 queued = socket.bytesToWrite();
        if (queued == 0 || queued < lastQueued)
            lastDrainMs = now;
        lastQueued = queued;
        if (queued > 0 && now - lastDrainMs >= StallLimitMs) {
            Fail(Lost(QStringLiteral("сервер не принимает данные %1 с.").arg(Seconds(StallLimitMs))));
            return;
        }
        // the input side (RFC 2217): the server answers a question about the baud rate
        if (Rfc() && comPort && lineSent) {
            if (now - lastHeardMs >= StallLimitMs) {
                Fail(Lost(QStringLiteral("сервер не отвечает %1 с.").arg(Seconds(StallLimitMs))));
                return;
            }
            if (now - lastHeardMs >= ProbeAfterMs && baud.Queue.empty()) {
                baud.Queue.push_back(std::nullopt);
                SendNow(rfc2217::ComPortCommand(rfc2217::TComCommand::SetBaudRate, rfc2217::BaudValue(0)));
            }
        }
        tickTimer = clock.Schedule(TickMs, [this, a = alive] {
            if (*a)
                Tick();
        });
    }

    // A confirmation of one setting: judged when it answers the last value asked.
    bool Confirm(TExpected& e, std::uint32_t value, const QString& what, const QString& got)
    {
        if (e.Queue.empty())
            return true;  // not asked for (a server telling on its own)
        const std::optional<std::uint32_t> expected = e.Queue.front();
        e.Queue.pop_front();
        if (!expected || e.SetOutstanding())
            return true;  // the answer to the probe, or to a value asked for again since
        if (value == *expected)
            return true;
        Fail(QStringLiteral("Сервер %1 не принимает настройку «%2» (на его порту действует «%3»).")
                 .arg(name, what, got));
        return false;
    }

    void ComPortReply(const QByteArray& payload)
    {
        using rfc2217::TComCommand;
        if (payload.isEmpty())
            return;
        const int cmd = static_cast<std::uint8_t>(payload.at(0)) - rfc2217::ServerOffset;
        const QByteArray v = payload.mid(1);
        const auto byte = [&v] { return v.isEmpty() ? 0 : static_cast<std::uint8_t>(v.at(0)); };
        bool ok = true;
        switch (static_cast<TComCommand>(cmd)) {
        case TComCommand::SetBaudRate:
            if (v.size() >= 4) {
                std::uint32_t b = 0;
                for (int i = 0; i < 4; ++i)
                    b = (b << 8) | static_cast<std::uint8_t>(v.at(i));
                ok = Confirm(baud, b, QStringLiteral("скорость %1").arg(asked.BaudRate), QString::number(b));
                if (ok && b)
                    inForce.BaudRate = b;
            }
            break;
        case TComCommand::SetDataSize:
            ok = Confirm(size, byte(), QStringLiteral("биты данных %1").arg(asked.ByteSize), QString::number(byte()));
            if (ok && byte() >= 5 && byte() <= 8)
                inForce.ByteSize = byte();
            break;
        case TComCommand::SetParity: {
            const auto p = rfc2217::ParityFromCode(byte());
            ok = Confirm(parity, byte(), QStringLiteral("чётность ") + ParityName(asked.Parity),
                         p ? ParityName(*p) : QString::number(byte()));
            if (ok && p)
                inForce.Parity = *p;
            break;
        }
        case TComCommand::SetStopSize: {
            const auto s = rfc2217::StopBitsFromCode(byte());
            ok = Confirm(stop, byte(), QStringLiteral("стоповые биты ") + StopBitsFigure(asked.StopBits),
                         s ? StopBitsFigure(*s) : QString::number(byte()));
            if (ok && s)
                inForce.StopBits = *s;
            break;
        }
        default:
            break;  // modem and line state, flow control, signature: nothing waits for them
        }
        if (ok && Confirmed() && confirmTimer) {
            clock.Cancel(confirmTimer);
            confirmTimer = 0;
        }
    }

    void ReadSocket()
    {
        if (!open || failed)
            return;
        const QByteArray bytes = socket.readAll();
        if (bytes.isEmpty())
            return;

        lastHeardMs = clock.NowMs();
        heardAny = true;
        if (!Rfc()) {
            input += bytes;
        } else {
            std::vector<rfc2217::TTelnetEvent> events;
            decoder.Feed(bytes, input, events);
            for (const auto& e : events) {
                if (e.Kind == rfc2217::TTelnetEvent::TKind::Negotiation) {
                    SendNow(options->Handle(e.Verb, e.Option));
                    if (e.Option == rfc2217::OptComPort) {
                        if (options->LocalOn(rfc2217::OptComPort) && !comPort) {
                            comPort = true;
                            SendLine();
                        } else if (options->LocalRefused(rfc2217::OptComPort)
                                   || (comPort && !options->LocalOn(rfc2217::OptComPort))) {
                            Fail(NoLink(QStringLiteral("сервер не поддерживает управление линией по RFC 2217 "
                                                       "(для порта без него укажите tcp://).")));
                            return;
                        }
                    }
                } else if (e.Option == rfc2217::OptComPort) {
                    ComPortReply(e.Payload);
                }
                if (failed)
                    return;
            }
            FlushHeld();
        }
        if (input.size() > InputLimit)
            input.remove(0, input.size() - InputLimit);  // a chattering line: the oldest bytes go
        if (!input.isEmpty())
            Deliver();
    }

    // Handed over from a callback of its own, as the serial channel does: a
    // handler that waits for the next reply with the event loop running still
    // gets it.
    void Deliver()
    {
        if (deliveryPending)
            return;
        deliveryPending = clock.Schedule(0, [this, a = alive] {
            if (!*a)
                return;
            deliveryPending = 0;
            if (q.IsOpen() && q.OnReadyRead && !input.isEmpty())
                q.OnReadyRead();
        });
    }

    void SocketError(QAbstractSocket::SocketError e)
    {
        if (!open || failed || reconnectTimer)
            return;
        const QString sys = socket.errorString();
        switch (e) {
        case QAbstractSocket::ConnectionRefusedError:
            Fail(NoLink(QStringLiteral("сервер отказал в соединении (на порту %1 узла %2 ничего не запущено?).")
                            .arg(address.Port)
                            .arg(address.Host)));
            break;
        case QAbstractSocket::HostNotFoundError:
            Fail(NoLink(QStringLiteral("узел «%1» не найден.").arg(address.Host)));
            break;
        case QAbstractSocket::RemoteHostClosedError:
            ServerClosed();
            break;
        default:
            Fail((connected ? Lost(QStringLiteral("сеть недоступна")) : NoLink(QStringLiteral("сеть недоступна")))
                 + QStringLiteral(" (") + sys + QStringLiteral(")."));
            break;
        }
    }
};

NetChannel::NetChannel(IClock& clock) : d(std::make_unique<Impl>(*this, clock))
{
    d->socket.setProxy(QNetworkProxy::NoProxy);
    QObject::connect(&d->socket, &QTcpSocket::connected, &d->socket, [this] { d->OnConnected(); });
    QObject::connect(&d->socket, &QTcpSocket::readyRead, &d->socket, [this] { d->ReadSocket(); });
    QObject::connect(&d->socket, &QTcpSocket::errorOccurred, &d->socket,
                     [this](QAbstractSocket::SocketError e) { d->SocketError(e); });
    QObject::connect(&d->socket, &QTcpSocket::disconnected, &d->socket, [this] {
        if (d->open && !d->failed)
            d->ServerClosed();
    });
    QObject::connect(&d->socket, &QTcpSocket::bytesWritten, &d->socket,
                     [this](qint64) { d->lastDrainMs = d->clock.NowMs(); });
}

NetChannel::~NetChannel()
{
    *d->alive = false;
    d->CancelTimers();
    QObject::disconnect(&d->socket, nullptr, nullptr, nullptr);
    d->socket.abort();
}

bool NetChannel::Open(const QString& portName, const TLineSettings& settings, QString* error)
{
    if (d->open)
        Close();
    const std::optional<TNetAddress> a = ParseNetPort(portName, error);
    if (!a)
        return false;
    d->Reset();
    d->name = portName.trimmed();
    d->address = *a;
    d->wanted = d->asked = d->inForce = settings;
    d->open = true;
    d->failed = false;
    d->socket.abort();
    d->Connect();
    return true;
}

void NetChannel::Close()
{
    d->open = false;
    d->failed = false;
    d->CancelTimers();
    d->held.clear();
    d->input.clear();
    d->socket.abort();
}

bool NetChannel::IsOpen() const { return d->open && !d->failed; }

bool NetChannel::Ready() const { return d->Ready(); }

TLineSettings NetChannel::InForce() const { return d->Rfc() ? d->inForce : d->wanted; }

bool NetChannel::Apply(const TLineSettings& settings, QString* error)
{
    if (!IsOpen()) {
        if (error)
            *error = QStringLiteral("Порт закрыт.");
        return false;
    }
    d->wanted = settings;
    if (d->Rfc() && d->comPort)
        d->SendLine();  // the data written from now on waits for the confirmations
    return true;
}

void NetChannel::SetTimeouts(int, int)
{
    // Reads are event-driven and writes never wait: as on the serial channel, there
    // is nothing for the driver time-outs to cut short.
}

bool NetChannel::Write(const QByteArray& block)
{
    if (!IsOpen() || block.isEmpty())
        return false;
    const QByteArray wire = d->Rfc() ? rfc2217::EscapeData(block) : block;
    if (d->Ready() && d->held.isEmpty())
        d->SendNow(wire);
    else
        d->held += wire;
    return true;
}

qint64 NetChannel::BytesAvailable() const { return IsOpen() ? d->input.size() : 0; }

QByteArray NetChannel::ReadAll()
{
    if (!IsOpen())
        return {};
    QByteArray out;
    out.swap(d->input);
    return out;
}

void NetChannel::Clear()
{
    if (!IsOpen())
        return;
    d->input.clear();
    d->held.clear();
}

bool NetChannel::DropHeld()
{
    if (!IsOpen() || d->held.isEmpty())
        return false;
    d->held.clear();
    if (!d->connected || !d->Rfc())
        return false;  // still connecting: the request simply went unanswered
    d->Fail(d->Lost(QStringLiteral("сервер не подтвердил настройки линии за время ожидания ответа прибора, "
                                   "запрос к прибору не отправлен.")));
    return true;
}

ChannelFactory PortChannelFactory(IClock& clock)
{
    return [&clock](const QString& name) -> std::unique_ptr<IByteChannel> {
        if (IsNetPortName(name))
            return std::make_unique<NetChannel>(clock);
        return std::make_unique<SerialChannel>(clock);
    };
}

}  // namespace sdv
