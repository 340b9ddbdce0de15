#include "link/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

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

struct QtClock::Impl {
    QElapsedTimer elapsed;
    TimerId nextId = 1;
    std::unordered_map<TimerId, QTimer*> timers;
};

QtClock::QtClock() : d(std::make_unique<Impl>()) { d->elapsed.start(); }

QtClock::~QtClock()
{
    for (auto& [id, t] : d->timers)
        delete t;
}

qint64 QtClock::NowMs() const { return d->elapsed.elapsed(); }

TimerId QtClock::Schedule(qint64 delayMs, std::function<void()> fn)
{
    const TimerId id = d->nextId++;
    auto* t = new QTimer;
    t->setSingleShot(true);
    t->setTimerType(Qt::PreciseTimer);
    QObject::connect(t, &QTimer::timeout, t, [this, id, fn = std::move(fn)]() {
        auto it = d->timers.find(id);
        if (it == d->timers.end())
            return;
        QTimer* self = it->second;
        d->timers.erase(it);
        self->deleteLater();
        fn();
    });
    d->timers.emplace(id, t);
    t->start(static_cast<int>(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
    return id;
}

void QtClock::Cancel(TimerId id)
{
    auto it = d->timers.find(id);
    if (it == d->timers.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    d->timers.erase(it);
}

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
    const qint64 end = limitMs < 0 ? std::numeric_limits<qint64>::max() : NowMs() + limitMs;
    for (;;) {
        if (done())
            return true;
        const qint64 left = end - NowMs();
        if (left <= 0)
            return done();
        QEventLoop loop;
        QTimer poll;
        poll.setSingleShot(true);
        QObject::connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
        poll.start(static_cast<int>(std::min<qint64>(left, 5)));
        loop.exec();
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
