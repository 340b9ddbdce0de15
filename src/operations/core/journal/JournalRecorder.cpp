#include "operations/core/journal/JournalRecorder.h"

#include "device/Catalog.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"
#include "operations/core/Zero.h"
#include "operations/core/journal/CalibrationJudge.h"
#include "operations/core/journal/GasTestJournal.h"
#include "operations/core/journal/JournalReading.h"
#include "operations/core/journal/JournalText.h"
#include "operations/core/journal/SqlJournal.h"
#include "operations/core/SettingsFile.h"

#include <QLocale>

namespace sdv {

// ------------------------------------------------------------------ the recorder

namespace {

TJournalResult ResultOf(TOperationOutcome outcome)
{
    switch (outcome) {
    case TOperationOutcome::Done: return TJournalResult::Done;
    case TOperationOutcome::Failed: return TJournalResult::Failed;
    case TOperationOutcome::RefusedByDetector:
    case TOperationOutcome::RefusedByProgram: return TJournalResult::Refused;
    }
    return TJournalResult::Failed;
}

bool IsCalibration(TJournalAction action)
{
    return action == TJournalAction::Zero || action == TJournalAction::Span || action == TJournalAction::Reset
           || action == TJournalAction::ToxicZero;
}

QString GasNumberText(const TCalibrationGas& gas) { return QLocale().toString(gas.Value, 'g', 7); }

QString GasText(const TCalibrationGas& gas)
{
    return gas.Unit.isEmpty() ? GasNumberText(gas) : GasNumberText(gas) + QLatin1Char(' ') + gas.Unit;
}

// The registers as a write leaves them (a unit chosen through register 6 is a bit of
// register 5; the other commands of register 6 keep nothing).
void Apply(TRegisterSnapshot& registers, std::uint16_t reg, std::uint16_t value)
{
    if (reg == Reg::Concentration) {
        if ((value & 0xFF00) == ConcCommand::SelectUnit && (value & 0xFF) <= 1) {
            std::uint16_t& fault = registers[Reg::FaultWord];
            fault = static_cast<std::uint16_t>((value & 0xFF) != 0 ? (fault | FaultBit::SecondUnit)
                                                                    : (fault & ~FaultBit::SecondUnit));
        }
        return;
    }
    if (reg < registers.size())
        registers[reg] = value;
}

// The writes of an operation as its record tells them.
struct TWritesTold {
    std::vector<TJournalChange> Changes;
    QStringList Refused;       // a line for each write the detector refused, with its reason
    TRegisterSnapshot Left{};  // the registers as the writes left them
};

// Each write as the detector took it, or may have taken it, decoded with the registers
// as the writes before it left them (before: the detector's registers before the first,
// null for a detector never read); a refused one is named with its reason.
TWritesTold WritesOf(const TOperationReport& report, TJournalAction action, int address,
                     const TRegisterSnapshot* before)
{
    TWritesTold told;
    if (before)
        told.Left = *before;
    for (const TSentWrite& w : report.Writes) {
        if (w.Register == Reg::Command)
            continue;  // the switch into the service mode changes nothing kept
        TJournalChange c;
        if (before) {
            c = JournalChangeOf(address, told.Left, w.Register, w.Value);
        } else {
            // a detector never read: the value written, nothing guessed of what it held
            c.Register = w.Register;
            c.After = w.Value;
            c.BeforeText = QStringLiteral("?");
            c.AfterText = QString::number(w.Value);
        }
        if (report.CalibrationGas && w.Register == Reg::Concentration && action == TJournalAction::Span)
            c.AfterText = GasNumberText(*report.CalibrationGas);
        if (w.State == TSentWrite::TState::Refused) {
            const QString name = c.Name.isEmpty() ? QStringLiteral("регистр %1").arg(w.Register)
                                                  : c.Name + QStringLiteral(" (регистр %1)").arg(w.Register);
            told.Refused << QStringLiteral("Не принято прибором: %1 = %2 (%3): %4")
                                .arg(name, c.AfterText.isEmpty() ? QString::number(w.Value) : c.AfterText)
                                .arg(w.Value)
                                .arg(w.Reason);
            continue;
        }
        if (w.State == TSentWrite::TState::Unconfirmed)
            c.AfterText += (c.AfterText.isEmpty() ? QString::number(w.Value) : QString()) + QStringLiteral(" (")
                           + UnconfirmedWriteText + QLatin1Char(')');
        told.Changes.push_back(c);
        Apply(told.Left, w.Register, w.Value);
    }
    return told;
}

// A span's register-6 value the detector confirmed (the last), which its as-left
// reading is judged by; none for another action.
std::optional<std::uint16_t> SpanWritten(const TOperationReport& report, TJournalAction action)
{
    std::optional<std::uint16_t> written;
    for (const TSentWrite& w : report.Writes)
        if (action == TJournalAction::Span && w.Register == Reg::Concentration
            && w.State == TSentWrite::TState::Confirmed)
            written = w.Value;
    return written;
}

}  // namespace

TJournalRecorder::TJournalRecorder() = default;

TJournalRecorder::~TJournalRecorder()
{
    if (line_)
        line_->SetObserver(nullptr);
}

void TJournalRecorder::Attach(TLineOwner& line)
{
    line_ = &line;
    line.SetObserver(this);
}

// A journal held by the recorder itself goes before the program's.
IJournal* TJournalRecorder::Journal() const { return journal_ ? journal_ : ProgramJournal(); }

QDateTime TJournalRecorder::Time() const { return Now ? Now() : QDateTime::currentDateTimeUtc(); }

QString TJournalRecorder::Key(const QString& line, int address) { return line + QLatin1Char('#') + QString::number(address); }

QString TJournalRecorder::Line() const { return PortName ? PortName() : QString(); }

TJournalReading TJournalRecorder::LastReading(int address) const
{
    const auto it = known_.find(Key(Line(), address));
    return it == known_.end() ? TJournalReading() : it->Good;
}

void TJournalRecorder::Begun(const TOperation& op)
{
    TStart start;
    start.Line = op.Detector().Line.isEmpty() ? Line() : op.Detector().Line;
    const auto it = known_.find(Key(start.Line, op.Address()));
    if (it != known_.end() && (op.Detector().Serial == 0 || op.Detector().Serial == it->Serial))
        start.Known = *it;
    started_[&op] = std::move(start);
}

void TJournalRecorder::Read(int address, const TRegisterSnapshot& registers) { Read(Line(), address, registers); }

void TJournalRecorder::Read(const QString& line, int address, const TRegisterSnapshot& registers)
{
    const QString key = Key(line, address);
    TKnown& known = known_[key];
    const std::int32_t serial = SerialFromRegisters(registers[Reg::SerialHigh], registers[Reg::SerialLow]);
    if (known.Serial != serial)
        known.Good = TJournalReading();
    known.Registers = registers;
    known.Serial = serial;
    const TJournalReading reading = JournalReadingOf(DecodeReading(line, address, registers), Time());
    if (!reading.Valid())
        return;
    known.Good = reading;
    // the first good read of the same detector after a calibration is its as-left reading
    const auto waiting = awaitingAsLeft_.find(key);
    if (waiting == awaitingAsLeft_.end() || waiting->Serial != serial)
        return;
    const TAwaiting awaiting = *waiting;
    awaitingAsLeft_.erase(waiting);
    const std::int64_t id = awaiting.Id;
    IJournal* journal = Journal();
    QString error;
    if (!journal) {
        if (OnLost)
            OnLost(QStringLiteral("Показание после градуировки не записано в журнал: журнал не открыт"));
        return;
    }
    // judged as well as done: the reading it left within the zero zone or the gas's tolerance
    const TJournalResult judged = JudgeCalibration(
        AsLeftCheckOf(awaiting.Action, address, registers, awaiting.SpanWritten, GasTestTolerance(journal)));
    if (judged != TJournalResult::Done && !journal->SetResult(id, judged, &error) && OnLost)
        OnLost(QStringLiteral("Результат градуировки не записан в журнал: ") + error);
    if (!journal->SetAsLeft(id, reading, &error) && OnLost)
        OnLost(QStringLiteral("Показание после градуировки не записано в журнал: ") + error);
}

void TJournalRecorder::Replied(const TOperation& op, const TModbusPacket& reply, const TModbusRegisterList& registers)
{
    // a read of the whole block is the detector's last read
    if (reply.IsException() || reply.Func() != 3 || registers.Count() != RegisterCount
        || registers.GetRegNumber(0) != Reg::LineSettings)
        return;
    Read(op.Detector().Line.isEmpty() ? Line() : op.Detector().Line, reply.Address(), SnapshotOf(registers));
}

TJournalRecord TJournalRecorder::RecordFor(const QString& line, int address, const TKnown* known,
                                           TJournalAction action, TJournalResult result) const
{
    TJournalRecord r;
    r.At = Time();
    r.Engineer = Engineer ? Engineer() : QString();
    r.Port = line;
    r.Address = address;
    r.Action = action;
    r.Result = result;
    if (!known)
        return r;
    DescribeDetector(r, DecodeReading(r.Port, address, known->Registers));
    return r;
}

void TJournalRecorder::Ended(const TOperation& op, TLineEnd)
{
    const auto startIt = started_.find(&op);
    TStart start;
    if (startIt != started_.end()) {
        start = std::move(startIt->second);
        started_.erase(startIt);
    }
    const TOperationReport& report = op.Report();
    if (!report.Action)
        return;
    const TJournalAction action = *report.Action;
    const int address = report.Detector.Address > 0 ? report.Detector.Address : op.Address();
    if (start.Line.isEmpty())
        start.Line = report.Detector.Line.isEmpty() ? Line() : report.Detector.Line;
    if (!start.Known) {
        // a detector first read by the operation itself (a save of its settings)
        const auto now = known_.find(Key(start.Line, address));
        if (now != known_.end() && (report.Detector.Serial == 0 || report.Detector.Serial == now->Serial))
            start.Known = *now;
    }
    const TKnown* known = start.Known ? &*start.Known : nullptr;
    TJournalRecord r = RecordFor(start.Line, address, known, action, ResultOf(report.Outcome));
    if (report.Detector.Serial != 0)
        r.Serial = report.Detector.Serial;

    TWritesTold writes = WritesOf(report, action, address, known ? &known->Registers : nullptr);
    r.Changes = std::move(writes.Changes);
    // the detector as the writes left it, for the next operation's record
    if (known && writes.Left != known->Registers) {
        const auto it = known_.find(Key(start.Line, address));
        if (it != known_.end() && it->Serial == known->Serial)
            it->Registers = writes.Left;
    }
    QStringList messages = report.Messages;
    messages << writes.Refused;
    r.Message = messages.join(QLatin1Char('\n'));
    if (report.CalibrationGas)
        r.CalibrationGas = GasText(*report.CalibrationGas);
    // a gas test: its measurement and curve, its verdict before what it told
    const QString told = r.Message;
    if (AddGasTestTo(r, op) && !told.isEmpty() && r.Message != told)
        r.Message = r.Message.isEmpty() ? told : r.Message + QLatin1Char('\n') + told;
    const bool calibration = IsCalibration(action);
    if (calibration && known)
        r.AsFound = known->Good;
    const std::int32_t serial = r.Serial;
    const std::int64_t id = Add(std::move(r));
    if (calibration && report.Outcome == TOperationOutcome::Done && id > 0)
        awaitingAsLeft_.insert(Key(start.Line, address), {serial, id, action, SpanWritten(report, action)});
}

void TJournalRecorder::Refused(int address, TJournalAction action, const QString& message)
{
    const QString line = Line();
    const auto it = known_.find(Key(line, address));
    TJournalRecord r = RecordFor(line, address, it == known_.end() ? nullptr : &*it, action, TJournalResult::Refused);
    r.Message = message;
    Add(std::move(r));
}

// Returns the new Id, or 0 when the record is lost, which tells Flush that there is nowhere to put
// an as-left reading. The journal sets the Id in this copy, and OnAdded receives it complete.
std::int64_t TJournalRecorder::Add(TJournalRecord record)
{
    IJournal* journal = Journal();
    if (!journal) {
        // a program without a journal asked for (the tests, the pictures) keeps none
        const QString why = ProgramJournalFailure();
        if (!why.isEmpty() && OnLost)
            OnLost(QStringLiteral("Запись журнала потеряна (%1, прибор #%2): журнал не открыт: %3")
                       .arg(JournalActionName(record.Action))
                       .arg(record.Address)
                       .arg(why));
        return 0;
    }
    QString error;
    if (!journal->Add(record, &error)) {
        if (OnLost)
            OnLost(QStringLiteral("Запись журнала потеряна (%1, прибор #%2): %3")
                       .arg(JournalActionName(record.Action))
                       .arg(record.Address)
                       .arg(error));
        return 0;
    }
    if (OnAdded)
        OnAdded(record);
    return record.Id;
}

}  // namespace sdv
