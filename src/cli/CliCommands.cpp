#include "cli/CliCommands.h"

#include "cli/CliCalibrate.h"
#include "cli/CliGasTest.h"
#include "cli/CliHost.h"
#include "cli/CliPlan.h"
#include "cli/CliReports.h"
#include "cli/CliSettings.h"

#include "device/Catalog.h"
#include "device/Family.h"
#include "device/NumberText.h"
#include "device/PanelState.h"
#include "operations/core/OperationTexts.h"
#include "operations/core/WritePlan.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"
#include "operations/core/Zero.h"
#include "operations/core/ops/DiscoverOp.h"
#include "operations/core/ops/ServiceModeOp.h"
#include "operations/core/ops/WriteOps.h"
#include "operations/core/journal/JournalText.h"
#include "operations/core/journal/SqlJournal.h"
#include "service/core/ToxicZeroRule.h"
#include "link/NetChannel.h"
#include "link/PortList.h"
#include "link/PortText.h"
#include "link/ReplyLog.h"
#include "link/files/SafeFile.h"
#include "service/core/EventLogFile.h"
#include "service/core/ServiceChannel.h"
#include "service/core/ServiceTexts.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace sdv::cli {

namespace {

const QString TemperatureUnit = QStringLiteral("С");
const QString CurrentUnit = QStringLiteral("мА");

QString ModelName(const TReading& r) { return r.Model.isEmpty() ? QStringLiteral("?") : r.Model; }

// A value as scripts take it: its exact value with the decimals it needs, a point
// for the decimals.
QString Exact(const TQuantity& q) { return ExactText(q, QLocale::c()); }
QString ExactWithUnit(const TQuantity& q) { return ExactTextWithUnit(q, QLocale::c()); }
// The temperature with the unit the command line writes.
QString TemperatureLine(const TQuantity& q) { return Exact(q) + QLatin1Char(' ') + TemperatureUnit; }

QString YesNo(bool b) { return b ? QStringLiteral("да") : QStringLiteral("нет"); }

// An item of the panel's fixed lists (relay modes, parity), empty for none.
QString ItemText(const QStringList& items, std::optional<int> index)
{
    return index && *index >= 0 && *index < items.size() ? items[*index] : QString();
}
QString RelayText(int mode) { return ItemText(RelayModeItems(), mode); }
QString BaudText(const TLineSettingsValue& l) { return l.Baud ? QString::number(*l.Baud) : QString(); }
QString StopBitsText(const TLineSettingsValue& l) { return l.StopBits ? QString::number(*l.StopBits) : QString(); }

// A line of tab-separated cells (a tab or line break inside a cell becomes a blank).
QString TabLine(const QStringList& cells)
{
    QStringList plain = cells;
    for (QString& c : plain)
        c.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return plain.join(QLatin1Char('\t'));
}

// A line of comma-separated cells, quoted where needed.
QString CommaLine(const QStringList& cells)
{
    QStringList quoted;
    for (const QString& c : cells) {
        const bool quote = c.contains(QLatin1Char(',')) || c.contains(QLatin1Char('"'))
                           || c.contains(QLatin1Char('\n')) || c.contains(QLatin1Char('\r'));
        quoted << (quote ? QLatin1Char('"') + QString(c).replace(QStringLiteral("\""), QStringLiteral("\"\""))
                               + QLatin1Char('"')
                         : c);
    }
    return quoted.join(QLatin1Char(','));
}

// ------------------------------------------------------------------ watch's lines

// One line per read in the format asked for: time, address, concentration, unit and
// state; a read not answered has its reason in place of the state.
class TWatchWriter {
public:
    TWatchWriter(TWatchFormat format, const TCliIo& io) : format_(format), io_(io)
    {
        if (format_ == TWatchFormat::Csv)
            io_.Out(QStringLiteral("time,address,concentration,unit,state"));
    }

    void Reading(const QDateTime& time, const TDetectorState& state)
    {
        const TReading& r = state.Reading;
        const bool shown = r.ConcentrationShown();
        if (format_ == TWatchFormat::Jsonl) {
            QJsonObject o{{QStringLiteral("time"), TimeText(time)},
                          {QStringLiteral("address"), state.Address},
                          {QStringLiteral("concentration"), shown ? QJsonValue(r.Concentration.Value) : QJsonValue()},
                          {QStringLiteral("unit"), r.Concentration.Unit},
                          {QStringLiteral("state"), r.StateText},
                          {QStringLiteral("fault"), r.InFault}};
            Json(o);
            return;
        }
        Cells({TimeText(time), QString::number(state.Address), shown ? Exact(r.Concentration) : QStringLiteral("-"),
               r.Concentration.Unit, r.StateText});
    }

