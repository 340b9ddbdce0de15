/*
 * Simulates a shared serial line on a microsecond time axis. A request is placed after earlier
 * requests, handed to every detector, and the replies are timed byte by byte, overlaid where they
 * overlap and cut into chunks stamped with their arrival time. Transmit returns those chunks to
 * its caller, while traffic of another master goes to the listeners. The poller produces such
 * foreign traffic on a timer, and the delivery class turns chunk times into clock timers that hand
 * each chunk over when due.
 */
#include "sim/SimBus.h"

#include "link/Crc16.h"

#include <algorithm>

namespace sdv {

namespace {

// One byte on its way to the master.
struct TimedByte {
    std::int64_t EndUs;    // its last bit has arrived
    std::uint8_t Byte;
    bool Last;             // the end of a piece the master gets at once
    TLineSettings Line;
    std::int64_t ByteUs;   // line time of one byte
};

// A reply as it goes out with the detector's faults: turnaround and delay, noise
// in front, a broken CRC, cut into pieces.
std::vector<TimedByte> OnTheLine(const SimReply& reply, const SimFaults& faults)
{
    std::vector<TimedByte> out;
    if (faults.Silent || reply.Bytes.isEmpty())
        return out;
    QByteArray payload = reply.Bytes;
    if (reply.Modbus && faults.BadCrc)
        payload[payload.size() - 1] = static_cast<char>(payload[payload.size() - 1] ^ 0x5A);
    payload.prepend(faults.Noise);

    // Negative faults count as zero, so a reply can't start before ReadyUs. Noise is already part
    // of the payload and takes line time, which moves the real reply back.
    const std::int64_t start = reply.ReadyUs + std::max<std::int64_t>(0, faults.TurnaroundUs) +
                               std::max<std::int64_t>(0, faults.DelayUs);
    const qsizetype n = payload.size();
    const qsizetype pieces = std::clamp<qsizetype>(faults.Chunks, 1, n);
    const std::int64_t byteUs = reply.Line.LineTimeUs(1);
    out.reserve(static_cast<std::size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        out.push_back(TimedByte{start + reply.Line.LineTimeUs(i + 1), static_cast<std::uint8_t>(payload[i]), false,
                                reply.Line, byteUs});
    // Integer division spreads the remainder: 7 bytes in 3 pieces end at indexes 1, 3 and 6,
    // giving 2, 2 and 3 bytes. The clamp to n keeps every piece non-empty.
    for (qsizetype k = 1; k <= pieces; ++k)
        out[static_cast<std::size_t>(k * n / pieces - 1)].Last = true;
    return out;
}

}  // namespace

// The bus owns the detector through a pointer, so the returned reference survives later additions
// and ends with Remove.
SimDetector& SimBus::Add(std::unique_ptr<SimDetector> detector)
{
    detectors_.push_back(std::move(detector));
    return *detectors_.back();
}

SimDetector& SimBus::Add(const SimDetectorSpec& spec)
{
    return Add(std::make_unique<SimDetector>(spec));
}

void SimBus::Remove(const SimDetector& detector)
{
    std::erase_if(detectors_, [&](const auto& d) { return d.get() == &detector; });
}

SimDetector* SimBus::At(std::uint8_t address) const
{
    // Addresses may repeat on the bus; the detector added first is found here, though Carry offers
    // a request to all of them.
    for (const auto& d : detectors_)
        if (d->Address() == address)
            return d.get();
    return nullptr;
}

// Rotates b left by one bit and ORs it in, so the order matters: 0x01 with 0x81 gives 0x03, but
// 0x81 with 0x01 gives 0x83.
std::uint8_t SimBus::Collide(std::uint8_t a, std::uint8_t b)
{
    // Both drivers pull the line; the later one is a bit behind.
    return static_cast<std::uint8_t>(a | static_cast<std::uint8_t>((b << 1) | (b >> 7)));
}

QByteArray SimBus::Deliver(const SimChunk& chunk, const TLineSettings& receiver, bool parityOnLine)
{
    if (SimSameLine(chunk.Line, receiver, parityOnLine))
        return chunk.Bytes;
    QByteArray garbled = chunk.Bytes;  // framing errors: no byte reads as sent
    for (char& c : garbled)
        c = static_cast<char>(~c);
    return garbled;
}

std::vector<SimChunk> SimBus::Transmit(const QByteArray& bytes, std::int64_t nowUs, const TLineSettings& line,
                                       bool parityOnLine)
{
    if (bytes.isEmpty())
        return {};
    // A request waits for the one before it: sent at 3000 with the line free at 5000, it starts at
    // 5000. Reply time isn't added to lineFreeUs_.
    const std::int64_t start = std::max(nowUs, lineFreeUs_);
    lineFreeUs_ = start + line.LineTimeUs(bytes.size());
    return Carry(bytes, start, line, parityOnLine);
}

std::uint64_t SimBus::AddListener(Listener listener)
{
    const std::uint64_t key = nextListener_++;
    listeners_.emplace(key, std::move(listener));
    return key;
}

void SimBus::RemoveListener(std::uint64_t key) { listeners_.erase(key); }

void SimBus::SendFromOtherMaster(const QByteArray& request, std::int64_t nowUs, const TLineSettings& line)
{
    if (request.isEmpty())
        return;
    const std::int64_t start = std::max(nowUs, lineFreeUs_);
    lineFreeUs_ = start + line.LineTimeUs(request.size());
    // Listeners get the request itself as the first chunk, stamped with the end of its last byte,
    // then the replies.
    std::vector<SimChunk> chunks{SimChunk{lineFreeUs_, request, line}};
    for (SimChunk& c : Carry(request, start, line, true))
        chunks.push_back(std::move(c));
    const auto listeners = listeners_;  // a listener may go while it is told
    for (const auto& [key, listener] : listeners)
        if (listeners_.contains(key))
            listener(chunks);
}

std::vector<SimChunk> SimBus::Carry(const QByteArray& bytes, std::int64_t start, const TLineSettings& line,
                                    bool parityOnLine)
{
    std::vector<TimedByte> timed;
    for (const auto& d : detectors_) {
        for (const SimReply& reply : d->Receive(bytes, start, line, parityOnLine)) {
            std::vector<TimedByte> t = OnTheLine(reply, d->Faults);
            timed.insert(timed.end(), t.begin(), t.end());
        }
    }
    // Stable, so bytes ending at the same instant stay in detector order and Collide gives a
    // repeatable result.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const TimedByte& a, const TimedByte& b) { return a.EndUs < b.EndUs; });

    // Bytes less than half a byte apart overlap on the line and read as one
    // garbled byte; a pause of more than half a byte ends the piece before it.
    std::vector<TimedByte> merged;
    merged.reserve(timed.size());
    for (const TimedByte& b : timed) {
        if (!merged.empty()) {
            TimedByte& m = merged.back();
            // Measured from end to end, so adjacent bytes are one byte time apart. At 1000 us a
            // byte, a gap of 300 merges, 1000 continues the piece and 1600 closes it.
            const std::int64_t gap = b.EndUs - m.EndUs;
            if (gap < b.ByteUs / 2) {
                m.Byte = Collide(m.Byte, b.Byte);
                m.EndUs = std::max(m.EndUs, b.EndUs);
                m.Last = m.Last || b.Last;
                continue;
            }
            if (gap > b.ByteUs * 3 / 2)
                m.Last = true;
        }
        merged.push_back(b);
    }

    std::vector<SimChunk> chunks;
    SimChunk current;
    for (std::size_t i = 0; i < merged.size(); ++i) {
        const TimedByte& b = merged[i];
        current.Bytes.append(static_cast<char>(b.Byte));
        if (b.Last || i + 1 == merged.size()) {
            current.AtUs = b.EndUs;
            current.Line = b.Line;
            chunks.push_back(std::move(current));
            current = SimChunk{};
        }
    }
    return chunks;
}

// ---------------------------------------------------------------- SimPoller

SimPoller::SimPoller(IClock& clock, SimBus& bus, SimPollerSpec spec)
    : clock_(clock), bus_(bus), spec_(std::move(spec)), timer_(clock, std::max(1, spec_.PeriodMs))
{
    timer_.OnTimer = [this] { Poll(); };
    // Poll takes a remainder by the number of addresses, so the timer must stay off when there are
    // none.
    timer_.SetEnabled(!spec_.Addresses.empty());
}

SimPoller::~SimPoller() { timer_.SetEnabled(false); }

// Builds a Modbus function 3 request, high bytes first: address 1, first 0, count 10 gives 01 03
// 00 00 00 0A. The CRC goes last because it covers the bytes before it.
QByteArray SimPoller::ReadRequest(std::uint8_t address, std::uint16_t first, std::uint16_t count)
{
    QByteArray f;
    f.append(static_cast<char>(address));
    f.append(static_cast<char>(3));
    f.append(static_cast<char>(first >> 8));
    f.append(static_cast<char>(first & 0xFF));
    f.append(static_cast<char>(count >> 8));
    f.append(static_cast<char>(count & 0xFF));
    AppendCrc16(f);
    return f;
}

void SimPoller::Poll()
{
    const std::uint8_t address = spec_.Addresses[sent_ % spec_.Addresses.size()];
    ++sent_;
    bus_.SendFromOtherMaster(ReadRequest(address, spec_.First, spec_.Count), clock_.NowMs() * 1000, spec_.Line);
}

// ---------------------------------------------------------------- SimDelivery

SimDelivery::SimDelivery(IClock& clock, std::function<void(const SimChunk&)> deliver)
    : clock_(clock), deliver_(std::move(deliver))
{
}

SimDelivery::~SimDelivery() { CancelAll(); }

void SimDelivery::Schedule(const std::vector<SimChunk>& chunks)
{
    for (const SimChunk& c : chunks) {
        // Rounded up so that no chunk arrives early: 2001 us becomes 3 ms. A time already past
        // gives a delay of 0.
        const std::int64_t dueMs = (c.AtUs + 999) / 1000;
        // The callback needs a key before Schedule has returned the timer id. It drops its own
        // entry first, so a CancelAll made while delivering touches just the timers still waiting.
        const std::uint64_t key = nextKey_++;
        const TimerId id = clock_.Schedule(std::max<qint64>(0, dueMs - clock_.NowMs()), [this, key, c] {
            pending_.erase(key);
            const auto deliver = deliver_;  // the receiver may close (and destroy) the line
            deliver(c);
        });
        pending_.emplace(key, id);
    }
}

// The callbacks hold this object's pointer, so the destructor relies on this call to stop those
// still waiting.
void SimDelivery::CancelAll()
{
    for (const auto& [key, id] : pending_)
        clock_.Cancel(id);
    pending_.clear();
}

}  // namespace sdv
