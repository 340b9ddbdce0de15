#pragma once
// The one clock of the program. Every timer, blocking pause and "let events run
// until ..." wait goes through IClock, so the same code runs on Qt timers in the
// program and on virtual time in the tests.

#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

class QTimer;

namespace sdv {

using TimerId = std::uint64_t;

class IClock {
public:
    virtual ~IClock() = default;

    // Milliseconds since the clock was made (monotonic).
    virtual qint64 NowMs() const = 0;

    // Runs fn once, delayMs from now (0 = as soon as events run). Returns an id for Cancel.
    virtual TimerId Schedule(qint64 delayMs, std::function<void()> fn) = 0;
    // Cancelling an id that already ran or was cancelled does nothing.
    virtual void Cancel(TimerId id) = 0;

    // Blocking pause: no events run meanwhile (the user-interface thread is held).
    virtual void Sleep(int ms) = 0;

    // Lets events (scheduled callbacks, posted Qt events, received bytes) run for ms.
    virtual void RunFor(int ms) = 0;

    // Lets events run until done() is true or limitMs have passed (limitMs < 0: no limit).
    // Returns done(). On virtual time a wait with nothing left that could ever
    // change the outcome returns at once instead of hanging.
    virtual bool RunUntil(const std::function<bool()>& done, int limitMs = -1) = 0;
};

// Virtual time for the tests: time stands still until something waits, then jumps
// straight to the next due callback. Posted Qt events are still processed (when a
// QCoreApplication exists), so widgets behave.
class VirtualClock final : public IClock {
public:
    VirtualClock() = default;
    ~VirtualClock() override = default;

    qint64 NowMs() const override { return now_; }
    TimerId Schedule(qint64 delayMs, std::function<void()> fn) override;
    void Cancel(TimerId id) override;
    void Sleep(int ms) override;
    void RunFor(int ms) override;
    bool RunUntil(const std::function<bool()>& done, int limitMs = -1) override;

    // Runs every callback that is due now (or overdue), without moving time on.
    void RunDue();
    // Number of callbacks waiting.
    std::size_t Pending() const { return queue_.size(); }
    // Due time of the next callback, or -1 when none waits.
    qint64 NextDue() const { return queue_.empty() ? -1 : queue_.begin()->first.first; }

private:
    bool RunNextUpTo(qint64 end);
    static void ProcessQtEvents();

    using Key = std::pair<qint64, std::uint64_t>;  // due time, sequence
    struct Entry {
        TimerId id;
        std::function<void()> fn;
    };
    qint64 now_ = 0;
    std::uint64_t seq_ = 0;
    TimerId nextId_ = 1;
    std::map<Key, Entry> queue_;
    std::unordered_map<TimerId, Key> index_;
};

// Real time on Qt timers, for the program and for the tests on real ports.
class QtClock final : public IClock {
public:
    QtClock();
    ~QtClock() override;

    qint64 NowMs() const override;
    TimerId Schedule(qint64 delayMs, std::function<void()> fn) override;
    void Cancel(TimerId id) override;
    void Sleep(int ms) override;
    void RunFor(int ms) override;
    bool RunUntil(const std::function<bool()>& done, int limitMs = -1) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A periodic timer in the manner of the window's timers: Interval in ms, Enabled,
// and OnTimer called every Interval ms while enabled. Changing the interval of a
// running timer starts its period anew.
class TTimer {
public:
    explicit TTimer(IClock& clock, int interval = 1000);
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    int Interval() const { return interval_; }
    void SetInterval(int ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);

    // Number of times the timer has fired (for diagnostics and tests).
    std::uint64_t Ticks() const { return ticks_; }

    std::function<void()> OnTimer;

private:
    void Arm();
    void Disarm();
    void Fire();

    IClock& clock_;
    int interval_;
    bool enabled_ = false;
    TimerId pending_ = 0;
    std::uint64_t ticks_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sdv
