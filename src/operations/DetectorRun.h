#pragma once
// The window's side of a run over several detectors (a copy of settings, the line
// report's reads; operations/core/ops/RunOps.h): automatic reading waits for it, and
// "Найти" is "Стоп" until it ends.

#include "app/Reports.h"
#include "app/UnitMain.h"
#include "operations/ButtonBinding.h"
#include "operations/core/ops/ReadOps.h"
#include "operations/core/ops/RunOps.h"

#include <QPointer>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>

#include <memory>
#include <vector>

namespace sdv {

// Takes the line for the run: false, with nothing begun, while another operation
// holds it. ended runs at the run's end with whether automatic reading was on.
inline bool BeginDetectorRun(TFormMain& f, const std::shared_ptr<TLineRun>& run)
{
    if (!f.Line.Idle())
        return false;
    const bool readingWasOn = f.TimerRead.Enabled();
    f.TimerRead.SetEnabled(false);
    BindButton(f.BtFind, f.ActStop);
    if (f.Line.BeginRun(run))
        return true;
    BindButton(f.BtFind, f.ActFind);
    f.TimerRead.SetEnabled(readingWasOn);
    return false;
}

// The detectors of the tree, in its order, each with the serial number read there.
inline std::vector<TRunTarget> TreeTargets(const TFormMain& f)
{
    std::vector<TRunTarget> targets;
    for (QTreeWidgetItemIterator it(f.DevTree); *it; ++it) {
        const QTreeWidgetItem* node = *it;
        const TDevice* d = node->parent() ? f.Devices[TFormMain::NodeAddress(node)] : nullptr;
        if (d)
            targets.push_back({TFormMain::NodeAddress(node), d->Serial, QString()});
    }
    return targets;
}

// The detectors of the tree for a run over them begun from the menu: none while a run
// holds the line already, none and said when the tree holds no detector.
inline std::vector<TRunTarget> TreeTargetsForRun(TFormMain& f)
{
    if (f.Line.CurrentRun())
        return {};
    std::vector<TRunTarget> targets = TreeTargets(f);
    if (targets.empty())
        f.ShowMessage(ReportWindowText::NoDetectors);
    return targets;
}

// The detectors of the tree read afresh one after the other for a document, each step
// said in the status bar under the document's caption ("…: #5 (2 из 6)").
inline std::shared_ptr<TLineReportRun> TreeReadRun(TFormMain& f, const std::vector<TRunTarget>& targets,
                                                   const QString& caption)
{
    auto run = std::make_shared<TLineReportRun>(targets, TReadOp::TimeoutMs);
    run->OnStep = [&f, run = run.get(), caption](std::size_t i) {
        f.SetStatusText(3, QStringLiteral("%1: #%2 (%3 из %4)")
                               .arg(caption)
                               .arg(run->Targets()[i].Address)
                               .arg(i + 1)
                               .arg(run->Targets().size()));
    };
    return run;
}

// The line made ready for a run begun from a menu: a read under way is awaited; false,
// and said (portClosed when the port is), while another operation holds the line.
inline bool LineReadyForRun(TFormMain& f, const QString& portClosed)
{
    if (f.ReadPending())
        f.WaitForPendingRead();
    if (!f.Line.Idle()) {
        f.RefuseBusy();
        return false;
    }
    if (!f.ComPort.Active()) {
        f.ShowMessage(portClosed, TMsgKind::Warning);
        return false;
    }
    return true;
}

// A close asked for while a run held the line goes on once it has ended.
inline void CloseWhenAsked(TFormMain& f)
{
    if (f.ClosePending && f.Line.Idle())
        f.Clock().Schedule(0, [window = QPointer<TFormMain>(&f)] {
            if (window)
                window->close();
        });
}

// At the run's end (not after the window's close): "Найти" back, reading as it was.
inline void EndDetectorRun(TFormMain& f, bool readingWasOn)
{
    BindButton(f.BtFind, f.ActFind);
    f.SetStatusText(3, QString());
    if (readingWasOn && f.ComPort.Active())
        f.TimerRead.SetEnabled(true);
    CloseWhenAsked(f);
}

// At the run's end, whichever way: false after the window's close (nothing follows,
// the close goes on), else the run's end shown as EndDetectorRun does and true.
inline bool ShowRunEnd(TFormMain& f, TLineEnd why, bool readingWasOn)
{
    if (why == TLineEnd::Closed) {
        CloseWhenAsked(f);
        return false;
    }
    EndDetectorRun(f, readingWasOn);
    return true;
}

}  // namespace sdv
