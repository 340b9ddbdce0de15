#include "operations/core/journal/JournalRecorder.h"

#include "device/Catalog.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"
#include "operations/core/Zero.h"
#include "operations/core/journal/CalibrationJudge.h"
#include "operations/core/journal/GasTestJournal.h"
#include "operations/core/journal/JournalText.h"
#include "operations/core/journal/SqlJournal.h"
#include "operations/core/ops/ServiceModeOp.h"
#include "operations/core/ops/SettingsOps.h"
#include "operations/core/ops/WriteOps.h"

#include <QLocale>

namespace sdv {

namespace {

const TSettingItem* OnlyItemOf(std::uint16_t reg)
{
    const TSettingItem* found = nullptr;
    for (const TSettingItem& item : SettingItems())
        if (item.Reg == reg) {
            if (found)
                return nullptr;
            found = &item;
        }
    return found;
}

TJournalReading ReadingOf(const TDecodedDetector& d, const QDateTime& at)
{
    TJournalReading r;
    const TPanelState& p = d.Panel;
    if (!p.EditConc.Visible || InFault(d.Device))
        return r;
    bool ok = false;
    const double value = QLocale().toDouble(p.EditConc.Text, &ok);
    if (!ok)
        return r;
    r.At = at;
    r.Value = value;
    r.Text = p.LGasUnit.Caption.isEmpty() ? p.EditConc.Text : p.EditConc.Text + QLatin1Char(' ') + p.LGasUnit.Caption;
    return r;
}

QString CurrentText(std::uint16_t v) { return QLocale::c().toString(v / 100.0, 'f', 2) + QStringLiteral(" мА"); }

QString CommandText(std::uint16_t value, const TDecodedDetector& d)
{
    switch (value) {
    case ConcCommand::SetZero: return QStringLiteral("установка нуля");
    case ConcCommand::ResetCalibration: return QStringLiteral("сброс градуировки");
    case ConcCommand::Output4mA: return QStringLiteral("выход 4 мА");
    case ConcCommand::Output1mA: return QStringLiteral("выход 1 мА");
    case ConcCommand::SelectUnit:
    case ConcCommand::SelectUnit + 1: {
        const GasEntry* row = ShownGasRow(d.Panel.Catalog, d.Device.Reg(Reg::GasIndex));
        return QStringLiteral("единица ")
               + (row ? UnitName(row->UnitCodeFor(value - ConcCommand::SelectUnit)) : QString::number(value));
    }
    default: return QString::number(value);
    }
}

}  // namespace

TJournalChange JournalChangeOf(int address, const TRegisterSnapshot& before, std::uint16_t reg, std::uint16_t value)
{
    TJournalChange c;
    c.Register = reg;
    c.Before = reg < before.size() ? before[reg] : 0;
    c.After = value;
    const TDecodedDetector was = DecodeDetector(address, before);
    if (reg == Reg::Concentration) {
        c.Name = QStringLiteral("Концентрация / команда");
        const TJournalReading r = ReadingOf(was, QDateTime::currentDateTimeUtc());
        c.BeforeText = r.Valid() ? r.Text : QString();
        c.AfterText = CommandText(value, was);
        return c;
    }
    if (reg == Reg::LoopCurrent) {
        c.Name = QStringLiteral("Ток выхода");
        c.BeforeText = CurrentText(c.Before);
        c.AfterText = CurrentText(value);
        return c;
    }
    if (reg >= before.size()) {
        c.Name = reg == Reg::Command ? QStringLiteral("Команда") : QString();
        return c;
    }
    TRegisterSnapshot after = before;
    after[reg] = value;
    const TDecodedDetector will = DecodeDetector(address, after);
    if (const TSettingItem* only = OnlyItemOf(reg)) {
        c.Name = only->Label;
        c.BeforeText = ShownSetting(was, *only);
        c.AfterText = ShownSetting(will, *only);
        return c;
    }
    QString caption = WriteCaption(reg);
    caption.truncate(caption.lastIndexOf(QStringLiteral(" (")));
    c.Name = caption;
    QStringList from, to;
    for (const TSettingItem& item : SettingItems()) {
        if (item.Reg != reg || (c.Before & item.Mask) == (value & item.Mask))
            continue;
        from << item.Label + QStringLiteral(": ") + ShownSetting(was, item);
        to << item.Label + QStringLiteral(": ") + ShownSetting(will, item);
    }
    if (reg == Reg::StateWord && ((c.Before ^ value) & StateBit::CurrentSetup) != 0) {
        const auto mode = [](std::uint16_t v) {
            return QStringLiteral("Режим установки тока: ")
                   + ((v & StateBit::CurrentSetup) != 0 ? QStringLiteral("да") : QStringLiteral("нет"));
        };
        from << mode(c.Before);
        to << mode(value);
    }
    c.BeforeText = from.join(QStringLiteral(", "));
    c.AfterText = to.join(QStringLiteral(", "));
    return c;
}

std::optional<TJournalAction> JournalActionOfOperation(const TOperation& op, const TRegisterSnapshot& before)
{
    const auto* single = dynamic_cast<const TSingleWriteOp*>(&op);
    const auto commandAction = [](std::uint16_t value, TJournalAction otherwise) {
        if (value == ConcCommand::SetZero)
            return TJournalAction::Zero;
        if (value == ConcCommand::ResetCalibration)
            return TJournalAction::Reset;
        return otherwise;
    };
    switch (op.Kind()) {
    case TLineOp::Options:
        return dynamic_cast<const TSettingsWriteOp*>(&op) ? std::nullopt
                                                          : std::optional<TJournalAction>(TJournalAction::Options);
    case TLineOp::Range: return TJournalAction::GasRange;
    case TLineOp::Address: return TJournalAction::Address;
    case TLineOp::Trim: return TJournalAction::OutputTrim;
    case TLineOp::Calibration:
        return single ? commandAction(single->Value(), TJournalAction::Span) : TJournalAction::Span;
    case TLineOp::Output: {
        if (!single)
            return TJournalAction::OutputHold;
        // the window's current output, or any single write of the command line
        switch (single->Register()) {
        case Reg::LineSettings: return TJournalAction::Address;
        case Reg::GasIndex:
        case Reg::RangeHigh: return TJournalAction::GasRange;
        case Reg::LoopCurrent: return TJournalAction::OutputTrim;
        case Reg::Concentration:
            if ((single->Value() & 0xFFFE) == ConcCommand::SelectUnit)
                return TJournalAction::GasRange;
            return commandAction(single->Value(), TJournalAction::OutputHold);
        case Reg::StateWord:
            return ((before[Reg::StateWord] ^ single->Value()) & StateBit::CurrentSetup) != 0
                       ? TJournalAction::OutputHold
                       : TJournalAction::Options;
        default: return TJournalAction::Options;
        }
    }
    case TLineOp::ServiceSwitch:
    case TLineOp::Service:
        switch (op.AskedTask()) {
        case TServiceTask::ToxicZero: return TJournalAction::ToxicZero;
        case TServiceTask::ReadLog: return TJournalAction::LogRead;
        case TServiceTask::EraseLog: return TJournalAction::LogErase;
        case TServiceTask::None:
        case TServiceTask::ReturnOnly: return std::nullopt;
        }
        return std::nullopt;
    case TLineOp::GasTest: return TJournalAction::GasTest;
    case TLineOp::None:
    case TLineOp::Scan:
    case TLineOp::Discover:
    case TLineOp::Read: return std::nullopt;
    }
    return std::nullopt;
}

// ------------------------------------------------------------------ the recorder

TJournalRecorder::TJournalRecorder() = default;

TJournalRecorder::~TJournalRecorder()
{
    if (line_)
        line_->SetObserver(nullptr);
    if (flushTimer_ && clock_)
        clock_->Cancel(*flushTimer_);
    flushTimer_.reset();
    Flush();
}

void TJournalRecorder::Attach(TLineOperation& line)
{
    line_ = &line;
    line.SetObserver(this);
}

IJournal* TJournalRecorder::Journal() const { return journal_ ? journal_ : ProgramJournal(); }

QDateTime TJournalRecorder::Time() const { return Now ? Now() : QDateTime::currentDateTimeUtc(); }

TJournalReading TJournalRecorder::LastReading(int address) const
{
    const auto it = known_.find(address);
    return it == known_.end() ? TJournalReading() : it->Good;
}

void TJournalRecorder::Begun(const TOperation& op)
{
    Flush();
    messages_.clear();
    const auto it = known_.find(op.Address());
    watching_ = JournalActionOfOperation(op, it == known_.end() ? TRegisterSnapshot{} : it->Registers).has_value();
    if (dynamic_cast<const TSettingsWriteOp*>(&op) && it != known_.end() && !settingsBefore_.contains(op.Address()))
        settingsBefore_.insert(op.Address(), it->Registers);
}

void TJournalRecorder::Read(int address, const TRegisterSnapshot& registers)
{
    TKnown& known = known_[address];
    const std::int32_t serial = SerialFromRegisters(registers[Reg::SerialHigh], registers[Reg::SerialLow]);
    const bool sameDetector = SerialFromRegisters(known.Registers[Reg::SerialHigh], known.Registers[Reg::SerialLow])
                              == serial;
    known.Registers = registers;
    const TJournalReading reading = ReadingOf(DecodeDetector(address, registers), Time());
    if (!sameDetector)
        known.Good = TJournalReading();
    if (!reading.Valid())
        return;
    known.Good = reading;
    // the first good read after a calibration is its as-left reading
    const auto waiting = awaitingAsLeft_.find(address);
    if (waiting == awaitingAsLeft_.end())
        return;
    const std::int64_t id = *waiting;
    awaitingAsLeft_.erase(waiting);
    std::optional<TJournalResult> judged;
    if (const auto j = judging_.find(address); j != judging_.end()) {
        judged = JudgeCalibration(AsLeftCheckOf(j->first, address, registers, j->second, GasTestTolerance(Journal())));
        judging_.erase(j);
    }
    if (id == 0) {
        if (pending_ && pending_->Address == address && pending_->Serial == serial) {
            pending_->AsLeft = reading;
            pending_->Result = judged.value_or(pending_->Result);
        }
        return;
    }
    IJournal* journal = Journal();
    QString error;
    if (!journal) {
        if (OnLost)
            OnLost(QStringLiteral("Показание после градуировки не записано в журнал: журнал не открыт"));
        return;
    }
    if (judged && *judged != TJournalResult::Done && !journal->SetResult(id, *judged, &error) && OnLost)
        OnLost(QStringLiteral("Результат градуировки не записан в журнал: ") + error);
    if (!journal->SetAsLeft(id, reading, &error) && OnLost)
        OnLost(QStringLiteral("Показание после градуировки не записано в журнал: ") + error);
}

void TJournalRecorder::Replied(const TOperation& op, const TModbusPacket& reply, const TModbusRegisterList& registers)
{
    (void)op;
    // a read of the whole block is the detector's last read
    if (reply.IsException() || reply.Func() != 3 || registers.Count() != RegisterCount
        || registers.GetRegNumber(0) != Reg::LineSettings)
        return;
    TRegisterSnapshot snapshot{};
    for (int i = 0; i < registers.Count(); ++i)
        if (registers.GetRegNumber(i) < snapshot.size())
            snapshot[registers.GetRegNumber(i)] = registers.GetRegValue(i);
    Read(reply.Address(), snapshot);
}

TJournalRecord TJournalRecorder::RecordFor(int address, TJournalAction action, TJournalResult result) const
{
    TJournalRecord r;
    r.At = Time();
    r.Engineer = Engineer ? Engineer() : QString();
    r.Port = PortName ? PortName() : QString();
    r.Address = address;
    r.Action = action;
    r.Result = result;
    const auto it = known_.find(address);
    if (it == known_.end())
        return r;
    const TRegisterSnapshot& regs = it->Registers;
    r.Serial = SerialFromRegisters(regs[Reg::SerialHigh], regs[Reg::SerialLow]);
    const TDecodedDetector d = DecodeDetector(address, regs);
    r.Model = SettingsFamilyName(r.Serial);
    r.Firmware = FirmwareText(regs[Reg::FirmwareVersion]);
    for (const TSettingItem& item : SettingItems()) {
        if (item.Reg == Reg::GasIndex)
            r.Gas = ShownSetting(d, item);
        else if (item.Reg == Reg::RangeHigh)
            r.Range = QStringLiteral("0-") + ShownSetting(d, item);
        else if (item.Reg == Reg::Threshold1)
            r.Threshold1 = ShownSetting(d, item);
        else if (item.Reg == Reg::Threshold2)
            r.Threshold2 = ShownSetting(d, item);
    }
    return r;
}

void TJournalRecorder::Ended(const TOperation& op, TLineEnd why)
{
    const int address = op.Address();
    const auto it = known_.find(address);
    const bool known = it != known_.end();
    const TRegisterSnapshot before = known ? it->Registers : TRegisterSnapshot{};
    watching_ = false;
    if (const auto* settings = dynamic_cast<const TSettingsWriteOp*>(&op)) {
        // recorded with the settings' own record that follows
        std::vector<TConfirmedWrite>& writes = settingsWrites_[address];
        writes.insert(writes.end(), settings->Confirmed().begin(), settings->Confirmed().end());
        return;
    }
    const std::optional<TJournalAction> action = JournalActionOfOperation(op, before);
    if (!action)
        return;
    TJournalResult result = TJournalResult::Failed;
    if (why == TLineEnd::Done)
        result = TJournalResult::Done;
    else if (why == TLineEnd::Refused)
        result = TJournalResult::Refused;
    if (const auto* service = dynamic_cast<const TServiceModeOp*>(&op); service && !service->TaskDone())
        result = why == TLineEnd::Refused ? TJournalResult::Refused : TJournalResult::Failed;
    Flush();
    TJournalRecord r = RecordFor(address, *action, result);
    AddGasTestTo(r, op);
    TRegisterSnapshot running = before;
    for (const TConfirmedWrite& w : op.Confirmed()) {
        if (w.Register == Reg::Command)
            continue;  // the switch into the service mode changes nothing kept
        if (known) {
            r.Changes.push_back(JournalChangeOf(address, running, w.Register, w.Value));
            if (w.Register < running.size() && w.Register != Reg::Concentration)
                running[w.Register] = w.Value;
        } else {
            // a detector never read: the value written, nothing guessed of what it held
            TJournalChange c;
            c.Register = w.Register;
            c.After = w.Value;
            c.BeforeText = QStringLiteral("?");
            c.AfterText = QString::number(w.Value);
            r.Changes.push_back(c);
        }
    }
    const bool calibration = *action == TJournalAction::Zero || *action == TJournalAction::Span
                             || *action == TJournalAction::Reset || *action == TJournalAction::ToxicZero;
    if (calibration) {
        if (it != known_.end())
            r.AsFound = it->Good;
        if (*action == TJournalAction::Span)
            r.CalibrationGas = calibrationGas_.take(address);
        if (result == TJournalResult::Done) {
            awaitingAsLeft_.insert(address, 0);
            std::optional<std::uint16_t> span;
            for (const TConfirmedWrite& w : op.Confirmed())
                if (*action == TJournalAction::Span && w.Register == Reg::Concentration)
                    span = w.Value;
            judging_.insert(address, {*action, span});
        }
    }
    pending_ = std::move(r);
    // the messages the operation tells after its end are its record's too: it is
    // written once they have been told (the next operation, or the events after this one)
    if (line_ && line_->Host()) {
        clock_ = &line_->Host()->Clock();
        if (flushTimer_)
            clock_->Cancel(*flushTimer_);
        flushTimer_ = clock_->Schedule(0, [this] {
            flushTimer_.reset();
            Flush();
        });
    }
}

void TJournalRecorder::Told(const QString& text)
{
    if (text.isEmpty() || (!watching_ && !pending_))
        return;
    messages_ << text;
}

void TJournalRecorder::SetCalibrationGas(int address, const QString& text) { calibrationGas_.insert(address, text); }

void TJournalRecorder::Refused(int address, TJournalAction action, const QString& message)
{
    Flush();
    TJournalRecord r = RecordFor(address, action, TJournalResult::Refused);
    r.Message = message;
    Add(std::move(r));
}

void TJournalRecorder::Settings(const TSettingsRecord& s)
{
    Flush();
    TJournalAction action = TJournalAction::SettingsSaved;
    if (s.Kind == TSettingsRecord::TKind::Written)
        action = TJournalAction::SettingsWritten;
    else if (s.Kind == TSettingsRecord::TKind::Copied)
        action = TJournalAction::SettingsCopied;
    TJournalRecord r = RecordFor(s.Address, action, s.Complete ? TJournalResult::Done : TJournalResult::Failed);
    if (r.Serial == 0)
        r.Serial = s.Serial;
    r.Message = s.File.isEmpty() || s.Outcome.contains(s.File) ? s.Outcome : s.File + QStringLiteral(": ") + s.Outcome;
    const std::vector<TConfirmedWrite> writes = settingsWrites_.take(s.Address);
    if (action != TJournalAction::SettingsSaved) {
        // the detector as read before the write (the read-back after it is not what it held)
        const TRegisterSnapshot before = settingsBefore_.value(s.Address);
        TRegisterSnapshot running = before;
        for (const TConfirmedWrite& w : writes) {
            r.Changes.push_back(JournalChangeOf(s.Address, running, w.Register, w.Value));
            if (w.Register < running.size())
                running[w.Register] = w.Value;
        }
    }
    settingsBefore_.remove(s.Address);
    Add(std::move(r));
}

void TJournalRecorder::Flush()
{
    if (!pending_)
        return;
    TJournalRecord r = std::move(*pending_);
    pending_.reset();
    const QString told = messages_.join(QLatin1Char('\n'));
    r.Message = r.Message.isEmpty() ? told : told.isEmpty() ? r.Message : r.Message + QLatin1Char('\n') + told;
    messages_.clear();
    const int address = r.Address;
    const bool awaiting = awaitingAsLeft_.value(address, -1) == 0;
    if (awaiting)
        awaitingAsLeft_.remove(address);
    const bool hasAsLeft = r.AsLeft.Valid();
    const std::int64_t id = Add(std::move(r));
    // the record now has its id: its as-left reading goes there when it comes
    if (awaiting && !hasAsLeft && id > 0)
        awaitingAsLeft_.insert(address, id);
}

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
