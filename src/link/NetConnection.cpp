// The life of a network channel's connection: connecting within its limit, the bytes
// sent at once or held, the stall watch, the one new attempt after an early close,
// the data handed over, and every failure told once in plain words.

#include "link/NetChannelImpl.h"

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace sdv {

using net::Seconds;

namespace {

// Called from OnConnected, when the socket has a descriptor for the Linux options.
void TuneSocket(QTcpSocket& socket)
{
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);  // a frame goes out at once
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef Q_OS_LINUX
    // Data the other end does not acknowledge for this long drops the connection
    // (a cable pulled somewhere on the way).
    const int fd = static_cast<int>(socket.socketDescriptor());
    // In milliseconds, the same 4000 that Tick allows for a queue that does not shrink.
    unsigned int userTimeout = NetChannel::StallLimitMs;
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
    // Idle and interval are in seconds, unlike the time-out above: the first probe goes after 5 s
    // of silence, the next ones 2 s apart. On a raw connection Tick watches only unsent output, so
    // an idle dead link shows up through these probes.
    int idle = 5, interval = 2, count = 3;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
#endif
}

}  // namespace

// Zero means not running. Each callback clears its own field when it fires, so an expired id is
// not cancelled later.
void NetChannel::Impl::Stop(TimerId& timer)
{
    if (timer) {
        clock.Cancel(timer);
        timer = 0;
    }
}

void NetChannel::Impl::CancelTimers()
{
    for (TimerId* t : {&connectTimer, &confirmTimer, &tickTimer, &deliveryPending, &reconnectTimer})
        Stop(*t);
}

// Open's full reset: beyond the connection's state it drops the buffers and allows the one new
// attempt again.
void NetChannel::Impl::Reset()
{
    CancelTimers();
    held.clear();
    input.clear();
    heardAny = reconnected = false;
    NewConnection();
}

// Leaves held alone because ServerClosed calls it too, and bytes written before the early close
// must wait for the next attempt. With lineSent false, SendLine asks for every setting again.
void NetChannel::Impl::NewConnection()
{
    connected = comPort = lineSent = false;
    decoder.Reset();
    options = std::make_unique<rfc2217::TTelnetOptions>(
        std::vector<std::uint8_t>{rfc2217::OptBinary, rfc2217::OptComPort},
        std::vector<std::uint8_t>{rfc2217::OptBinary, rfc2217::OptSuppressGoAhead});
    // Questions from the old connection must go, or the new server replies would be matched
    // against them.
    baud = size = parity = stop = TExpected{};
}

// The limit covers the host lookup as well as the connecting; OnConnected stops the timer.
void NetChannel::Impl::Connect()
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

void NetChannel::Impl::ServerClosed()
{
    if (reconnectTimer)
        return;  // the second signal of the same close
    // NewConnection does not clear these two flags, so a second early close ends here as a
    // failure.
    if (heardAny || reconnected) {
        Fail(Lost(QStringLiteral("сервер закрыл соединение.")));
        return;
    }
    reconnected = true;
    // A delivery cannot be pending here, since no byte has come. The stall watch stays off during
    // the wait; OnConnected starts it again.
    for (TimerId* t : {&connectTimer, &confirmTimer, &tickTimer})
        Stop(*t);
    NewConnection();
    reconnectTimer = clock.Schedule(ReconnectAfterMs, [this, a = alive] {
        if (!*a)
            return;
        // The abort comes while reconnectTimer is still set, so signals it raises are ignored as
        // part of the old close.
        socket.abort();
        reconnectTimer = 0;
        Connect();
    });
}

// The state is settled before the owner hears of it: inside OnFailure the channel already counts
// as closed, its timers are stopped and nothing is held.
void NetChannel::Impl::Fail(const QString& reason)
{
    if (failed || !open)
        return;
    failed = true;
    CancelTimers();
    held.clear();
    // If the owner reopens this channel from OnFailure, failed is false again and the late abort
    // leaves the new connection alone.
    clock.Schedule(0, [this, a = alive] {
        if (*a && failed)
            socket.abort();
    });
    if (q.OnFailure)
        q.OnFailure(reason);
}

