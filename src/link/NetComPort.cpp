// A network channel over RFC 2217: the Telnet options offered and answered, the line
// settings asked of the server and each confirmation judged, and the server asked
// for its baud rate when it has been silent a while.

#include "link/NetChannelImpl.h"

#include "link/PortText.h"

#include <vector>

namespace sdv {

using net::Seconds;

void NetChannel::Impl::Negotiate()
{
    SendNow(options->Offer());
    ArmConfirm();
}

void NetChannel::Impl::ArmConfirm()
{
    Stop(confirmTimer);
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

void NetChannel::Impl::SendLine()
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
        for (const std::uint8_t c : {rfc2217::ControlNoFlowControl, rfc2217::ControlDtrOn, rfc2217::ControlRtsOn})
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

bool NetChannel::Impl::WatchServer(qint64 now)
{
    if (now - lastHeardMs >= StallLimitMs) {
        Fail(Lost(QStringLiteral("сервер не отвечает %1 с.").arg(Seconds(StallLimitMs))));
        return false;
    }
    if (now - lastHeardMs >= ProbeAfterMs && baud.Queue.empty()) {
        baud.Queue.push_back(std::nullopt);
        SendNow(rfc2217::ComPortCommand(rfc2217::TComCommand::SetBaudRate, rfc2217::BaudValue(0)));
    }
    return true;
}

bool NetChannel::Impl::TelnetInput(const QByteArray& bytes)
{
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
                    return false;
                }
            }
        } else if (e.Option == rfc2217::OptComPort) {
            ComPortReply(e.Payload);
        }
        if (failed)
            return false;
    }
    FlushHeld();
    return true;
}

bool NetChannel::Impl::Confirm(TExpected& e, std::uint32_t value, const QString& what, const QString& got)
{
    if (e.Queue.empty())
        return true;  // not asked for (a server telling on its own)
    const std::optional<std::uint32_t> expected = e.Queue.front();
    e.Queue.pop_front();
    if (!expected || e.SetOutstanding())
        return true;  // the answer to the probe, or to a value asked for again since
    if (value == *expected)
        return true;
    Fail(QStringLiteral("Сервер %1 не принимает настройку «%2» (на его порту действует «%3»).").arg(name, what, got));
    return false;
}

void NetChannel::Impl::ComPortReply(const QByteArray& payload)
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
    if (ok && Confirmed())
        Stop(confirmTimer);
}

}  // namespace sdv
