#include "cli/CliPlan.h"

#include "cli/CliHost.h"
#include "cli/CliSettings.h"

#include "device/Family.h"
#include "device/PanelState.h"
#include "device/RegisterMap.h"
#include "link/PortText.h"
#include "link/files/SafeFile.h"
#include "operations/core/journal/JournalRecord.h"
#include "operations/core/journal/PlanTags.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/ops/DiscoverOp.h"
#include "operations/core/ops/SettingsOps.h"
#include "operations/core/plan/LinePlan.h"
#include "operations/core/plan/PlanCheck.h"
#include "operations/core/report/CommissioningPdf.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <functional>

#include <map>
#include <set>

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

// A reply of registers 0..18 decoded as the command line's read decodes it.
TReading ReadingOf(TCliLink& link, int address, const TModbusRegisterList& registers)
{
    return DecodeReading(link.Port().Port(), address, SnapshotOf(registers));
}

// Every address --from..--to (1..247) asked for its registers 0..18 (500 ms each unless
// --timeout says otherwise), each detector found decoded into readings, and told to
// found. How it stopped short, if it did.
TCliStop ScanReadings(const TCliOptions& o, TCliLink& link, const TCliIo& io, std::vector<TReading>& readings,
                      const std::function<void(const TReading&)>& found = {})
{
    link.Master().SetTimeout(o.TimeoutGiven ? o.Port.TimeoutMs : ScanTimeoutMs);
    return ScanAddresses(link, io, o.From.value_or(ScanFirstAddress), o.To.value_or(ScanLastAddress), Reg::LineSettings,
                         RegisterCount, [&](int a, const TModbusRegisterList& registers) {
                             readings.push_back(ReadingOf(link, a, registers));
                             if (found)
                                 found(readings.back());
                         });
}

