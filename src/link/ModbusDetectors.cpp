/*
 * Splits a received byte stream into frames, with many independent detectors watching the same
 * bytes. Each detector is a small state machine that matches its begin bytes, collects into its
 * own buffer, and finishes on a fixed length, a length supplied by a handler, or its end bytes.
 * The container passes each byte to the active detectors in ascending index order and returns the
 * index of the first one that completes, so later detectors do not see that byte. Completion
 * leaves the frame in the buffer and restarts nothing; the caller restarts the detectors before
 * feeding the next frame.
 */
#include "link/ModbusDetectors.h"

#include <algorithm>
#include <cstring>

namespace sdv {

namespace {
// Clamps before narrowing: 40000 becomes 32767, where a bare cast would wrap to a negative length.
std::int16_t Clamp16(int v, int lo, int hi) { return static_cast<std::int16_t>(std::clamp(v, lo, hi)); }
}  // namespace

TDataPacket::TDataPacket(const Config& c)
    : caption_(c.Caption ? c.Caption : ""),
      onPacketLength_(c.OnPacketLength),
      tag_(c.Tag),
      fixedLength_(Clamp16(c.PacketLength, 0, 0x7FFF)),
      packetLength_(fixedLength_),
      lengthMax_(Clamp16(c.PacketLengthMax, 1, 0x7FFF)),
      begin_{},
      end_{},
      beginLength_(static_cast<std::uint8_t>(std::clamp(c.BeginLength, 0, MaxMarker))),
      endLength_(static_cast<std::uint8_t>(std::clamp(c.EndLength, 0, MaxMarker))),
      resetOthers_(c.ResetOthers)
{
    // The begin bytes are copied into the buffer, so it always holds them.
    lengthMax_ = std::max<std::int16_t>(lengthMax_, std::max<std::int16_t>(beginLength_, 1));
    std::memcpy(begin_, c.Begin, beginLength_);
    std::memcpy(end_, c.End, endLength_);
    buffer_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(lengthMax_));
}

// Also drops a length the handler set for the previous frame, so the next frame determines its
// own. An inactive detector stays inactive.
void TDataPacket::Restart()
{
    matchPos_ = 0;
    count_ = 0;
    packetLength_ = fixedLength_;
    if (state_ != TDataPacketState::dpsInactive)
        state_ = TDataPacketState::dpsWaitBegin;
}

void TDataPacket::SetActive(bool on)
{
    // Must precede Restart, which leaves an inactive state alone and so could not wake the
    // detector.
    state_ = on ? TDataPacketState::dpsWaitBegin : TDataPacketState::dpsInactive;
    Restart();
}

bool TDataPacket::EndMatched() const
{
    // Both markers must fit without overlapping: with two begin and two end bytes, nothing matches
    // before the fourth byte.
    if (endLength_ == 0 || count_ < beginLength_ + endLength_)
        return false;
    return std::memcmp(buffer_.get() + count_ - endLength_, end_, endLength_) == 0;
}

