#include "cli/CliLink.h"

#include "link/PortList.h"
#include "link/ReplyLog.h"
#include "link/NetChannel.h"

#include <utility>

namespace sdv::cli {

volatile std::sig_atomic_t StopRequested = 0;
volatile std::sig_atomic_t ServiceAddress = 0;

namespace {

// The master's pauses, as the main window sets them.
constexpr int DelayPollMs = 20;
constexpr int DelayWriteMs = 5;
// A reply or time-out event comes within the master's time-out; this much more is
// only a net under a wait that nothing would end.
constexpr int WaitSlackMs = 2000;
// The same net under an operation: the longest (the event log's download with its
// return to Modbus) ends within a few seconds.
constexpr int RunLimitMs = 120000;

}  // namespace

struct TCliLink::TPending {
    bool Done = false;
    TCallResult Result;
};

TCliLink::TCliLink(IClock& clock) : clock_(clock), port_(clock, PortChannelFactory(clock)), master_(clock)
{
    master_.SetDevice(&port_);
    master_.SetDelayPoll(DelayPollMs);
    master_.SetDelayWrite(DelayWriteMs);
    master_.SetASCII(false);
    master_.OnModbusReply = [this](TModbus*, const TModbusPacket& reply, const TModbusRegisterList& registers,
                                   const TModbusCoilList&) {
        if (!pending_ || pending_->Done)
            return;
        pending_->Result.Reply = reply;
        pending_->Result.Registers = registers;
        pending_->Result.Status = reply.IsException() ? TCallStatus::Exception : TCallStatus::Ok;
        pending_->Done = true;
    };
    master_.OnTimeout = [this](TModbus* sender) {
        // a time-out with nothing queued is only the master's idle report after a reply
        if (!pending_ || pending_->Done || !sender->GetCurrentRequest())
            return;
        pending_->Result.Status = TCallStatus::Timeout;
        pending_->Done = true;
    };
    master_.OnFatalError = [this](const QString& text) {
        if (pending_ && !pending_->Done) {
            pending_->Result.Status = TCallStatus::Failed;
            pending_->Result.Error = text;
            pending_->Done = true;
        }
    };
    // The port failed under the line (an adapter unplugged, a device server gone or
    // stalled): the request waiting ends with the reason at once; the next one
    // opens the port again.
    port_.OnFailure = [this](const QString& reason) {
        portFailure_ = reason;
        if (!line_.Idle()) {
            line_.End(TLineEnd::PortLost);
        } else if (pending_ && !pending_->Done) {
            pending_->Result.Status = TCallStatus::Failed;
            pending_->Result.Error = reason;
            pending_->Done = true;
        } else {
            unreported_ = reason;  // failed between two requests: told by the next
        }
    };
}

TCliLink::~TCliLink()
{
    line_.Drop(TLineEnd::Closed);
    master_.OnModbusReply = nullptr;
    master_.OnTimeout = nullptr;
    master_.OnFatalError = nullptr;
    port_.OnFailure = nullptr;
    master_.SetActive(false);
    port_.SetActive(false);
    port_.SetDataProcessor(nullptr);
    master_.SetDevice(nullptr);
}

bool TCliLink::Open(const TPortOptions& options, QString* error)
{
    QString name = options.Port;
    if (name.isEmpty()) {
        const QList<TPortEntry> ports = SystemPorts();
        if (ports.isEmpty()) {
            *error = QStringLiteral("no serial port found (give one with --port)");
            return false;
        }
        name = ports.first().Port;
    }
    master_.SetTimeout(options.TimeoutMs);
    if (!port_.SetPort(name, error))
        return false;
    if (!port_.SetSettings(options.Line, error))
        return false;
    if (!port_.SetActive(true, error))
        return false;
    // the port takes the settings when it opens; a setting it refuses is an error here
    if (!(port_.Settings() == options.Line)) {
        *error = QStringLiteral("port %1 does not take the line settings").arg(name);
        return false;
    }
    port_.SetDataProcessor(&master_);
    master_.SetActive(true);
    return true;
}

bool TCliLink::Ready(QString* error)
{
    if (!unreported_.isEmpty()) {
        *error = std::exchange(unreported_, QString());
        return false;
    }
    if (!portFailure_.isEmpty() && !port_.Active()) {
        // the port failed before: opened again (a device server that is back)
        if (!port_.SetActive(true, error))
            return false;
        portFailure_.clear();
    }
    return true;
}

TRunResult TCliLink::Run(std::unique_ptr<TOperation> op, IOperationHost& host, bool honourStop)
{
    TRunResult result;
    if (!Ready(&result.Error))
        return result;
    const auto reply = master_.OnModbusReply;
    const auto timeout = master_.OnTimeout;
    master_.OnModbusReply = [this, &result](TModbus* sender, const TModbusPacket& packet,
                                            const TModbusRegisterList& registers, const TModbusCoilList&) {
        const std::uint64_t request = sender->EventRequest();
        if (line_.Current() && line_.Current()->Owns(request)) {
            result.Replied = true;
            result.LastReply = packet;
        }
        line_.Reply(request, packet, registers);
    };
    master_.OnTimeout = [this](TModbus* sender) { line_.Timeout(sender->EventRequest()); };
    line_.SetHost(&host);
    line_.OnEnd = [&result](const TLineEnded& ended) { result.Why = ended.Why; };
    struct TRestore {
        TCliLink& link;
        TModbus::ReplyHandler reply;
        TModbus::TimeoutHandler timeout;
        ~TRestore()
        {
            link.line_.Drop(TLineEnd::Failed);
            link.line_.OnEnd = nullptr;
            link.master_.OnModbusReply = reply;
            link.master_.OnTimeout = timeout;
        }
    } restore{*this, reply, timeout};
    try {
        line_.Begin(std::move(op));
    } catch (const std::exception& e) {
        result.Why = TLineEnd::Failed;
        result.Error = QString::fromLocal8Bit(e.what());
        return result;
    }
    bool stopTold = false;
    while (!line_.Idle()) {
        clock_.RunUntil([&] { return line_.Idle() || (honourStop && !stopTold && Stopped()); }, RunLimitMs);
        if (!line_.Idle() && honourStop && !stopTold && Stopped()) {
            stopTold = true;
            line_.End(TLineEnd::Stopped);
            continue;
        }
        if (!line_.Idle()) {
            // nothing ended it within the limit: a net, not a time-out anyone waits for
            line_.End(TLineEnd::Failed);
            break;
        }
    }
    if (result.Why == TLineEnd::PortLost)
        result.Error = portFailure_;
    return result;
}

TCallResult TCliLink::Call(const std::function<void()>& send, bool honourStop)
{
    {
        QString error;
        if (!Ready(&error)) {
            TCallResult failed;
            failed.Error = error;
            return failed;
        }
    }
    TPending pending;
    pending_ = &pending;
    try {
        send();
    } catch (const std::exception& e) {
        pending_ = nullptr;
        TCallResult failed;
        failed.Error = QString::fromLocal8Bit(e.what());
        return failed;
    }
    const bool done = clock_.RunUntil([&] { return pending.Done || (honourStop && Stopped()); },
                                      master_.Timeout() + WaitSlackMs);
    pending_ = nullptr;
    if (pending.Done)
        return pending.Result;
    TCallResult result;
    result.Status = done ? TCallStatus::Stopped : TCallStatus::Timeout;
    // what is still queued must not answer the next request
    master_.DropRequests();
    return result;
}

TCallResult TCliLink::Read(std::uint8_t address, std::uint16_t first, int count, bool honourStop)
{
    return Call([&] { master_.ReadRegisters(first, count, address, false); }, honourStop);
}

TCallResult TCliLink::Write(std::uint8_t address, std::uint16_t reg, std::uint16_t value, bool honourStop,
                            bool checkEcho)
{
    TCallResult result = Call([&] { master_.WriteRegister(reg, value, address); }, honourStop);
    if (checkEcho && result.Status == TCallStatus::Ok
        && (result.Reply.Func() != 6 || result.Registers.Count() != 1 || result.Registers.GetRegNumber(0) != reg
            || result.Registers.GetRegValue(0) != value)) {
        result.Status = TCallStatus::Failed;
        result.Error = QStringLiteral("the echo does not match the write");
    }
    return result;
}

QString CallFailureText(int address, const TCallResult& result)
{
    const QString who = QStringLiteral("detector %1").arg(address);
    switch (result.Status) {
    case TCallStatus::Ok:
        return {};
    case TCallStatus::Exception:
        return who + QStringLiteral(" refused: ") + ExceptionLogText(result.Reply);
    case TCallStatus::Timeout:
        return who + QStringLiteral(" did not answer (Timeout!)");
    case TCallStatus::Stopped:
        return QStringLiteral("interrupted");
    case TCallStatus::Failed:
        break;
    }
    return who + QStringLiteral(": ") + result.Error;
}

}  // namespace sdv::cli
