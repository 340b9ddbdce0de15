/*
 * Builds the bytes sent to a device server and takes apart the bytes it returns. Outgoing data
 * passes through EscapeData, while Negotiation and ComPortCommand frame the commands. Incoming
 * bytes pass through TTelnetDecoder, which separates data from events; the verb and option of a
 * negotiation event are what TTelnetOptions::Handle takes, and its result is the reply to send.
 * The decoder and the options both remember the state of one connection, so a new connection must
 * start with fresh state in both.
 */
#include "link/Rfc2217.h"

#include <algorithm>

namespace sdv::rfc2217 {

QByteArray EscapeData(const QByteArray& data)
{
    // Without a 0xFF the block is returned as it is, with no byte-by-byte copy.
    if (!data.contains(static_cast<char>(IAC)))
        return data;
    QByteArray out;
    out.reserve(data.size() + 8);
    for (const char c : data) {
        out.append(c);
        if (static_cast<std::uint8_t>(c) == IAC)
            out.append(c);
    }
    return out;
}

QByteArray Negotiation(std::uint8_t verb, std::uint8_t option)
{
    QByteArray out(3, '\0');
    out[0] = static_cast<char>(IAC);
    out[1] = static_cast<char>(verb);
    out[2] = static_cast<char>(option);
    return out;
}

QByteArray ComPortCommand(TComCommand command, const QByteArray& value, bool fromServer)
{
    QByteArray out;
    out.append(static_cast<char>(IAC));
    out.append(static_cast<char>(SB));
    out.append(static_cast<char>(OptComPort));
    // The server's answer to SetBaudRate (1) therefore carries 101.
    out.append(static_cast<char>(static_cast<std::uint8_t>(command) + (fromServer ? ServerOffset : 0)));
    // Only the value is escaped: the framing bytes around it must stay single, or the receiver
    // would read them as data.
    out.append(EscapeData(value));
    out.append(static_cast<char>(IAC));
    out.append(static_cast<char>(SE));
    return out;
}

QByteArray BaudValue(std::uint32_t baud)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((baud >> (24 - 8 * i)) & 0xFF);
    // The shift runs 24, 16, 8, 0: 19200 is 0x4B00 and gives 00 00 4B 00.
    return out;
}

// The code is the number of bits itself; a value outside the range moves to the nearer end, so 4
// is sent as 5.
std::uint8_t DataSizeCode(int bits) { return static_cast<std::uint8_t>(std::clamp(bits, 5, 8)); }

// The wire codes start at 1 because 0 asks for the present value: even parity, 2 in TParity, is
// sent as 3.
std::uint8_t ParityCode(TParity p) { return static_cast<std::uint8_t>(static_cast<int>(p) + 1); }

// The codes do not follow the size: two stop bits are 2, one and a half are 3.
std::uint8_t StopSizeCode(TStopBits s)
{
    switch (s) {
    case TStopBits::sbTwo:
        return 2;
    case TStopBits::sbOneAndHalf:
        return 3;
    case TStopBits::sbOne:
        break;
    }
    return 1;
}

std::optional<TParity> ParityFromCode(std::uint8_t code)
{
    // The lower check matters as much as the upper one: code 0 would otherwise be cast from -1.
    if (code < 1 || code > 5)
        return std::nullopt;
    return static_cast<TParity>(code - 1);
}

std::optional<TStopBits> StopBitsFromCode(std::uint8_t code)
{
    switch (code) {
    case 1:
        return TStopBits::sbOne;
    case 2:
        return TStopBits::sbTwo;
    case 3:
        return TStopBits::sbOneAndHalf;
    default:
        return std::nullopt;
    }
}

QByteArray LineCommands(const TLineSettings& s)
{
    // For 19200 / 8-Even-1 the values are 00 00 4B 00, then 8, 3 and 1. Each setting is a command
    // of its own, so the server can answer them one by one.
    return ComPortCommand(TComCommand::SetBaudRate, BaudValue(s.BaudRate))
           + ComPortCommand(TComCommand::SetDataSize, QByteArray(1, static_cast<char>(DataSizeCode(s.ByteSize))))
           + ComPortCommand(TComCommand::SetParity, QByteArray(1, static_cast<char>(ParityCode(s.Parity))))
           + ComPortCommand(TComCommand::SetStopSize, QByteArray(1, static_cast<char>(StopSizeCode(s.StopBits))));
}

// ---------------------------------------------------------------- TTelnetDecoder

