/*
 * Checks the virtual clock and the periodic timer driven by it with no real waiting. Each test
 * schedules work on its own clock, moves time by hand and compares the exact millisecond at which
 * callbacks ran. The timer tests rely on the same clock, so a tick can happen only while the clock
 * is being run.
 */
#include "link/Clock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sdv;

TEST(VirtualClock, RunsCallbacksInDueOrderAndMovesTimeExactly)
{
    VirtualClock clock;
    std::vector<std::pair<int, qint64>> fired;
    clock.Schedule(20, [&] { fired.push_back({20, clock.NowMs()}); });
    clock.Schedule(5, [&] { fired.push_back({5, clock.NowMs()}); });
    const TimerId cancelled = clock.Schedule(10, [&] { fired.push_back({10, clock.NowMs()}); });
    clock.Schedule(5, [&] { fired.push_back({6, clock.NowMs()}); });  // same time: in scheduling order
    clock.Cancel(cancelled);

    // Stops one millisecond short of the event at 20: both events at 5 run, and the time still
    // ends at 19, not at the last event.
    clock.RunFor(19);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0], (std::pair<int, qint64>{5, 5}));
    EXPECT_EQ(fired[1], (std::pair<int, qint64>{6, 5}));
    EXPECT_EQ(clock.NowMs(), 19);
    clock.RunFor(1);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[2], (std::pair<int, qint64>{20, 20}));
}

TEST(VirtualClock, SleepHoldsEventsUntilTheNextWait)
{
    VirtualClock clock;
    qint64 firedAt = -1;
    clock.Schedule(10, [&] { firedAt = clock.NowMs(); });
    clock.Sleep(25);  // a blocking pause: nothing runs meanwhile
    EXPECT_EQ(firedAt, -1);
    EXPECT_EQ(clock.NowMs(), 25);
    // Runs the overdue event without moving time, so its handler sees 25 and not the 10 it was due
    // at.
    clock.RunDue();
    EXPECT_EQ(firedAt, 25);
}

TEST(VirtualClock, RunUntilStopsAtTheFlagOrTheLimitAndNeverHangs)
{
    VirtualClock clock;
    bool flag = false;
    clock.Schedule(300, [&] { flag = true; });
    // The limit of 100 comes before the event at 300, so the wait fails with the time exactly on
    // the limit and the event still pending.
    EXPECT_FALSE(clock.RunUntil([&] { return flag; }, 100));
    EXPECT_EQ(clock.NowMs(), 100);
    EXPECT_TRUE(clock.RunUntil([&] { return flag; }));
    EXPECT_EQ(clock.NowMs(), 300);

    // Nothing left that could set the flag: returns instead of hanging.
    bool never = false;
    EXPECT_FALSE(clock.RunUntil([&] { return never; }));
}

TEST(TTimer, FiresEveryIntervalAndRestartsOnAnIntervalChange)
{
    VirtualClock clock;
    TTimer timer(clock, 2000);
    std::vector<qint64> ticks;
    timer.OnTimer = [&] { ticks.push_back(clock.NowMs()); };
    clock.RunFor(5000);
    EXPECT_TRUE(ticks.empty());  // disabled at start

    timer.SetEnabled(true);  // at 5000
    clock.RunFor(4500);
    EXPECT_EQ(ticks, (std::vector<qint64>{7000, 9000}));
    timer.SetInterval(500);  // at 9500: the period starts anew
    clock.RunFor(1000);
    // 9500 + 500 gives 10000, then 10500; under the old period the next tick would have been at
    // 11000.
    EXPECT_EQ(ticks, (std::vector<qint64>{7000, 9000, 10000, 10500}));
    timer.SetEnabled(false);
    clock.RunFor(10000);
    EXPECT_EQ(ticks.size(), 4u);
}

TEST(TTimer, AHandlerThatDisablesItsTimerFiresOnce)
{
    VirtualClock clock;
    TTimer timer(clock, 500);
    int n = 0;
    timer.OnTimer = [&] {
        ++n;
        timer.SetEnabled(false);
    };
    timer.SetEnabled(true);
    // Long enough for ten ticks of 500, so a tick that re-armed itself after the handler had
    // disabled the timer would show in the count.
    clock.RunFor(5000);
    EXPECT_EQ(n, 1);
}

TEST(TTimer, DestroyedTimerNeverFires)
{
    VirtualClock clock;
    int n = 0;
    {
        TTimer timer(clock, 100);
        timer.OnTimer = [&] { ++n; };
        timer.SetEnabled(true);
    }
    clock.RunFor(1000);
    EXPECT_EQ(n, 0);
    // An empty queue shows that destruction withdrew the scheduled event itself, beyond merely
    // keeping the handler from running.
    EXPECT_EQ(clock.Pending(), 0u);
}
