// The reports from the device tree's pop-up menu: the right-clicked detector's
// calibration certificate, and the line report of every detector of the tree, each
// read afresh in turn.

#include "app/Reports.h"
#include "app/UnitMain.h"
#include "device/RegisterMap.h"
#include "operations/core/OperationTexts.h"
#include "operations/core/ops/SettingsOps.h"

#include "operations/DetectorRun.h"
#include "sim/DemoLine.h"

#include <QPointer>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>

namespace sdv {

// The line report on its way: the detectors of the tree, read one after the other.
struct TLineReportRun {
    QString Path;
    std::vector<TDetectorRef> Targets;
    std::vector<TReportDetector> Read;
    bool ReadingWasOn = false;
};

namespace {

// The next step once the operation that ended has left the line, unless the window
// has gone meanwhile.
void Later(TFormMain& f, std::function<void()> fn)
{
    f.Clock().Schedule(0, [window = QPointer<TFormMain>(&f), fn = std::move(fn)] {
        if (window)
            fn();
    });
}

void ReportDone(TFormMain& f, const std::shared_ptr<TLineReportRun>& run, bool write)
{
    if (f.LineReportRun != run)
        return;
    f.LineReportRun.reset();
    EndDetectorRun(f, run->ReadingWasOn);
    if (!write) {
        f.ShowMessage(ReportWindowText::NotRead, TMsgKind::Warning);
        return;
    }
    const QString port = f.ComPort.Port() == DemoPortName ? DemoLineText : f.ComPort.Port();
    SaveLineReportTo(&f, f.Dialogs(), run->Path, run->Read, port);
}

void ReportNext(TFormMain& f, const std::shared_ptr<TLineReportRun>& run)
{
    const std::size_t i = run->Read.size();
    if (i >= run->Targets.size()) {
        ReportDone(f, run, true);
        return;
    }
    const TDetectorRef target = run->Targets[i];
    f.SetStatusText(3, QStringLiteral("%1: #%2 (%3 из %4)")
                           .arg(ReportText::LineReportTitle)
                           .arg(target.Address)
                           .arg(i + 1)
                           .arg(run->Targets.size()));
    auto op = std::make_unique<TSettingsReadOp>(target.Address);
    op->Quiet = true;
    op->OnRead = [&f, run, target](const TRegisterSnapshot& registers) {
        const std::int32_t serial = SerialFromRegisters(registers[Reg::SerialHigh], registers[Reg::SerialLow]);
        run->Read.push_back(serial == target.Serial
                                ? ReportDetectorOf(target.Address, registers)
                                : UnansweredDetector(target.Address, target.Serial,
                                                     SettingsText::OtherDetector(target.Address, serial)));
        Later(f, [&f, run] { ReportNext(f, run); });
    };
    op->OnFailed = [&f, run, target](TLineEnd why) {
        if (why == TLineEnd::Closed)
            return;  // the window goes: nothing follows
        if (EndedFromOutside(why)) {
            Later(f, [&f, run] { ReportDone(f, run, false); });
            return;
        }
        run->Read.push_back(UnansweredDetector(target.Address, target.Serial,
                                               why == TLineEnd::TimedOut ? QStringLiteral("Timeout!") : QString()));
        Later(f, [&f, run] { ReportNext(f, run); });
    };
    if (!f.BeginLine(std::move(op))) {
        f.RefuseBusy();
        ReportDone(f, run, false);
    }
}

}  // namespace

void TFormMain::CertificateExecute()
{
    if (!SelectedNode || !SelectedNode->parent())
        return;
    SaveCertificateOf(this, Dialogs(), SelectedDetector().Serial);
}

void TFormMain::LineReportExecute()
{
    if (LineReportRun || SettingsCopy)
        return;
    auto run = std::make_shared<TLineReportRun>();
    for (QTreeWidgetItemIterator it(DevTree); *it; ++it) {
        const QTreeWidgetItem* node = *it;
        const TDevice* d = node->parent() ? Devices[NodeAddress(node)] : nullptr;
        if (d)
            run->Targets.push_back({Devices.IdAt(NodeAddress(node)), TreeSerial});
    }
    if (run->Targets.empty()) {
        ShowMessage(ReportWindowText::NoDetectors);
        return;
    }
    run->Path = AskLineReportFile(this, Dialogs());
    if (run->Path.isEmpty())
        return;
    if (ReadPending())
        WaitForPendingRead();
    if (!Line.Idle()) {
        RefuseBusy();
        return;
    }
    if (!ComPort.Active()) {
        ShowMessage(ReportWindowText::PortClosed, TMsgKind::Warning);
        return;
    }
    // automatic reading waits while the detectors are read, and "Стоп" stops them
    LineReportRun = run;
    run->ReadingWasOn = BeginDetectorRun(*this);
    ReportNext(*this, run);
}

bool TFormMain::StopLineReport()
{
    if (!LineReportRun)
        return false;
    if (!Line.Idle())
        EndLine(TLineEnd::Stopped);  // the read's end says the report is not written
    else
        ReportDone(*this, LineReportRun, false);
    return true;
}

}  // namespace sdv
