// A detector's settings as a file, from the device tree's pop-up menu: saved from a
// fresh read of the detector, and written to a detector from a file (the differences
// asked once, each write confirmed by its echo, then a read-back).

#include "app/UnitMain.h"
#include "device/Family.h"
#include "device/RegisterMap.h"
#include "link/files/SafeFile.h"
#include "operations/core/OperationTexts.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/ops/RunOps.h"
#include "operations/core/ops/SettingsOps.h"

#include "operations/ButtonBinding.h"
#include "operations/DetectorRun.h"

#include <QAction>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>

namespace sdv {

namespace {

// For address 5, serial 1234 and family X this gives "#5 : 01234 (X)". The 0 before the serial is
// a fixed prefix, not padding to a width.
QString DetectorName(int address, std::int32_t serial, const QString& family)
{
    return QStringLiteral("#%1 : 0%2 (%3)").arg(address).arg(serial).arg(family);
}

}  // namespace

// The line is free to read the detector (the user is told why not).
bool TFormMain::SettingsLineFree()
{
    // The pending read is waited out first, so that the check below refuses only for what still
    // holds the line after it.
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
    // The target was noted before a file dialog was open. NodeOf finds nothing if the tree was
    // cleared since, even when the same address and serial are back in it.
    if (!NodeOf(target)) {
        ShowMessage(LineText::DetectorGone);
        return;
    }
    auto op = std::make_unique<TSettingsReadOp>(target.Address);
    // Runs when the read delivers, after this method has returned, so target and fn are held by
    // value.
    op->OnRead = [this, target, fn = std::move(fn)](const TRegisterSnapshot& registers) {
        // The serial is put together from the two registers just read, not taken from the tree:
        // another detector may have been set to this address since the tree was filled.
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
    if (!NodeOf(target)) {
        ShowMessage(LineText::DetectorGone);
        return;
    }
    // the file is written while the read holds the line, and the save is what became of it
    auto kept = std::make_shared<TSettingsKept>();
    auto op = std::make_unique<TSettingsReadOp>(target.Address);
    op->Save = [target, path, kept](const TRegisterSnapshot& registers) {
        const std::int32_t serial = SerialFromRegisters(registers[Reg::SerialHigh], registers[Reg::SerialLow]);
        if (serial != target.Serial) {
            *kept = {false, SettingsText::OtherDetector(target.Address, serial)};
            return *kept;
        }
        const TFileResult saved =
            SaveFileAtomically(path, SettingsFileJson(target.Address, registers, QDateTime::currentDateTime()));
        *kept = {saved.Ok, saved.Ok ? SettingsText::Saved(path) : saved.Error};
        return *kept;
    };
    op->OnRead = [this, target, kept](const TRegisterSnapshot& registers) {
        const std::int32_t serial = SerialFromRegisters(registers[Reg::SerialHigh], registers[Reg::SerialLow]);
        if (kept->Ok)
            ShowMessage(kept->Text);
        else if (serial != target.Serial)
            ShowMessage(kept->Text, TMsgKind::Warning);
        else
            ShowError(kept->Text);
    };
    BeginLine(std::move(op));
}

TSettingsQuestion TFormMain::SettingsQuestion(const TDetectorRef& target, const QString& path, const TSettingsPlan& plan)
{
    const QString name = DetectorName(target.Address, target.Serial, FamilyName(target.Serial));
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
        // the detector just read on the line open now
        op->SetDetector({ComPort.Port(), target.Address, target.Serial});
        op->OnResult = [this](const TSettingsWriteResult&) { BindButton(BtFind, ActFind); };
        // "Стоп" stops the writes
        BindButton(BtFind, ActStop);
        if (!BeginLine(std::move(op))) {
            BindButton(BtFind, ActFind);
            RefuseBusy();
        }
    });
}

}  // namespace sdv

// ==================================================================== copy to several

