// A detector's settings as a file, from the device tree's pop-up menu: saved from a
// fresh read of the detector, and written to a detector from a file (the differences
// asked once, each write confirmed by its echo, then a read-back).

#include "app/UnitMain.h"
#include "device/RegisterMap.h"
#include "link/files/SafeFile.h"
#include "operations/core/OperationTexts.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/ops/SettingsOps.h"

#include <QTreeWidgetItem>

namespace sdv {

namespace {

QString DetectorName(int address, std::int32_t serial, const QString& family)
{
    return QStringLiteral("#%1 : 0%2 (%3)").arg(address).arg(serial).arg(family);
}

}  // namespace

// The line is free to read the detector (the user is told why not).
bool TFormMain::SettingsLineFree()
{
    if (ReadPending())
        WaitForPendingRead();
    if (!Line.Idle()) {
        RefuseBusy();
        return false;
    }
    if (!ComPort.Active()) {
        ShowMessage(SettingsText::NotRead);
        return false;
    }
    return true;
}

// Reads the detector for its settings; then runs fn with the registers read from it,
// unless another detector answers at its address.
void TFormMain::ReadForSettings(const TDetectorRef& target,
                                std::function<void(const TRegisterSnapshot& registers)> fn)
{
    if (!NodeOf(target)) {
        ShowMessage(LineText::DetectorGone);
        return;
    }
    auto op = std::make_unique<TSettingsReadOp>(target.Address);
    op->OnRead = [this, target, fn = std::move(fn)](const TRegisterSnapshot& registers) {
        const std::int32_t serial = SerialFromRegisters(registers[Reg::SerialHigh], registers[Reg::SerialLow]);
        if (serial != target.Serial) {
            ShowMessage(SettingsText::OtherDetector(target.Address, serial), TMsgKind::Warning);
            return;
        }
        fn(registers);
    };
    BeginLine(std::move(op));
}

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
    if (!SettingsLineFree())
        return;
    ReadForSettings(target, [this, target, path](const TRegisterSnapshot& registers) {
        const TFileResult saved =
            SaveFileAtomically(path, SettingsFileJson(target.Address, registers, QDateTime::currentDateTime()));
        TSettingsRecord record{TSettingsRecord::TKind::Saved, target.Address, target.Serial, path, saved.Ok,
                               saved.Ok ? SettingsText::Saved(path) : saved.Error};
        JournalSettings(record);
        if (!saved.Ok) {
            ShowError(saved.Error);
            return;
        }
        ShowMessage(record.Outcome);
    });
}

TSettingsQuestion TFormMain::SettingsQuestion(const TDetectorRef& target, const QString& path, const TSettingsPlan& plan)
{
    const QString name = DetectorName(target.Address, target.Serial, SettingsFamilyName(target.Serial));
    TSettingsQuestion question;
    question.Title = SettingsText::LoadTitle;
    question.Text = SettingsText::LoadQuestion(name, path);
    for (const TSettingDiff& d : plan.Diffs) {
        question.Rows.push_back({name, d.Label, d.Old, d.New, d.Line});
        question.OfferLine = question.OfferLine || d.Line;
    }
    return question;
}

void TFormMain::WriteSettingsExecute()
{
    if (!SelectedNode || !SelectedNode->parent())
        return;
    const TDetectorRef target = SelectedDetector();
    const TFileDialogSpec spec{SettingsText::LoadTitle, SettingsText::FileFilter, SettingsFileExt, QString()};
    const QString path = Dialogs().OpenFileName(this, spec);
    if (path.isEmpty())
        return;
    const TSettingsFileRead file = ReadSettingsFile(path);
    if (!file.Ok) {
        ShowMessage(file.Error + QLatin1Char('\n') + SettingsText::NothingWritten, TMsgKind::Warning);
        return;
    }
    if (!SettingsLineFree())
        return;
    ReadForSettings(target, [this, target, path, settings = file.Settings](const TRegisterSnapshot& registers) {
        const TSettingsPlan asked = PlanSettingsWrite(settings, target.Address, registers, false);
        if (!asked.Ok()) {
            ShowMessage(asked.Refusal + QLatin1Char('\n') + SettingsText::NothingWritten, TMsgKind::Warning);
            return;
        }
        if (asked.Diffs.empty()) {
            ShowMessage(SettingsText::SameSettings);
            return;
        }
        bool withLine = false;
        if (!Dialogs().ConfirmSettings(this, SettingsQuestion(target, path, asked), withLine))
            return;
        // the address and line settings are checked as the rest once they are asked for
        const TSettingsPlan plan = withLine ? PlanSettingsWrite(settings, target.Address, registers, true) : asked;
        if (!plan.Ok()) {
            ShowMessage(plan.Refusal + QLatin1Char('\n') + SettingsText::NothingWritten, TMsgKind::Warning);
            return;
        }
        if (plan.Nothing()) {
            ShowMessage(SettingsText::SameSettings);
            return;
        }
        if (withLine && plan.LineWrite) {
            // as the panel's write: an address another detector of the tree has is refused
            const int to = LineWord::Address(plan.LineWrite->Value);
            if (to != target.Address && Devices.Has(to)) {
                ShowMessage(WriteText::AddressTaken);
                return;
            }
        }
        auto op = std::make_unique<TSettingsWriteOp>(target.Address, plan);
        op->OnResult = [target, path](const TSettingsWriteResult& r) {
            JournalSettings({TSettingsRecord::TKind::Written, target.Address, target.Serial, path, r.Complete, r.Text});
        };
        if (!BeginLine(std::move(op)))
            RefuseBusy();
    });
}

}  // namespace sdv