    void Failure(const QDateTime& time, int address, const QString& why)
    {
        if (format_ == TWatchFormat::Jsonl) {
            Json(QJsonObject{{QStringLiteral("time"), TimeText(time)},
                             {QStringLiteral("address"), address},
                             {QStringLiteral("error"), why}});
            return;
        }
        Cells({TimeText(time), QString::number(address), QString(), QString(), why});
    }

private:
    static QString TimeText(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); }

    void Json(const QJsonObject& o) const
    {
        io_.Out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    }

    void Cells(const QStringList& cells) const
    {
        io_.Out(format_ == TWatchFormat::Tsv ? TabLine(cells) : CommaLine(cells));
    }

    TWatchFormat format_;
    const TCliIo& io_;
};

// ------------------------------------------------------------------ the commands

class TRunner {
public:
    TRunner(const TCliOptions& o, IClock& clock, const TCliIo& io) : o_(o), link_(clock), io_(io)
    {
        TJournalRecorder& recorder = link_.Recorder();
        recorder.Engineer = [this] { return EngineerName(); };
        recorder.OnLost = [this](const QString& text) { Err(text); };
    }
    ~TRunner() = default;
    TRunner(const TRunner&) = delete;
    TRunner& operator=(const TRunner&) = delete;

    int Run();

private:
    int Ports();
    int Scan();
    int Discover();
    int Read();
    int Watch();
    int Write();
    int Log();
    int LogErase();
    int Zero();
    int Journal();

    bool Open();
    // The service journal for a command that changes or checks a detector (its
    // failure told; the command goes on, its record then said to be lost).
    void OpenJournal();
    QString EngineerName() const;
    // The detector read once before a command that reads nothing itself, so that its
    // journal record names it (and once after a calibration: its as-left reading);
    // whatever the read gets, the command goes on. The registers read, if any.
    std::optional<TRegisterSnapshot> ReadForJournal();
    int Address() const { return static_cast<int>(*ParseNumber(o_.Arguments[0], 1, 247)); }
    void Err(const QString& text) const { io_.Err(QStringLiteral("sdvtool-cli: ") + text); }
    int Failed(const QString& text) const
    {
        Err(text);
        return ExitFailed;
    }
    int Failed(const QString& message, const TCallResult& r) const
    {
        return Failed(message.isEmpty() ? CallFailureText(Address(), r)
                                        : message + QLatin1Char(' ') + CallFailureText(Address(), r));
    }
    // Registers 0..18 of a detector decoded into state.
    TCallResult ReadStateOf(int address, TDetectorState& state);
    TCallResult ReadState(TDetectorState& state) { return ReadStateOf(Address(), state); }
    // What a run of the service mode came to.
    struct TServiceOutcome {
        bool TaskDone = false;
        bool BackInModbus = false;
        TLogBlocks Blocks;
    };
    // The detector's service mode for task, as the window runs it (the switch, the
    // pause, the exchange, the way back to Modbus); done then says what the command
    // makes of a run that ended well.
    int ServiceMode(TServiceTask task, TToxicLimitsSource limits,
                    const std::function<int(const TServiceOutcome&)>& done);
    // The operation's messages, each failure with its reason.
    void Tell(const QStringList& messages, const TRunResult& r) const;

    const TCliOptions& o_;
    TCliLink link_;
    TCliIo io_;
};

int TRunner::Run()
{
    const QString& c = o_.Command;
    if (c == QLatin1String("ports"))
        return Ports();
    if (c == QLatin1String("journal"))
        return Journal();
    if (c != QLatin1String("scan") && c != QLatin1String("read") && c != QLatin1String("watch"))
        OpenJournal();
    if (c == QLatin1String("certificate"))
        return RunCertificateCommand(o_, io_);
    if (!Open())
        return ExitFailed;
    if (c == QLatin1String("scan"))
        return Scan();
    if (c == QLatin1String("discover"))
        return Discover();
    if (c == QLatin1String("read"))
        return Read();
    if (c == QLatin1String("watch"))
        return Watch();
    if (c == QLatin1String("write"))
        return Write();
    if (c == QLatin1String("log"))
        return Log();
    if (c == QLatin1String("log-erase"))
        return LogErase();
    if (IsSettingsCommand(c))
        return RunSettingsCommand(o_, link_, io_);
    if (IsGasTestCommand(c))
        return RunGasTestCommand(o_, link_, io_);
    if (IsCalibrateCommand(c))
        return RunCalibrateCommand(o_, link_, io_);
    if (c == QLatin1String("report"))
        return RunReportCommand(o_, link_, io_);
    if (IsPlanCommand(c))
        return RunPlanCommand(o_, link_, io_);
    return Zero();
}

