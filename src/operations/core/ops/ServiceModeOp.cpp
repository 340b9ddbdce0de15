#include "operations/core/ops/ServiceModeOp.h"

#include "device/RegisterMap.h"
#include "operations/core/OperationTexts.h"
#include "service/core/ServiceChannel.h"
#include "service/core/ServiceTexts.h"

namespace sdv {

QString ServiceModeLeftText(int address)
{
    return QStringLiteral("Прибор #") + QString::number(address) +
           QStringLiteral(" не вернулся в режим Modbus. Необходим перезапуск прибора!");
}

TServiceModeOp::TServiceModeOp(int address, TServiceTask task, const QString& progress, TToxicLimitsSource limits)
    : TOperation(TLineOp::ServiceSwitch, address, task), progress_(progress), limits_(std::move(limits))
{
    switch (task) {
    case TServiceTask::ToxicZero: SetAction(TJournalAction::ToxicZero); break;
    case TServiceTask::ReadLog: SetAction(TJournalAction::LogRead); break;
    case TServiceTask::EraseLog: SetAction(TJournalAction::LogErase); break;
    case TServiceTask::None:
    case TServiceTask::ReturnOnly: break;
    }
}

void TServiceModeOp::Start()
{
    readingWasOn_ = Host().PauseReading();
    switch_ = SendWrite(Reg::Command, ServiceModeCommand, SwitchTimeoutMs);
    if (Running() && !progress_.isNull())
        Host().Progress(progress_);
}

void TServiceModeOp::OnReply(std::uint64_t, const TModbusPacket& reply, const TModbusRegisterList&)
{
    if (phase_ != TPhase::Switching)
        return;
    if (reply.IsException()) {
        // the detector stays in Modbus
        IOperationHost& host = Host();
        Finish(TLineEnd::Refused);
        host.RequestFailed(RefusalOf(reply), WriteText::WriteRefused);
        return;
    }
    // Confirmed (the value echoed is not examined): the detector enters its service
    // mode, and the exchange begins after its pause.
    Host().LogLine(LogLineAscii());
    SetKind(TLineOp::Service);
    phase_ = TPhase::Entering;
    After(EntryPauseMs, [this] { RunExchange(false, TLineEnd::Done); });
}

void TServiceModeOp::OnTimeout(std::uint64_t)
{
    if (phase_ != TPhase::Switching)
        return;
    // No echo, but the detector may have switched all the same: it is only sent back
    // to Modbus, after the pause it would take to switch.
    switchTimedOut_ = true;
    SetKind(TLineOp::Service);
    SetTask(TServiceTask::ReturnOnly);
    phase_ = TPhase::Entering;
    After(EntryPauseMs, [this] { RunExchange(true, TLineEnd::TimedOut); });
}

void TServiceModeOp::Abort(TLineEnd why)
{
    switch (phase_) {
    case TPhase::Switching:
    case TPhase::Entering:
        if (phase_ == TPhase::Switching && !Host().Master().OnLine(switch_)) {
            // the switch never went out: nothing to undo
            Finish(why);
            return;
        }
        if (!abort_)
            abort_ = why;
        SetTask(TServiceTask::ReturnOnly);
        if (!Host().Port().Active()) {
            // nothing can be sent any more
            SetKind(TLineOp::Service);
            RunExchange(true, why);
            return;
        }
        // The detector may be switching: its answer to the switch and its pause are
        // awaited, then it is only sent back to Modbus; the end comes after that.
        Host().Clock().RunUntil([this] { return !Running(); }, AbortWaitMs);
        if (Running()) {
            SetKind(TLineOp::Service);
            RunExchange(true, why);
        }
        return;
    case TPhase::Exchange:
        // the exchange asks for nothing more and sends the detector back
        if (!abort_)
            abort_ = why;
        return;
    case TPhase::Done:
        return;
    }
}

void TServiceModeOp::RunExchange(bool returnOnly, TLineEnd why)
{
    if (phase_ == TPhase::Exchange || phase_ == TPhase::Done)
        return;
    returnOnly = returnOnly || abort_.has_value();
    phase_ = TPhase::Exchange;
    IOperationHost& host = Host();
    TComm& port = host.Port();
    TModbus& master = host.Master();
    // the switch's request, if still on the line, is no one's any more
    master.Cancel(switch_);

    TServiceHooks hooks;
    hooks.LogLine = [&host](const QString& line) { host.LogLine(line); };
    // said once the port is the user's again
    hooks.Message = [this](const QString& text) { messages_ << text; };
    hooks.Stopped = [this, &host] {
        if (!abort_ && host.StopAsked())
            abort_ = TLineEnd::Stopped;
        return abort_.has_value();
    };

    if (port.Active()) {
        IDataProcessor* const processor = port.DataProcessor();
        const auto detach = [&master, &port] {
            master.SetActive(false);
            port.SetDataProcessor(nullptr);
        };
        const auto attach = [&master, &port, processor] {
            port.SetDataProcessor(processor);
            master.SetActive(true);
        };
        TServiceLine line(port, detach, attach);
        if (!line.EnterError().isEmpty())
            messages_ << line.EnterError();
        try {
            RunOnServiceLine(
                port,
                [&] {
                    if (returnOnly)
                        backInModbus_ = ReturnToModbus(port, buffer_, hooks);
                    else
                        RunTask(hooks);
                },
                hooks);
        } catch (const std::exception& e) {
            messages_ << QString::fromLocal8Bit(e.what());
        } catch (...) {
            messages_ << ServiceModeLeftText(Address());
        }
        QString error;
        if (!line.GiveBack(&error))
            messages_ << error;
    }

    TLineEnd end = abort_.value_or(why);
    if (!port.Active() && end != TLineEnd::Closed && end != TLineEnd::PortChanged)
        end = TLineEnd::PortLost;
    // a task not done is no success, though the exchange ended well
    if (end == TLineEnd::Done && !taskDone_)
        SetOutcome(refusedByCheck_ ? TOperationOutcome::RefusedByProgram : TOperationOutcome::Failed);
    const bool interrupted = end != TLineEnd::Done && end != TLineEnd::TimedOut;
    if (interrupted) {
        // only what the user must act on is said
        messages_.clear();
        if (!backInModbus_)
            messages_ << ServiceModeLeftText(Address());
    } else if (switchTimedOut_) {
        // the message that tells the switch's time-out
        switchFailedAt_ = messages_.size();
        messages_ << WriteText::CalibrationTimedOut;
        // neither the switch nor the return answered: the detector may be stuck in
        // its service mode
        if (!backInModbus_)
            messages_ << MsgRestartNeeded();
    }
    if (!progress_.isNull())
        host.Progress(QString());
    phase_ = TPhase::Done;
    // the operation ends after its messages, also when one of them fails
    struct TEndAfter {
        TServiceModeOp& op;
        TLineEnd end;
        ~TEndAfter() { op.Finish(end); }
    } endAfter{*this, end};
    for (qsizetype i = 0; i < messages_.size(); ++i) {
        if (i == switchFailedAt_)
            host.RequestFailed({TRequestFailure::TKind::NoReply, Address(), {}}, messages_[i]);
        else
            host.Message(messages_[i]);
    }
    if (!switchTimedOut_ && Task() == TServiceTask::ReadLog && OnLogRead)
        OnLogRead(Address(), Blocks, logWhole_ && !interrupted);
}

void TServiceModeOp::RunTask(const TServiceHooks& hooks)
{
    IOperationHost& host = Host();
    TComm& port = host.Port();
    const auto address = static_cast<std::uint8_t>(Address());
    switch (Task()) {
    case TServiceTask::ReadLog: {
        const int result = ReadEventLogBlocks(port, address, Blocks, buffer_, hooks);
        backInModbus_ = result != 1;
        logWhole_ = result == 0;
        taskDone_ = result == 0;
        if (result == 1)
            messages_ << MsgRestartNeeded();
        break;
    }
    case TServiceTask::EraseLog: {
        const int result = EraseEventLogRecords(port, address, buffer_, hooks);
        backInModbus_ = result == 0;
        taskDone_ = result == 0;
        messages_ << (result == 1 ? MsgRestartNeeded() : MsgLogErased());
        break;
    }
    case TServiceTask::ToxicZero: {
        TToxicZeroError error = TToxicZeroError::None;
        const bool done = RunToxicZero(port, Address(), limits_, toxic_, buffer_, hooks, &error);
        taskDone_ = done;
        if (error == TToxicZeroError::ReadingRefused) {
            // the program's own check refused the reading: nothing was written, and the
            // detector answered its return to Modbus
            backInModbus_ = true;
            refusedByCheck_ = true;
            break;
        }
        backInModbus_ = done;
        messages_ << (done ? MsgZeroDone() : MsgRestartNeeded());
        break;
    }
    case TServiceTask::ReturnOnly:
    case TServiceTask::None:
        backInModbus_ = ReturnToModbus(port, buffer_, hooks);
        break;
    }
}

void TServiceModeOp::OnEnded(TLineEnd why)
{
    if (phase_ != TPhase::Done && !progress_.isNull())
        Host().Progress(QString());
    if (readingWasOn_ && why != TLineEnd::PortLost && why != TLineEnd::PortChanged && why != TLineEnd::Closed)
        Host().ResumeReading();
    if (OnOutcome)
        OnOutcome(*this);
}

}  // namespace sdv
