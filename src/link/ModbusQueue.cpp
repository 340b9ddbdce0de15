#include "link/ModbusQueue.h"

#include <algorithm>
#include <utility>

namespace sdv::modbus {

TRequestQueue::TAdded TRequestQueue::Add(std::unique_ptr<TRequest> req, int timeoutMs, bool replaceRepeats,
                                         std::uint64_t* id)
{
    req->id = ++lastId_;
    req->timeoutMs = std::max(0, timeoutMs);
    *id = req->id;
    std::lock_guard<std::mutex> lock(lock_);
    const TModbusPacket& p = req->packet;
    if (replaceRepeats) {
        for (std::size_t i = 1; i < items_.size(); ++i) {
            const TModbusPacket& o = items_[i]->packet;
            if (o.Address() == p.Address() && o.Repeatedly == p.Repeatedly && o.Func() == p.Func() &&
                o.data[2] == p.data[2] && o.data[3] == p.data[3]) {
                items_[i] = std::move(req);
                return TAdded::Replaced;
            }
        }
    }
    items_.push_back(std::move(req));
    return items_.size() == 1 ? TAdded::Alone : TAdded::Queued;
}

bool TRequestQueue::Cancel(std::uint64_t id)
{
    if (id == 0)
        return false;
    std::lock_guard<std::mutex> lock(lock_);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        TRequest& r = *items_[i];
        if (r.id != id)
            continue;
        if (i == 0 && r.phase != TPhase::Queued) {
            if (r.phase == TPhase::Sent)
                r.phase = TPhase::Abandoned;
            r.packet.Repeatedly = false;
            return r.phase == TPhase::Abandoned;
        }
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    return false;
}

TRequestQueue::TFinish TRequestQueue::Finish(std::uint64_t serial)
{
    std::lock_guard<std::mutex> lock(lock_);
    TRequest* h = Head();
    if (!h || h->serial != serial)
        return TFinish::NotHead;
    if (items_.size() == 1 && h->packet.Repeatedly)
        return TFinish::Resend;
    std::unique_ptr<TRequest> done = std::move(items_.front());
    items_.pop_front();
    if (!done->packet.Repeatedly)
        return TFinish::OneShot;
    done->phase = TPhase::Queued;
    done->serial = 0;
    items_.push_back(std::move(done));
    return TFinish::Requeued;
}

bool TRequestQueue::HeadQueued() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return !items_.empty() && Head()->phase == TPhase::Queued;
}

void TRequestQueue::StopPolling()
{
    std::lock_guard<std::mutex> lock(lock_);
    for (auto& r : items_)
        r->packet.Repeatedly = false;
}

bool TRequestQueue::Clear()
{
    std::lock_guard<std::mutex> lock(lock_);
    const bool any = !items_.empty();
    items_.clear();
    return any;
}

bool TRequestQueue::Holds(std::uint64_t id) const
{
    for (const auto& r : items_)
        if (r->id == id)
            return true;
    return false;
}

// ---------------------------------------------------------------- timers

TLineTimers::TLineTimers(IClock& clock, std::function<void()> timedOut)
    : clock_(clock), timedOut_(std::move(timedOut))
{
}

TLineTimers::~TLineTimers()
{
    StopPause();
    SetTimeout(0);
}

void TLineTimers::StartTimeout(int ms)
{
    timeout_ = clock_.Schedule(ms, [this] {
        timeout_ = 0;
        timedOut_();
    });
}

void TLineTimers::StartPause(int ms, std::function<void()> done)
{
    pause_ = clock_.Schedule(ms, [this, done = std::move(done)] {
        pause_ = 0;
        done();
    });
}

qint64 SilenceLeftMs(const TRequest& h, int timeoutMs, qint64 byteTimeUs, qint64 nowMs)
{
    const qint64 frameMs = (byteTimeUs * LongestFrameBytes + 999) / 1000;
    const qint64 left = h.sentAtMs + timeoutMs + frameMs - nowMs;
    return std::clamp<qint64>(left, 1, timeoutMs);
}

}  // namespace sdv::modbus