bool TRunner::Open()
{
    TPortOptions port = o_.Port;
    if (o_.Command == QLatin1String("scan"))
        port.TimeoutMs = ScanProbeTimeoutMs(o_);
    port.AnySetting = o_.Command == QLatin1String("discover");
    QString error;
    if (!link_.Open(port, &error)) {
        Err(error);
        return false;
    }
    SetMasterPause(link_.Master(), o_.PauseMs);
    return true;
}

void TRunner::OpenJournal()
{
    if (ProgramJournal())
        return;  // the program that runs the command gave it its journal
    QString error;
    if (!OpenProgramJournal(o_.Journal, &error))
        Err(QStringLiteral("журнал не открыт: ") + error);
}

std::optional<TRegisterSnapshot> TRunner::ReadForJournal()
{
    if (!ProgramJournal())
        return std::nullopt;
    TDetectorState state;
    if (ReadState(state).Status != TCallStatus::Ok)
        return std::nullopt;
    return state.Registers;
}

QString TRunner::EngineerName() const
{
    return cli::EngineerName(o_);
}

int TRunner::Journal()
{
    TSqlJournal journal;
    QString error;
    if (!journal.Open(o_.Journal.isEmpty() ? DefaultJournalPath() : o_.Journal, &error))
        return Failed(QStringLiteral("журнал не открыт: ") + error);
    TJournalFilter filter;
    filter.Serial = o_.Serial;
    filter.Address = o_.JournalAddress;
    if (!o_.Since.isEmpty())
        filter.Since = ParseJournalTime(o_.Since);
    const TJournalFound found = journal.Find(filter);
    if (!found.Ok())
        return Failed(QStringLiteral("журнал не прочитан: ") + found.Error);
    const std::vector<TJournalRecord>& records = found.Records;
    if (o_.Format == TWatchFormat::Jsonl) {
        for (const TJournalRecord& r : records)
            io_.Out(QString::fromUtf8(QJsonDocument(JournalJson(r)).toJson(QJsonDocument::Compact)));
        return ExitOk;
    }
    const auto line = [this](const QStringList& cells) {
        io_.Out(o_.Format == TWatchFormat::Tsv ? TabLine(cells) : CommaLine(cells));
    };
    line(JournalColumns());
    for (const TJournalRecord& r : records)
        line(JournalCells(r));
    return ExitOk;
}

int TRunner::Ports()
{
    for (const TPortEntry& p : SystemPorts())
        io_.Out(p.Port + QLatin1Char('\t') + p.Text);
    return ExitOk;
}

int TRunner::Scan()
{
    const int from = o_.From.value_or(ScanFirstAddress);
    const int to = o_.To.value_or(ScanLastAddress);
    int found = 0;
    const QString stopped =
        ScanAddresses(link_, io_, from, to, Reg::SerialHigh, 2, [&](int a, const TModbusRegisterList& registers) {
            const std::int32_t serial = SerialFromRegisters(registers.GetRegValue(0), registers.GetRegValue(1));
            const TSerialFamily family = *FamilyOfSerial(serial);
            ++found;
            io_.Out(QString::number(a) + QLatin1Char('\t')
                    + FamilyName(family) + QStringLiteral("\t0")
                    + QString::number(serial));
        });
    if (!stopped.isEmpty())
        return Failed(stopped);
    if (found == 0)
        return Failed(QStringLiteral("no detector answered at addresses %1..%2").arg(from).arg(to));
    return ExitOk;
}

int TRunner::Discover()
{
    TDiscoverOptions options;
    options.All = o_.All;
    options.Insist = o_.Insist;
    options.AllowanceMs = o_.AllowanceMs.value_or(TDiscoverOptions::DefaultAllowanceMs);
    options.ListenMs = o_.ListenMs.value_or(TDiscoverOptions::DefaultListenMs);
    auto op = std::make_unique<TDiscoverOp>(options);
    std::vector<TDiscoverHit> hits;
    std::optional<TLineSettings> found;
    bool other = false;
    bool unexplained = false;
    bool silent = false;  // nothing was transmitted
    op->OnOutcome = [&](const TDiscoverOp& d, TLineEnd) {
        hits = d.Hits();
        found = d.Found();
        other = d.OtherMaster().has_value();
        unexplained = d.Unexplained();
        silent = d.Probes() == 0;
    };
    TCliHost host(link_, io_);
    // every setting over every address at 1200 baud and the longest allowance, and more
    const int limitMs = 24 * ScanLastAddress * (TDiscoverOp::ProbeTimeoutMs({1200, 8, TParity::pOdd}, 2000) + 1000);
    const TRunResult r = link_.Run(std::move(op), host, true, limitMs);
    for (const TDiscoverHit& h : hits) {
        if (h.Refused)
            continue;
        io_.Out(QString::number(h.Address) + QLatin1Char('\t')
                + FamilyName(h.Serial)
                + QStringLiteral("\t0") + QString::number(h.Serial) + QLatin1Char('\t') + PortSettingsText(h.Line));
    }
    for (const QString& m : host.Messages)
        for (const QString& line : m.split(QLatin1Char('\n')))
            io_.Err(line);
    if (r.Why == TLineEnd::Stopped)
        return Failed(QStringLiteral("interrupted"));
    if (r.Why != TLineEnd::Done)
        return Failed(r.Error.isEmpty() ? QStringLiteral("the search for the line's settings failed") : r.Error);
    if (hits.empty())
        return Failed(!silent       ? QStringLiteral("no detector answered at any setting")
                      : other       ? QStringLiteral("another master polls the line: nothing was sent (--insist probes all the same)")
                      : unexplained ? QStringLiteral("bytes heard on the line, no Modbus frame at any setting: nothing was sent "
                                                     "(--insist probes all the same)")
                                    : QStringLiteral("no detector answered at any setting"));
    if (!o_.All && found) {
        const QString parity = found->Parity == TParity::pNone  ? QStringLiteral("none")
                               : found->Parity == TParity::pOdd ? QStringLiteral("odd")
                                                                : QStringLiteral("even");
        io_.Err(QStringLiteral("the rest of the line at these settings: sdvtool-cli scan --baud %1 --parity %2")
                    .arg(found->BaudRate)
                    .arg(parity));
    }
    return ExitOk;
}

