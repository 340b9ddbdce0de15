/*
 * Reads a detector's whole register block, and writes a settings plan to it with a check of what
 * it stored. The read ends on its single reply or time-out and hands over either a snapshot or a
 * failure. The write sends the planned registers one by one, each after the confirmation of the
 * one before, reads the block back, compares it with the expected values, and sends the line
 * settings last. Both end through Finish, and OnEnded covers the ends that come from outside, so a
 * caller's callback hears of those too.
 */
#include "operations/core/ops/SettingsOps.h"

#include "device/Device.h"
#include "link/ReplyLog.h"
#include "device/RegisterMap.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/ops/ReadOps.h"
#include "operations/core/ops/WriteOps.h"

namespace sdv {

// A zero or negative time-out selects the default of the ordinary read.
TSettingsReadOp::TSettingsReadOp(int address, int timeoutMs)
    : TOperation(TLineOp::Read, address), timeoutMs_(timeoutMs > 0 ? timeoutMs : TReadOp::TimeoutMs)
{
}

void TSettingsReadOp::Start() { SendRead(Reg::LineSettings, RegisterCount, timeoutMs_); }

void TSettingsReadOp::OnReply(std::uint64_t, const TModbusPacket& reply, const TModbusRegisterList& registers)
{
    IOperationHost& host = Host();
    // A reply of the wrong length or from another first register is turned down like an exception,
    // since the snapshot needs the full block. Only an exception leaves a text in Refusal.
    if (reply.IsException() || registers.Count() != RegisterCount || registers.GetRegNumber(0) != Reg::LineSettings) {
        if (reply.IsException())
            Refusal = ExceptionLogText(reply);
        // Refusal is filled in before this call, because OnFailed, run from OnEnded, may read it.
        Finish(TLineEnd::Refused);
        if (!Quiet)
            host.Message(SettingsText::NotRead);
        return;
    }
    // Set before any Finish below, so that OnEnded does not report a failure for a read that was
    // answered.
    read_ = true;
    TRegisterSnapshot snapshot{};
    Snapshot(registers, snapshot);
    // If the host throws while showing the registers, the operation is ended first and the
    // exception passed on; otherwise it would stay running. Neither OnRead nor OnFailed is called
    // then.
    try {
        host.RegistersCame(reply.Func(), reply.Address(), snapshot, 0, Reg::Last);
    } catch (...) {
        Finish(TLineEnd::Done);
        throw;
    }
    // Saving comes before Finish, so the action and the outcome are set while the operation is
    // still running.
    if (Save) {
        SetAction(TJournalAction::SettingsSaved);
        // the save is what became of the file, not of the read
        const TSettingsKept kept = Save(snapshot);
        SetOutcome(kept.Ok ? TOperationOutcome::Done : TOperationOutcome::Failed);
    }
    // The read ends as Done even when the file could not be saved; only the outcome tells of that.
    Finish(TLineEnd::Done);
    if (OnRead)
        OnRead(snapshot);
}

void TSettingsReadOp::OnTimeout(std::uint64_t)
{
    IOperationHost& host = Host();
    Finish(TLineEnd::TimedOut);
    if (!Quiet)
        host.Message(SettingsText::NotRead);
}

// Serves refusals, time-outs and ends from outside alike, so a caller needs no other hook to learn
// that no registers came.
void TSettingsReadOp::OnEnded(TLineEnd why)
{
    if (!read_ && OnFailed)
        OnFailed(why);
}

}  // namespace sdv

