// A detector's settings as a file, from the device tree's pop-up menu: saved from a
// fresh read of the detector, and written to a detector from a file (the differences
// asked once, each write confirmed by its echo, then a read-back).

#include "app/UnitMain.h"
#include "device/RegisterMap.h"
#include "link/files/SafeFile.h"
#include "operations/core/OperationTexts.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/ops/SettingsOps.h"

#include "operations/ButtonBinding.h"
#include "operations/DetectorRun.h"

#include <QAction>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>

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

// A copy of one detector's settings to others: the source read, each target read and
// planned, one question for all, then each written and checked in turn.
struct TSettingsCopy {
    struct TTarget {
        TDetectorRef Ref;
        QString Name;
        TSettingsPlan Plan;
        QString Refusal;  // not written at all, and why
        std::optional<TSettingsWriteResult> Result;
    };
    TDetectorRef Source;
    QString SourceName;
    TDetectorSettings Settings;
    std::vector<TTarget> Targets;
    bool Stopped = false;
    bool ReadingWasOn = false;
};

namespace {

QString NodeName(const TFormMain& f, const TDetectorRef& ref)
{
    const TDevice* d = f.Devices[ref.Address];
    return DetectorName(ref.Address, ref.Serial, d ? SettingsFamilyName(d->Serial) : QStringLiteral("?"));
}

void CopyNext(TFormMain& f, const std::shared_ptr<TSettingsCopy>& copy, std::size_t i, bool writing);

// The summary of a copy: which detectors took all, which took part (naming the
// registers), which refused; one journal record each.
void CopyDone(TFormMain& f, const std::shared_ptr<TSettingsCopy>& copy, bool tell)
{
    if (f.SettingsCopy != copy)
        return;
    f.SettingsCopy.reset();
    EndDetectorRun(f, copy->ReadingWasOn);
    if (!tell)
        return;
    QStringList all, part, refused, left;
    for (const TSettingsCopy::TTarget& t : copy->Targets) {
        if (!t.Refusal.isEmpty())
            refused << t.Name + QStringLiteral(" — ") + t.Refusal;
        else if (t.Result && t.Result->Complete)
            all << t.Name;
        else if (t.Result && !t.Result->Written.empty())
            part << t.Name + QStringLiteral(" — ") + t.Result->Text;
        else if (t.Result)
            refused << t.Name + QStringLiteral(" — ") + t.Result->Text;
        else if (t.Plan.Ok() && t.Plan.Nothing() && !copy->Stopped)
            all << t.Name;
        else
            left << t.Name;
        // a detector written to has the record of its write; one refused before has its own
        if (!t.Refusal.isEmpty() && t.Refusal != LineText::Busy && t.Refusal != LineText::DetectorGone)
            f.Recorder.Refused(t.Ref.Address, TJournalAction::SettingsCopied, t.Refusal);
    }
    QString text = QStringLiteral("Копирование настроек прибора %1").arg(copy->SourceName)
                   + (copy->Stopped ? QStringLiteral(" прервано.") : QStringLiteral(" окончено."));
    const auto add = [&text](const QString& head, const QStringList& lines) {
        if (!lines.isEmpty())
            text += QLatin1Char('\n') + head + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    };
    add(QStringLiteral("Приняли всё:"), all);
    add(QStringLiteral("Приняли часть:"), part);
    add(QStringLiteral("Отказ:"), refused);
    add(QStringLiteral("Не записаны:"), left);
    f.ShowMessage(text, copy->Stopped || !part.isEmpty() || !refused.isEmpty() ? TMsgKind::Warning
                                                                                : TMsgKind::Information);
}

// Runs fn once the running operation has ended (its end is still being told).
void Later(TFormMain& f, std::function<void()> fn) { f.Clock().Schedule(0, std::move(fn)); }

// The one question for every target that has something to write.
void CopyAsk(TFormMain& f, const std::shared_ptr<TSettingsCopy>& copy)
{
    TSettingsQuestion question;
    question.Title = SettingsText::CopyTitle;
    QStringList refused;
    for (const TSettingsCopy::TTarget& t : copy->Targets) {
        if (!t.Refusal.isEmpty()) {
            refused << t.Name + QStringLiteral(" — ") + t.Refusal;
            continue;
        }
        for (const TSettingDiff& d : t.Plan.Diffs)
            if (!d.Line)
                question.Rows.push_back({t.Name, d.Label, d.Old, d.New, false});
    }
    question.Text = SettingsText::CopyQuestion(copy->SourceName, refused);
    if (question.Rows.empty()) {
        CopyDone(f, copy, true);
        return;
    }
    bool withLine = false;
    if (!f.Dialogs().ConfirmSettings(&f, question, withLine)) {
        CopyDone(f, copy, false);
        return;
    }
    CopyNext(f, copy, 0, true);
}

// Reads (writing false) or writes target i and goes on to the next.
void CopyNext(TFormMain& f, const std::shared_ptr<TSettingsCopy>& copy, std::size_t i, bool writing)
{
    if (f.SettingsCopy != copy)
        return;
    if (copy->Stopped) {
        CopyDone(f, copy, true);
        return;
    }
    if (i >= copy->Targets.size()) {
        if (writing)
            CopyDone(f, copy, true);
        else
            CopyAsk(f, copy);
        return;
    }
    TSettingsCopy::TTarget& t = copy->Targets[i];
    const QString step = QStringLiteral(" %1 (%2 из %3)").arg(t.Name).arg(i + 1).arg(copy->Targets.size());
    if (writing) {
        if (!t.Refusal.isEmpty() || t.Plan.Nothing()) {
            CopyNext(f, copy, i + 1, true);
            return;
        }
        f.SetStatusText(3, QStringLiteral("Копирование настроек:") + step);
        auto op = std::make_unique<TSettingsWriteOp>(t.Ref.Address, t.Plan, TJournalAction::SettingsCopied);
        op->Quiet = true;
        op->OnResult = [&f, copy, i](const TSettingsWriteResult& r) {
            copy->Targets[i].Result = r;
            if (EndedFromOutside(r.Why))
                copy->Stopped = true;
            if (r.Why != TLineEnd::Closed)  // the window goes: nothing follows
                Later(f, [&f, copy, i] { CopyNext(f, copy, i + 1, true); });
        };
        if (!f.BeginLine(std::move(op))) {
            t.Refusal = LineText::Busy;
            CopyNext(f, copy, i + 1, true);
        }
        return;
    }
    if (!f.NodeOf(t.Ref)) {
        t.Refusal = LineText::DetectorGone;
        CopyNext(f, copy, i + 1, false);
        return;
    }
    f.SetStatusText(3, QStringLiteral("Чтение настроек:") + step);
    auto op = std::make_unique<TSettingsReadOp>(t.Ref.Address);
    op->Quiet = true;
    op->OnRead = [&f, copy, i](const TRegisterSnapshot& registers) {
        TSettingsCopy::TTarget& target = copy->Targets[i];
        const std::int32_t serial = SerialFromRegisters(registers[Reg::SerialHigh], registers[Reg::SerialLow]);
        if (serial != target.Ref.Serial) {
            target.Refusal = SettingsText::OtherDetector(target.Ref.Address, serial);
        } else {
            target.Plan = PlanSettingsWrite(copy->Settings, target.Ref.Address, registers, false);
            target.Refusal = target.Plan.Refusal;
        }
        CopyNext(f, copy, i + 1, false);
    };
    op->OnFailed = [&f, copy, i](TLineEnd why) {
        copy->Targets[i].Refusal = SettingsText::NotRead;
        if (EndedFromOutside(why))
            copy->Stopped = true;
        if (why != TLineEnd::Closed)
            Later(f, [&f, copy, i] { CopyNext(f, copy, i + 1, false); });
    };
    if (!f.BeginLine(std::move(op))) {
        t.Refusal = LineText::Busy;
        CopyNext(f, copy, i + 1, false);
    }
}

}  // namespace