TCallResult TRunner::ReadStateOf(int address, TDetectorState& state)
{
    const TCallResult r = link_.Read(static_cast<std::uint8_t>(address), 0, RegisterCount);
    if (r.Status == TCallStatus::Ok) {
        if (r.Registers.Count() != RegisterCount) {
            TCallResult bad = r;
            bad.Status = TCallStatus::Failed;
            bad.Error = QStringLiteral("a reply of %1 registers instead of 19").arg(r.Registers.Count());
            return bad;
        }
        DecodeDetectorState(link_.Port().Port(), address, SnapshotOf(r.Registers), state);
    }
    return r;
}

int TRunner::Read()
{
    TDetectorState state;
    const TCallResult r = ReadState(state);
    if (r.Status != TCallStatus::Ok)
        return Failed(QString(), r);
    if (o_.Json) {
        const QJsonObject json = o_.Raw ? RawJson(Address(), state.Registers) : StateJson(state);
        io_.Out(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented)).trimmed());
    } else {
        for (const QString& line : o_.Raw ? RawLines(state.Registers) : StateLines(state))
            io_.Out(line);
    }
    return ExitOk;
}

int TRunner::Watch()
{
    const QList<int> addresses = ParseAddressList(o_.Arguments[0], nullptr);
    TWatchWriter out(o_.Format, io_);
    // what was last reported of each detector that does not answer (none: it answers)
    QHash<int, QString> silence;
    int answered = 0;
    IClock& clock = link_.Clock();
    qint64 roundStart = clock.NowMs();
    bool stopped = false;
    for (int n = 0; !stopped && (o_.Count == 0 || n < o_.Count); ++n) {
        if (n > 0) {
            // the rounds keep their period; one that took longer is followed at once
            const qint64 due = roundStart + o_.IntervalMs;
            const qint64 left = due - clock.NowMs();
            if (left > 0 && clock.RunUntil([] { return Stopped(); }, static_cast<int>(left)))
                break;
            roundStart = left > 0 ? due : clock.NowMs();
        }
        for (const int address : addresses) {
            const QDateTime time = QDateTime::currentDateTime();
            TDetectorState state;
            const TCallResult r = Stopped() ? TCallResult{TCallStatus::Stopped, {}, {}, {}} : ReadStateOf(address, state);
            if (r.Status == TCallStatus::Stopped) {
                stopped = true;
                break;
            }
            if (r.Status != TCallStatus::Ok) {
                const QString why = r.Status == TCallStatus::Timeout     ? QStringLiteral("Timeout!")
                                    : r.Status == TCallStatus::Exception ? ExceptionLogText(r.Reply)
                                                                         : r.Error;
                if (silence.value(address) != why) {
                    silence.insert(address, why);
                    out.Failure(time, address, why);
                    Err(CallFailureText(address, r));
                }
                continue;
            }
            if (silence.remove(address) > 0)
                Err(QStringLiteral("detector %1 answers again").arg(address));
            ++answered;
            out.Reading(time, state);
        }
    }
    if (answered > 0)
        return ExitOk;
    return Failed(addresses.size() == 1 ? QStringLiteral("detector %1 answered no read").arg(addresses.first())
                                        : QStringLiteral("no detector of %1 answered a read").arg(o_.Arguments[0]));
}

// ------------------------------------------------------------------ operations

