#include "link/Clock.h"

#include "link/EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <limits>

namespace sdv {

// ---------------------------------------------------------------- VirtualClock

TimerId VirtualClock::Schedule(qint64 delayMs, std::function<void()> fn)
{
    const TimerId id = nextId_++;
    const Key key{now_ + std::max<qint64>(0, delayMs), seq_++};
    queue_.emplace(key, Entry{id, std::move(fn)});
    index_.emplace(id, key);
    return id;
}

void VirtualClock::Cancel(TimerId id)
{
    auto it = index_.find(id);
    if (it == index_.end())
        return;
    queue_.erase(it->second);
    index_.erase(it);
}

void VirtualClock::Sleep(int ms)
{
    if (ms > 0)
        now_ += ms;
}

void VirtualClock::ProcessQtEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

bool VirtualClock::RunNextUpTo(qint64 end)
{
    if (queue_.empty())
        return false;
    auto it = queue_.begin();
    if (it->first.first > end)
        return false;
    now_ = std::max(now_, it->first.first);
    Entry entry = std::move(it->second);
    index_.erase(entry.id);
    queue_.erase(it);
    entry.fn();
    return true;
}

void VirtualClock::RunDue()
{
    ProcessQtEvents();
    while (RunNextUpTo(now_))
        ProcessQtEvents();
}

void VirtualClock::RunFor(int ms)
{
    const qint64 end = now_ + std::max(0, ms);
    ProcessQtEvents();
    while (RunNextUpTo(end))
        ProcessQtEvents();
    now_ = std::max(now_, end);
    ProcessQtEvents();
}

bool VirtualClock::RunUntil(const std::function<bool()>& done, int limitMs)
{
    const qint64 end = limitMs < 0 ? std::numeric_limits<qint64>::max() : now_ + limitMs;
    for (;;) {
        ProcessQtEvents();
        if (done())
            return true;
        if (!RunNextUpTo(end)) {
            // Nothing due before the limit: time runs out (or, without a limit,
            // nothing is left that could change the outcome).
            if (limitMs >= 0)
                now_ = std::max(now_, end);
            ProcessQtEvents();
            return done();
        }
    }
}

// ---------------------------------------------------------------- QtClock

// Every callback is a timer of one object: no object is made or freed per
// callback, and a cancelled callback is only a timer killed.
class QtClockHost final : public QObject {
public:
    TimerId Add(qint64 delayMs, std::function<void()> fn)
    {
        const int ms = static_cast<int>(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max()));
        const int qtId = startTimer(ms, Qt::PreciseTimer);
        const TimerId id = nextId_++;
        if (qtId == 0) {
            // no timer to be had (the thread has no event dispatcher): the callback
            // is lost as a timer of a stopped loop would be
            return id;
        }
        byId_.emplace(id, qtId);
        byQt_.emplace(qtId, Entry{id, std::move(fn)});
        return id;
    }

    void Remove(TimerId id)
    {
        auto it = byId_.find(id);
        if (it == byId_.end())
            return;
        killTimer(it->second);
        byQt_.erase(it->second);
        byId_.erase(it);
    }

protected:
    void timerEvent(QTimerEvent* event) override
    {
        auto it = byQt_.find(event->timerId());
        if (it == byQt_.end())
            return;
        killTimer(it->first);
        Entry entry = std::move(it->second);
        byQt_.erase(it);
        byId_.erase(entry.id);
        entry.fn();  // may schedule or cancel others
    }

private:
    struct Entry {
        TimerId id;
        std::function<void()> fn;
    };
    TimerId nextId_ = 1;
    std::unordered_map<TimerId, int> byId_;
    std::unordered_map<int, Entry> byQt_;
};

struct QtClock::Impl {
    QElapsedTimer elapsed;
    QtClockHost host;
};

QtClock::QtClock() : d(std::make_unique<Impl>()) { d->elapsed.start(); }

QtClock::~QtClock() = default;

qint64 QtClock::NowMs() const { return d->elapsed.elapsed(); }

TimerId QtClock::Schedule(qint64 delayMs, std::function<void()> fn) { return d->host.Add(delayMs, std::move(fn)); }

void QtClock::Cancel(TimerId id) { d->host.Remove(id); }

void QtClock::Sleep(int ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

void QtClock::RunFor(int ms)
{
    RunUntil([] { return false; }, std::max(0, ms));
}

bool QtClock::RunUntil(const std::function<bool()>& done, int limitMs)
{
    // done() is asked again after every batch of events, so a wait ends as soon as
    // the event it waits for has been handled. The wake-up timer ends the wait at
    // its limit and looks at flags no event raises (a signal handler's) at least
    // every few milliseconds.
    constexpr qint64 kWakeMs = 5;
    const qint64 end = limitMs < 0 ? std::numeric_limits<qint64>::max() : NowMs() + limitMs;
    TEventWait wait;
    for (;;) {
        if (done())
            return true;
        const qint64 left = end - NowMs();
        if (left <= 0)
            return done();
        wait.WaitUpTo(static_cast<int>(std::min(left, kWakeMs)));
    }
}

// ---------------------------------------------------------------- TTimer

TTimer::TTimer(IClock& clock, int interval) : clock_(clock), interval_(interval) {}

TTimer::~TTimer()
{
    *alive_ = false;
    Disarm();
}

void TTimer::SetInterval(int ms)
{
    if (ms == interval_)
        return;
    interval_ = ms;
    if (enabled_) {
        Disarm();
        Arm();
    }
}

void TTimer::SetEnabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    if (on)
        Arm();
    else
        Disarm();
}

void TTimer::Arm()
{
    if (!enabled_ || interval_ <= 0 || pending_)
        return;
    pending_ = clock_.Schedule(interval_, [this, alive = alive_]() {
        if (!*alive)
            return;
        pending_ = 0;
        Fire();
    });
}

void TTimer::Disarm()
{
    if (pending_) {
        clock_.Cancel(pending_);
        pending_ = 0;
    }
}

void TTimer::Fire()
{
    // The next period is armed before the handler runs, like a system timer that
    // keeps ticking while a handler waits with the message loop running.
    Arm();
    ++ticks_;
    if (OnTimer)
        OnTimer();
}

}  // namespace sdv
