#pragma once
// SimBus: the line the simulated detectors share, without a time source or a
// transport of its own. It takes the bytes the master sends, with the time they
// start and the settings they are sent at, hands them to every detector and
// returns what comes back to the master as timed chunks: each detector's reply
// after its turnaround, with its faults, and the replies of detectors that talk
// at once laid over each other (garbled). SimLine (in process, on an IClock) and
// PtyLine (a pseudo-terminal) deliver the chunks.

#include "link/ByteChannel.h"
#include "link/Clock.h"
#include "sim/SimDetector.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace sdv {

// Bytes that reach the master together. AtUs is when the last of them has
// arrived; Line is what they were sent at.
struct SimChunk {
    std::int64_t AtUs = 0;
    QByteArray Bytes;
    TLineSettings Line;
};

class SimBus {
public:
    SimBus() = default;
    ~SimBus() = default;
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    // ----- the detectors on the line (owned; references stay valid until removed)
    SimDetector& Add(std::unique_ptr<SimDetector> detector);
    SimDetector& Add(const SimDetectorSpec& spec = {});
    void Remove(const SimDetector& detector);
    void Clear() { detectors_.clear(); }
    // The first detector at an address, or none.
    SimDetector* At(std::uint8_t address) const;
    const std::vector<std::unique_ptr<SimDetector>>& Detectors() const { return detectors_; }

    // The master sends `bytes` at `line`; they start at nowUs, or when the master's
    // previous block has left the line. Returns what the master receives, in time
    // order. `parityOnLine` false: the line cannot carry parity (a pseudo-terminal),
    // so parity settings are not compared.
    std::vector<SimChunk> Transmit(const QByteArray& bytes, std::int64_t nowUs, const TLineSettings& line,
                                   bool parityOnLine = true);

    // The bytes of a chunk as a receiver at `receiver` gets them: intact at the
    // chunk's own settings, garbled at any other.
    static QByteArray Deliver(const SimChunk& chunk, const TLineSettings& receiver, bool parityOnLine = true);
    // How a byte reads when another transmitter talks over it, a little out of step.
    static std::uint8_t Collide(std::uint8_t a, std::uint8_t b);

    // ----- another master on the line (SimPoller)
    // Whoever delivers the line to a program (SimLine, PtyLine, ...) listens here for
    // what the program did not ask for: another master's requests and the replies to
    // them. Returns a key for RemoveListener.
    using Listener = std::function<void(const std::vector<SimChunk>&)>;
    std::uint64_t AddListener(Listener listener);
    void RemoveListener(std::uint64_t key);
    // Another master sends `request` at `line`, at nowUs or once the line is free:
    // the detectors hear it and answer, and every listener gets the request and the
    // replies, in time order.
    void SendFromOtherMaster(const QByteArray& request, std::int64_t nowUs, const TLineSettings& line);

private:
    // Bytes put on the line at `line` from `start`: the detectors hear them; their
    // replies as chunks, in time order.
    std::vector<SimChunk> Carry(const QByteArray& bytes, std::int64_t start, const TLineSettings& line,
                                bool parityOnLine);

    std::vector<std::unique_ptr<SimDetector>> detectors_;
    std::int64_t lineFreeUs_ = 0;  // when the master's last block has left the line
    std::map<std::uint64_t, Listener> listeners_;
    std::uint64_t nextListener_ = 1;
};

// A second master polling the line: one read of its registers of each of its
// addresses in turn, one every PeriodMs, at its own line settings.
struct SimPollerSpec {
    TLineSettings Line{};
    std::vector<std::uint8_t> Addresses{1};
    int PeriodMs = 200;
    std::uint16_t First = 0;
    std::uint16_t Count = 2;
};

class SimPoller {
public:
    // Starts polling at once; stops when destroyed.
    SimPoller(IClock& clock, SimBus& bus, SimPollerSpec spec);
    ~SimPoller();
    SimPoller(const SimPoller&) = delete;
    SimPoller& operator=(const SimPoller&) = delete;

    const SimPollerSpec& Spec() const { return spec_; }
    // Requests sent so far.
    std::uint64_t Sent() const { return sent_; }
    // The request frame of a read (function 3) of count registers from first.
    static QByteArray ReadRequest(std::uint8_t address, std::uint16_t first, std::uint16_t count);

private:
    void Poll();

    IClock& clock_;
    SimBus& bus_;
    SimPollerSpec spec_;
    TTimer timer_;
    std::uint64_t sent_ = 0;
};

// Delivers a bus's chunks on a clock: each at the millisecond its last byte has
// arrived. Used by SimLine and PtyLine.
class SimDelivery {
public:
    SimDelivery(IClock& clock, std::function<void(const SimChunk&)> deliver);
    ~SimDelivery();
    SimDelivery(const SimDelivery&) = delete;
    SimDelivery& operator=(const SimDelivery&) = delete;

    void Schedule(const std::vector<SimChunk>& chunks);
    // Drops everything still on its way.
    void CancelAll();
    std::size_t Pending() const { return pending_.size(); }

private:
    IClock& clock_;
    std::function<void(const SimChunk&)> deliver_;
    std::uint64_t nextKey_ = 1;
    std::map<std::uint64_t, TimerId> pending_;
};

}  // namespace sdv