// The journal's action of a write of any register: what the register is to the
// detector (before: its registers as read just before, if they were).
TJournalAction RawWriteAction(std::uint16_t reg, std::uint16_t value, const std::optional<TRegisterSnapshot>& before)
{
    switch (reg) {
    case Reg::LineSettings: return TJournalAction::Address;
    case Reg::GasIndex:
    case Reg::RangeHigh: return TJournalAction::GasRange;
    case Reg::LoopCurrent: return TJournalAction::OutputTrim;
    case Reg::Concentration:
        if ((value & 0xFF00) == ConcCommand::SelectUnit)
            return TJournalAction::GasRange;
        if (value == ConcCommand::SetZero)
            return TJournalAction::Zero;
        if (value == ConcCommand::ResetCalibration)
            return TJournalAction::Reset;
        return TJournalAction::OutputHold;
    case Reg::StateWord:
        return before && (((*before)[Reg::StateWord] ^ value) & StateBit::CurrentSetup) != 0 ? TJournalAction::OutputHold
                                                                                             : TJournalAction::Options;
    default: return TJournalAction::Options;
    }
}

// A result of the call kind for the failure texts: how an operation's request ended.
TCallResult CallOf(const TRunResult& r)
{
    TCallResult c;
    c.Error = r.Error;
    switch (r.Why) {
    case TLineEnd::Refused:
        c.Reply = r.LastReply;
        if (r.Replied && r.LastReply.IsException()) {
            c.Status = TCallStatus::Exception;
        } else {
            c.Status = TCallStatus::Failed;
            c.Error = QStringLiteral("the echo does not match the write");
        }
        break;
    case TLineEnd::TimedOut:
        c.Status = TCallStatus::Timeout;
        break;
    case TLineEnd::Stopped:
        c.Status = TCallStatus::Stopped;
        break;
    default:
        c.Status = r.Error.isEmpty() && r.Why == TLineEnd::Done ? TCallStatus::Ok : TCallStatus::Failed;
        break;
    }
    return c;
}

// The operation's messages on standard error; a message that reports the failure of
// a request is followed by why it failed (the detector's refusal, its silence).
void TRunner::Tell(const QStringList& messages, const TRunResult& r) const
{
    static const QStringList failures{WriteText::WriteRefused, WriteText::WriteFailed, WriteText::CalibrationTimedOut};
    bool told = false;
    for (const QString& m : messages) {
        if (!told && failures.contains(m) && r.Why != TLineEnd::Done) {
            Failed(m, CallOf(r));
            told = true;
        } else {
            Err(m);
        }
    }
    if (!told && r.Why != TLineEnd::Done && r.Why != TLineEnd::Stopped && !CallOf(r).Error.isEmpty())
        Failed(QString(), CallOf(r));
}

int TRunner::Write()
{
    const auto reg = static_cast<std::uint16_t>(*ParseNumber(o_.Arguments[1], 0, 18));
    const auto value = static_cast<std::uint16_t>(*ParseNumber(o_.Arguments[2], 0, 0xFFFF));
    std::optional<TRegisterSnapshot> before;
    if ((reg == Reg::RangeHigh || reg == Reg::Threshold1 || reg == Reg::Threshold2) && !o_.Force) {
        // a range or threshold that leaves an alarm unreachable: refused, on the detector's own read
        TDetectorState state;
        const TCallResult read = ReadState(state);
        if (read.Status != TCallStatus::Ok)
            return Failed(QStringLiteral("not written: the detector was not read to check its thresholds;"), read);
        before = state.Registers;
        TDevice after = state.Device();
        after.Regs[reg] = value;
        const GasEntry* g = GasRow(state.Reading.Catalog, after.Reg(Reg::GasIndex) & 0xFF);
        const QStringList low =
            g ? ThresholdsNotBelowRange(*g, g->UnitCodeFor(UnitIndexOf(after.Reg(Reg::FaultWord))), after.Reg(Reg::RangeHigh),
                                        after.Reg(Reg::Threshold1), after.Reg(Reg::Threshold2))
              : QStringList{};
        if (!low.isEmpty())
            return Failed(low.join(QLatin1Char(' ')) + QStringLiteral(" Not written (--force writes it all the same)."));
    } else {
        before = ReadForJournal();
    }
    if (Stopped())
        return Failed(QStringLiteral("interrupted"));
    TCliHost host(link_, io_);
    // one write confirmed by its echo, as the window's single writes
    auto op = std::make_unique<TSingleWriteOp>(TLineOp::Register, Address(), reg, value);
    op->SetAction(RawWriteAction(reg, value, before));
    const TRunResult r = link_.Run(std::move(op), host);
    switch (r.Why) {
    case TLineEnd::Done:
        Err(QStringLiteral("register %1 = %2 confirmed by detector %3").arg(reg).arg(value).arg(Address()));
        return ExitOk;
    case TLineEnd::Refused:
        return r.Replied && r.LastReply.IsException() ? Failed(WriteText::WriteRefused, CallOf(r))
                                                      : Failed(QString(), CallOf(r));
    case TLineEnd::TimedOut:
        return Failed(WriteText::WriteFailed, CallOf(r));
    default:
        return Failed(QString(), CallOf(r));
    }
}