void TTelnetDecoder::Feed(const QByteArray& chunk, QByteArray& data, std::vector<TTelnetEvent>& events)
{
    // A state machine that takes one byte at a time and keeps no pointer into the chunk. If a
    // chunk ends after IAC, state_ stays Iac and the first byte of the next chunk is read as the
    // command.
    for (const char ch : chunk) {
        const auto b = static_cast<std::uint8_t>(ch);
        switch (state_) {
        case TState::Data:
            if (b == IAC)
                state_ = TState::Iac;
            else
                data.append(ch);
            break;
        case TState::Iac:
            if (b == IAC) {
                data.append(ch);  // an escaped 0xFF
                state_ = TState::Data;
            } else if (b == WILL || b == WONT || b == DO || b == DONT) {
                // The verb is kept in a member because its option byte may come only with the next
                // chunk.
                verb_ = b;
                state_ = TState::Verb;
            } else if (b == SB) {
                sub_.clear();
                subTooLong_ = false;
                state_ = TState::Sub;
            } else {
                state_ = TState::Data;  // NOP, GA and the other two-byte commands carry nothing for us
            }
            break;
        case TState::Verb:
            events.push_back({TTelnetEvent::TKind::Negotiation, verb_, b, {}});
            state_ = TState::Data;
            break;
        case TState::Sub:
            if (b == IAC) {
                state_ = TState::SubIac;
            } else if (sub_.size() < MaxSubnegotiation) {
                // The limit counts the option byte too. Bytes beyond it are still consumed in this
                // state, so the end is found and the rest of the stream stays in step.
                sub_.append(ch);
            } else {
                subTooLong_ = true;
            }
            break;
        case TState::SubIac:
            if (b == IAC) {
                // A doubled 0xFF inside counts as one byte, so the limit applies to the unescaped
                // length.
                if (sub_.size() < MaxSubnegotiation)
                    sub_.append(ch);
                else
                    subTooLong_ = true;
                state_ = TState::Sub;
            } else {
                // IAC SE ends it; any other command inside is a broken stream, and
                // the subnegotiation ends there too.
                if (b == SE && !subTooLong_ && !sub_.isEmpty())
                    events.push_back({TTelnetEvent::TKind::Subnegotiation, 0, static_cast<std::uint8_t>(sub_.at(0)),
                                      sub_.mid(1)});
                // Cleared on both ways out, whether the event was delivered or dropped.
                sub_.clear();
                state_ = TState::Data;
            }
            break;
        }
    }
}

// ---------------------------------------------------------------- TTelnetOptions

TTelnetOptions::TTelnetOptions(std::vector<std::uint8_t> local, std::vector<std::uint8_t> remote)
    : local_(std::move(local)), remote_(std::move(remote))
{
}

bool TTelnetOptions::WantLocal(std::uint8_t option) const
{
    return std::find(local_.begin(), local_.end(), option) != local_.end();
}

bool TTelnetOptions::WantRemote(std::uint8_t option) const
{
    return std::find(remote_.begin(), remote_.end(), option) != remote_.end();
}

// Marks each option as asked before the answer comes; Handle uses that mark to tell an answer from
// a request. A second call skips options that are on or still waiting, but offers a refused one
// again.
QByteArray TTelnetOptions::Offer()
{
    QByteArray out;
    for (const std::uint8_t o : local_)
        if (!localOn_[o] && !localAsked_[o]) {
            localAsked_[o] = true;
            out += Negotiation(WILL, o);
        }
    for (const std::uint8_t o : remote_)
        if (!remoteOn_[o] && !remoteAsked_[o]) {
            remoteAsked_[o] = true;
            out += Negotiation(DO, o);
        }
    return out;
}

// DO and DONT concern this side's options, WILL and WONT those of the other side. A reply goes out
// for a change the other side started or for an option not wanted here; an answer to our own offer
// just settles the state.
QByteArray TTelnetOptions::Handle(std::uint8_t verb, std::uint8_t option)
{
    switch (verb) {
    case DO:
        if (!WantLocal(option))
            return Negotiation(WONT, option);
        // A repeated DO for an option already on gets no reply, or two sides confirming each other
        // would never stop.
        if (localOn_[option])
            return {};
        localOn_[option] = true;
        localRefused_[option] = false;
        if (localAsked_[option]) {
            localAsked_[option] = false;  // the answer to our WILL
            return {};
        }
        return Negotiation(WILL, option);
    case DONT:
        if (localAsked_[option]) {
            localAsked_[option] = false;
            // Only a refusal of our own WILL is recorded here; an option that was on and is
            // switched off later does not set this mark.
            localRefused_[option] = true;
            return {};
        }
        if (localOn_[option]) {
            localOn_[option] = false;
            return Negotiation(WONT, option);
        }
        return {};
    case WILL:
        if (!WantRemote(option))
            return Negotiation(DONT, option);
        if (remoteOn_[option])
            return {};
        remoteOn_[option] = true;
        if (remoteAsked_[option]) {
            remoteAsked_[option] = false;
            return {};
        }
        return Negotiation(DO, option);
    case WONT:
        // A refused DO leaves the option off without a lasting mark, unlike the refusal of a local
        // option.
        if (remoteAsked_[option]) {
            remoteAsked_[option] = false;
            return {};
        }
        if (remoteOn_[option]) {
            remoteOn_[option] = false;
            return Negotiation(DONT, option);
        }
        return {};
    default:
        return {};
    }
}

}  // namespace sdv::rfc2217
