#pragma once
// The master's queue of requests and its two timers: the head of the queue is the
// request on the line; a time-out measures the line's silence after it, a pause
// runs between a reply and the next request.

#include "link/Clock.h"
#include "link/ModbusRequests.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace sdv::modbus {

// Everything runs on one thread; the lock only keeps the queue's own changes whole
// and is never held while an event, a send or a pause runs.
class TRequestQueue {
public:
    TRequest* Head() const { return items_.empty() ? nullptr : items_.front().get(); }
    bool HeadIs(std::uint64_t serial, TPhase phase) const
    {
        const TRequest* h = Head();
        return h && h->serial == serial && h->phase == phase;
    }
    bool HeadInEvent() const
    {
        const TRequest* h = Head();
        return h && (h->phase == TPhase::Answered || h->phase == TPhase::TimedOut);
    }

    enum class TAdded {
        Replaced,  // in the place of a waiting request
        Queued,    // at the end, behind others
        Alone,     // at the end of an empty queue: to be sent at once
    };
    // Numbers req (*id) and puts it at the end, or, with replaceRepeats, in the place
    // of a waiting request of the same slave, function, first register and polling.
    TAdded Add(std::unique_ptr<TRequest> req, int timeoutMs, bool replaceRepeats, std::uint64_t* id);
    // Takes a request off the queue: one still waiting to be sent goes at once; one
    // on the line is abandoned (its reply is dropped, its time-out only frees the line).
    bool Cancel(std::uint64_t id);

    enum class TFinish {
        NotHead,   // the head is no longer that transmission
        Resend,    // the only request polls: it goes out again
        Requeued,  // a polling request went to the end
        OneShot,   // a one-shot request left the queue
    };
    // Finishes the head request if it still is the transmission serial.
    TFinish Finish(std::uint64_t serial);
    // True when the head waits to be sent.
    bool HeadQueued() const;
    // The number of the head's next transmission.
    std::uint64_t NextSerial() { return ++lastSerial_; }

    void StopPolling();
    // Empties the queue; true when it held any request.
    bool Clear();
    bool Holds(std::uint64_t id) const;
    int Count() const { return static_cast<int>(items_.size()); }

private:
    std::deque<std::unique_ptr<TRequest>> items_;
    mutable std::mutex lock_;
    std::uint64_t lastSerial_ = 0;
    std::uint64_t lastId_ = 0;
};

// The time-out of the request on the line and the pause after a reply, on the clock.
class TLineTimers {
public:
    TLineTimers(IClock& clock, std::function<void()> timedOut);
    ~TLineTimers();
    TLineTimers(const TLineTimers&) = delete;
    TLineTimers& operator=(const TLineTimers&) = delete;

    // (Re)starts the time-out; 0 stops it.
    void SetTimeout(int ms)
    {
        if (timeout_) {
            clock_.Cancel(timeout_);
            timeout_ = 0;
        }
        if (ms > 0)
            StartTimeout(ms);
    }
    bool TimeoutRunning() const { return timeout_ != 0; }
    void StartPause(int ms, std::function<void()> done);
    void StopPause()
    {
        if (pause_) {
            clock_.Cancel(pause_);
            pause_ = 0;
        }
    }

private:
    void StartTimeout(int ms);

    IClock& clock_;
    std::function<void()> timedOut_;
    TimerId timeout_ = 0;
    TimerId pause_ = 0;
};

// The longest frame of the line: a request on the line has timed out at the latest
// this long (at the line's speed) after its time-out, whatever else the line carries.
inline constexpr int LongestFrameBytes = 256;

// What is left of the time-out timeoutMs of the request h, sent at h.sentAtMs, at
// nowMs: the silence counts anew after every chunk, but never beyond the time-out
// plus the line time of the longest frame after the request went out.
qint64 SilenceLeftMs(const TRequest& h, int timeoutMs, qint64 byteTimeUs, qint64 nowMs);

}  // namespace sdv::modbus
