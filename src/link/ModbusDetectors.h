#pragma once
// Frame detectors of the Modbus master. A TDataPacket watches the received bytes
// for its begin bytes, then collects bytes up to its frame length (fixed, learnt
// from a received byte by its length handler, or up to its end bytes). The
// TDataPackets collection feeds every byte to its active detectors in creation
// order; inactive detectors are not looked at at all, so the cost of a byte does
// not grow with the number of prepared addresses.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sdv {

enum class TDataPacketState : std::uint8_t { dpsInactive, dpsWaitBegin, dpsWaitLength, dpsWaitEnd, dpsWaitTimeout };

class TDataPackets;

class TDataPacket {
public:
    // Learns the frame length from the bytes received so far (Count(), Data());
    // sets it with SetPacketLength, or leaves it 0 to be asked again at the next byte.
    using LengthHandler = void (*)(TDataPackets& packets, TDataPacket& packet);

    static constexpr int MaxMarker = 2;  // begin and end strings hold at most this many bytes

    struct Config {
        const char* Caption = "";
        std::uint8_t Begin[MaxMarker] = {};
        int BeginLength = 0;
        std::uint8_t End[MaxMarker] = {};
        int EndLength = 0;
        int PacketLength = 0;      // fixed frame length, 0 = learnt or delimited by End
        int PacketLengthMax = 0;   // buffer size; a frame that grows past it restarts
        LengthHandler OnPacketLength = nullptr;
        bool ResetOthers = true;
        std::uint32_t Tag = 0;
    };

    explicit TDataPacket(const Config& c);
    TDataPacket(TDataPacket&&) noexcept = default;
    TDataPacket& operator=(TDataPacket&&) noexcept = default;

    const char* Caption() const { return caption_; }
    std::uint32_t Tag() const { return tag_; }
    bool ResetOthers() const { return resetOthers_; }
    bool Active() const { return state_ != TDataPacketState::dpsInactive; }
    TDataPacketState State() const { return state_; }
    int PacketLength() const { return packetLength_; }
    int PacketLengthMax() const { return lengthMax_; }
    void SetPacketLength(int len) { packetLength_ = len; }
    int Count() const { return count_; }
    const std::uint8_t* Data() const { return buffer_.get(); }

    // Bytes this detector owns (object and buffer).
    std::size_t MemoryUse() const { return sizeof(*this) + static_cast<std::size_t>(lengthMax_); }

private:
    friend class TDataPackets;
    enum class Step { None, Complete };

    Step Feed(TDataPackets& owner, std::uint8_t b);
    void Restart();            // back to waiting for the begin bytes (or inactive)
    void SetActive(bool on);
    bool EndMatched() const;

    const char* caption_;
    LengthHandler onPacketLength_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint32_t tag_;
    std::int16_t fixedLength_;
    std::int16_t packetLength_;
    std::int16_t lengthMax_;
    std::int16_t count_ = 0;
    std::uint8_t begin_[MaxMarker];
    std::uint8_t end_[MaxMarker];
    std::uint8_t beginLength_;
    std::uint8_t endLength_;
    std::uint8_t matchPos_ = 0;
    TDataPacketState state_ = TDataPacketState::dpsInactive;
    bool resetOthers_;
};

class TDataPackets {
public:
    int Add(const TDataPacket::Config& c);  // returns the index; created inactive
    int Count() const { return static_cast<int>(packets_.size()); }
    int IndexOf(const TDataPacket& p) const { return static_cast<int>(&p - packets_.data()); }
    TDataPacket& operator[](int i) { return packets_[static_cast<std::size_t>(i)]; }
    const TDataPacket& operator[](int i) const { return packets_[static_cast<std::size_t>(i)]; }

    void SetActive(int index, bool on);
    // Deactivates every active detector but keep (-1: all).
    void DeactivateAllBut(int keep);
    int ActiveCount() const { return static_cast<int>(active_.size()); }

    // Offers one byte to the active detectors in order. Returns the index of the
    // first detector that completed a frame with it, or -1. The completed frame is
    // in that detector until it is reset.
    int Feed(std::uint8_t b);
    // Back to waiting for the begin bytes: one detector, or every one.
    void ResetOne(int index);
    void ResetAll();

    // Bytes owned by the detectors (objects, buffers and bookkeeping).
    std::size_t MemoryUse() const;

private:
    std::vector<TDataPacket> packets_;
    std::vector<int> active_;  // indices of the active detectors, ascending
    bool activeChanged_ = false;
};

}  // namespace sdv
