/*
 * Lets one operation at a time hold the line, and passes it the replies and time-outs of its own
 * requests. Begin takes the operation over and starts it; Route connects the Modbus master's
 * events to Reply and Timeout; Finish releases the line and tells the listeners. Callbacks may end
 * the operation while it is still running code, so methods hold a local shared pointer to it
 * during the call.
 */
#include "operations/core/LineOperation.h"

#include "operations/core/Operation.h"

#include <algorithm>

namespace sdv {

TLineOp TLineOperation::Op() const { return op_ ? op_->Kind() : TLineOp::None; }
int TLineOperation::Address() const { return op_ ? op_->Address() : -1; }
TServiceTask TLineOperation::Task() const { return op_ ? op_->Task() : TServiceTask::None; }

void TLineOperation::Changed()
{
    if (OnChange)
        OnChange();
}

bool TLineOperation::Begin(std::unique_ptr<TOperation> op)
{
    // A refused operation is destroyed on return, since it was passed by value. One that already
    // has an owner cannot be begun again.
    if (op_ || !op || op->Kind() == TLineOp::None || op->owner_)
        return false;
    std::shared_ptr<TOperation> keep(std::move(op));
    keep->owner_ = this;
    keep->host_ = host_;
    op_ = keep;
    ++serial_;
    if (observer_)
        observer_->Begun(*keep);
    Changed();
    try {
        keep->Start();
    } catch (...) {
        // A start that throws must not leave the line held; it is ended as failed before the
        // exception goes on to the caller.
        Finish(*keep, TLineEnd::Failed);
        throw;
    }
    return true;
}

void TLineOperation::End(TLineEnd why)
{
    // End asks the operation to abort, whereas Drop finishes it directly without calling Abort.
    const std::shared_ptr<TOperation> keep = op_;
    if (keep)
        keep->Abort(why);
}

void TLineOperation::EndIf(TLineOp op, TLineEnd why)
{
    if (op_ && op_->Kind() == op)
        End(why);
}

void TLineOperation::Drop(TLineEnd why)
{
    const std::shared_ptr<TOperation> keep = op_;
    if (keep)
        Finish(*keep, why);
}

bool TLineOperation::Reply(std::uint64_t request, const TModbusPacket& reply, const TModbusRegisterList& registers)
{
    const std::shared_ptr<TOperation> keep = op_;
    if (!keep || !keep->Owns(request))
        return false;
    // The request is forgotten before the handler runs: if OnReply ends the operation, Finish does
    // not cancel a request already answered.
    std::erase(keep->outstanding_, request);
    const auto write = std::find_if(keep->writes_.begin(), keep->writes_.end(),
                                    [request](const auto& w) { return w.first == request; });
    if (write != keep->writes_.end()) {
        // Copied because the erase below invalidates the iterator. A write counts as confirmed
        // only when function 6 echoes the same register and value: 500 sent to register 8 and
        // echoed as 400 is not recorded, though OnReply still gets the reply.
        const TLineRequest sent = write->second;
        keep->writes_.erase(write);
        if (!reply.IsException() && reply.Func() == 6 && registers.Count() == 1
            && registers.GetRegNumber(0) == sent.Register && registers.GetRegValue(0) == sent.Value)
            keep->confirmed_.push_back({sent.Register, sent.Value});
    }
    if (observer_)
        observer_->Replied(*keep, reply, registers);
    keep->OnReply(request, reply, registers);
    return true;
}

bool TLineOperation::Timeout(std::uint64_t request)
{
    const std::shared_ptr<TOperation> keep = op_;
    if (!keep || !keep->Owns(request))
        return false;
    // A write that timed out is dropped unconfirmed.
    std::erase(keep->outstanding_, request);
    std::erase_if(keep->writes_, [request](const auto& w) { return w.first == request; });
    keep->OnTimeout(request);
    return true;
}

void TLineOperation::Route(TModbus& master)
{
    // The handlers capture this object, so it must outlive the master's use of them.
    master.OnModbusReply = [this](TModbus* sender, const TModbusPacket& reply, const TModbusRegisterList& registers,
                                  const TModbusCoilList&) { Reply(sender->EventRequest(), reply, registers); };
    master.OnTimeout = [this](TModbus* sender) { Timeout(sender->EventRequest()); };
}

void TLineOperation::Finish(TOperation& op, TLineEnd why)
{
    // Ending twice, or ending an operation that no longer holds the line, does nothing. Setting
    // the flag first also stops a nested call from OnEnded.
    if (op.ended_ || op_.get() != &op)
        return;
    op.ended_ = true;
    const std::shared_ptr<TOperation> keep = op_;
    if (host_) {
        IClock& clock = host_->Clock();
        for (const TimerId t : op.timers_)
            clock.Cancel(t);
        // What it still waits for is taken back: no reply of it reaches anyone.
        for (const std::uint64_t r : op.outstanding_)
            host_->Master().Cancel(r);
    }
    op.timers_.clear();
    op.outstanding_.clear();
    op.writes_.clear();
    try {
        op.OnEnded(why);
    } catch (...) {
        // the end goes on: the line is freed below whatever the operation's tidying did
    }
    if (observer_) {
        try {
            observer_->Ended(op, why);
        } catch (...) {
            // nor does a journal that failed to keep it hold the line
        }
    }
    const TLineEnded ended{op.Kind(), op.Address(), op.Task(), why};
    // The line is freed before the listeners are told, so OnEnd can begin the next operation.
    // During OnEnded the line was still held and Begin would have refused.
    op_.reset();
    Changed();
    if (OnEnd)
        OnEnd(ended);
}

}  // namespace sdv
