#include "app/PortFailure.h"

#include "app/UnitMain.h"
#include "operations/core/OperationTexts.h"

#include <QAction>

namespace sdv {

namespace {

// The master dropped what it had queued when the port closed: no reply and no
// time-out will come for it, so every operation that waits for one ends here. True
// when a write, calibration or current-output operation was ended.
bool EndOperationsOnPort(TFormMain& f, TLineEnd why)
{
    f.Line.EndIf(TLineOp::Read, why);
    if (f.Searching())
        f.ActStop->trigger();
    if (f.TimerRead.Enabled())
        f.ActReadStop->trigger();
    f.TimerReadOnes.SetEnabled(false);
    // Automatic reading is not taken up again on another or a closed port.
    f.ReadTimerWasOn = false;

    // A service exchange, confirmed and about to run or running, goes on: its waits
    // fail at once on the closed port, it tells that the detector may be left in the
    // service mode, and it restores the settings, the master and its own state itself.
    if (f.Line.Op() == TLineOp::Service)
        return false;
    const bool ended = !f.Line.Idle();
    f.EndLine(why);
    for (TTimer* t : {&f.TimerWrite, &f.TimerProgress, &f.Timer5sec, &f.TimerDelay})
        t->SetEnabled(false);
    f.SetStatusText(3, QString());
    return ended;
}

}  // namespace

void PortLost(TFormMain& f, const QString& reason)
{
    EndOperationsOnPort(f, TLineEnd::PortLost);
    f.ShowMessage(reason, TMsgKind::Error);
}

void PortChanged(TFormMain& f)
{
    if (EndOperationsOnPort(f, TLineEnd::PortChanged))
        f.ShowMessage(LineText::PortChanged, TMsgKind::Warning);
}

}  // namespace sdv