namespace sdv {

namespace {

QString NodeName(const TFormMain& f, const TDetectorRef& ref)
{
    const TDevice* d = f.Devices[ref.Address];
    return DetectorName(ref.Address, ref.Serial, d ? FamilyName(d->Serial) : QStringLiteral("?"));
}

// The one question for every target that has something to write.
bool AskCopy(TFormMain& f, const TSettingsCopyRun& run)
{
    TSettingsQuestion question;
    question.Title = SettingsText::CopyTitle;
    QStringList refused;
    for (const TSettingsCopyRun::TTarget& t : run.Targets()) {
        if (!t.Refusal.isEmpty()) {
            refused << t.Ref.Name + QStringLiteral(" — ") + t.Refusal;
            continue;
        }
        for (const TSettingDiff& d : t.Plan.Diffs)
            if (!d.Line)
                question.Rows.push_back({t.Ref.Name, d.Label, d.Old, d.New, false});
    }
    question.Text = SettingsText::CopyQuestion(run.Source().Name, refused);
    bool withLine = false;
    return f.Dialogs().ConfirmSettings(&f, question, withLine);
}

// The summary of a copy: which detectors took all, which took part (naming the
// registers), which refused. A detector written to has the record of its write; one
// the program refused before anything reached it has a record of the refusal.
void CopyDone(TFormMain& f, const TSettingsCopyRun& run, bool tell, bool readingWasOn)
{
    EndDetectorRun(f, readingWasOn);
    if (!tell)
        return;
    for (const TSettingsCopyRun::TTarget& t : run.Targets())
        if (!t.Refusal.isEmpty() && t.Refusal != LineText::Busy)
            f.Recorder.Refused(t.Ref.Address, TJournalAction::SettingsCopied, t.Refusal);
    f.ShowMessage(run.Summary(), run.SummaryWarns() ? TMsgKind::Warning : TMsgKind::Information);
}

}  // namespace

void TFormMain::CopySettingsExecute()
{
    if (!SelectedNode || !SelectedNode->parent() || Line.CurrentRun())
        return;
    const TDetectorRef source = SelectedDetector();
    std::vector<TDetectorRef> others;
    QStringList names;
    for (QTreeWidgetItemIterator it(DevTree); *it; ++it) {
        const QTreeWidgetItem* node = *it;
        const TDevice* d = node->parent() ? Devices[NodeAddress(node)] : nullptr;
        if (!d || NodeAddress(node) == source.Address)
            continue;
        const TDetectorRef ref{Devices.IdAt(NodeAddress(node)), TreeSerial};
        others.push_back(ref);
        names << NodeName(*this, ref);
    }
    if (others.empty()) {
        ShowMessage(SettingsText::NoOtherDetectors);
        return;
    }
    std::vector<int> chosen;
    if (!Dialogs().ChooseDetectors(this, SettingsText::CopyTitle, names, chosen) || chosen.empty())
        return;
    if (!SettingsLineFree())
        return;
    if (!NodeOf(source)) {
        ShowMessage(LineText::DetectorGone);
        return;
    }
    std::vector<TRunTarget> targets;
    for (const int c : chosen)
        if (c >= 0 && c < static_cast<int>(others.size())) {
            const TDetectorRef& ref = others[static_cast<std::size_t>(c)];
            targets.push_back({ref.Address, ref.Serial, names[c]});
        }
    auto run = std::make_shared<TSettingsCopyRun>(TRunTarget{source.Address, source.Serial, NodeName(*this, source)},
                                                  targets);
    const bool readingWasOn = TimerRead.Enabled();
    run->Ask = [this](const TSettingsCopyRun& r) { return AskCopy(*this, r); };
    run->Status = [this](const QString& text) { SetStatusText(3, text); };
    run->Tell = [this](const QString& text, bool warning) {
        ShowMessage(text, warning ? TMsgKind::Warning : TMsgKind::Information);
    };
    run->OnDone = [this, readingWasOn](const TSettingsCopyRun& r, bool tell) {
        if (r.EndedBy() == TLineEnd::Closed)
            CloseWhenAsked(*this);  // the window goes: nothing follows
        else
            CopyDone(*this, r, tell, readingWasOn);
    };
    // automatic reading waits, and "Стоп" stops the copy
    if (!BeginDetectorRun(*this, run))
        RefuseBusy();
}

bool TFormMain::StopSettings()
{
    if (!Line.CurrentRun() && !dynamic_cast<const TSettingsWriteOp*>(Line.Current()))
        return false;
    EndLine(TLineEnd::Stopped);
    return true;
}

}  // namespace sdv