// The line as the plan wants it read: every planned address asked for its registers
// 0..18, and with --scan every address from..to besides. Empty when it ran to its end;
// how it stopped short, if it did.
TCliStop ReadLine(const TCliOptions& o, TCliLink& link, const TCliIo& io, const TLinePlan& plan,
                 std::vector<TReading>& readings)
{
    std::set<int> asked;
    if (o.Scan) {
        if (const TCliStop stopped = ScanReadings(o, link, io, readings))
            return stopped;
        for (int a = o.From.value_or(ScanFirstAddress); a <= o.To.value_or(ScanLastAddress); ++a)
            asked.insert(a);
    }
    link.Master().SetTimeout(o.Port.TimeoutMs);
    for (const TPlanRow& row : plan.Rows) {
        if (asked.count(row.Address) > 0)
            continue;
        asked.insert(row.Address);
        if (Stopped())
            return TCliStop::Interrupted();
        io.Err(QStringLiteral("Чтение: ") + QString::number(row.Address));
        const TCallResult r = link.Read(static_cast<std::uint8_t>(row.Address), Reg::LineSettings, RegisterCount);
        if (r.Status == TCallStatus::Stopped)
            return TCliStop::Interrupted();
        if (r.Status == TCallStatus::Failed && !link.Port().Active())
            return TCliStop::PortLost(r.Error);
        // a refusal or a short reply is told, and the row counts as not answering
        if (r.Status == TCallStatus::Ok && r.Registers.Count() != RegisterCount) {
            io.Err(QStringLiteral("sdvtool-cli: detector %1: a reply of %2 registers instead of 19")
                       .arg(row.Address)
                       .arg(r.Registers.Count()));
            continue;
        }
        if (r.Status != TCallStatus::Ok) {
            if (r.Status != TCallStatus::Timeout)
                io.Err(QStringLiteral("sdvtool-cli: ") + CallFailureText(row.Address, r));
            continue;
        }
        readings.push_back(ReadingOf(link, row.Address, r.Registers));
    }
    return {};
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

// The plan read and the line checked against it: the plan refused gives ExitPlanRefused,
// a line that could not be read ExitFailed, a check made ExitOk.
int CheckedLine(const TCliOptions& o, TCliLink& link, const TCliIo& io, bool withLine, TLinePlan& plan,
                TLineCheck& check)
{
    if (!ReadPlan(o.Arguments[1], io, plan))
        return ExitPlanRefused;
    std::vector<TReading> readings;
    const TCliStop stopped = ReadLine(o, link, io, plan, readings);
    if (stopped)
        return Failed(io, stopped.Text());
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
    std::vector<TReading> readings;
    const TCliStop stopped = ScanReadings(o, link, io, readings, [&io](const TReading& r) {
        io.Out(QStringLiteral("%1\t%2\t0%3").arg(r.Detector.Address).arg(ModelOf(r)).arg(r.Detector.Serial));
    });
    if (stopped.Kind == TCliStop::TKind::Interrupted)
        return Failed(io, QStringLiteral("interrupted; %1 not written").arg(path));
    if (stopped)
        return Failed(io, stopped.Text());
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
    if (!o.Yes && !Confirmed(io, QStringLiteral("Записать по плану %1 (приборов: %2)?").arg(o.Arguments[1]).arg(toWrite.size())))
        return Failed(io, SettingsText::NothingWritten);

    std::set<int> complete;
    std::map<int, QString> summary;  // by address: what became of each row
    bool stopped = false;
    for (const TLineCheckEntry* e : toWrite) {
        const int address = e->Row.Address;
        if (stopped || Stopped()) {
            summary[address] = e->Row.Name() + QStringLiteral(": не записано: остановлено");
            continue;
        }
        TSettingsPlan writes;
        writes.Writes = e->Check.Writes;
        writes.LineWrite = e->Check.LineWrite;
        writes.Expected = e->Check.Expected;
        TLineEnd why = TLineEnd::Done;
        const TSettingsWriteResult result = WriteSettings(link, io, address, writes, &why, e->Row.Name() + QStringLiteral(": "));
        summary[address] = e->Row.Name() + QStringLiteral(": ") + result.Text;
        if (result.Complete)
            complete.insert(address);
        else if (why == TLineEnd::Stopped || why == TLineEnd::PortLost || !link.Port().Active())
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

// ------------------------------------------------------------------ new detectors addressed

// The port's settings of a register 0 (none for codes outside the panel's lists).
std::optional<TLineSettings> PortSettingsOf(std::uint16_t word)
{
    const int baud = LineWord::BaudIndex(word);
    const int parity = LineWord::ParityIndex(word);
    const int stop = LineWord::StopBitsIndex(word);
    if (baud < 0 || parity < 0 || stop < 0)
        return std::nullopt;
    TLineSettings line;
    line.BaudRate = BaudRates[static_cast<std::size_t>(baud)];
    line.ByteSize = 8;
    line.Parity = parity == 0 ? TParity::pNone : parity == 1 ? TParity::pOdd : TParity::pEven;
    line.StopBits = stop == 0 ? TStopBits::sbOne : TStopBits::sbTwo;
    return line;
}

// Register 0 of a detector given the row's address and the line settings it plans (the
// detector's own where the row plans none).
std::uint16_t PlannedLineWord(const TPlanRow& row, std::uint16_t now)
{
    int baud = LineWord::BaudIndex(now);
    if (row.Baud)
        baud = static_cast<int>(std::find(BaudRates.begin(), BaudRates.end(), *row.Baud) - BaudRates.begin());
    const int parity = row.Parity ? *row.Parity : LineWord::ParityIndex(now);
    const int stop = row.StopBits ? *row.StopBits - 1 : LineWord::StopBitsIndex(now);
    return LineWord::Make(row.Address, baud, parity, stop);
}

std::int32_t SerialOfReading(const TReading& r)
{
    return SerialFromRegisters(r.Registers[Reg::SerialHigh], r.Registers[Reg::SerialLow]);
}

// The detectors on the line now: a scan at the port's settings, else (nothing there at
// all) the search for the line's settings, the port then left where it found one.
TCliStop FindDetectors(const TCliOptions& o, TCliLink& link, const TCliIo& io, std::vector<TReading>& found)
{
    const TCliStop stopped = ScanReadings(o, link, io, found);
    if (stopped || !found.empty())
        return stopped;
    io.Err(QStringLiteral("sdvtool-cli: no detector answered at %1; the line's settings are searched for")
               .arg(PortSettingsText(link.Port().Settings())));
    TCliHost host(link, io);
    std::vector<TDiscoverHit> hits;
    auto op = std::make_unique<TDiscoverOp>(TDiscoverOptions{});
    op->OnOutcome = [&hits](const TDiscoverOp& d, TLineEnd) { hits = d.Hits(); };
    const int limitMs = 24 * ScanLastAddress * (TDiscoverOp::ProbeTimeoutMs({1200, 8, TParity::pOdd}, 2000) + 1000);
    const TRunResult run = link.Run(std::move(op), host, true, limitMs);
    for (const QString& m : host.Messages)
        io.Err(m);
    if (run.Why == TLineEnd::Stopped)
        return TCliStop::Interrupted();
    link.Master().SetTimeout(o.Port.TimeoutMs);
    for (const TDiscoverHit& h : hits) {
        if (h.Refused || !(h.Line == link.Port().Settings()))
            continue;
        const TCallResult r = link.Read(static_cast<std::uint8_t>(h.Address), Reg::LineSettings, RegisterCount);
        if (r.Status == TCallStatus::Ok && r.Registers.Count() == RegisterCount)
            found.push_back(ReadingOf(link, h.Address, r.Registers));
    }
    return {};
}

// plan address FILE: each detector found that neither the plan nor the journal ties to
// a tag is given the address and line settings of the next row without a serial number
// (of its model, where the row names one), read back there and tied to the row's tag; a
// detector tied already is named and left alone.
int Address(const TCliOptions& o, TCliLink& link, const TCliIo& io)
{
    const QString path = QFileInfo(o.Arguments[1]).absoluteFilePath();
    TLinePlan plan;
    if (!ReadPlan(o.Arguments[1], io, plan))
        return ExitPlanRefused;
    IJournal* journal = ProgramJournal();
    if (!journal)
        return Failed(io, QStringLiteral("journal unavailable: the new detectors could not be tied to their tags"));
    // the tags taken and the serial numbers known, by the plan and by the journal
    std::map<std::int32_t, QString> known;  // serial -> tag
    std::set<QString> taken;
    for (const TPlanRow& row : plan.Rows) {
        const TTagTiesFound ties = journal->Ties({std::nullopt, row.Tag});
        if (!ties.Ok())
            return Failed(io, QStringLiteral("журнал не прочитан: ") + ties.Error);
        if (row.Serial)
            known[*row.Serial] = row.Name();
        for (const TTagTie& t : ties.Ties)
            known[t.Serial] = row.Name();
        if (row.Serial || !ties.Ties.empty() || row.Tag.isEmpty())
            taken.insert(row.Tag);
    }

    std::vector<TReading> found;
    if (const TCliStop stopped = FindDetectors(o, link, io, found))
        return Failed(io, stopped.Text());
    if (found.empty())
        return Failed(io, QStringLiteral("no detector answered"));
    struct TAssignment {
        const TReading* Reading;
        const TPlanRow* Row;
        std::uint16_t Word;
    };
    std::vector<TAssignment> assignments;
    int unplaced = 0;
    for (const TReading& r : found) {
        const std::int32_t serial = SerialOfReading(r);
        const QString who = QStringLiteral("#%1 : 0%2 (%3)").arg(r.Detector.Address).arg(serial).arg(ModelOf(r));
        if (const auto k = known.find(serial); k != known.end()) {
            io.Out(who + QStringLiteral(": уже ") + k->second);
            continue;
        }
        // tied to a tag of another plan
        const TTagTiesFound ties = journal->Ties({serial, {}});
        if (!ties.Ok())
            return Failed(io, QStringLiteral("журнал не прочитан: ") + ties.Error);
        if (!ties.Ties.empty()) {
            io.Out(who + QStringLiteral(": уже ") + ties.Ties.front().Tag + QStringLiteral(" (") + ties.Ties.front().Plan
                   + QLatin1Char(')'));
            continue;
        }
        const TPlanRow* row = nullptr;
        for (const TPlanRow& candidate : plan.Rows)
            if (taken.count(candidate.Tag) == 0 && (candidate.Model.isEmpty() || candidate.Model == r.Model)) {
                row = &candidate;
                break;
            }
        if (!row) {
            io.Out(who + QStringLiteral(": нет строки плана без заводского номера для ") + ModelOf(r));
            ++unplaced;
            continue;
        }
        const auto occupied = std::find_if(found.begin(), found.end(), [&](const TReading& other) {
            return other.Detector.Address == row->Address && &other != &r;
        });
        if (occupied != found.end()) {
            io.Out(who + QStringLiteral(": адрес %1 (%2) занят прибором 0%3").arg(row->Address).arg(row->Name()).arg(SerialOfReading(*occupied)));
            ++unplaced;
            continue;
        }
        taken.insert(row->Tag);
        const std::uint16_t word = PlannedLineWord(*row, r.Registers[Reg::LineSettings]);
        // in the panel's words: "19200, Чет, 1"
        const QString line = QStringLiteral("%1, %2, %3")
                                 .arg(BaudRates[static_cast<std::size_t>(std::max(LineWord::BaudIndex(word), 0))])
                                 .arg(ParityItems().value(LineWord::ParityIndex(word)))
                                 .arg(LineWord::StopBitsIndex(word) + 1);
        io.Out(QStringLiteral("%1 → %2: адрес %3, %4").arg(who, row->Name()).arg(row->Address).arg(line));
        assignments.push_back({&r, row, word});
    }
    if (assignments.empty()) {
        io.Err(QStringLiteral("plan address: no new detector to address"));
        return ExitFailed;
    }
    if (!o.Yes
        && !Confirmed(io, QStringLiteral("Назначить адреса по плану %1 (приборов: %2)?").arg(o.Arguments[1]).arg(assignments.size())))
        return Failed(io, SettingsText::NothingWritten);

    const TLineSettings portLine = link.Port().Settings();
    int done = 0;
    for (const TAssignment& a : assignments) {
        if (Stopped())
            return Failed(io, QStringLiteral("interrupted"));
        const int from = a.Reading->Detector.Address;
        const std::int32_t serial = SerialOfReading(*a.Reading);
        TSettingsPlan writes;
        writes.LineWrite = TPlannedWrite{Reg::LineSettings, a.Word, QStringLiteral("Запись адреса и настроек связи")};
        writes.Expected = a.Reading->Registers;
        TLineEnd why = TLineEnd::Done;
        const TSettingsWriteResult result = WriteSettings(link, io, from, writes, &why, a.Row->Name() + QStringLiteral(": "));
        if (!result.Complete) {
            io.Err(a.Row->Name() + QStringLiteral(": ") + result.Text);
            if (why == TLineEnd::Stopped || !link.Port().Active())
                return Failed(io, QStringLiteral("interrupted"));
            continue;
        }
        // read back at the new address, on the new settings
        const std::optional<TLineSettings> line = PortSettingsOf(a.Word);
        QString error;
        if (line && !(*line == portLine) && !link.Port().SetSettings(*line, &error)) {
            io.Err(QStringLiteral("sdvtool-cli: %1: %2").arg(a.Row->Name(), error));
            continue;
        }
        link.Master().SetTimeout(o.Port.TimeoutMs);
        const TCallResult back = link.Read(static_cast<std::uint8_t>(a.Row->Address), Reg::LineSettings, RegisterCount);
        if (line && !(*line == portLine))
            link.Port().SetSettings(portLine, &error);
        if (back.Status != TCallStatus::Ok || back.Registers.Count() != RegisterCount
            || SerialOfReading(ReadingOf(link, a.Row->Address, back.Registers)) != serial) {
            io.Err(QStringLiteral("%1: 0%2 не прочитан по новому адресу: %3")
                       .arg(a.Row->Name())
                       .arg(serial)
                       .arg(back.Status == TCallStatus::Ok ? QStringLiteral("ответил другой прибор")
                                                           : CallFailureText(a.Row->Address, back)));
            continue;
        }
        if (!journal->Tie({a.Row->Tag, a.Row->Place, a.Row->Address, serial, link.Port().Port(), path, QDateTime(),
                           QDateTime::currentDateTimeUtc()},
                          &error)) {
            io.Err(QStringLiteral("sdvtool-cli: %1 0%2 not tied in the journal: %3").arg(a.Row->Name()).arg(serial).arg(error));
            continue;
        }
        io.Err(QStringLiteral("%1: 0%2 назначен адрес %3, прочитан там").arg(a.Row->Name()).arg(serial).arg(a.Row->Address));
        ++done;
    }
    return done == static_cast<int>(assignments.size()) && unplaced == 0 ? ExitOk : ExitFailed;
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