int TRunner::ServiceMode(TServiceTask task, TToxicLimitsSource limits,
                         const std::function<int(const TServiceOutcome&)>& done)
{
    // a raw TCP port cannot switch the line to the service settings
    if (IsFixedLinePort(link_.Port().Port()))
        return Failed(FixedLineServiceRefusal(link_.Port().Port()));
    if (task != TServiceTask::ToxicZero)
        ReadForJournal();  // the zero has read it already
    if (Stopped())
        return Failed(QStringLiteral("interrupted"));
    TCliHost host(link_, io_);
    auto op = std::make_unique<TServiceModeOp>(Address(), task, QString(), std::move(limits));
    TServiceOutcome outcome;
    op->OnOutcome = [&outcome](const TServiceModeOp& ended) {
        outcome.TaskDone = ended.TaskDone();
        outcome.BackInModbus = ended.BackInModbus();
        outcome.Blocks = ended.Blocks;
    };
    // a second signal from here on names the detector that may be left in its service mode
    ServiceAddress = Address();
    const TRunResult r = link_.Run(std::move(op), host);
    ServiceAddress = 0;
    Tell(host.Messages, r);
    if (r.Why == TLineEnd::Stopped) {
        if (!outcome.BackInModbus)
            Err(MsgRestartNeeded());
        else if (task == TServiceTask::ReadLog)
            return Failed(QStringLiteral("interrupted; the detector is back in Modbus, %1 not written")
                              .arg(o_.Out == QLatin1String("-") ? QStringLiteral("the log") : o_.Out));
        return Failed(QStringLiteral("interrupted"));
    }
    if (r.Why != TLineEnd::Done)
        return ExitFailed;
    if (task == TServiceTask::ToxicZero && outcome.TaskDone)
        ReadForJournal();  // the as-left reading of the zero
    return done(outcome);
}

int TRunner::Log()
{
    const bool toStandardOutput = o_.Out == QLatin1String("-");
    if (!toStandardOutput) {
        // found out before the detector leaves Modbus
        const TFileResult writable = CheckFileCanBeSaved(o_.Out);
        if (!writable.Ok)
            return Failed(writable.Error);
    }
    return ServiceMode(TServiceTask::ReadLog, {}, [&](const TServiceOutcome& op) {
        if (!op.TaskDone)
            return ExitFailed;
        TEventLogTable table;
        DecodeEventLog(op.Blocks, table);
        const QByteArray bytes = EventLogFileBytes(table, table.RowCount());
        if (toStandardOutput) {
            // line by line as the file holds them: the mark in front, CR LF after each
            const QString text = QString::fromUtf8(QByteArrayView(bytes).sliced(3));
            QStringList lines = text.split(QStringLiteral("\r\n"));
            lines.removeLast();  // after the last CR LF
            for (qsizetype i = 0; i < lines.size(); ++i)
                io_.Out((i == 0 ? QString(QChar(0xFEFF)) : QString()) + lines[i] + QLatin1Char('\r'));
            return ExitOk;
        }
        const TFileResult saved = SaveFileAtomically(o_.Out, bytes);
        if (!saved.Ok)
            return Failed(saved.Error);
        return ExitOk;
    });
}

int TRunner::LogErase()
{
    return ServiceMode(TServiceTask::EraseLog, {},
                       [](const TServiceOutcome& op) { return op.TaskDone ? ExitOk : ExitFailed; });
}

int TRunner::Zero()
{
    TDetectorState state;
    const TCallResult r = ReadState(state);
    if (r.Status != TCallStatus::Ok)
        return Failed(QString(), r);
    if (RefusedInFault(state.Device(), Address(), TJournalAction::Zero, link_.Recorder()))
        return Failed(ZeroText::DeviceFault + QStringLiteral(" (") + state.Device().StateText + QLatin1Char(')'));
    if (Stopped())
        return Failed(QStringLiteral("interrupted"));

    if (ZeroThroughServiceMode(state.Devices, state.Reading.Catalog, Address())) {
        const auto limits = [&] { return ToxicZeroLimitsOf(state.Devices, state.Reading.Catalog, Address()); };
        return ServiceMode(TServiceTask::ToxicZero, limits,
                           [](const TServiceOutcome& op) { return op.TaskDone ? ExitOk : ExitFailed; });
    }
    // the zero command, as the window's zero button sends it; once sent, its echo is
    // awaited whatever the user asks
    TCliHost host(link_, io_);
    const TRunResult z = link_.Run(std::make_unique<TSingleWriteOp>(TLineOp::Calibration, Address(),
                                                                   Reg::Concentration, ConcCommand::SetZero),
                                   host, false);
    Tell(host.Messages, z);
    if (z.Why != TLineEnd::Done)
        return ExitFailed;
    ReadForJournal();  // the as-left reading of the zero
    return ExitOk;
}

}  // namespace

