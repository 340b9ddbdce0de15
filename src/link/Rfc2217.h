#pragma once
// The Telnet COM-port control protocol (RFC 2217) as far as a serial device server
// needs it: the escaping of 0xFF in the byte stream, the option negotiation
// (binary transmission both ways, the COM-port option) and the COM-port commands
// that set the line's baud rate, data bits, parity and stop bits. No sockets here:
// bytes in, bytes and events out, so that every rule can be checked on its own.

#include "link/ByteChannel.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sdv::rfc2217 {

// Telnet commands (RFC 854).
inline constexpr std::uint8_t IAC = 255;
inline constexpr std::uint8_t DONT = 254;
inline constexpr std::uint8_t DO = 253;
inline constexpr std::uint8_t WONT = 252;
inline constexpr std::uint8_t WILL = 251;
inline constexpr std::uint8_t SB = 250;
inline constexpr std::uint8_t NOP = 241;
inline constexpr std::uint8_t SE = 240;

// Telnet options.
inline constexpr std::uint8_t OptBinary = 0;
inline constexpr std::uint8_t OptSuppressGoAhead = 3;
inline constexpr std::uint8_t OptComPort = 44;

// COM-port commands as the client sends them; the server answers with the same
// command plus ServerOffset.
enum class TComCommand : std::uint8_t {
    Signature = 0,
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    NotifyLineState = 6,
    NotifyModemState = 7,
    FlowControlSuspend = 8,
    FlowControlResume = 9,
    SetLineStateMask = 10,
    SetModemStateMask = 11,
    PurgeData = 12,
};
inline constexpr std::uint8_t ServerOffset = 100;

// SET-CONTROL values used here.
inline constexpr std::uint8_t ControlNoFlowControl = 1;
inline constexpr std::uint8_t ControlDtrOn = 8;
inline constexpr std::uint8_t ControlRtsOn = 11;

// Longest subnegotiation kept; a longer one is dropped whole (a server does not
// send such, a broken stream must not take memory).
inline constexpr int MaxSubnegotiation = 256;

// ----- the byte stream
// Data for the wire: every 0xFF doubled.
QByteArray EscapeData(const QByteArray& data);
// IAC verb option.
QByteArray Negotiation(std::uint8_t verb, std::uint8_t option);
// IAC SB COM-PORT command value IAC SE, 0xFF in the value doubled. fromServer adds
// ServerOffset to the command.
QByteArray ComPortCommand(TComCommand command, const QByteArray& value, bool fromServer = false);

// ----- the values of the line settings
QByteArray BaudValue(std::uint32_t baud);  // 4 bytes, high byte first; 0 asks for the present rate
std::uint8_t DataSizeCode(int bits);        // 5..8
std::uint8_t ParityCode(TParity p);         // 1 none, 2 odd, 3 even, 4 mark, 5 space
std::uint8_t StopSizeCode(TStopBits s);     // 1 one, 2 two, 3 one and a half
std::optional<TParity> ParityFromCode(std::uint8_t code);
std::optional<TStopBits> StopBitsFromCode(std::uint8_t code);
// The four commands that set the line to s.
QByteArray LineCommands(const TLineSettings& s);

// ----- reading the stream
struct TTelnetEvent {
    enum class TKind { Negotiation, Subnegotiation };
    TKind Kind = TKind::Negotiation;
    std::uint8_t Verb = 0;    // WILL, WONT, DO, DONT (negotiation)
    std::uint8_t Option = 0;  // the option (both kinds)
    QByteArray Payload;       // subnegotiation bytes after the option, unescaped
};

// Splits the received stream into data and Telnet events. Keeps its place between
// chunks, so a command cut in two by the network is still read whole.
class TTelnetDecoder {
public:
    // Appends the data bytes of chunk to data and the events to events.
    void Feed(const QByteArray& chunk, QByteArray& data, std::vector<TTelnetEvent>& events);
    void Reset() { *this = TTelnetDecoder(); }

private:
    enum class TState { Data, Iac, Verb, Sub, SubIac };
    TState state_ = TState::Data;
    std::uint8_t verb_ = 0;
    QByteArray sub_;
    bool subTooLong_ = false;
};

// One side's option negotiation (the "Q method" of RFC 1143 reduced to what a
// client and a device server do): which options this side offers to do itself
// (WILL) and wants the other side to do (DO); answers what the other side asks
// without ever answering an answer, so the two sides cannot loop.
class TTelnetOptions {
public:
    TTelnetOptions(std::vector<std::uint8_t> local, std::vector<std::uint8_t> remote);

    // What this side sends first: WILL for each local option, DO for each remote one.
    QByteArray Offer();
    // Takes a negotiation of the other side; returns the reply (often none).
    QByteArray Handle(std::uint8_t verb, std::uint8_t option);

    bool LocalOn(std::uint8_t option) const { return localOn_[option]; }
    bool RemoteOn(std::uint8_t option) const { return remoteOn_[option]; }
    // The other side refused a local option this side offered.
    bool LocalRefused(std::uint8_t option) const { return localRefused_[option]; }

private:
    bool WantLocal(std::uint8_t option) const;
    bool WantRemote(std::uint8_t option) const;

    std::vector<std::uint8_t> local_;
    std::vector<std::uint8_t> remote_;
    std::array<bool, 256> localOn_{};
    std::array<bool, 256> remoteOn_{};
    std::array<bool, 256> localAsked_{};
    std::array<bool, 256> remoteAsked_{};
    std::array<bool, 256> localRefused_{};
};

}  // namespace sdv::rfc2217
