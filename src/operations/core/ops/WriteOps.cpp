/*
 * Sends writes to a detector's registers one at a time and lets each reply decide what follows.
 * Start puts out the first write; OnReply first asks WriteRefusedBy whether the detector took it,
 * and only then goes on. The single write ends there, the option chain asks NextOptionWrite for
 * its next register, and the trim steps through registers 6, 18 and 6 with pauses between them.
 * Outcome messages go to the host after Finish, so the host reference is taken before it. Writes
 * confirmed before a failure are not rolled back.
 */
#include "operations/core/ops/WriteOps.h"

#include "device/RegisterMap.h"
#include "device/NumberText.h"
#include "device/RegisterScale.h"
#include "operations/core/OperationTexts.h"
#include "operations/core/Zero.h"

#include <QStringList>

#include <algorithm>

namespace sdv {

bool WriteRefusedBy(IOperationHost& host, const TLineRequest& sent, const TModbusPacket& reply,
                    const TModbusRegisterList& registers)
{
    if (reply.IsException())
        return true;
    // The echo is compared only for a function 6 reply to a write; other replies without an
    // exception pass as not refused. After 6 := 1000, an echo of 6 = 999 is logged and counts as a
    // refusal.
    if (reply.Func() == 6 && sent.Kind == TLineRequest::TKind::Write &&
        !(registers.Count() == 1 && registers.GetRegNumber(0) == sent.Register &&
          registers.GetRegValue(0) == sent.Value)) {
        host.LogLine(WriteText::EchoDiffers);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- single write

TSingleWriteOp::TSingleWriteOp(TLineOp kind, int address, std::uint16_t reg, std::uint16_t value, int timeoutMs)
    : TOperation(kind, address), reg_(reg), value_(value), timeoutMs_(timeoutMs)
{
    switch (kind) {
    case TLineOp::Address: SetAction(TJournalAction::Address); break;
    case TLineOp::Range: SetAction(TJournalAction::GasRange); break;
    case TLineOp::Output:
        // Output covers two actions, told apart by the register: the loop current register is the
        // trim, another one the hold.
        SetAction(reg == Reg::LoopCurrent ? TJournalAction::OutputTrim : TJournalAction::OutputHold);
        break;
    case TLineOp::Calibration:
        // A value that is neither the zero nor the reset command is journalled as a span, and
        // OnReply picks its message by the same rule.
        SetAction(value == ConcCommand::SetZero            ? TJournalAction::Zero
                  : value == ConcCommand::ResetCalibration ? TJournalAction::Reset
                                                           : TJournalAction::Span);
        break;
    default: break;
    }
}

void TSingleWriteOp::Start()
{
    // The test is for null, so an empty but non-null text still goes to the host.
    if (!StatusText.isNull())
        Host().Status(StatusText);
    SendWrite(reg_, value_, timeoutMs_);
}

void TSingleWriteOp::OnReply(std::uint64_t, const TModbusPacket& reply, const TModbusRegisterList& registers)
{
    IOperationHost& host = Host();
    if (WriteRefusedBy(host, LastSent(), reply, registers)) {
        Finish(TLineEnd::Refused);
        // A differing echo ends as Refused too, but does not call OnNotTaken: it does not prove
        // that the detector left the register alone.
        if (reply.IsException() && OnNotTaken)
            OnNotTaken();
        host.RequestFailed(RefusalOf(reply), WriteText::WriteRefused);
        return;
    }
    if (OnDone)
        OnDone();
    if (Kind() == TLineOp::Address || Kind() == TLineOp::Output || Kind() == TLineOp::Register) {
        // the echo shows on the panel as any register of the detector does, while the
        // write still holds the line (the address write renames its node)
        TRegisterSnapshot snapshot{};
        Snapshot(registers, snapshot);
        // RegistersCame runs before Finish, so an exception from it would leave the operation
        // unfinished; it is ended here and the exception passed on. A register past the snapshot's
        // slots is not shown, but the write still ends as done.
        try {
            if (reg_ < SnapshotSlots)
                host.RegistersCame(reply.Func(), reply.Address(), snapshot, reg_, reg_);
        } catch (...) {
            Finish(TLineEnd::Done);
            throw;
        }
    }
    Finish(TLineEnd::Done);
    switch (Kind()) {
    case TLineOp::Range:
        host.Message(WriteText::RangeWritten);
        host.ReadAgain(Address());
        break;
    case TLineOp::Calibration:
        if (value_ == ConcCommand::SetZero)
            host.Message(ZeroText::ZeroDone);
        else if (value_ == ConcCommand::ResetCalibration)
            host.Message(CalibText::ResetDone);
        else
            host.Message(CalibText::SpanDone);
        break;
    default:
        break;
    }
}

void TSingleWriteOp::OnTimeout(std::uint64_t)
{
    IOperationHost& host = Host();
    Finish(TLineEnd::TimedOut);
    const TRequestFailure failure{TRequestFailure::TKind::NoReply, Address(), {}};
    if (Kind() == TLineOp::Range)
        host.RequestFailed(failure, WriteText::WriteFailed);
    else if (Kind() == TLineOp::Calibration)
        host.RequestFailed(failure, WriteText::CalibrationTimedOut);
    else
        host.RequestFailed(failure, QString());
}

// ---------------------------------------------------------------- option sequence

TOptionChainOp::TOptionChainOp(int address, const TOptionPlan& plan, const TDevice& d)
    : TOperation(TLineOp::Options, address), plan_(plan), device_(d)
{
    SetAction(TJournalAction::Options);
}

// Nothing has been echoed yet: the chain is entered as if Reg::LineSettings had just been
// confirmed, and NextOptionWrite chooses the first write from that.
void TOptionChainOp::Start() { Step(Reg::LineSettings); }

void TOptionChainOp::Step(int echoed)
{
    const TOptionStep step = NextOptionWrite(plan_, echoed, device_, limit1First_);
    switch (step.Kind) {
    case TOptionStepKind::Write:
        if (!step.Write.Status.isNull())
            Host().Status(step.Write.Status);
        // Set before the send, so that a refusal of this write finds its own register here;
        // OnReply needs it to tell the gas write from the others.
        writeStep_ = step.Write.Reg;
        SendWrite(step.Write.Reg, step.Write.Value, ChainTimeoutMs);
        return;
    case TOptionStepKind::Done: {
        IOperationHost& host = Host();
        Finish(TLineEnd::Done);
        host.Message(WriteText::OptionsWritten);
        if (plan_.GasListEnabled)
            host.ReadAgain(Address());
        return;
    }
    case TOptionStepKind::Unexpected:
        break;
    }
    IOperationHost& host = Host();
    Finish(TLineEnd::Failed);
    host.Message(WriteText::WriteFailed);
}

void TOptionChainOp::OnReply(std::uint64_t, const TModbusPacket& reply, const TModbusRegisterList& registers)
{
    IOperationHost& host = Host();
    if (WriteRefusedBy(host, LastSent(), reply, registers)) {
        Finish(TLineEnd::Refused);
        // Both an exception and a differing echo come here. For the gas the refusal gets its own
        // message and a fresh read, since the earlier writes have already changed the detector.
        if (writeStep_ == Reg::GasIndex) {
            // the detector took everything but the gas
            host.Status(QString());
            host.Message(WriteText::GasChangeRefused);
            host.ReadAgain(Address());
        } else {
            host.RequestFailed(RefusalOf(reply), WriteText::WriteRefused);
        }
        return;
    }
    if (OnWritten)
        OnWritten(registers.GetRegNumber(0), registers.GetRegValue(0));
    Step(registers.GetRegNumber(0));
}

void TOptionChainOp::OnTimeout(std::uint64_t)
{
    IOperationHost& host = Host();
    Finish(TLineEnd::TimedOut);
    host.RequestFailed({TRequestFailure::TKind::NoReply, Address(), {}}, WriteText::WriteFailed);
}

// ---------------------------------------------------------------- 20 mA trim

TTrimOp::TTrimOp(int address, double measuredCurrent, TGasCatalog catalog, const TDevice& d, const QString& progress)
    : TOperation(TLineOp::Trim, address), measured_(measuredCurrent), catalog_(catalog), device_(d), progress_(progress)
{
    SetAction(TJournalAction::OutputTrim);
}

void TTrimOp::Start()
{
    writeStep_ = Reg::Concentration;
    SendWrite(Reg::Concentration, TrimStartLevel, ChainTimeoutMs);
    // SendWrite may already have ended the operation. OnEnded would then have run, and marks
    // started now would have nothing to stop them.
    if (Running() && !progress_.isNull())
        Host().Progress(progress_);
}

void TTrimOp::Fail(bool unconfirmed)
{
    IOperationHost& host = Host();
    // The text is built from the report and the last request, so it is made before Finish.
    const QString text = FailureText(WriteText::WriteFailed, unconfirmed);
    Finish(TLineEnd::Failed);
    host.Message(text);
}

// Example: 6 = 1000 and 18 = 1987 are confirmed, then 6 := 800 gets no echo. The second line lists
// the two confirmed writes in order; the third names 6 = 800 as unconfirmed and adds the last
// confirmed value, 6 = 1000.
QString TTrimOp::FailureText(const QString& first, bool unconfirmed) const
{
    const auto named = [](std::uint16_t reg, std::uint16_t value) {
        return QStringLiteral("регистр %1 = %2").arg(reg).arg(value);
    };
    QStringList lines{first};
    std::vector<TSentWrite> taken;
    for (const TSentWrite& w : Report().Writes)
        if (w.State == TSentWrite::TState::Confirmed)
            taken.push_back(w);
    QStringList confirmed;
    for (const TSentWrite& w : taken)
        confirmed << named(w.Register, w.Value);
    lines << (confirmed.isEmpty() ? QStringLiteral("Прибор не подтвердил ни одной записи.")
                                  : QStringLiteral("Прибор подтвердил: ") + confirmed.join(QStringLiteral(", ")) + QLatin1Char('.'));
    const TLineRequest& sent = LastSent();
    if (unconfirmed && sent.Kind == TLineRequest::TKind::Write) {
        // Searched from the end because register 6 is written twice, and the latest confirmed
        // value is the one wanted.
        const auto held = std::find_if(taken.rbegin(), taken.rend(),
                                       [&](const TSentWrite& w) { return w.Register == sent.Register; });
        QString line = QStringLiteral("Не подтверждена запись: ") + named(sent.Register, sent.Value);
        if (held != taken.rend() && held->Value != sent.Value)
            line += QStringLiteral("; в приборе остаётся ") + named(held->Register, held->Value);
        lines << line + QLatin1Char('.');
    }
    return lines.join(QLatin1Char('\n'));
}

void TTrimOp::OnReply(std::uint64_t, const TModbusPacket& reply, const TModbusRegisterList& registers)
{
    IOperationHost& host = Host();
    if (WriteRefusedBy(host, LastSent(), reply, registers)) {
        const QString text = FailureText(WriteText::WriteRefused, true);
        Finish(TLineEnd::Refused);
        host.RequestFailed(RefusalOf(reply), text);
        return;
    }
    const std::uint16_t reg = registers.GetRegNumber(0);
    // Register 6 is echoed at both the start and the end of the trim; lastStep_ tells them apart,
    // so this test has to stand before the next one.
    if (reg == Reg::Concentration && lastStep_) {
        Finish(TLineEnd::Done);
        host.Message(WriteText::TrimDone);
        return;
    }
    if (reg == Reg::Concentration) {
        // the output at 20 mA: after a pause, the current measured there
        const std::optional<std::uint16_t> v = ScaleToRegister(measured_, 100.0);
        // A measured 19.87 mA becomes 1987. When no register value can be made, the trim fails
        // without an unconfirmed write, as the last one sent has its echo.
        if (!v) {
            Fail();
            return;
        }
        writeStep_ = Reg::LoopCurrent;
        // The value is captured by copy, since v is gone when the pause ends. During the pause
        // WriteStep already names register 18, though LastSent is still the write to register 6.
        After(FirstPauseMs, [this, value = *v] { SendWrite(Reg::LoopCurrent, value, ChainTimeoutMs); });
        return;
    }
    if (reg == Reg::LoopCurrent) {
        // corrected: register 6 back to the 20 mA level of the range
        const std::optional<std::uint16_t> level = TrimEndLevel(catalog_, device_);
        if (!level) {
            Fail();
            return;
        }
        writeStep_ = Reg::Concentration;
        lastStep_ = true;
        After(LastPauseMs, [this, value = *level] { SendWrite(Reg::Concentration, value, ChainTimeoutMs); });
        return;
    }
    // The reply passed the refusal check but names neither register of the trim, so there is no
    // next step to take.
    Fail();
}

void TTrimOp::OnTimeout(std::uint64_t) { Fail(true); }

// Clears the progress marks for every way the trim ends, so the paths above need not do it.
void TTrimOp::OnEnded(TLineEnd)
{
    if (!progress_.isNull())
        Host().Progress(QString());
}

}  // namespace sdv
