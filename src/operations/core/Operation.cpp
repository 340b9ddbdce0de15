/*
 * Carries a running operation's requests, pauses and end, and holds the host's default answers.
 * SendRead and SendWrite fill a TLineRequest and pass through Send, which hands it to the master
 * and keeps the returned id in outstanding_, where Owns later looks it up. The owner gates all
 * this: before the operation has taken the line, or once it has ended, Send returns 0 and After
 * schedules nothing. Finish passes the end to the owner.
 */
#include "operations/core/Operation.h"

#include <algorithm>
#include <exception>

namespace sdv {

void IOperationHost::Found(int, std::int32_t) {}
void IOperationHost::RegistersCame(int, int, const TRegisterSnapshot&, int, int) {}
void IOperationHost::ReadAgain(int) {}
bool IOperationHost::StopAsked() { return false; }

void IOperationHost::RequestFailed(const TRequestFailure&, const QString& text)
{
    if (!text.isEmpty())
        Message(text);
}

TOperation::TOperation(TLineOp kind, int address, TServiceTask task)
    : kind_(kind), address_(address), task_(task), askedTask_(task)
{
}

TOperation::~TOperation() = default;

bool TOperation::Owns(std::uint64_t request) const
{
    // 0 is what Send returns when nothing was sent, so it never counts as a request of this
    // operation.
    return request != 0 && std::find(outstanding_.begin(), outstanding_.end(), request) != outstanding_.end();
}

void TOperation::Abort(TLineEnd why) { Finish(why); }

void TOperation::OnEnded(TLineEnd) {}

IOperationHost& TOperation::Host() const { return *host_; }

// The caller must already know that the reply refuses the request: whatever is not an exception is
// labelled OtherEcho here, with no comparison against LastSent().
TRequestFailure TOperation::RefusalOf(const TModbusPacket& reply) const
{
    return {reply.IsException() ? TRequestFailure::TKind::Exception : TRequestFailure::TKind::OtherEcho, Address(),
            reply};
}


std::uint64_t TOperation::Send(const TLineRequest& request)
{
    if (!Running())
        return 0;
    TModbus& master = host_->Master();
    const std::uint64_t id = request.Kind == TLineRequest::TKind::Read
        ? master.ReadRegisters(request.Register, request.Value, request.Address, false, request.TimeoutMs)
        : master.WriteRegister(request.Register, request.Value, request.Address, request.TimeoutMs);
    // Recorded only after the master has returned an id, so a request that throws leaves no entry
    // in outstanding_ or the report.
    outstanding_.push_back(id);
    lastSent_ = request;
    if (request.Kind == TLineRequest::TKind::Write) {
        // kept as sent, not confirmed, until its echo says otherwise
        report_.Writes.push_back({request.Register, request.Value, TSentWrite::TState::Unconfirmed, QString()});
        // Keeps an index, not a pointer, because Writes may reallocate when a later write is
        // added.
        writes_.emplace_back(id, report_.Writes.size() - 1);
    }
    host_->RequestSent();
    return id;
}

std::uint64_t TOperation::SendRead(std::uint16_t first, int count, int timeoutMs)
{
    TLineRequest r;
    r.Kind = TLineRequest::TKind::Read;
    r.Address = static_cast<std::uint8_t>(address_);
    r.Register = first;
    r.Value = static_cast<std::uint16_t>(count);
    r.TimeoutMs = timeoutMs;
    return Send(r);
}

std::uint64_t TOperation::SendWrite(std::uint16_t reg, std::uint16_t value, int timeoutMs)
{
    TLineRequest r;
    r.Kind = TLineRequest::TKind::Write;
    r.Address = static_cast<std::uint8_t>(address_);
    r.Register = reg;
    r.Value = value;
    r.TimeoutMs = timeoutMs;
    return Send(r);
}

// The timer holds only a weak pointer, so a pending pause does not keep the operation alive. The
// operation must be owned by a shared_ptr, or lock() gives null and fn never runs.
void TOperation::After(int ms, std::function<void()> fn)
{
    if (!Running())
        return;
    // the operation may end, and go, inside fn: it is kept for the whole step
    timers_.push_back(host_->Clock().Schedule(ms, [weak = weak_from_this(), fn = std::move(fn)] {
        const std::shared_ptr<TOperation> self = weak.lock();
        if (!self || !self->Running())
            return;
        IOperationHost* const host = self->host_;
        // Declared outside the try, so the step also covers Finish and Failure in the handlers
        // below.
        const TLineOwner::TStep step(*self->owner_, self);
        // an error escaping the step (a request the master refused, a message box
        // that failed) ends the operation and is told
        try {
            fn();
        } catch (const std::exception& e) {
            self->Finish(TLineEnd::Failed);
            host->Failure(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            self->Finish(TLineEnd::Failed);
            host->Failure(QString());
        }
    }));
}

void TOperation::Finish(TLineEnd why)
{
    // Without an owner there is no line to give back, so an operation that was never begun ignores
    // this.
    if (owner_)
        owner_->Finish(*this, why);
}

void TOperation::SetKind(TLineOp kind)
{
    kind_ = kind;
    if (owner_ && !ended_)
        owner_->Changed();
}

void TOperation::SetTask(TServiceTask task)
{
    task_ = task;
    if (owner_ && !ended_)
        owner_->Changed();
}

}  // namespace sdv
