// A detector's settings as a file, from the device tree's pop-up menu: saved from a
// fresh read of the detector.

#include "app/UnitMain.h"
#include "device/RegisterMap.h"
#include "link/files/SafeFile.h"
#include "operations/core/OperationTexts.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/ops/SettingsOps.h"

#include <QTreeWidgetItem>

namespace sdv {

void TFormMain::SaveSettingsExecute()
{
    if (!SelectedNode || !SelectedNode->parent())
        return;
    const TDetectorRef target = SelectedDetector();
    const TFileDialogSpec spec{SettingsText::SaveTitle, SettingsText::FileFilter, SettingsFileExt,
                               QStringLiteral("sdv-0%1.%2").arg(target.Serial).arg(SettingsFileExt)};
    const QString path = Dialogs().SaveFileName(this, spec);
    if (path.isEmpty())
        return;
    // a file that cannot be written is told before the detector is asked
    if (const TFileResult can = CheckFileCanBeSaved(path); !can.Ok) {
        ShowError(can.Error);
        return;
    }
    if (ReadPending())
        WaitForPendingRead();
    if (!Line.Idle()) {
        RefuseBusy();
        return;
    }
    if (!NodeOf(target)) {
        ShowMessage(LineText::DetectorGone);
        return;
    }
    if (!ComPort.Active()) {
        ShowMessage(SettingsText::NotRead);
        return;
    }
    auto op = std::make_unique<TSettingsReadOp>(target.Address);
    op->OnRead = [this, target, path](const TRegisterSnapshot& registers) {
        const std::int32_t serial = SerialFromRegisters(registers[Reg::SerialHigh], registers[Reg::SerialLow]);
        if (serial != target.Serial) {
            ShowMessage(SettingsText::OtherDetector(target.Address, serial), TMsgKind::Warning);
            return;
        }
        const TFileResult saved =
            SaveFileAtomically(path, SettingsFileJson(target.Address, registers, QDateTime::currentDateTime()));
        TSettingsRecord record{TSettingsRecord::TKind::Saved, target.Address, serial, path, saved.Ok,
                               saved.Ok ? SettingsText::Saved(path) : saved.Error};
        JournalSettings(record);
        if (!saved.Ok) {
            ShowError(saved.Error);
            return;
        }
        ShowMessage(record.Outcome);
    };
    BeginLine(std::move(op));
}

}  // namespace sdv
