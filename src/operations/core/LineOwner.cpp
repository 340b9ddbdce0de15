/*
 * Lets one operation, or one run of operations, hold the detector line at a time and brings each
 * to a single end. Begin takes the line and starts the operation; Reply and Timeout hand it the
 * events of requests it owns; Finish cancels its timers and requests, completes its report and
 * frees the line. A run keeps the line between its steps, and a zero-delay timer tells it that a
 * step has ended. Calls to Start, Abort, OnReply and OnTimeout are wrapped in a TStep, which keeps
 * the operation alive and holds back the observer's Ended until the call returns.
 */
#include "operations/core/LineOwner.h"

#include "operations/core/Operation.h"
#include "link/ReplyLog.h"

#include <QString>

#include <algorithm>
#include <exception>

namespace sdv {

TLineOp TLineOwner::Op() const { return op_ ? op_->Kind() : TLineOp::None; }
int TLineOwner::Address() const { return op_ ? op_->Address() : -1; }
TServiceTask TLineOwner::Task() const { return op_ ? op_->Task() : TServiceTask::None; }

void TLineOwner::Changed()
{
    if (OnChange)
        OnChange();
}

bool TLineOwner::Begin(std::unique_ptr<TOperation> op)
{
    // While a run holds the line, the only operation let in is the one BeginStep has announced in
    // stepBeginning_. An operation that already has an owner was begun before and cannot be begun
    // again.
    if (op_ || !op || op->Kind() == TLineOp::None || op->owner_ || (run_ && stepBeginning_ != op.get()))
        return false;
    if (BeforeBegin)
        BeforeBegin(*op);
    // BeforeBegin is a callback that may let events run, so the test made before it no longer
    // proves the line free.
    if (op_ || (run_ && stepBeginning_ != op.get()))
        return false;  // something took the line meanwhile
    std::shared_ptr<TOperation> keep(std::move(op));
    keep->owner_ = this;
    keep->host_ = host_;
    op_ = keep;
    ++serial_;
    if (observer_)
        observer_->Begun(*keep);
    Changed();
    const TStep step(*this, keep);
    try {
        keep->Start();
    } catch (...) {
        // Does nothing when Start had already ended the operation before it threw.
        Finish(*keep, TLineEnd::Failed);
        throw;
    }
    return true;
}

void TLineOwner::End(TLineEnd why)
{
    // The reason is noted on the run before the step is aborted, so that StepEnded finishes the
    // run instead of asking it for another step. The first reason stays if End is called again.
    const std::shared_ptr<TLineRun> run = run_;
    if (run && !run->stop_)
        run->stop_ = why;
    const std::shared_ptr<TOperation> keep = op_;
    if (!keep) {
        if (run)
            FinishRun(*run, why);  // between two steps
        return;
    }
    const TStep step(*this, keep);
    keep->Abort(why);
}

void TLineOwner::EndIf(TLineOp op, TLineEnd why)
{
    if (op_ && op_->Kind() == op)
        End(why);
}

void TLineOwner::Drop(TLineEnd why)
{
    const std::shared_ptr<TLineRun> run = run_;
    if (run && !run->stop_)
        run->stop_ = why;
    const std::shared_ptr<TOperation> keep = op_;
    if (keep)
        Finish(*keep, why);
    // Finish may just have scheduled StepEnded for this run; FinishRun cancels that timer.
    if (run)
        FinishRun(*run, why);
}

bool TLineOwner::BeginRun(std::shared_ptr<TLineRun> run)
{
    if (op_ || run_ || !run || run->line_)
        return false;
    run->line_ = this;
    run_ = run;
    ++serial_;
    Changed();
    try {
        run->Start();
    } catch (...) {
        FinishRun(*run, TLineEnd::Failed);
        throw;
    }
    return true;
}

void TLineOwner::StepEnded(const TLineEnded& ended)
{
    const std::shared_ptr<TLineRun> run = run_;
    if (!run || run->ended_)
        return;
    // A stop asked for during the step wins over the step's own result, even when the step ended
    // as Done.
    if (run->stop_) {
        FinishRun(*run, *run->stop_);
        return;
    }
    try {
        run->StepEnded(ended);
    } catch (const std::exception& e) {
        FinishRun(*run, TLineEnd::Failed);
        if (host_)
            host_->Failure(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        FinishRun(*run, TLineEnd::Failed);
        if (host_)
            host_->Failure(QString());
    }
}

void TLineOwner::FinishRun(TLineRun& run, TLineEnd why)
{
    if (run.ended_ || run_.get() != &run)
        return;
    if (op_) {
        // its step goes first
        if (!run.stop_)
            run.stop_ = why;
        // Ending the step calls OnEnded, OnChange and OnEnd, and one of these may end the run,
        // hence the second look at ended_.
        Finish(*op_, why);
        if (run.ended_)
            return;
    }
    run.ended_ = true;
    run.why_ = why;
    if (stepTimer_ && host_)
        host_->Clock().Cancel(*stepTimer_);
    stepTimer_.reset();
    // The local pointer keeps the run alive through OnEnded, although the line has already let go
    // of it.
    const std::shared_ptr<TLineRun> keep = run_;
    run_.reset();
    try {
        run.OnEnded(why);
    } catch (...) {
        // the line is free whatever the run's tidying did
    }
    Changed();
}

void TLineRun::OnEnded(TLineEnd) {}

bool TLineRun::BeginStep(std::unique_ptr<TOperation> op)
{
    if (!Running() || line_->op_)
        return false;
    // only this operation may take the line the run holds
    line_->stepBeginning_ = op.get();
    // Clears the announcement on every way out, an exception from Begin included, so that no stale
    // pointer can admit a later operation.
    struct TReset {
        const TOperation*& step;
        ~TReset() { step = nullptr; }
    } reset{line_->stepBeginning_};
    return line_->Begin(std::move(op));
}

void TLineRun::Finish(TLineEnd why)
{
    if (line_)
        line_->FinishRun(*this, why);
}

bool TLineOwner::Reply(std::uint64_t request, const TModbusPacket& reply, const TModbusRegisterList& registers)
{
    const std::shared_ptr<TOperation> keep = op_;
    if (!keep || !keep->Owns(request))
        return false;
    // The request is settled before the operation hears of the reply, so a Finish from within
    // OnReply does not cancel it.
    std::erase(keep->outstanding_, request);
    const auto write = std::find_if(keep->writes_.begin(), keep->writes_.end(),
                                    [request](const auto& w) { return w.first == request; });
    if (write != keep->writes_.end()) {
        TSentWrite& sent = keep->report_.Writes[write->second];
        keep->writes_.erase(write);
        if (reply.IsException()) {
            sent.State = TSentWrite::TState::Refused;
            // A write counts as confirmed only by a function 6 echo of the same register and
            // value. If 100 was sent to register 5 and the reply says 90, the write is marked
            // refused, with the register and value received as the reason.
            sent.Reason = ExceptionLogText(reply);
        } else if (reply.Func() == 6 && registers.Count() == 1 && registers.GetRegNumber(0) == sent.Register
                   && registers.GetRegValue(0) == sent.Value) {
            sent.State = TSentWrite::TState::Confirmed;
        } else {
            sent.State = TSentWrite::TState::Refused;
            sent.Reason = registers.Count() == 1 ? QStringLiteral("ответ: регистр %1 = %2")
                                                       .arg(registers.GetRegNumber(0))
                                                       .arg(registers.GetRegValue(0))
                                                 : QStringLiteral("ответ не совпадает с запросом");
        }
    }
    if (observer_)
        observer_->Replied(*keep, reply, registers);
    const TStep step(*this, keep);
    keep->OnReply(request, reply, registers);
    return true;
}

bool TLineOwner::Timeout(std::uint64_t request)
{
    const std::shared_ptr<TOperation> keep = op_;
    if (!keep || !keep->Owns(request))
        return false;
    std::erase(keep->outstanding_, request);
    // a write without its echo stays as sent: the detector may have taken it
    std::erase_if(keep->writes_, [request](const auto& w) { return w.first == request; });
    const TStep step(*this, keep);
    keep->OnTimeout(request);
    return true;
}

void TLineOwner::Route(TModbus& master)
{
    master.OnModbusReply = [this](TModbus* sender, const TModbusPacket& reply, const TModbusRegisterList& registers,
                                  const TModbusCoilList&) { Reply(sender->EventRequest(), reply, registers); };
    master.OnTimeout = [this](TModbus* sender) { Timeout(sender->EventRequest()); };
}

void TLineOwner::Finish(TOperation& op, TLineEnd why)
{
    // Lets each operation end once: a second call, or one for an operation that no longer holds
    // the line, changes nothing.
    if (op.ended_ || op_.get() != &op)
        return;
    op.ended_ = true;
    const std::shared_ptr<TOperation> keep = op_;
    if (host_) {
        IClock& clock = host_->Clock();
        for (const TimerId t : op.timers_)
            clock.Cancel(t);
        // A write still waiting in the queue was not sent; one on the line, or one the
        // master let go of with the port, may have reached the detector and stays as
        // sent, not confirmed.
        std::vector<std::size_t> unsent;
        for (const auto& [request, index] : op.writes_)
            if (host_->Master().Holds(request) && !host_->Master().OnLine(request))
                unsent.push_back(index);
        // Indexes are erased from the highest down, because each erase shifts the entries behind
        // it. With 1 and 3 unsent, erasing 1 first would move entry 3 to place 2.
        std::sort(unsent.rbegin(), unsent.rend());
        for (const std::size_t index : unsent)
            op.report_.Writes.erase(op.report_.Writes.begin() + static_cast<std::ptrdiff_t>(index));
        // What it still waits for is taken back: no reply of it reaches anyone.
        for (const std::uint64_t r : op.outstanding_)
            host_->Master().Cancel(r);
    }
    op.timers_.clear();
    op.outstanding_.clear();
    op.writes_.clear();
    // An outcome the operation stated itself is kept. Otherwise it follows from the reason, and
    // everything but Done and Refused, a time-out for example, counts as Failed.
    if (!op.outcomeStated_) {
        op.report_.Outcome = why == TLineEnd::Done      ? TOperationOutcome::Done
                             : why == TLineEnd::Refused ? TOperationOutcome::RefusedByDetector
                                                        : TOperationOutcome::Failed;
    }
    try {
        op.OnEnded(why);
    } catch (...) {
        // the end goes on: the line is freed below whatever the operation's tidying did
    }
    // Inside a step the observer is told later, by the destructor of the operation's outermost
    // TStep, so messages shown after this point still reach the report.
    if (InStep(op)) {
        op.endPending_ = true;
        op.endWhy_ = why;
    } else {
        TellEnded(op, why);
    }
    const TLineEnded ended{op.Kind(), op.Address(), op.Task(), why};
    op_.reset();
    Changed();
    if (OnEnd)
        OnEnd(ended);
    if (run_ && !run_->ended_ && host_) {
        // the run's next step once this one has left the line (its end is still told)
        if (stepTimer_)
            host_->Clock().Cancel(*stepTimer_);
        // The delay of 0 lets the run begin its next step from the clock, not from inside the
        // calls of the operation that is ending. The lambda takes a copy of ended, as the
        // operation may be gone by then.
        stepTimer_ = host_->Clock().Schedule(0, [this, ended] {
            stepTimer_.reset();
            StepEnded(ended);
        });
    }
}

bool TLineOwner::InStep(const TOperation& op) const
{
    return std::any_of(steps_.begin(), steps_.end(), [&op](const auto& s) { return s.get() == &op; });
}

void TLineOwner::TellEnded(TOperation& op, TLineEnd why)
{
    op.endPending_ = false;
    if (!observer_)
        return;
    try {
        observer_->Ended(op, why);
    } catch (...) {
        // a journal that failed to keep it holds nothing up
    }
}

void TLineOwner::Told(const QString& text)
{
    // Steps nest, so the text belongs to the innermost one, at the back.
    if (!steps_.empty() && !text.isEmpty())
        steps_.back()->report_.Messages << text;
}

TLineOwner::TStep::TStep(TLineOwner& line, std::shared_ptr<TOperation> op) : line_(line), op_(std::move(op))
{
    line_.steps_.push_back(op_);
}

TLineOwner::TStep::~TStep()
{
    // The same operation can be on the stack more than once, so the search runs from the back and
    // removes its latest entry only.
    const auto it = std::find(line_.steps_.rbegin(), line_.steps_.rend(), op_);
    if (it != line_.steps_.rend())
        line_.steps_.erase(std::next(it).base());
    if (op_->endPending_ && !line_.InStep(*op_))
        line_.TellEnded(*op_, op_->endWhy_);
}

}  // namespace sdv
