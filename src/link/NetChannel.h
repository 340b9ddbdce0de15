#pragma once
// NetChannel: the byte channel to an RS-485 line that ends at a serial device
// server on the network, named like a port:
//   rfc2217://HOST:PORT  Telnet with the COM-port option (RFC 2217): the server
//                        sets its port to the line settings the program asks for;
//   tcp://HOST:PORT      raw bytes: the line settings are the server's own.
//
// Nothing waits on the network: Open starts the connection and returns; bytes
// written before the connection (or, over RFC 2217, before the server has
// confirmed the line settings) are held and go out in order as soon as they can,
// unless their request ends first (DropHeld): then they never go out.
// Whatever goes wrong later (refused, no answer to the connection, the server
// closing (a close before any byte came is tried again once, a second later), the
// connection stalling, settings the server does not take) is told
// once through OnFailure, in plain words, and the channel counts as closed; a new
// channel on the same name connects again.

#include "link/ByteChannel.h"
#include "link/Clock.h"

#include <QString>

#include <memory>
#include <optional>

namespace sdv {

enum class TNetKind { Rfc2217, Raw };

struct TNetAddress {
    TNetKind Kind = TNetKind::Rfc2217;
    QString Host;
    quint16 Port = 0;
};

// True for a name with a network scheme (rfc2217:// or tcp://), valid or not.
bool IsNetPortName(const QString& name);
// True for a raw TCP port (tcp://): its line settings cannot be switched.
bool IsFixedLinePort(const QString& name);
// The address of a network port name; none (with the reason) when the name is not one.
// Port 0 only with anyPort (a server listening at any free port).
std::optional<TNetAddress> ParseNetPort(const QString& name, QString* error = nullptr, bool anyPort = false);

// What the user is told once on choosing a raw TCP port, and why the service mode
// is refused on it.
QString FixedLineNote(const QString& port);
QString FixedLineServiceRefusal(const QString& port);

class NetChannel final : public IByteChannel {
public:
    // How long a connection may take before the host counts as not answering.
    static constexpr int ConnectLimitMs = 5000;
    // How long the server may take to confirm the line settings (RFC 2217).
    static constexpr int ConfirmLimitMs = 3000;
    // RFC 2217: with nothing heard from the server for this long the present baud
    // rate is asked for, to be sure it still listens ...
    static constexpr int ProbeAfterMs = 1000;
    // ... and with nothing heard (or nothing of the output queue taken) for this
    // long the connection counts as stalled.
    static constexpr int StallLimitMs = 4000;
    // A server that closes the connection before sending a byte is tried once more
    // after this long.
    static constexpr int ReconnectAfterMs = 1000;
    // The decoded input kept at most (a chattering line).
    static constexpr qint64 InputLimit = 1 << 20;

    explicit NetChannel(IClock& clock);
    ~NetChannel() override;
    NetChannel(const NetChannel&) = delete;
    NetChannel& operator=(const NetChannel&) = delete;

    bool Open(const QString& portName, const TLineSettings& settings, QString* error) override;
    void Close() override;
    bool IsOpen() const override;
    bool Apply(const TLineSettings& settings, QString* error) override;
    void SetTimeouts(int readMs, int writeMs) override;
    bool Write(const QByteArray& block) override;
    qint64 BytesAvailable() const override;
    QByteArray ReadAll() override;
    void Clear() override;
    bool DropHeld() override;

    // Connected and, over RFC 2217, the line settings confirmed: bytes go out at once.
    bool Ready() const;
    // The settings the server has confirmed (RFC 2217), or those asked for (raw).
    TLineSettings InForce() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The factory of the program's port component: a network channel for a network
// port name, a serial channel for anything else.
ChannelFactory PortChannelFactory(IClock& clock);

}  // namespace sdv
