// Download and erase of the detector's event log: the two actions of the device
// tree's pop-up menu that switch the detector into its service mode, and the two
// service operations the service exchange runs for them. The download asks for the
// four 264-byte blocks one by one, each after a short pause that keeps the window
// responsive.

#include "app/PortHandlers.h"
#include "app/UnitMain.h"
#include "device/RegisterMap.h"
#include "operations/WriteSequence.h"
#include "service/WindowHooks.h"
#include "service/core/ServiceCommands.h"
#include "service/core/ServiceTexts.h"

#include <QPlainTextEdit>

#include <algorithm>

namespace sdv {

namespace {

// How long the pause before a block request may take at most: TimerDelay ends it
// long before (a safety net, not a time-out anyone waits for).
constexpr int BlockPauseLimitMs = 10 * LogBlockPauseMs;

// The common start of both actions: the register-99 write that switches the
// detector at SelectedNode into its service mode, the line taken for the switch and
// the exchange that follows it. While another operation holds the line nothing is
// sent and the user is told. When the master refuses the write, the switch ends at
// once, automatic reading is as it was and the error passes through.
void StartServiceOperation(TFormMain& f, bool download, const QString& progress)
{
    if (f.Searching() || f.Writing() || !f.SelectedNode || RefuseServiceOnFixedLine(f))
        return;
    f.WaitForPendingRead();
    if (!f.SelectedNode)
        return;  // the node went while the read was answered

    const bool readTimerOn = f.TimerRead.Enabled();
    const bool replySeen = f.ReplySeen;
    const TServiceTask task = download ? TServiceTask::ReadLog : TServiceTask::EraseLog;
    if (!f.BeginLine(TLineOp::ServiceSwitch, f.SelectedNode, task)) {
        f.RefuseBusy();
        return;
    }
    const bool readTimerWasOn = f.ReadTimerWasOn;
    f.ReadTimerWasOn = readTimerOn;
    f.TimerRead.SetEnabled(false);
    try {
        SendWrite(f, TFormMain::NodeAddress(f.TargetNode), Reg::Command, ServiceModeCommand);
    } catch (...) {
        f.Line.EndIf(TLineOp::ServiceSwitch, TLineEnd::Failed);
        f.ReplySeen = replySeen;  // a late time-out of the master is still only its idle report
        f.ReadTimerWasOn = readTimerWasOn;
        f.TimerRead.SetEnabled(readTimerOn);
        throw;
    }
    f.ProgressText = progress;
    f.TimerProgress.SetEnabled(true);
}

// The address characters of the target detector's commands.
std::uint8_t TargetAddress(const TFormMain& f)
{
    return static_cast<std::uint8_t>(std::max(0, TFormMain::NodeAddress(f.TargetNode)));
}

}  // namespace

void TFormMain::ActReadLogExecute() { StartServiceOperation(*this, true, ProgressReadLog()); }

void TFormMain::ActDelLogExecute() { StartServiceOperation(*this, false, ProgressEraseLog()); }

void TFormMain::TimerDelayTimer() { DelayElapsed = true; }

int TFormMain::ReadEventLog()
{
    TServiceHooks hooks = WindowServiceHooks(*this);
    hooks.Message = [this](const QString& text) {
        TimerProgress.SetEnabled(false);
        ShowMessage(text);
    };
    hooks.Pause = [this](int ms) {
        // a pause that lets the window go on
        DelayElapsed = false;
        TimerDelay.SetInterval(ms);
        TimerDelay.SetEnabled(true);
        Clock().RunUntil([this] { return DelayElapsed; }, BlockPauseLimitMs);
        TimerDelay.SetEnabled(false);
    };
    return ReadEventLogBlocks(ComPort, TargetAddress(*this), LogBlocks, ServiceBuffer, hooks);
}

int TFormMain::EraseEventLog()
{
    return EraseEventLogRecords(ComPort, TargetAddress(*this), ServiceBuffer, WindowServiceHooks(*this));
}

}  // namespace sdv
