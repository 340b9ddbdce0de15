#pragma once
// The wait of QtClock::RunUntil for the thread's next events, the part that differs by
// platform. The wait may run inside the handling of another event (a wait of the
// command line's service mode runs in an operation's timer); it ends with the next
// event handled or after about ms at most, whatever else is being handled outside it.
// EventWait_posix.cpp waits in Qt's event loop with a wake-up timer; on Windows Qt
// delivers short timers as posted events, which a wait inside the delivery of another
// posted event never receives, so EventWait_win.cpp waits for the thread's message
// queue itself, with the time-out given to the system.

#include <memory>

class QTimer;

namespace sdv {

class TEventWait {
public:
    TEventWait();
    ~TEventWait();
    TEventWait(const TEventWait&) = delete;
    TEventWait& operator=(const TEventWait&) = delete;

    void WaitUpTo(int ms);

private:
    std::unique_ptr<QTimer> wake_;
};

}  // namespace sdv