// ------------------------------------------------------------------ the master

void SetMasterPause(TModbus& master, std::optional<int> pauseMs)
{
    if (!pauseMs)
        return;
    // the whole pause follows the reply; a request that ends otherwise (by its
    // time-out) is followed by none
    master.SetDelayPoll(*pauseMs);
    master.SetDelayWrite(0);
}

// ------------------------------------------------------------------ decoding

void DecodeDetectorState(const QString& line, int address, const TRegisterSnapshot& registers, TDetectorState& state)
{
    state.Address = address;
    state.Registers = registers;
    state.Reading = DecodeReading(line, address, registers);
    state.Devices.Put(address, std::make_unique<TDevice>(DeviceRecordOf(state.Reading)));
}

QStringList StateLines(const TDetectorState& s)
{
    const TReading& r = s.Reading;
    QStringList lines;
    const auto add = [&](const QString& label, const QString& value) { lines << label + QLatin1Char(' ') + value; };
    add(QStringLiteral("Прибор:"), DeviceNodeText(s.Address, r.Detector.Serial) + QStringLiteral("  ") + ModelName(r));
    add(QStringLiteral("Газ:"), r.GasText());
    add(QStringLiteral("Концентрация:"), r.ConcentrationShown() ? ExactWithUnit(r.Concentration)
                                                               : QStringLiteral("- (режим установки токового выхода)"));
    add(QStringLiteral("Единица измерения:"), r.Unit);
    add(QStringLiteral("Диапазон измерения:"), ExactWithUnit(r.Range));
    add(QStringLiteral("Порог №1:"), ExactWithUnit(r.Threshold1));
    add(QStringLiteral("Порог №2:"), ExactWithUnit(r.Threshold2));
    add(QStringLiteral("Гистерезис:"), ExactWithUnit(r.Hysteresis));
    add(QStringLiteral("Нулевая зона:"), ExactWithUnit(r.ZeroZone));
    add(QStringLiteral("Концентрация для магнитной градуировки:"), ExactWithUnit(r.MagnetConc));
    add(QStringLiteral("Температура:"), TemperatureLine(r.Temperature));
    add(QStringLiteral("I токового выхода:"), Exact(r.LoopCurrent) + QLatin1Char(' ') + CurrentUnit);
    add(QStringLiteral("Реле №1:"), RelayText(r.Relay1Mode));
    add(QStringLiteral("Реле №2:"), RelayText(r.Relay2Mode));
    add(QStringLiteral("Реле диаг.:"), RelayText(r.RelayDMode));
    if (r.RelayBlockings) {
        add(QStringLiteral("Блокировать реле порога №1:"), YesNo(r.BlockRelay1));
        add(QStringLiteral("Блокировать реле порога №2:"), YesNo(r.BlockRelay2));
    } else {
        add(QStringLiteral("Блокировать показания при превышении порога №2:"), YesNo(r.BlockReadings));
    }
    add(QStringLiteral("Скорость:"), BaudText(r.Line));
    add(QStringLiteral("Четность:"), ItemText(ParityItems(), r.Line.ParityIndex));
    add(QStringLiteral("Стоп-бит:"), StopBitsText(r.Line));
    add(QStringLiteral("Адрес:"), QString::number(r.Line.Address));
    add(QStringLiteral("Состояние:"), r.StateText);
    add(QStringLiteral("Версия:"), FirmwareText(r.Firmware));
    return lines;
}

QStringList RawLines(const TRegisterSnapshot& registers)
{
    QStringList lines;
    for (int r = 0; r < RegisterCount; ++r)
        lines << QString::number(r) + QLatin1Char('\t') + QString::number(registers[static_cast<std::size_t>(r)]);
    return lines;
}

QJsonObject RawJson(int address, const TRegisterSnapshot& registers)
{
    QJsonArray regs;
    for (const std::uint16_t v : registers)
        regs.append(static_cast<int>(v));
    return QJsonObject{{QStringLiteral("address"), address}, {QStringLiteral("registers"), regs}};
}