void NetChannel::Impl::SendNow(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    // With an empty queue the stall count starts at this write, not at the last tick.
    if (socket.bytesToWrite() == 0)
        lastDrainMs = clock.NowMs();
    socket.write(bytes);
}

void NetChannel::Impl::FlushHeld()
{
    if (!Ready() || held.isEmpty())
        return;
    SendHeld();
}

// Does not check Ready itself: SendLine uses it to push out bytes meant for the previous settings
// before it asks for new ones.
void NetChannel::Impl::SendHeld()
{
    SendNow(held);
    held.clear();
    if (q.OnSent)
        q.OnSent();
}

void NetChannel::Impl::OnConnected()
{
    Stop(connectTimer);
    connected = true;
    // Both stall counts start here, so time before the connection is not taken for silence.
    lastHeardMs = lastDrainMs = clock.NowMs();
    TuneSocket(socket);
    ScheduleTick();
    // A raw connection is ready at once; over RFC 2217 the held bytes wait until TelnetInput finds
    // the settings confirmed.
    if (Rfc())
        Negotiate();
    else
        FlushHeld();
}

void NetChannel::Impl::ScheduleTick()
{
    tickTimer = clock.Schedule(net::TickMs, [this, a = alive] {
        if (*a)
            Tick();
    });
}

void NetChannel::Impl::Tick()
{
    tickTimer = 0;
    if (!open || failed)
        return;
    const qint64 now = clock.NowMs();
    // the output side: the queue must shrink now and then
    const qint64 queued = socket.bytesToWrite();
    // A queue going from 500 to 300 bytes counts as progress; one staying at 300 for 4 s fails. If
    // new writes hide the draining, the bytesWritten handler still records it.
    if (queued == 0 || queued < lastQueued)
        lastDrainMs = now;
    lastQueued = queued;
    if (queued > 0 && now - lastDrainMs >= StallLimitMs) {
        Fail(Lost(QStringLiteral("сервер не принимает данные %1 с.").arg(Seconds(StallLimitMs))));
        return;
    }
    // the input side (RFC 2217): the server answers a question about the baud rate
    if (Rfc() && comPort && lineSent && !WatchServer(now))
        return;
    ScheduleTick();
}

void NetChannel::Impl::ReadSocket()
{
    if (!open || failed)
        return;
    const QByteArray bytes = socket.readAll();
    if (bytes.isEmpty())
        return;

    // Any bytes count as hearing the server, Telnet commands included, so this precedes the
    // decoding.
    lastHeardMs = clock.NowMs();
    heardAny = true;
    if (!Rfc())
        input += bytes;
    else if (!TelnetInput(bytes))
        return;
    // With a limit of 1048576, an input of 1048600 bytes loses its first 24.
    if (input.size() > InputLimit)
        input.remove(0, input.size() - InputLimit);  // a chattering line: the oldest bytes go
    if (!input.isEmpty())
        Deliver();
}

void NetChannel::Impl::Deliver()
{
    // One pending callback is enough: bytes arriving before it runs join the same input.
    if (deliveryPending)
        return;
    deliveryPending = clock.Schedule(0, [this, a = alive] {
        if (!*a)
            return;
        // Cleared before the handler runs, so bytes arriving in an event loop nested inside it can
        // schedule another delivery.
        deliveryPending = 0;
        if (q.IsOpen() && q.OnReadyRead && !input.isEmpty())
            q.OnReadyRead();
    });
}

void NetChannel::Impl::SocketError(QAbstractSocket::SocketError e)
{
    // While a new attempt is waiting, errors still belong to the connection that was closed.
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
    // The one error that need not be final: ServerClosed decides between a new attempt and a
    // failure.
    case QAbstractSocket::RemoteHostClosedError:
        ServerClosed();
        break;
    default:
        Fail((connected ? Lost(QStringLiteral("сеть недоступна")) : NoLink(QStringLiteral("сеть недоступна")))
             + QStringLiteral(" (") + sys + QStringLiteral(")."));
        break;
    }
}

}  // namespace sdv
