// Download and erase of the detector's event log: the two actions of the device
// tree's pop-up menu. Each runs the detector's service mode as one operation
// (TServiceModeOp): the switch, the exchange on the service line and the return to
// Modbus; a downloaded log is shown in the event-log window.

#include "app/PortHandlers.h"
#include "app/UnitMain.h"
#include "operations/core/ops/ServiceModeOp.h"
#include "service/UnitLog.h"
#include "service/core/ServiceTexts.h"

#include <QTreeWidgetItem>

namespace sdv {

namespace {

// The common start of both actions on the detector at SelectedNode. While another
// operation holds the line nothing is sent and the user is told.
void StartServiceOperation(TFormMain& f, TServiceTask task, const QString& progress)
{
    if (f.Searching() || f.Writing() || !f.SelectedNode || RefuseServiceOnFixedLine(f)
        || f.RefuseOtherLine(f.SelectedDetector()))
        return;
    f.WaitForPendingRead();
    if (!f.SelectedNode)
        return;  // the node went while the read was answered
    auto op = std::make_unique<TServiceModeOp>(TFormMain::NodeAddress(f.SelectedNode), task, progress);
    const QString caption = f.SelectedNode->text(0);
    op->Blocks = f.LogBlocks;
    op->OnLogRead = [&f, caption](int, const TLogBlocks& blocks, bool whole) {
        f.LogBlocks = blocks;
        if (!whole || !FormLog)
            return;
        FormLog->setWindowTitle(caption);
        FormLog->DecodeEventLog(f.LogBlocks);
        FormLog->show();
        FormLog->raise();
    };
    if (!f.BeginLine(std::move(op)))
        f.RefuseBusy();
}

}  // namespace

void TFormMain::ActReadLogExecute() { StartServiceOperation(*this, TServiceTask::ReadLog, ProgressReadLog()); }

void TFormMain::ActDelLogExecute() { StartServiceOperation(*this, TServiceTask::EraseLog, ProgressEraseLog()); }

}  // namespace sdv
