// The network channel's face as a byte channel: open, apply, write, read, close. The
// connection behind it is NetConnection.cpp, RFC 2217 NetComPort.cpp, the port names
// NetPortName.cpp.

#include "link/NetChannel.h"

#include "link/NetChannelImpl.h"
#include "link/SerialChannel.h"

#include <QNetworkProxy>

namespace sdv {

// The lambdas call into Impl through this channel, with the socket as their context object, so the
// connections end with the socket. Nothing connects here: the handlers stay idle until Open starts
// an attempt.
NetChannel::NetChannel(IClock& clock) : d(std::make_unique<Impl>(*this, clock))
{
    d->socket.setProxy(QNetworkProxy::NoProxy);
    QObject::connect(&d->socket, &QTcpSocket::connected, &d->socket, [this] { d->OnConnected(); });
    QObject::connect(&d->socket, &QTcpSocket::readyRead, &d->socket, [this] { d->ReadSocket(); });
    QObject::connect(&d->socket, &QTcpSocket::errorOccurred, &d->socket,
                     [this](QAbstractSocket::SocketError e) { d->SocketError(e); });
    // Closing or failing on our own side may raise this signal too, so only a channel still open
    // and not failed takes it for the server's doing.
    QObject::connect(&d->socket, &QTcpSocket::disconnected, &d->socket, [this] {
        if (d->open && !d->failed)
            d->ServerClosed();
    });
    // Bytes leaving the queue restart the output stall count that Tick checks.
    QObject::connect(&d->socket, &QTcpSocket::bytesWritten, &d->socket,
                     [this](qint64) { d->lastDrainMs = d->clock.NowMs(); });
}

// The alive flag goes false first: callbacks hold their own copy of it and return before touching
// the freed Impl. That also covers the delayed abort set by Fail, whose timer is kept in no field
// and so escapes CancelTimers. The signals are cut before the abort, so it cannot call back into a
// channel being destroyed.
NetChannel::~NetChannel()
{
    *d->alive = false;
    d->CancelTimers();
    QObject::disconnect(&d->socket, nullptr, nullptr, nullptr);
    d->socket.abort();
}

bool NetChannel::Open(const QString& portName, const TLineSettings& settings, QString* error)
{
    // A failed channel still has open set, so opening it again passes through Close as well.
    if (d->open)
        Close();
    const std::optional<TNetAddress> a = ParseNetPort(portName, error);
    if (!a)
        return false;
    d->Reset();
    d->name = portName.trimmed();
    d->address = *a;
    // Each confirmation later overwrites its own field of inForce; until then InForce gives the
    // settings asked for.
    d->wanted = d->asked = d->inForce = settings;
    d->open = true;
    d->failed = false;
    d->socket.abort();
    d->Connect();
    return true;
}

void NetChannel::Close()
{
    // Cleared before the abort below, so a disconnected signal from it is not taken for the server
    // closing.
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
    // Recorded even when nothing can be sent yet: once the server agrees to the COM-port option,
    // TelnetInput calls SendLine, which reads wanted.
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

// True means the block was accepted, not that it has gone out. Escaping is done here, so held
// contains finished wire bytes and is later sent as it stands.
bool NetChannel::Write(const QByteArray& block)
{
    if (!IsOpen() || block.isEmpty())
        return false;
    const QByteArray wire = d->Rfc() ? rfc2217::EscapeData(block) : block;
    // While anything is held, a new block must queue behind it, or it would overtake the older
    // bytes.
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

// True only when dropping the bytes also failed the channel, in which case OnFailure has been
// called before this returns.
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

// The clock is captured by reference and each network channel keeps that reference, so it must
// outlive the factory and those channels.
ChannelFactory PortChannelFactory(IClock& clock)
{
    return [&clock](const QString& name) -> std::unique_ptr<IByteChannel> {
        if (IsNetPortName(name))
            return std::make_unique<NetChannel>(clock);
        return std::make_unique<SerialChannel>(clock);
    };
}

}  // namespace sdv
