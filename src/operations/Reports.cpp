// The reports from the device tree's pop-up menu: the right-clicked detector's
// calibration certificate, and the line report of every detector of the tree, each
// read afresh in turn.

#include "app/Reports.h"
#include "app/UnitMain.h"
#include "device/RegisterMap.h"
#include "operations/core/OperationTexts.h"
#include "operations/core/ops/ReadOps.h"
#include "operations/core/ops/RunOps.h"

#include "operations/DetectorRun.h"
#include "sim/DemoLine.h"

#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>

namespace sdv {

void TFormMain::CertificateExecute()
{
    if (!SelectedNode || !SelectedNode->parent())
        return;
    SaveCertificateOf(this, Dialogs(), SelectedDetector().Serial);
}

void TFormMain::LineReportExecute()
{
    const std::vector<TRunTarget> targets = TreeTargetsForRun(*this);
    if (targets.empty())
        return;
    const QString path = AskLineReportFile(this, Dialogs());
    if (path.isEmpty() || !LineReadyForRun(*this, ReportWindowText::PortClosed))
        return;
    // the detectors of the tree read one after the other; automatic reading waits, and
    // "Стоп" stops the reads
    auto run = TreeReadRun(*this, targets, ReportText::LineReportTitle);
    const bool readingWasOn = TimerRead.Enabled();
    run->OnDone = [this, path, readingWasOn](const TLineReportRun& r, TLineEnd why) {
        if (!ShowRunEnd(*this, why, readingWasOn))
            return;
        if (why != TLineEnd::Done) {
            ShowMessage(ReportWindowText::NotRead, TMsgKind::Warning);
            return;
        }
        std::vector<TReportDetector> read;
        for (const TLineReportRun::TResult& x : r.Results()) {
            if (x.Registers)
                read.push_back(ReportDetectorOf(x.Ref.Address, *x.Registers));
            else if (x.SerialRead != 0)
                read.push_back(UnansweredDetector(x.Ref.Address, x.Ref.Serial,
                                                  SettingsText::OtherDetector(x.Ref.Address, x.SerialRead)));
            else
                read.push_back(UnansweredDetector(x.Ref.Address, x.Ref.Serial,
                                                  x.Why == TLineEnd::TimedOut ? QStringLiteral("Timeout!") : QString()));
        }
        const QString port = ComPort.Port() == DemoPortName ? DemoLineText : ComPort.Port();
        SaveLineReportTo(this, Dialogs(), path, read, port);
    };
    if (!BeginDetectorRun(*this, run))
        RefuseBusy();
}

}  // namespace sdv