void TFormMain::CopySettingsExecute()
{
    if (!SelectedNode || !SelectedNode->parent() || SettingsCopy)
        return;
    const TDetectorRef source = SelectedDetector();
    std::vector<TDetectorRef> others;
    QStringList names;
    for (QTreeWidgetItemIterator it(DevTree); *it; ++it) {
        const QTreeWidgetItem* node = *it;
        const TDevice* d = node->parent() ? Devices[NodeAddress(node)] : nullptr;
        if (!d || NodeAddress(node) == source.Address)
            continue;
        const TDetectorRef ref{NodeAddress(node), d->Serial, TreeSerial};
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
    auto copy = std::make_shared<TSettingsCopy>();
    copy->Source = source;
    copy->SourceName = NodeName(*this, source);
    for (const int c : chosen)
        if (c >= 0 && c < static_cast<int>(others.size()))
            copy->Targets.push_back({others[static_cast<std::size_t>(c)], names[c], {}, {}, std::nullopt});
    SettingsCopy = copy;
    // automatic reading waits, and "Стоп" stops the copy
    copy->ReadingWasOn = BeginDetectorRun(*this);
    if (!NodeOf(source)) {
        CopyDone(*this, copy, false);
        ShowMessage(LineText::DetectorGone);
        return;
    }
    SetStatusText(3, QStringLiteral("Чтение настроек: ") + copy->SourceName);
    auto op = std::make_unique<TSettingsReadOp>(source.Address);
    op->OnRead = [this, copy](const TRegisterSnapshot& registers) {
        const std::int32_t serial = SerialFromRegisters(registers[Reg::SerialHigh], registers[Reg::SerialLow]);
        if (serial != copy->Source.Serial) {
            CopyDone(*this, copy, false);
            ShowMessage(SettingsText::OtherDetector(copy->Source.Address, serial), TMsgKind::Warning);
            return;
        }
        copy->Settings = SettingsOfRead(registers);
        CopyNext(*this, copy, 0, false);
    };
    op->OnFailed = [this, copy](TLineEnd why) {
        if (why != TLineEnd::Closed)
            Later(*this, [this, copy] { CopyDone(*this, copy, false); });
    };
    if (!BeginLine(std::move(op)))
        CopyDone(*this, copy, false);
}

bool TFormMain::StopSettings()
{
    if (SettingsCopy)
        SettingsCopy->Stopped = true;
    else if (!dynamic_cast<const TSettingsWriteOp*>(Line.Current()))
        return false;
    EndLine(TLineEnd::Stopped);
    return true;
}

}  // namespace sdv
