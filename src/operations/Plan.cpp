// The line's plan from the device tree's pop-up menu: the plan of the tree's detectors
// as read, the line checked against a plan (the result in a table of its own), the
// line set up by a plan, and new detectors given their planned addresses one at a
// time. Each is one run over the line's detectors (PlanRun.h, PlanAddressRun.h,
// RunOps.h): automatic reading waits, and "Стоп" on the "Найти" button stops it.

#include "app/PlanWindow.h"
#include "app/Reports.h"
#include "app/UnitMain.h"
#include "device/Decode.h"
#include "operations/core/journal/PlanTags.h"
#include "operations/core/ops/PlanAddressRun.h"
#include "operations/core/ops/PlanRun.h"
#include "operations/core/ops/ReadOps.h"
#include "operations/core/ops/RunOps.h"
#include "operations/core/plan/LinePlan.h"

#include "operations/DetectorRun.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>

#include <memory>

namespace sdv {

namespace {

namespace Text {
inline const QString NotSaved = QStringLiteral("Чтение приборов прервано: план линии не сохранён.");
inline const QString NoneRead = QStringLiteral("Ни один прибор не прочитан: план линии не сохранён.");
inline const QString PortClosed = QStringLiteral("Порт закрыт: приборы не прочитаны.");
inline const QString CheckStopped = QStringLiteral("Проверка по плану прервана.");
inline const QString NothingToWrite = QStringLiteral("По плану записывать нечего.");
inline const QString NoJournal = QStringLiteral("Журнал недоступен: новые приборы не привязать к позициям плана.");
inline const QString AddressStopped = QStringLiteral("Назначение адресов по плану прервано.");
inline const QString AddressDone = QStringLiteral("Назначение адресов по плану окончено.");
inline const QString NoneAddressed = QStringLiteral("Новые приборы не найдены.");
// The question before each new detector is looked for.
inline QString ConnectNext(const TPlanRow& row)
{
    return QStringLiteral("Подключите к линии следующий новый прибор (по плану: %1) и нажмите «OK».\n"
                          "Он будет найден при заводских настройках линии (или поиском настроек) "
                          "и получит адрес и настройки связи своей строки плана.")
        .arg(row.Name());
}
// A detector of the tree the plan leaves out: it did not answer.
inline QString Silent(int address)
{
    return QStringLiteral("#%1: не отвечает, в план не вошёл").arg(address);
}
inline QString Saved(const QString& path, std::size_t n)
{
    return QStringLiteral("План линии сохранён: %1 (приборов: %2).").arg(path).arg(n);
}
}  // namespace Text

TFileDialogSpec PlanFileSpec(const QString& title, const QString& name)
{
    TFileDialogSpec spec;
    spec.Title = title;
    spec.Filter = PlanText::FileFilter;
    spec.DefaultExt = QStringLiteral("csv");
    spec.FileName = name;
    return spec;
}

}  // namespace

void TFormMain::ShowNodeTags()
{
    const IJournal* journal = ProgramJournal();
    for (QTreeWidgetItemIterator it(DevTree); *it; ++it) {
        QTreeWidgetItem* node = *it;
        const TDevice* d = node->parent() ? Devices[NodeAddress(node)] : nullptr;
        if (d)
            node->setText(0, TaggedNodeText(journal, NodeAddress(node), d->Serial));
    }
}

void TFormMain::SavePlanExecute()
{
    const std::vector<TRunTarget> targets = TreeTargetsForRun(*this);
    if (targets.empty())
        return;
    const QString path = Dialogs().SaveFileName(this, PlanFileSpec(PlanText::SaveCaption, QStringLiteral("plan.csv")));
    if (path.isEmpty())
        return;
    if (const TFileResult can = CheckFileCanBeSaved(path); !can.Ok) {
        Dialogs().ShowError(this, can.Error);
        return;
    }
    if (!LineReadyForRun(*this, Text::PortClosed))
        return;
    auto run = TreeReadRun(*this, targets, PlanText::SaveCaption);
    const bool readingWasOn = TimerRead.Enabled();
    const QString line = ComPort.Port();
    run->OnDone = [this, path, line, readingWasOn](const TLineReportRun& r, TLineEnd why) {
        if (!ShowRunEnd(*this, why, readingWasOn))
            return;
        if (why != TLineEnd::Done) {
            ShowMessage(Text::NotSaved, TMsgKind::Warning);
            return;
        }
        // a detector that did not answer, or another one at its address, is left out and said
        std::vector<TReading> readings;
        QStringList left;
        for (const TLineReportRun::TResult& x : r.Results()) {
            if (x.Registers)
                readings.push_back(DecodeReading(line, x.Ref.Address, *x.Registers));
            else if (x.SerialRead != 0)
                left << SettingsText::OtherDetector(x.Ref.Address, x.SerialRead);
            else
                left << Text::Silent(x.Ref.Address);
        }
        if (readings.empty()) {
            ShowMessage(Text::NoneRead, TMsgKind::Warning);
            return;
        }
        const TLinePlan plan = PlanOfReadings(readings);
        const TFileResult saved = SaveLinePlan(path, plan);
        if (!saved.Ok) {
            Dialogs().ShowError(this, saved.Error);
            return;
        }
        QStringList told = QStringList{Text::Saved(path, plan.Rows.size())} + left;
        for (const TPlanRow& row : plan.Rows)
            for (const QString& fault : PlanRowFaults(row))
                told << row.Name() + QStringLiteral(": ") + fault;
        ShowMessage(told.join(QLatin1Char('\n')), told.size() > 1 ? TMsgKind::Warning : TMsgKind::Information);
    };
    if (!BeginDetectorRun(*this, run))
        RefuseBusy();
}

namespace {

// The plan's file asked for and read (what was said of it in notes); none when the
// user cancelled or the plan was refused (said).
std::optional<TLinePlan> AskedPlan(TFormMain& f, const QString& title, QString& path, QStringList& notes)
{
    path = f.Dialogs().OpenFileName(&f, PlanFileSpec(title, QString()));
    if (path.isEmpty())
        return std::nullopt;
    TPlanRead read = ReadLinePlan(path);
    notes = read.Messages();
    if (!read.Ok) {
        f.ShowMessage(notes.join(QLatin1Char('\n')), TMsgKind::Warning);  // the refusal among them
        return std::nullopt;
    }
    path = QFileInfo(path).absoluteFilePath();
    return std::move(read.Plan);
}

// The plan's file asked for and read (what was said of it in notes), and the run over
// its addresses made once the line is ready for it. Null when the user cancelled, the
// plan was refused or the line is not ready (said).
std::shared_ptr<TPlanRun> PlanRunOf(TFormMain& f, const QString& title, QString& path, QStringList& notes)
{
    std::optional<TLinePlan> plan = AskedPlan(f, title, path, notes);
    if (!plan || !LineReadyForRun(f, Text::PortClosed))
        return nullptr;
    const bool withLine = false;  // the address and line settings: asked for once the line is read
    auto run = std::make_shared<TPlanRun>(std::move(*plan), f.ComPort.Port(), TReadOp::TimeoutMs, withLine);
    run->OnReadStep = [&f, title](int address, std::size_t i, std::size_t count) {
        f.SetStatusText(3, QStringLiteral("%1: #%2 (%3 из %4)").arg(title).arg(address).arg(i + 1).arg(count));
    };
    return run;
}

// The tree's node of the detector at address (null: none).
QTreeWidgetItem* NodeAt(const TFormMain& f, int address)
{
    for (QTreeWidgetItemIterator it(f.DevTree); *it; ++it)
        if ((*it)->parent() && TFormMain::NodeAddress(*it) == address)
            return *it;
    return nullptr;
}

// The tags tied to the serial numbers read; what could not be, told.
void TieTags(TFormMain& f, const TPlanRun& run, const QString& plan, const QString& port)
{
    for (const QString& failed : TieLineTags(ProgramJournal(), run.Check(), plan, port, QDateTime::currentDateTimeUtc()))
        f.Dialogs().ShowError(&f, failed);
    f.ShowNodeTags();
}

}  // namespace

void TFormMain::CheckPlanExecute()
{
    if (Line.CurrentRun())
        return;
    QString planFile;
    QStringList notes;
    const std::shared_ptr<TPlanRun> run = PlanRunOf(*this, PlanText::CheckCaption, planFile, notes);
    if (!run)
        return;
    const bool readingWasOn = TimerRead.Enabled();
    const QString port = ComPort.Port();
    run->OnDone = [this, planFile, port, notes, readingWasOn](const TPlanRun& r, TLineEnd why) {
        if (!ShowRunEnd(*this, why, readingWasOn))
            return;
        if (!r.Checked()) {
            ShowMessage(Text::CheckStopped, TMsgKind::Warning);
            return;
        }
        TieTags(*this, r, planFile, port);
        auto* dialog = new TPlanCheckDialog(this, r.Check(), planFile, notes);
        dialog->show();
    };
    if (!BeginDetectorRun(*this, run))
        RefuseBusy();
}

void TFormMain::ApplyPlanExecute()
{
    if (Line.CurrentRun())
        return;
    QString planFile;
    QStringList notes;
    const std::shared_ptr<TPlanRun> run = PlanRunOf(*this, PlanText::ApplyCaption, planFile, notes);
    if (!run)
        return;
    const bool readingWasOn = TimerRead.Enabled();
    run->OnWriteStep = [this](const TPlanRow& row, std::size_t i, std::size_t count) {
        SetStatusText(3, QStringLiteral("%1: %2 (%3 из %4)").arg(PlanText::ApplyCaption, row.Name()).arg(i + 1).arg(count));
    };
    const QString port = ComPort.Port();
    run->AskLine = [this](const TPlanRun& r) {
        return ShowMessage(r.LineQuestion(), TMsgKind::Confirmation, TMsgButtons::YesNoDefaultNo) == TMsgResult::Yes;
    };
    run->Ask = [this, port, planFile](const TPlanRun& r) {
        TieTags(*this, r, planFile, port);  // once the line is read, whatever the answer
        return ShowMessage(r.Question(), TMsgKind::Confirmation, TMsgButtons::YesNoDefaultNo) == TMsgResult::Yes;
    };
    run->OnDone = [this, planFile, port, readingWasOn](const TPlanRun& r, TLineEnd why) {
        if (!ShowRunEnd(*this, why, readingWasOn))
            return;
        if (!r.Checked()) {
            ShowMessage(Text::CheckStopped, TMsgKind::Warning);
            return;
        }
        if (r.ToWrite().empty()) {
            TieTags(*this, r, planFile, port);  // nothing was asked
            ShowMessage(QStringList(QStringList{Text::NothingToWrite} + r.Summary()).join(QLatin1Char('\n')),
                        r.Check().AsPlanned() ? TMsgKind::Information : TMsgKind::Warning);
            return;
        }
        if (!r.Confirmed() && !r.Stopped()) {
            ShowMessage(SettingsText::NothingWritten);
            return;
        }
        bool complete = !r.Stopped();
        for (const TLineCheckEntry* e : r.ToWrite()) {
            const auto result = r.Results().find(e->Row.Address);
            complete = complete && result != r.Results().end() && result->second.Complete;
        }
        const QString head = r.Stopped() ? QStringLiteral("Запись по плану прервана.") : QStringLiteral("Запись по плану окончена.");
        ShowMessage(QStringList(QStringList{head} + r.Summary()).join(QLatin1Char('\n')),
                    complete ? TMsgKind::Information : TMsgKind::Warning);
    };
    if (!BeginDetectorRun(*this, run))
        RefuseBusy();
}

void TFormMain::AddressPlanExecute()
{
    if (Line.CurrentRun())
        return;
    QString planFile;
    QStringList notes;
    std::optional<TLinePlan> plan = AskedPlan(*this, PlanText::AddressCaption, planFile, notes);
    if (!plan)
        return;
    IJournal* journal = ProgramJournal();
    if (!journal) {
        ShowMessage(Text::NoJournal, TMsgKind::Warning);
        return;
    }
    if (!LineReadyForRun(*this, Text::PortClosed))
        return;
    TPlanAddressOptions options;
    options.PlanPath = planFile;
    options.TimeoutMs = TReadOp::TimeoutMs;
    options.ScanAt = TLineSettings{};  // the factory's: 19200, 8 bits, even parity, one stop bit
    auto run = std::make_shared<TPlanAddressRun>(std::move(*plan), journal, ComPort.Port(), options);
    if (!run->Error().isEmpty()) {
        Dialogs().ShowError(this, run->Error());
        return;
    }
    const QString title = PlanText::AddressCaption;
    run->Connect = [this](const TPlanAddressRun& r) {
        // what became of the detector before, then the question for the next one
        QStringList text = r.Rounds() > 0 ? r.RoundSummary() : QStringList();
        text << Text::ConnectNext(*r.NextRow());
        return ShowMessage(text.join(QLatin1Char('\n')), TMsgKind::Confirmation, TMsgButtons::OkCancel) == TMsgResult::Ok;
    };
    run->OnScanStep = [this, title](int address) { SetStatusText(3, QStringLiteral("%1: поиск #%2").arg(title).arg(address)); };
    run->OnSearch = [this, title](const TLineSettings&) { SetStatusText(3, title + QStringLiteral(": ") + DiscoverText::Caption); };
    const bool readingWasOn = TimerRead.Enabled();
    run->OnDone = [this, readingWasOn](const TPlanAddressRun& r, TLineEnd why) {
        if (!ShowRunEnd(*this, why, readingWasOn))
            return;
        // each detector addressed is shown at its new address, where the line is at its settings
        using TKind = TPlanAddressRun::TFound::TKind;
        bool whole = !r.Stopped() && r.Error().isEmpty();
        for (const TPlanAddressRun::TFound& found : r.Found()) {
            whole = whole && found.Kind != TKind::Failed && found.Kind != TKind::NoRow && found.Kind != TKind::Occupied;
            if (found.Kind != TKind::Addressed)
                continue;
            const int from = found.Reading.Detector.Address;
            if (const TDevice* d = Devices.At(from); d && d->Serial == found.Serial && from != found.Row->Address)
                RemoveDeviceNode(from, NodeAt(*this, from));
            if (!NodeAt(*this, found.Row->Address) && found.NewAt && *found.NewAt == ComPort.Settings())
                AddFoundDevice(found.Row->Address, found.Serial);
        }
        ShowNodeTags();
        QStringList lines{r.Stopped() ? Text::AddressStopped : Text::AddressDone};
        lines << r.Summary();
        if (r.Found().empty() && r.NothingFound() == 0)
            lines << Text::NoneAddressed;
        if (!r.Error().isEmpty())
            lines << r.Error();
        ShowMessage(lines.join(QLatin1Char('\n')), whole ? TMsgKind::Information : TMsgKind::Warning);
    };
    if (!BeginDetectorRun(*this, run))
        RefuseBusy();
}

}  // namespace sdv
