#pragma once
// Inside NetChannel: one connection's state and its steps. The connection's life
// (connecting, sending and holding, the stall watch, the server closing, failures)
// is in NetConnection.cpp; the Telnet and COM-port negotiation of RFC 2217 (the line
// settings asked for and their confirmations) in NetComPort.cpp. Only the channel's
// own files include it.

#include "link/NetChannel.h"
#include "link/Rfc2217.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QTcpSocket>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

namespace sdv {

namespace net {

// How often the stall watch looks at the connection.
constexpr int TickMs = 250;

inline QString Seconds(int ms) { return QString::number(ms / 1000); }

}  // namespace net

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

    QString Lost(const QString& why) const { return QStringLiteral("Связь с %1 потеряна: %2").arg(name, why); }
    QString NoLink(const QString& why) const { return QStringLiteral("Нет связи с %1: %2").arg(name, why); }

    // ----- the connection (NetConnection.cpp)
    // A timer of the connection cancelled, if it runs.
    void Stop(TimerId& timer);
    void CancelTimers();
    void Reset();
    // The state of one connection, as before it was made.
    void NewConnection();
    void Connect();
    // The server closed the connection. Before any byte came that is often a server
    // that still holds its serial port for a connection that has just ended: tried
    // once more a second later, with what was written waiting for it.
    void ServerClosed();
    // Reported once; the socket is dropped from the event loop, outside the
    // socket's own signal.
    void Fail(const QString& reason);
    void SendNow(const QByteArray& bytes);
    void FlushHeld();
    // The time-out of a request counts from its last byte sent: the owner is told
    // when what was held goes out.
    void SendHeld();
    void OnConnected();
    void ScheduleTick();
    // The output queue must shrink now and then; over RFC 2217 the server must be heard.
    void Tick();
    void ReadSocket();
    // Handed over from a callback of its own, as the serial channel does: a
    // handler that waits for the next reply with the event loop running still
    // gets it.
    void Deliver();
    void SocketError(QAbstractSocket::SocketError e);

    // ----- RFC 2217 (NetComPort.cpp)
    // The first offer of the Telnet options, once connected.
    void Negotiate();
    // Waits ConfirmLimitMs for the server to agree to the COM-port option and confirm
    // the line settings.
    void ArmConfirm();
    // Asks the server for what differs from what it was asked before (all of it the
    // first time); the data written meanwhile waits for the confirmations.
    void SendLine();
    // The stall watch's side of the server: heard within StallLimitMs, asked for its
    // baud rate after ProbeAfterMs of silence. False when the connection failed.
    bool WatchServer(qint64 now);
    // The bytes from the server: Telnet commands answered, the COM-port replies
    // judged, the data into input. False when the connection failed on them.
    bool TelnetInput(const QByteArray& bytes);
    // A confirmation of one setting: judged when it answers the last value asked.
    bool Confirm(TExpected& e, std::uint32_t value, const QString& what, const QString& got);
    void ComPortReply(const QByteArray& payload);
};

}  // namespace sdv