TDataPacket::Step TDataPacket::Feed(TDataPackets& owner, std::uint8_t b)
{
    switch (state_) {
    case TDataPacketState::dpsInactive:
    case TDataPacketState::dpsWaitTimeout:
        return Step::None;
    case TDataPacketState::dpsWaitBegin:
        if (beginLength_ > 0) {
            if (b == begin_[matchPos_])
                ++matchPos_;
            else
                matchPos_ = (b == begin_[0]) ? 1 : 0;  // a stray first byte may start the frame
            if (matchPos_ < beginLength_)
                return Step::None;
            std::memcpy(buffer_.get(), begin_, beginLength_);
            count_ = beginLength_;
            matchPos_ = 0;
            // The handler is first asked on the byte after the begin bytes, and only when no fixed
            // length is set.
            state_ = (onPacketLength_ && packetLength_ == 0) ? TDataPacketState::dpsWaitLength
                                                              : TDataPacketState::dpsWaitEnd;
            if (packetLength_ > 0 && count_ >= packetLength_)
                return Step::Complete;
            return Step::None;
        }
        state_ = (onPacketLength_ && packetLength_ == 0) ? TDataPacketState::dpsWaitLength
                                                          : TDataPacketState::dpsWaitEnd;
        break;  // no begin bytes: this byte already belongs to the frame
    case TDataPacketState::dpsWaitLength:
    case TDataPacketState::dpsWaitEnd:
        break;
    }

    if (count_ >= lengthMax_) {
        // The frame outgrew the buffer: start over, this byte may begin a new one.
        Restart();
        // Recurses once at most, since count_ is now 0 and lengthMax_ is at least 1.
        return Feed(owner, b);
    }
    buffer_[static_cast<std::size_t>(count_++)] = b;
    if (state_ == TDataPacketState::dpsWaitLength) {
        onPacketLength_(owner, *this);
        // Length still unknown: the handler is asked again on the next byte, and the end bytes are
        // not tested meanwhile.
        if (packetLength_ <= 0)
            return Step::None;
        state_ = TDataPacketState::dpsWaitEnd;
    }
    if (packetLength_ > 0 && count_ >= packetLength_)
        return Step::Complete;
    if (EndMatched())
        return Step::Complete;
    return Step::None;
}

// ---------------------------------------------------------------- TDataPackets

int TDataPackets::Add(const TDataPacket::Config& c)
{
    // May move the existing packets in memory, so a length handler, which runs inside a packet's
    // Feed, must not add one. The new detector gets no bytes until SetActive lists it.
    packets_.emplace_back(c);
    return Count() - 1;
}

void TDataPackets::SetActive(int index, bool on)
{
    TDataPacket& p = (*this)[index];
    auto it = std::lower_bound(active_.begin(), active_.end(), index);
    const bool listed = it != active_.end() && *it == index;
    if (on && !listed) {
        active_.insert(it, index);
        activeChanged_ = true;
    } else if (!on && listed) {
        active_.erase(it);
        activeChanged_ = true;
    }
    // Runs even when the detector was already listed, so activating it again discards its partial
    // frame.
    p.SetActive(on);
}

// The kept detector retains its partial frame, but only if it was active already; a negative keep
// switches all of them off.
void TDataPackets::DeactivateAllBut(int keep)
{
    for (int i : active_)
        if (i != keep)
            (*this)[i].SetActive(false);
    const bool kept = keep >= 0 && std::binary_search(active_.begin(), active_.end(), keep);
    active_.clear();
    if (kept)
        active_.push_back(keep);
    activeChanged_ = true;
}

int TDataPackets::Feed(std::uint8_t b)
{
    activeChanged_ = false;
    std::size_t k = 0;
    while (k < active_.size()) {
        const int index = active_[k];
        if (packets_[static_cast<std::size_t>(index)].Feed(*this, b) == TDataPacket::Step::Complete)
            return index;
        if (activeChanged_) {
            // A length handler switched detectors off: go on after this one.
            activeChanged_ = false;
            // Positions may have shifted: if detector 5 in {2, 5, 9} switches off 2, the list
            // becomes {5, 9} and a plain increment would skip 9.
            k = static_cast<std::size_t>(std::upper_bound(active_.begin(), active_.end(), index) - active_.begin());
        } else {
            ++k;
        }
    }
    return -1;
}

void TDataPackets::ResetOne(int index) { (*this)[index].Restart(); }

void TDataPackets::ResetAll()
{
    // Inactive detectors hold nothing; only the active ones need it.
    for (int i : active_)
        (*this)[i].Restart();
}

std::size_t TDataPackets::MemoryUse() const
{
    // Counts reserved capacity, not just used elements; the buffers of inactive detectors count
    // too, as they are allocated on construction.
    std::size_t n = packets_.capacity() * sizeof(TDataPacket) + active_.capacity() * sizeof(int);
    for (const TDataPacket& p : packets_)
        n += static_cast<std::size_t>(p.PacketLengthMax());
    return n;
}

}  // namespace sdv
