#include "app/PortFailure.h"

#include "app/UnitMain.h"
#include "operations/core/OperationTexts.h"

#include <QAction>

#include <utility>

namespace sdv {

namespace {

// The operation on the line hears that the port was lost or changed: it ends (the
// service mode sends its detector back to Modbus first where it still can, and says
// so when it could not). True when a write, calibration or current-output operation
// was ended.
bool EndOperationsOnPort(TFormMain& f, TLineEnd why)
{
    const TLineOp op = f.Line.Op();
    if (f.TimerRead.Enabled())
        f.ActReadStop->trigger();
    f.TimerReadOnes.SetEnabled(false);
    // The service exchange under way cannot be cut short: it ends by itself, its waits
    // failing at once on a closed port.
    const bool service = f.Line.InService();
    f.EndLine(why);
    for (TTimer* t : {&f.TimerProgress, &f.Timer5sec})
        t->SetEnabled(false);
    f.SetStatusText(3, QString());
    return op != TLineOp::None && op != TLineOp::Read && op != TLineOp::Scan && op != TLineOp::Discover
           && !service;
}

}  // namespace

void PortLost(TFormMain& f, const QString& reason)
{
    EndOperationsOnPort(f, TLineEnd::PortLost);
    f.ShowMessage(reason, TMsgKind::Error);
}

void PortChanging(TFormMain& f)
{
    f.WriteCutByPortChange = EndOperationsOnPort(f, TLineEnd::PortChanged) || f.WriteCutByPortChange;
    f.ReleaseHeldOutputs();
}

void PortChanged(TFormMain& f)
{
    const bool cut = EndOperationsOnPort(f, TLineEnd::PortChanged) || std::exchange(f.WriteCutByPortChange, false);
    f.HeldOutputs.clear();  // those of the old line
    if (cut)
        f.ShowMessage(LineText::PortChanged, TMsgKind::Warning);
}

}  // namespace sdv
