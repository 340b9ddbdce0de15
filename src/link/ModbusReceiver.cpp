#include "link/ModbusReceiver.h"

#include "link/ModbusPacket.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sdv::modbus {

namespace {

// The read replies learn their length from the byte count in their third byte.
// From then on no other detector may take the bytes of this frame (an exception
// reply hidden in the data, for one).
void ReadReplyLength(TDataPackets& packets, TDataPacket& packet)
{
    if (packet.Count() < 3)
        return;
    packet.SetPacketLength(packet.Data()[2] + 5);
    packets.DeactivateAllBut(packets.IndexOf(packet));
}

}  // namespace

TModbusReceiver::TModbusReceiver(IClock& clock, IReceiverHost& host, const bool& listening,
                                 const std::function<void(const TLineFrame&)>& monitor)
    : clock_(clock), host_(host), listening_(listening), monitor_(monitor)
{
    firstDetector_.fill(-1);
}

void TModbusReceiver::PrepareAddress(std::uint8_t addr)
{
    if (firstDetector_[addr] >= 0)
        return;
    struct Kind {
        std::uint8_t func;
        bool read;
    };
    static constexpr Kind kinds[8] = {{6, false}, {16, false}, {5, false}, {15, false},
                                      {3, true},  {1, true},   {2, true},  {4, true}};
    int first = -1;
    for (const Kind& k : kinds) {
        TDataPacket::Config c;
        c.Caption = k.read ? "Modbus read reply" : "Modbus write reply";
        c.Begin[0] = addr;
        c.Begin[1] = k.func;
        c.BeginLength = 2;
        c.PacketLength = k.read ? 0 : 8;
        c.PacketLengthMax = k.read ? ReadReplyMax : 8;
        c.OnPacketLength = k.read ? &ReadReplyLength : nullptr;
        c.ResetOthers = true;
        c.Tag = static_cast<std::uint32_t>(k.func) * 256u + addr;
        const int i = packets_.Add(c);
        if (first < 0)
            first = i;
    }
    for (const Kind& k : kinds) {
        TDataPacket::Config c;
        c.Caption = "Modbus exception reply";
        c.Begin[0] = addr;
        c.Begin[1] = static_cast<std::uint8_t>(k.func | 0x80);
        c.BeginLength = 2;
        c.PacketLength = 5;
        c.PacketLengthMax = 5;
        c.ResetOthers = true;
        c.Tag = static_cast<std::uint32_t>(k.func) * 256u + addr;
        packets_.Add(c);
    }
    firstDetector_[addr] = first;
}

void TModbusReceiver::PrepareAscii()
{
    TDataPacket::Config c;
    c.Caption = "Modbus ASCII frame";
    c.Begin[0] = ':';
    c.BeginLength = 1;
    c.End[0] = '\r';
    c.End[1] = '\n';
    c.EndLength = 2;
    c.PacketLengthMax = AsciiFrameMax;
    c.ResetOthers = true;
    packetAscii_ = packets_.Add(c);
}

void TModbusReceiver::ListenFor(const TModbusPacket& request, bool ascii)
{
    packets_.DeactivateAllBut(-1);
    if (ascii) {
        packets_.SetActive(packetAscii_, true);
        return;
    }
    const int first = firstDetector_[request.Address()];
    if (first < 0)
        return;
    const std::uint32_t tag = static_cast<std::uint32_t>(request.Func()) * 256u + request.Address();
    for (int i = first; i < first + 16; ++i)
        if (packets_[i].Tag() == tag)
            packets_.SetActive(i, true);
}

void TModbusReceiver::Feed(const QByteArray& chunk)
{
    rx_.insert(rx_.end(), chunk.begin(), chunk.end());
    while (rxPos_ < rx_.size()) {
        if (!listening_) {
            // Switched off by an event: the rest of the bytes is not looked at.
            rx_.clear();
            rxPos_ = 0;
            break;
        }
        const std::uint8_t byte = rx_[rxPos_++];
        if (monitor_) {
            unclaimed_.append(static_cast<char>(byte));
            // a line that chatters while nothing is asked is shown in pieces,
            // never kept without end
            if (unclaimed_.size() >= UnclaimedLimit)
                FlushUnclaimed();
        }
        const int index = packets_.Feed(byte);
        if (index < 0)
            continue;
        TDataPacket& winner = packets_[index];
        std::array<std::uint8_t, AsciiFrameMax> frame;
        const int len = std::min<int>(winner.Count(), static_cast<int>(frame.size()));
        std::memcpy(frame.data(), winner.Data(), static_cast<std::size_t>(len));
        const bool isAscii = index == packetAscii_;
        ClaimFrame(len);
        // The frame is copied: the detectors start over before the events run.
        if (winner.ResetOthers())
            packets_.ResetAll();
        else
            packets_.ResetOne(index);
        if (!isAscii) {
            host_.FrameFound(frame.data(), len, false);
            continue;
        }
        std::array<std::uint8_t, TModbusPacket::MaxLength> bin{};
        const int n = AsciiToBinary(frame.data(), len, bin.data());
        if (n < 0)
            host_.MalformedAscii();
        else
            host_.FrameFound(bin.data(), n, true);
    }
    if (rxPos_ >= rx_.size()) {
        rx_.clear();
        rxPos_ = 0;
    }
}

void TModbusReceiver::Clear()
{
    packets_.ResetAll();
    rx_.clear();
    rxPos_ = 0;
}

void TModbusReceiver::FlushUnclaimed()
{
    if (unclaimed_.isEmpty())
        return;
    const QByteArray bytes = std::exchange(unclaimed_, QByteArray());
    if (!monitor_)
        return;
    for (const TLineFrame& f : SplitUnclaimed(bytes, clock_.NowMs(), lateAddress_, lateFunc_))
        host_.MonitorFrame(f.Dir, f.Bytes, f.Mark);
}

// A detector completed a frame of len bytes: the bytes before it were skipped.
void TModbusReceiver::ClaimFrame(int len)
{
    if (unclaimed_.size() > len) {
        unclaimed_.chop(len);
        FlushUnclaimed();
    }
    unclaimed_.clear();
}

}  // namespace sdv::modbus
