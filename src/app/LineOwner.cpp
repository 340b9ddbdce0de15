// The main window's side of the operation that holds the line: taking the line, and
// the one place where every operation is tidied up after it ended, whichever way.

#include "app/UnitMain.h"
#include "app/widgets/DeviceBox.h"
#include "operations/core/OperationTexts.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QToolButton>

namespace sdv {

bool TFormMain::BeginLine(TLineOp op, QTreeWidgetItem* node, TServiceTask task)
{
    if (!Line.Begin(op, node ? NodeAddress(node) : -1, task))
        return false;
    TargetNode = node;
    return true;
}

void TFormMain::RefuseBusy() { ShowMessage(LineText::Busy); }

bool TFormMain::LineFreeForWrite()
{
    if (Writing() || ReadPending())
        return false;
    if (!Line.Idle()) {
        RefuseBusy();
        return false;
    }
    return true;
}

void TFormMain::LineChanged()
{
    const bool open = !Line.InService();
    if (ComBox)
        ComBox->setEnabled(open);
    if (bCfg)
        bCfg->setEnabled(open);
}

void TFormMain::LineEnded(const TLineEnded& ended)
{
    OperationEnded(ended);
    TargetNode = nullptr;
    switch (ended.Op) {
    case TLineOp::Scan:
        ScanStopped();
        break;
    case TLineOp::Options:
    case TLineOp::Range:
    case TLineOp::Trim:
        TimerProgress.SetEnabled(false);
        if (ended.Op == TLineOp::Trim)
            SpBtSetCurr->setEnabled(true);
        // a trim that ended well leaves its progress marks standing
        if (ended.Op != TLineOp::Trim || ended.Why != TLineEnd::Done)
            SetStatusText(3, QString());
        break;
    case TLineOp::ServiceSwitch:
        // the exchange that was to follow the switch does not run
        TimerWrite.SetEnabled(false);
        TimerProgress.SetEnabled(false);
        break;
    case TLineOp::Service:
        TimerProgress.SetEnabled(false);
        break;
    case TLineOp::None:
    case TLineOp::Read:
    case TLineOp::Address:
    case TLineOp::Output:
    case TLineOp::Calibration:
        break;
    }
}

}  // namespace sdv