QJsonObject StateJson(const TDetectorState& s)
{
    const TReading& r = s.Reading;
    const auto value = [](const TQuantity& q) { return QJsonValue(q.Value); };
    QJsonObject o = RawJson(s.Address, s.Registers);
    o.insert(QStringLiteral("family"), ModelName(r));
    o.insert(QStringLiteral("serial"), static_cast<qint64>(r.Detector.Serial));
    o.insert(QStringLiteral("gas"), r.Gas);
    o.insert(QStringLiteral("formula"), r.Formula);
    o.insert(QStringLiteral("gasRow"), r.GasRow);
    o.insert(QStringLiteral("unit"), r.Unit);
    o.insert(QStringLiteral("concentration"), r.ConcentrationShown() ? value(r.Concentration) : QJsonValue());
    o.insert(QStringLiteral("range"), value(r.Range));
    o.insert(QStringLiteral("threshold1"), value(r.Threshold1));
    o.insert(QStringLiteral("threshold2"), value(r.Threshold2));
    o.insert(QStringLiteral("hysteresis"), value(r.Hysteresis));
    o.insert(QStringLiteral("zeroZone"), value(r.ZeroZone));
    o.insert(QStringLiteral("magnetConcentration"), value(r.MagnetConc));
    o.insert(QStringLiteral("temperature"), value(r.Temperature));
    o.insert(QStringLiteral("loopCurrent"), value(r.LoopCurrent));
    o.insert(QStringLiteral("relays"), QJsonObject{{QStringLiteral("relay1"), RelayText(r.Relay1Mode)},
                                                   {QStringLiteral("relay2"), RelayText(r.Relay2Mode)},
                                                   {QStringLiteral("relayD"), RelayText(r.RelayDMode)}});
    QJsonObject blockings;
    if (r.RelayBlockings) {
        blockings.insert(QStringLiteral("relay1"), r.BlockRelay1);
        blockings.insert(QStringLiteral("relay2"), r.BlockRelay2);
    } else {
        blockings.insert(QStringLiteral("readings"), r.BlockReadings);
    }
    o.insert(QStringLiteral("blockings"), blockings);
    o.insert(QStringLiteral("line"),
             QJsonObject{{QStringLiteral("baud"), r.Line.Baud ? QJsonValue(static_cast<qint64>(*r.Line.Baud)) : QJsonValue(0)},
                         {QStringLiteral("parity"), ItemText(ParityItems(), r.Line.ParityIndex)},
                         {QStringLiteral("stopBits"), r.Line.StopBits.value_or(0)},
                         {QStringLiteral("address"), r.Line.Address}});
    o.insert(QStringLiteral("state"), r.StateText);
    o.insert(QStringLiteral("fault"), r.InFault);
    o.insert(QStringLiteral("firmware"), FirmwareText(r.Firmware));
    return o;
}

// ------------------------------------------------------------------ the program

QString ScanAddresses(TCliLink& link, const TCliIo& io, int from, int to, std::uint16_t first, int count,
                      const std::function<void(int address, const TModbusRegisterList& registers)>& found)
{
    const int serialAt = Reg::SerialHigh - first;
    for (int a = from; a <= to; ++a) {
        if (Stopped())
            return QStringLiteral("interrupted");
        io.Err(QStringLiteral("Поиск: ") + QString::number(a));
        const TCallResult r = link.Read(static_cast<std::uint8_t>(a), first, count);
        if (r.Status == TCallStatus::Stopped)
            return QStringLiteral("interrupted");
        if (r.Status == TCallStatus::Failed && !link.Port().Active())
            return r.Error;  // the port is gone: no other address answers either
        if (r.Status == TCallStatus::Exception) {
            io.Err(QStringLiteral("sdvtool-cli: ") + CallFailureText(a, r));
            continue;
        }
        if (r.Status != TCallStatus::Ok || r.Registers.Count() != count)
            continue;
        const std::int32_t serial =
            SerialFromRegisters(r.Registers.GetRegValue(serialAt), r.Registers.GetRegValue(serialAt + 1));
        if (!FamilyOfSerial(serial))
            continue;  // no family of the program: ignored, as the device tree ignores it
        found(a, r.Registers);
    }
    io.Err(QStringLiteral("Поиск окончен"));
    return QString();
}

int RunCli(const QStringList& args, IClock& clock, const TCliIo& io)
{
    TCliOptions options;
    QString error;
    const auto usage = [&](const QString& text) {
        io.Err(QStringLiteral("sdvtool-cli: ") + text);
        io.Err(options.Command.isEmpty() || CommandHelp(options.Command).isEmpty()
                   ? QStringLiteral("usage: sdvtool-cli COMMAND [arguments] [options]; sdvtool-cli --help tells more")
                   : CommandUsage(options.Command));
        return ExitUsage;
    };
    if (!ParseCliArguments(args, &options, &error))
        return usage(error);
    if (options.Help) {
        QString text = options.Command.isEmpty() ? ProgramHelp() : CommandHelp(options.Command);
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        for (const QString& line : text.split(QLatin1Char('\n')))
            io.Out(line);
        return ExitOk;
    }
    if (options.Command.isEmpty())
        return usage(QStringLiteral("no command given"));
    if (!CheckCommandArguments(options, &error))
        return usage(error);
    return TRunner(options, clock, io).Run();
}

}  // namespace sdv::cli
