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
#include "operations/core/ops/PlanRun.h"
#include "operations/core/ops/RunOps.h"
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

// The window's run over the plan's line (PlanRun.h) for the plan read: the planned
// addresses read (after the scan of --from..--to with --scan), each step told on
// standard error, each tag tied to the serial number read at its row's address once
// the line is checked. Null when the plan is refused.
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
