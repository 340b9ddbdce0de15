#include "cli/CliPlan.h"

#include "cli/CliHost.h"
#include "cli/CliSettings.h"

#include "device/Family.h"
#include "link/PortText.h"
#include "link/files/SafeFile.h"
#include "operations/core/journal/JournalRecord.h"
#include "operations/core/journal/PlanTags.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/ops/PlanAddressRun.h"
#include "operations/core/ops/PlanRun.h"
#include "operations/core/ops/RunOps.h"
#include "operations/core/ops/SettingsOps.h"
#include "operations/core/plan/LinePlan.h"
#include "operations/core/plan/PlanCheck.h"
#include "operations/core/report/CommissioningPdf.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <set>
#include <utility>

namespace sdv::cli {

namespace {

const QString PlanCommand = QStringLiteral("plan");
const QString CheckAction = QStringLiteral("check");
const QString SaveAction = QStringLiteral("save");
const QString ReportAction = QStringLiteral("report");
const QString ApplyAction = QStringLiteral("apply");
const QString AddressAction = QStringLiteral("address");

// Exit status of a plan file refused.
constexpr int ExitPlanRefused = 2;

int Failed(const TCliIo& io, const QString& text)
{
    io.Err(QStringLiteral("sdvtool-cli: ") + text);
    return ExitFailed;
}

QString ModelOf(const TReading& r) { return r.Model.isEmpty() ? QStringLiteral("?") : r.Model; }

// The plan's file read; its faults and the columns it leaves out told. False when it
// is refused.
bool ReadPlan(const QString& path, const TCliIo& io, TLinePlan& plan)
{
    const TPlanRead read = ReadLinePlan(path);
    for (const QString& m : read.Messages())
        io.Err(QStringLiteral("sdvtool-cli: ") + path + QStringLiteral(": ") + m);
    if (!read.Ok)
        return false;  // its messages end with the refusal
    plan = read.Plan;
    return true;
}

// The journal keeps each tag tied to the serial number read at its row's address.
void TieTags(const TLineCheck& check, const QString& planPath, const QString& port, const TCliIo& io)
{
    for (const QString& failed : TieLineTags(ProgramJournal(), check, planPath, port, QDateTime::currentDateTimeUtc()))
        io.Err(QStringLiteral("sdvtool-cli: ") + failed);
}

// "plan check: 6 rows: 4 as planned, 2 differ, 0 not answering, 0 another detector; 0 not in the plan"
QString Summary(const TLineCheck& check)
{
    int asPlanned = 0, differ = 0, silent = 0, other = 0;
    for (const TLineCheckEntry& e : check.Entries) {
        switch (e.Check.Verdict) {
        case TPlanVerdict::AsPlanned: ++asPlanned; break;
        case TPlanVerdict::Differs: ++differ; break;
        case TPlanVerdict::NotAnswering: ++silent; break;
        default: ++other; break;
        }
    }
    return QStringLiteral("%1 rows: %2 as planned, %3 differ, %4 not answering, %5 another detector; %6 not in the plan")
        .arg(check.Entries.size())
        .arg(asPlanned)
        .arg(differ)
        .arg(silent)
        .arg(other)
        .arg(check.NotInPlan.size());
}

// The run over the plan's line the window runs too (PlanRun.h), for the plan read:
// the planned addresses read (after the scan of --from..--to with --scan), each step
// told on standard error, each tag tied to the serial number read at its row's address
// once the line is checked. Null when the plan is refused.
std::shared_ptr<TPlanRun> PlanRunOf(const TCliOptions& o, TCliLink& link, const TCliIo& io, bool withLine)
{
    TLinePlan plan;
    if (!ReadPlan(o.Arguments[1], io, plan))
        return nullptr;
    auto run = std::make_shared<TPlanRun>(std::move(plan), link.Port().Port(), o.Port.TimeoutMs, withLine);
    if (o.Scan)
        run->ScanFirst(o.From.value_or(ScanFirstAddress), o.To.value_or(ScanLastAddress),
                       o.TimeoutGiven ? o.Port.TimeoutMs : ScanTimeoutMs);
    run->OnScanStep = [&io](int address) { io.Err(QStringLiteral("Поиск: ") + QString::number(address)); };
    run->OnScanEnded = [&io] { io.Err(QStringLiteral("Поиск окончен")); };
    run->OnReadStep = [&io](int address, std::size_t, std::size_t) {
        io.Err(QStringLiteral("Чтение: ") + QString::number(address));
    };
    run->OnRefused = [&io](int address, const QString& refusal) {
        io.Err(QStringLiteral("sdvtool-cli: detector %1 refused: %2").arg(address).arg(refusal));
    };
    run->OnChecked = [&io, planPath = QFileInfo(o.Arguments[1]).absoluteFilePath(),
                      port = link.Port().Port()](const TPlanRun& r) { TieTags(r.Check(), planPath, port, io); };
    return run;
}

// The run to its end on the line: ExitOk once the line was checked (whatever came
// after), ExitFailed with the reason when it stopped short of that. What its steps
// said is told on standard error.
int RunToItsEnd(TCliLink& link, const TCliIo& io, const std::shared_ptr<TPlanRun>& run)
{
    TCliHost host(link, io);
    const TRunResult r = link.Run(run, host, 24 * 3600 * 1000);
    for (const QString& m : host.Messages)
        io.Err(m);
    if (run->Checked())
        return ExitOk;
    if (r.Why == TLineEnd::Stopped)
        return Failed(io, QStringLiteral("interrupted"));
    return Failed(io, r.Error.isEmpty() ? QStringLiteral("the plan's reads failed") : r.Error);
}

int Check(const TCliOptions& o, TCliLink& link, const TCliIo& io)
{
    const std::shared_ptr<TPlanRun> run = PlanRunOf(o, link, io, false);
    if (!run)
        return ExitPlanRefused;
    if (const int code = RunToItsEnd(link, io, run); code != ExitOk)
        return code;
    const TLineCheck& check = run->Check();
    for (const QString& line : check.Lines())
        io.Out(line);
    io.Err(QStringLiteral("plan check: ") + Summary(check));
    return check.AsPlanned() ? ExitOk : ExitFailed;
}

int Save(const TCliOptions& o, TCliLink& link, const TCliIo& io)
{
    const QString path = o.Arguments[1];
    if (const TFileResult can = CheckFileCanBeSaved(path); !can.Ok)
        return Failed(io, can.Error);
    const int from = o.From.value_or(ScanFirstAddress);
    const int to = o.To.value_or(ScanLastAddress);
    // every address asked for its registers 0..18: the scan and the read in one, by the
    // run the window's plan of the line reads its detectors with
    std::vector<TRunTarget> targets;
    for (int a = from; a <= to; ++a)
        targets.push_back({a, 0, QString()});
    auto run = std::make_shared<TLineReportRun>(std::move(targets), o.TimeoutGiven ? o.Port.TimeoutMs : ScanTimeoutMs);
    std::vector<TReading> readings;
    run->OnStep = [&io, run = run.get()](std::size_t i) {
        io.Err(QStringLiteral("Поиск: ") + QString::number(run->Targets()[i].Address));
    };
    const QString line = link.Port().Port();
    run->OnRead = [&io, &readings, line](const TLineReportRun::TResult& r) {
        if (!r.Refusal.isEmpty())
            io.Err(QStringLiteral("sdvtool-cli: detector %1 refused: %2").arg(r.Ref.Address).arg(r.Refusal));
        // a detector of no family of the program is ignored, as the device tree ignores it
        if (!r.Registers || !FamilyOfSerial(r.SerialRead))
            return;
        readings.push_back(DecodeReading(line, r.Ref.Address, *r.Registers));
        const TReading& found = readings.back();
        io.Out(QStringLiteral("%1\t%2\t0%3").arg(found.Detector.Address).arg(ModelOf(found)).arg(found.Detector.Serial));
    };
    TCliHost host(link, io);
    const TRunResult r = link.Run(run, host, 24 * 3600 * 1000);
    if (r.Why == TLineEnd::Stopped)
        return Failed(io, QStringLiteral("interrupted; %1 not written").arg(path));
    if (r.Why != TLineEnd::Done)
        return Failed(io, r.Error.isEmpty() ? QStringLiteral("the reads of the line failed") : r.Error);
    io.Err(QStringLiteral("Поиск окончен"));
    if (readings.empty())
        return Failed(io, QStringLiteral("no detector answered at addresses %1..%2; %3 not written").arg(from).arg(to).arg(path));
    const TLinePlan plan = PlanOfReadings(readings);
    // a detector whose own settings break a rule of the plan: said, the plan written as found
    for (const TPlanRow& row : plan.Rows)
        for (const QString& fault : PlanRowFaults(row))
            io.Err(QStringLiteral("sdvtool-cli: %1: %2").arg(row.Name(), fault));
    const TFileResult saved = SaveLinePlan(path, plan);
    if (!saved.Ok)
        return Failed(io, saved.Error);
    io.Err(QStringLiteral("%1: %2 (%3 detectors)").arg(PlanText::SaveCaption, path).arg(plan.Rows.size()));
    return ExitOk;
}

int Report(const TCliOptions& o, TCliLink& link, const TCliIo& io)
{
    if (const TFileResult can = CheckFileCanBeSaved(o.Out); !can.Ok)
        return Failed(io, can.Error);
    const std::shared_ptr<TPlanRun> run = PlanRunOf(o, link, io, false);
    if (!run)
        return ExitPlanRefused;
    if (RunToItsEnd(link, io, run) != ExitOk)
        return Failed(io, QStringLiteral("%1 not written").arg(o.Out));
    const TLineCheck& check = run->Check();
    for (const QString& line : check.Lines())
        io.Out(line);
    const TCommissioningReport report =
        MakeCommissioningReport(check, {}, QDateTime::currentDateTime(), link.Port().Port(), EngineerName(o),
                                QFileInfo(o.Arguments[1]).absoluteFilePath());
    const TFileResult saved = SaveCommissioningPdf(o.Out, report);
    if (!saved.Ok)
        return Failed(io, saved.Error);
    io.Err(QStringLiteral("%1: %2 (%3)").arg(PlanText::CommissioningTitle, o.Out, Summary(check)));
    return ExitOk;
}

// plan apply FILE: the window's run of "Записать по плану…": every detector's
// differences told and asked once, then each detector written through the settings
// write (only what differs, each echo awaited, then the read-back; the line last and
// only with --with-line), one after the other; a lost port or the user's Ctrl+C ends
// it between and within detectors.
int Apply(const TCliOptions& o, TCliLink& link, const TCliIo& io)
{
    const std::shared_ptr<TPlanRun> run = PlanRunOf(o, link, io, o.WithLine);
    if (!run)
        return ExitPlanRefused;
    const auto tie = run->OnChecked;
    run->OnChecked = [&io, tie](const TPlanRun& r) {
        tie(r);
        for (const TLineCheckEntry& e : r.Check().Entries)
            io.Out(PlanCheckText(e.Row, e.Check));
        for (const QString& line : r.Check().Lines().mid(static_cast<qsizetype>(r.Check().Entries.size())))
            io.Out(line);  // the detectors the plan does not name
    };
    run->Ask = [&o, &io](const TPlanRun& r) {
        return o.Yes
               || Confirmed(io, QStringLiteral("Записать по плану %1 (приборов: %2)?").arg(o.Arguments[1]).arg(r.ToWrite().size()));
    };
    if (const int code = RunToItsEnd(link, io, run); code != ExitOk)
        return code;
    const TLineCheck& check = run->Check();
    std::set<int> complete;
    for (const auto& [address, result] : run->Results())
        if (result.Complete)
            complete.insert(address);
    // as planned now, once every writable detector took all it was sent
    const auto asPlannedThen = [&] {
        if (!check.NotInPlan.empty())
            return false;
        for (const TLineCheckEntry& e : check.Entries) {
            if (e.Check.AsPlanned())
                continue;
            const bool lineLeft = !o.WithLine && std::any_of(e.Check.Diffs.begin(), e.Check.Diffs.end(),
                                                             [](const TPlanDiff& d) { return d.Line; });
            if (complete.count(e.Row.Address) == 0 || lineLeft)
                return false;
        }
        return true;
    };
    if (run->ToWrite().empty()) {
        io.Err(QStringLiteral("plan apply: nothing to write (") + Summary(check) + QLatin1Char(')'));
        return asPlannedThen() ? ExitOk : ExitFailed;
    }
    if (!run->Confirmed())
        return Failed(io, SettingsText::NothingWritten);
    // per tag in the plan's order: what was written, or why nothing was
    for (const QString& line : run->Summary(false, QStringLiteral("адрес и настройки линии без --with-line")))
        io.Err(line);
    if (run->Stopped() || !link.Port().Active())
        return Failed(io, QStringLiteral("interrupted"));
    return asPlannedThen() ? ExitOk : ExitFailed;
}

// ------------------------------------------------------------------ new detectors addressed

// plan address FILE: the window's run of "Назначить адреса по плану…", one round: each
// detector found (a scan at the port's settings, else the search for the line's
// settings) that neither the plan nor the journal ties to a tag is given the address
// and line settings of the next row without a serial number (of its model, where the
// row names one), read back there and tied to the row's tag; a detector tied already
// is named and left alone.
int Address(const TCliOptions& o, TCliLink& link, const TCliIo& io)
{
    TLinePlan plan;
    if (!ReadPlan(o.Arguments[1], io, plan))
        return ExitPlanRefused;
    IJournal* journal = ProgramJournal();
    if (!journal)
        return Failed(io, QStringLiteral("journal unavailable: the new detectors could not be tied to their tags"));
    TPlanAddressOptions options;
    options.PlanPath = QFileInfo(o.Arguments[1]).absoluteFilePath();
    options.From = o.From.value_or(ScanFirstAddress);
    options.To = o.To.value_or(ScanLastAddress);
    options.ScanTimeoutMs = o.TimeoutGiven ? o.Port.TimeoutMs : 0;  // at line speed unless given
    options.TimeoutMs = o.Port.TimeoutMs;
    auto run = std::make_shared<TPlanAddressRun>(std::move(plan), journal, link.Port().Port(), options);
    if (!run->Error().isEmpty())
        return Failed(io, run->Error());
    run->OnScanStep = [&io](int address) { io.Err(QStringLiteral("Поиск: ") + QString::number(address)); };
    run->OnSearch = [&io](const TLineSettings& at) {
        io.Err(QStringLiteral("Поиск окончен"));
        io.Err(QStringLiteral("sdvtool-cli: no detector answered at %1; the line's settings are searched for")
                   .arg(PortSettingsText(at)));
    };
    bool scanned = false;
    run->OnFound = [&io, &scanned](const TPlanAddressRun::TFound& f) {
        if (!std::exchange(scanned, true))
            io.Err(QStringLiteral("Поиск окончен"));
        io.Out(f.Text);
    };
    run->OnAddressed = [&io](const TPlanAddressRun::TFound& f) { io.Err(f.Result); };
    bool declined = false;
    run->Ask = [&](const TPlanAddressRun& r) {
        declined = !o.Yes
                   && !Confirmed(io, QStringLiteral("Назначить адреса по плану %1 (приборов: %2)?").arg(o.Arguments[1]).arg(r.ToWrite()));
        return !declined;
    };
    TCliHost host(link, io);
    const TRunResult result = link.Run(run, host, 24 * 3600 * 1000);
    for (const QString& m : host.Messages)
        for (const QString& line : m.split(QLatin1Char('\n')))
            io.Err(line);
    if (run->Stopped())
        return Failed(io, QStringLiteral("interrupted"));
    if (result.Why != TLineEnd::Done)
        return Failed(io, !run->Error().isEmpty() ? run->Error() : !result.Error.isEmpty() ? result.Error
                                                                                            : QStringLiteral("the plan's addressing failed"));
    if (run->Found().empty())
        return Failed(io, QStringLiteral("no detector answered"));
    using TKind = TPlanAddressRun::TFound::TKind;
    int addressed = 0, planned = 0, unplaced = 0;
    for (const TPlanAddressRun::TFound& f : run->Found()) {
        addressed += f.Kind == TKind::Addressed;
        planned += f.Kind == TKind::Addressed || f.Kind == TKind::Failed || f.Kind == TKind::Planned;
        unplaced += f.Kind == TKind::NoRow || f.Kind == TKind::Occupied;
    }
    if (planned == 0) {
        io.Err(QStringLiteral("plan address: no new detector to address"));
        return ExitFailed;
    }
    if (declined)
        return Failed(io, SettingsText::NothingWritten);
    return addressed == planned && unplaced == 0 ? ExitOk : ExitFailed;
}

}  // namespace

bool IsPlanCommand(const QString& command) { return command == PlanCommand; }

bool IsPlanReport(const TCliOptions& o)
{
    return o.Command == PlanCommand && !o.Arguments.isEmpty() && o.Arguments[0] == ReportAction;
}

bool CheckPlanArguments(const TCliOptions& o, QString* error)
{
    const auto fail = [error](const QString& text) {
        *error = QStringLiteral("plan ") + text;
        return false;
    };
    const QString& action = o.Arguments[0];
    if (action != CheckAction && action != SaveAction && action != ReportAction && action != ApplyAction
        && action != AddressAction)
        return fail(QStringLiteral("takes check, save, report, apply or address, not \"%1\"").arg(action));
    if (action == ReportAction && o.Out.isEmpty())
        return fail(QStringLiteral("report: --out FILE.pdf is missing"));
    if (action != ReportAction && !o.Out.isEmpty())
        return fail(action + QStringLiteral(" does not take --out"));
    if (action != CheckAction && action != ReportAction && o.Scan)
        return fail(action + QStringLiteral(" does not take --scan"));
    if (action != ApplyAction && o.WithLine)
        return fail(action + QStringLiteral(" does not take --with-line"));
    if (action != ApplyAction && action != AddressAction && o.Yes)
        return fail(action + QStringLiteral(" does not take --yes"));
    if ((o.From || o.To) && action != SaveAction && action != AddressAction && !o.Scan)
        return fail(action + QStringLiteral(": --from and --to bound --scan"));
    if ((o.From || o.To) && action == ApplyAction)
        return fail(QStringLiteral("apply does not take --from or --to"));
    if (o.From.value_or(ScanFirstAddress) > o.To.value_or(ScanLastAddress))
        return fail(action + QStringLiteral(": --from is past --to"));
    return true;
}

int RunPlanCommand(const TCliOptions& o, TCliLink& link, const TCliIo& io)
{
    const QString& action = o.Arguments[0];
    if (action == SaveAction)
        return Save(o, link, io);
    if (action == ReportAction)
        return Report(o, link, io);
    if (action == ApplyAction)
        return Apply(o, link, io);
    if (action == AddressAction)
        return Address(o, link, io);
    return Check(o, link, io);
}

}  // namespace sdv::cli
