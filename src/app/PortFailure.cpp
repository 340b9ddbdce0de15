#include "app/PortFailure.h"

#include "app/UnitMain.h"

#include <QAction>
#include <QToolButton>

namespace sdv {

void PortLost(TFormMain& f, const QString& reason)
{
    // The master dropped what it had queued when the port closed: no reply and
    // no time-out will come for it, so nothing may keep waiting for one.
    f.ReadPending = false;
    if (f.Searching)
        f.ActStop->trigger();
    if (f.TimerRead.Enabled())
        f.ActReadStop->trigger();
    f.TimerReadOnes.SetEnabled(false);

    // A service exchange, running or confirmed and about to run, goes on: its
    // waits fail at once on the closed port, it tells that the detector may be
    // left in the service mode, and it restores the settings, the master and its
    // own flags itself.
    const bool inServiceExchange = f.Calibrating && (!f.Modbus.Active() || f.TimerWrite.Enabled());
    // Automatic reading is not taken up again on a closed port.
    f.ReadTimerWasOn = false;
    if (!inServiceExchange) {
        if (f.CurrTrimming) {
            f.CurrTrimming = false;
            f.SpBtSetCurr->setEnabled(true);
        }
        f.Writing = false;
        f.Sequence.reset();
        f.Calibrating = false;
        f.LogReadRequested = false;
        f.LogEraseRequested = false;
        for (TTimer* t : {&f.TimerWrite, &f.TimerProgress, &f.Timer5sec, &f.TimerDelay})
            t->SetEnabled(false);
        f.SetStatusText(3, QString());
    }
    f.ShowMessage(reason, TMsgKind::Error);
}

}  // namespace sdv
