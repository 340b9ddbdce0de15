#include "cli/CliPlan.h"

#include "cli/CliHost.h"

#include "device/Family.h"
#include "device/RegisterMap.h"
#include "link/files/SafeFile.h"
#include "operations/core/journal/JournalRecord.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/ops/SettingsOps.h"
#include "operations/core/plan/LinePlan.h"
#include "operations/core/plan/PlanCheck.h"
#include "operations/core/report/CommissioningPdf.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

#include <iostream>
#include <map>
#include <set>
#include <string>

namespace sdv::cli {

namespace {

const QString PlanCommand = QStringLiteral("plan");
const QString CheckAction = QStringLiteral("check");
const QString SaveAction = QStringLiteral("save");
const QString ReportAction = QStringLiteral("report");
const QString ApplyAction = QStringLiteral("apply");

// Exit status of a plan file refused.
constexpr int ExitPlanRefused = 2;

int Failed(const TCliIo& io, const QString& text)
{
    io.Err(QStringLiteral("sdvtool-cli: ") + text);
    return ExitFailed;
}

QString ModelOf(const TReading& r) { return r.Model.isEmpty() ? QStringLiteral("?") : r.Model; }

// A reply of registers 0..18 decoded as the command line's read decodes it.
TReading ReadingOf(TCliLink& link, int address, const TModbusRegisterList& registers)
{
    return DecodeReading(link.Port().Port(), address, SnapshotOf(registers));
}

// The line as the plan wants it read: every planned address asked for its registers
// 0..18, and with --scan every address from..to besides. Empty when it ran to its end;
// else why it stopped.
QString ReadLine(const TCliOptions& o, TCliLink& link, const TCliIo& io, const TLinePlan& plan,
                 std::vector<TReading>& readings)
{
    std::set<int> asked;
    if (o.Scan) {
        const int from = o.From.value_or(ScanFirstAddress);
        const int to = o.To.value_or(ScanLastAddress);
        link.Master().SetTimeout(o.TimeoutGiven ? o.Port.TimeoutMs : ScanTimeoutMs);
        const QString stopped = ScanAddresses(link, io, from, to, Reg::LineSettings, RegisterCount,
                                              [&](int a, const TModbusRegisterList& registers) {
                                                  readings.push_back(ReadingOf(link, a, registers));
                                              });
        if (!stopped.isEmpty())
            return stopped;
        for (int a = from; a <= to; ++a)
            asked.insert(a);
    }
    link.Master().SetTimeout(o.Port.TimeoutMs);
    for (const TPlanRow& row : plan.Rows) {
        if (asked.count(row.Address) > 0)
            continue;
        asked.insert(row.Address);
        if (Stopped())
            return QStringLiteral("interrupted");
        io.Err(QStringLiteral("Чтение: ") + QString::number(row.Address));
        const TCallResult r = link.Read(static_cast<std::uint8_t>(row.Address), Reg::LineSettings, RegisterCount);
        if (r.Status == TCallStatus::Stopped)
            return QStringLiteral("interrupted");
        if (r.Status == TCallStatus::Failed && !link.Port().Active())
            return r.Error;
        if (r.Status != TCallStatus::Ok || r.Registers.Count() != RegisterCount) {
            if (r.Status != TCallStatus::Timeout)
                io.Err(QStringLiteral("sdvtool-cli: ") + CallFailureText(row.Address, r));
            continue;
        }
        readings.push_back(ReadingOf(link, row.Address, r.Registers));
    }
    return QString();
}

// The plan's file read; its faults and the columns it leaves out told. False when it
// is refused.
bool ReadPlan(const QString& path, const TCliIo& io, TLinePlan& plan)
{
    const TPlanRead read = ReadLinePlan(path);
    for (const QString& m : read.Messages())
        io.Err(QStringLiteral("sdvtool-cli: ") + path + QStringLiteral(": ") + m);
    if (!read.Ok) {
        io.Err(QStringLiteral("sdvtool-cli: ") + PlanText::Refused);
        return false;
    }
    plan = read.Plan;
    return true;
}

// The journal keeps each tag tied to the serial number read at its row's address.
void TieTags(const TLineCheck& check, const QString& planPath, const QString& port, const TCliIo& io)
{
    IJournal* journal = ProgramJournal();
    bool any = false;
    for (const TLineCheckEntry& e : check.Entries)
        any = any || (e.Reading && !e.Row.Tag.isEmpty());
    if (!any)
        return;
    if (!journal) {
        io.Err(QStringLiteral("sdvtool-cli: journal unavailable: the tags are not tied to the serial numbers found"));
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const TLineCheckEntry& e : check.Entries) {
        if (!e.Reading || e.Row.Tag.isEmpty())
            continue;
        const std::int32_t serial =
            SerialFromRegisters(e.Reading->Registers[Reg::SerialHigh], e.Reading->Registers[Reg::SerialLow]);
        QString error;
        if (!journal->Tie({e.Row.Tag, e.Row.Place, e.Row.Address, serial, port, planPath, QDateTime(), now}, &error))
            io.Err(QStringLiteral("sdvtool-cli: %1 0%2 not tied in the journal: %3").arg(e.Row.Name()).arg(serial).arg(error));
    }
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

// The plan read and the line checked against it: the plan refused gives ExitPlanRefused,
// a line that could not be read ExitFailed, a check made ExitOk.
int CheckedLine(const TCliOptions& o, TCliLink& link, const TCliIo& io, bool withLine, TLinePlan& plan,
                TLineCheck& check)
{
    if (!ReadPlan(o.Arguments[1], io, plan))
        return ExitPlanRefused;
    std::vector<TReading> readings;
    const QString stopped = ReadLine(o, link, io, plan, readings);
    if (!stopped.isEmpty())
        return Failed(io, stopped);
    check = CheckLine(plan, readings, withLine);
    TieTags(check, QFileInfo(o.Arguments[1]).absoluteFilePath(), link.Port().Port(), io);
    return ExitOk;
}

int Check(const TCliOptions& o, TCliLink& link, const TCliIo& io)
{
    TLinePlan plan;
    TLineCheck check;
    if (const int code = CheckedLine(o, link, io, false, plan, check); code != ExitOk)
        return code;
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
    link.Master().SetTimeout(o.TimeoutGiven ? o.Port.TimeoutMs : ScanTimeoutMs);
    std::vector<TReading> readings;
    const QString stopped = ScanAddresses(link, io, from, to, Reg::LineSettings, RegisterCount,
                                          [&](int a, const TModbusRegisterList& registers) {
                                              readings.push_back(ReadingOf(link, a, registers));
                                              const TReading& r = readings.back();
                                              io.Out(QStringLiteral("%1\t%2\t0%3").arg(a).arg(ModelOf(r)).arg(r.Detector.Serial));
                                          });
    if (stopped == QLatin1String("interrupted"))
        return Failed(io, QStringLiteral("interrupted; %1 not written").arg(path));
    if (!stopped.isEmpty())
        return Failed(io, stopped);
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
    TLinePlan plan;
    TLineCheck check;
    if (const int code = CheckedLine(o, link, io, false, plan, check); code != ExitOk)
        return code == ExitFailed ? Failed(io, QStringLiteral("%1 not written").arg(o.Out)) : code;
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

// plan apply FILE: every detector's differences told and asked once, then each
// detector written through the settings write (only what differs, each echo awaited,
// then the read-back; the line last and only with --with-line), one after the other; a
// stop, a lost port or the user's Ctrl+C ends it between and within detectors.
int Apply(const TCliOptions& o, TCliLink& link, const TCliIo& io)
{
    const QString path = QFileInfo(o.Arguments[1]).absoluteFilePath();
    TLinePlan plan;
    TLineCheck check;
    if (const int code = CheckedLine(o, link, io, o.WithLine, plan, check); code != ExitOk)
        return code;
    std::vector<const TLineCheckEntry*> toWrite;
    for (const TLineCheckEntry& e : check.Entries) {
        io.Out(PlanCheckText(e.Row, e.Check));
        if (e.Check.Writable() && !e.Check.NothingToWrite())
            toWrite.push_back(&e);
    }
    for (const QString& line : check.Lines().mid(static_cast<qsizetype>(check.Entries.size())))
        io.Out(line);  // the detectors the plan does not name
    // as planned now, once every writable detector took all it was sent
    const auto asPlannedThen = [&](const std::set<int>& complete) {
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
    if (toWrite.empty()) {
        io.Err(QStringLiteral("plan apply: nothing to write (") + Summary(check) + QLatin1Char(')'));
        return asPlannedThen({}) ? ExitOk : ExitFailed;
    }
    if (!o.Yes) {
        io.Err(QStringLiteral("Записать по плану %1 (приборов: %2)? [y/N]").arg(o.Arguments[1]).arg(toWrite.size()));
        std::string answer;
        if (!std::getline(std::cin, answer) || (answer != "y" && answer != "Y" && answer != "yes"))
            return Failed(io, SettingsText::NothingWritten);
    }

    std::set<int> complete;
    std::map<int, QString> summary;  // by address: what became of each row
    bool stopped = false;
    for (const TLineCheckEntry* e : toWrite) {
        const int address = e->Row.Address;
        const std::int32_t serial =
            SerialFromRegisters(e->Reading->Registers[Reg::SerialHigh], e->Reading->Registers[Reg::SerialLow]);
        if (stopped || Stopped()) {
            summary[address] = e->Row.Name() + QStringLiteral(": не записано: остановлено");
            continue;
        }
        TSettingsPlan writes;
        writes.Writes = e->Check.Writes;
        writes.LineWrite = e->Check.LineWrite;
        writes.Expected = e->Check.Expected;
        TCliHost host(link, io);
        TSettingsWriteResult result;
        auto op = std::make_unique<TSettingsWriteOp>(address, writes);
        op->Quiet = true;
        op->OnResult = [&result](const TSettingsWriteResult& r) { result = r; };
        const TRunResult run = link.Run(std::move(op), host);
        for (const QString& m : host.Messages)
            io.Err(m);
        if (!run.Error.isEmpty())
            io.Err(QStringLiteral("sdvtool-cli: ") + run.Error);
        JournalSettings({TSettingsRecord::TKind::Written, address, serial, path, result.Complete, result.Text});
        summary[address] = e->Row.Name() + QStringLiteral(": ") + result.Text;
        if (result.Complete)
            complete.insert(address);
        else if (run.Why == TLineEnd::Stopped || run.Why == TLineEnd::PortLost || !link.Port().Active())
            stopped = true;
    }
    // per tag in the plan's order: what was written, or why nothing was
    for (const TLineCheckEntry& e : check.Entries) {
        if (const auto told = summary.find(e.Row.Address); told != summary.end())
            io.Err(told->second);
        else if (!e.Check.AsPlanned())
            io.Err(e.Row.Name() + QStringLiteral(": не записано: ")
                   + (e.Check.Verdict == TPlanVerdict::NotAnswering ? PlanVerdictText(e.Check.Verdict)
                      : !e.Check.Refusal.isEmpty()                  ? e.Check.Refusal
                                                                    : QStringLiteral("адрес и настройки линии без --with-line")));
    }
    if (stopped)
        return Failed(io, QStringLiteral("interrupted"));
    return asPlannedThen(complete) ? ExitOk : ExitFailed;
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
    if (action != CheckAction && action != SaveAction && action != ReportAction && action != ApplyAction)
        return fail(QStringLiteral("takes check, save, report or apply, not \"%1\"").arg(action));
    if (action == ReportAction && o.Out.isEmpty())
        return fail(QStringLiteral("report: --out FILE.pdf is missing"));
    if (action != ReportAction && !o.Out.isEmpty())
        return fail(action + QStringLiteral(" does not take --out"));
    if (action != CheckAction && action != ReportAction && o.Scan)
        return fail(action + QStringLiteral(" does not take --scan"));
    if (action != ApplyAction && (o.WithLine || o.Yes))
        return fail(action + QStringLiteral(" does not take ") + (o.WithLine ? QStringLiteral("--with-line") : QStringLiteral("--yes")));
    if ((o.From || o.To) && action != SaveAction && !o.Scan)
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
    return Check(o, link, io);
}

}  // namespace sdv::cli