namespace sdv {

namespace {

// Lists only what the detector confirmed, in the order written; an empty list gives a text of its
// own, not an empty enumeration.
QString WrittenList(const std::vector<std::uint16_t>& regs)
{
    if (regs.empty())
        return SettingsText::NothingWritten;
    QStringList names;
    for (const std::uint16_t r : regs)
        names << WriteCaption(r);
    return QStringLiteral("Записано: ") + names.join(QStringLiteral(", ")) + QLatin1Char('.');
}

QString EndText(TLineEnd why)
{
    switch (why) {
    case TLineEnd::PortLost: return QStringLiteral("порт потерян");
    case TLineEnd::PortChanged: return QStringLiteral("выбран другой порт");
    case TLineEnd::Stopped: return QStringLiteral("остановлено пользователем");
    case TLineEnd::Closed: return QStringLiteral("окно закрыто");
    default: return QStringLiteral("ошибка");
    }
}

}  // namespace

TSettingsWriteOp::TSettingsWriteOp(int address, TSettingsPlan plan, TJournalAction action)
    : TOperation(TLineOp::Options, address), plan_(std::move(plan))
{
    // Filled in at once, so that a result reported after an early interruption still names its
    // detector.
    result_.Address = address;
    SetAction(action);
}

void TSettingsWriteOp::Start() { Next(); }

// Chooses the next request from the phase. With three planned writes next_ goes 0, 1, 2; at 3 the
// phase becomes ReadBack, and after a good check Line, if the plan has a line write. A plan with
// no ordinary writes goes straight to the read-back.
void TSettingsWriteOp::Next()
{
    if (phase_ == TPhase::Writes && next_ < plan_.Writes.size()) {
        const TPlannedWrite& w = plan_.Writes[next_];
        if (!w.Status.isNull())
            Host().Status(w.Status);
        SendWrite(w.Reg, w.Value, ChainTimeoutMs);
        return;
    }
    if (phase_ == TPhase::Writes) {
        phase_ = TPhase::ReadBack;
        Host().Status(QStringLiteral("Проверка записанного"));
        SendRead(Reg::LineSettings, RegisterCount, TReadOp::TimeoutMs);
        return;
    }
    // The line write waits until the check has passed, because it can change the address and line
    // settings that the requests before it rely on.
    if (phase_ == TPhase::ReadBack && plan_.LineWrite) {
        phase_ = TPhase::Line;
        Host().Status(plan_.LineWrite->Status);
        SendWrite(plan_.LineWrite->Reg, plan_.LineWrite->Value, ChainTimeoutMs);
        return;
    }
    // Reached after a good read-back when there is no line write; with one, the end is in OnReply.
    result_.Complete = true;
    End(TLineEnd::Done, QStringLiteral("Настройки прибора #%1 записаны и проверены. ").arg(Address())
                            + WrittenList(result_.Written));
}

void TSettingsWriteOp::End(TLineEnd why, const QString& what)
{
    result_.Why = why;
    result_.Text = what;
    // Must be set before Finish: OnEnded would otherwise take this for an end from outside and
    // report a second time.
    reported_ = true;
    IOperationHost& host = Host();
    Finish(why);
    host.Status(QString());
    if (!Quiet)
        host.Message(what);
    if (OnResult)
        OnResult(result_);
}

void TSettingsWriteOp::OnReply(std::uint64_t, const TModbusPacket& reply, const TModbusRegisterList& registers)
{
    IOperationHost& host = Host();
    const QString name = QStringLiteral("#") + QString::number(Address());
    if (phase_ == TPhase::ReadBack) {
        if (reply.IsException() || registers.Count() != RegisterCount || registers.GetRegNumber(0) != 0) {
            End(TLineEnd::Refused, QStringLiteral("Прибор %1 не ответил на проверку. ").arg(name)
                                       + WrittenList(result_.Written));
            return;
        }
        // The check uses the registers just read from the detector, not the echoes of the writes.
        TRegisterSnapshot read{};
        Snapshot(registers, read);
        try {
            host.RegistersCame(reply.Func(), reply.Address(), read, 0, Reg::Last);
        } catch (...) {
            // End was not called, so OnEnded makes the report for this failure before the
            // exception goes on.
            Finish(TLineEnd::Failed);
            throw;
        }
        // One difference is enough to end here, and the line write is not sent. Complete stays
        // false while Written keeps its entries, so the copy's summary counts such a detector as
        // having taken part.
        result_.Differences = ReadBackDifferences(Address(), plan_.Expected, read);
        if (!result_.Differences.isEmpty()) {
            End(TLineEnd::Refused, QStringLiteral("Прибор %1 хранит не то, что записано:\n").arg(name)
                                       + result_.Differences.join(QLatin1Char('\n')) + QLatin1Char('\n')
                                       + WrittenList(result_.Written));
            return;
        }
        Next();
        return;
    }
    const std::uint16_t reg = LastSent().Register;
    // The first refused register ends the chain. If the second of four is refused, Written holds
    // the first, Failed the second, and the last two are never sent.
    if (WriteRefusedBy(host, LastSent(), reply, registers)) {
        result_.Failed = reg;
        End(TLineEnd::Refused, QStringLiteral("Прибор %1 не принял: %2. Дальше ничего не записано. ")
                                   .arg(name, WriteCaption(reg))
                                   + WrittenList(result_.Written));
        return;
    }
    // Added only once the reply has been accepted, and before the phase is tested, so the line
    // register is listed as well.
    result_.Written.push_back(reg);
    if (phase_ == TPhase::Line) {
        // the new address and line settings show as the panel's own write shows them
        // (the node renamed or the detector removed), while the write still holds the line
        TRegisterSnapshot echo{};
        Snapshot(registers, echo);
        try {
            host.RegistersCame(reply.Func(), reply.Address(), echo, Reg::LineSettings, Reg::LineSettings);
        } catch (...) {
            Finish(TLineEnd::Done);
            throw;
        }
        // The line write is confirmed by its reply alone; no read-back follows it.
        result_.Complete = true;
        End(TLineEnd::Done, QStringLiteral("Настройки прибора %1 записаны и проверены, адрес и настройки связи "
                                           "подтверждены прибором. ")
                                .arg(name)
                                + WrittenList(result_.Written));
        return;
    }
    ++next_;
    Next();
}

void TSettingsWriteOp::OnTimeout(std::uint64_t)
{
    const QString name = QStringLiteral("#") + QString::number(Address());
    // Each planned write was confirmed by this point, so Failed is left unset.
    if (phase_ == TPhase::ReadBack) {
        End(TLineEnd::TimedOut, QStringLiteral("Прибор %1 не ответил на проверку. ").arg(name)
                                    + WrittenList(result_.Written));
        return;
    }
    const std::uint16_t reg = LastSent().Register;
    result_.Failed = reg;
    End(TLineEnd::TimedOut, QStringLiteral("Прибор %1 не подтвердил запись: %2. Дальше ничего не записано. ")
                                .arg(name, WriteCaption(reg))
                                + WrittenList(result_.Written));
}

void TSettingsWriteOp::OnEnded(TLineEnd why)
{
    if (reported_)
        return;
    // ended from outside: what was on the line is not known to be written
    reported_ = true;
    result_.Why = why;
    result_.Text = QStringLiteral("Запись настроек прибора #%1 прервана (%2). ").arg(Address()).arg(EndText(why))
                   + WrittenList(result_.Written);
    // During the read-back no write is outstanding. In the other phases the last register sent is
    // named apart from the confirmed ones: with two confirmed and a third on the line, Written has
    // two and Failed is the third.
    if (phase_ != TPhase::ReadBack) {
        // the write on the line may or may not have been taken
        result_.Failed = LastSent().Register;
        result_.Text += QStringLiteral(" Без подтверждения: ") + WriteCaption(LastSent().Register) + QLatin1Char('.');
    }
    IOperationHost& host = Host();
    host.Status(QString());
    // Closing the window suppresses the message but not OnResult, so the owner of a quiet write
    // still gets the partial result.
    if (!Quiet && why != TLineEnd::Closed)
        host.Message(result_.Text);
    if (OnResult)
        OnResult(result_);
}

}  // namespace sdv
