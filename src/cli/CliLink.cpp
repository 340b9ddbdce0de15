#include "cli/CliLink.h"

#include "cli/CliHost.h"

#include "link/PortList.h"
#include "link/ReplyLog.h"
#include "link/NetChannel.h"
#include "operations/core/ops/DiscoverOp.h"
#include "operations/core/ops/ReadOps.h"

#include <functional>
#include <utility>

namespace sdv::cli {

volatile std::sig_atomic_t StopRequested = 0;
volatile std::sig_atomic_t ServiceAddress = 0;

namespace {

// A front end that is told nothing: a read says what it got through its result.
const TCliIo& QuietIo()
{
    static const TCliIo quiet{[](const QString&) {}, [](const QString&) {}, nullptr};
    return quiet;
}

// One request of the plan's commands as an operation of its own: its reply or time-out,
// and nobody else's, is its result.
class TCallOp final : public TOperation {
public:
    TCallOp(const TLineRequest& request, TCallResult& result)
        : TOperation(request.Kind == TLineRequest::TKind::Read ? TLineOp::Read : TLineOp::Output, request.Address),
          request_(request), result_(result)
    {
    }
    void Start() override { Send(request_); }
    void OnReply(std::uint64_t, const TModbusPacket& reply, const TModbusRegisterList& registers) override
    {
        result_.Reply = reply;
        result_.Registers = registers;
        result_.Status = reply.IsException() ? TCallStatus::Exception : TCallStatus::Ok;
        Finish(reply.IsException() ? TLineEnd::Refused : TLineEnd::Done);
    }
    void OnTimeout(std::uint64_t) override
    {
        result_.Status = TCallStatus::Timeout;
        Finish(TLineEnd::TimedOut);
    }

private:
    TLineRequest request_;
    TCallResult& result_;
};

}  // namespace

TCliLink::TCliLink(IClock& clock) : TCliLink(clock, PortChannelFactory(clock)) {}

TCliLink::TCliLink(IClock& clock, ChannelFactory channels) : line_(clock, std::move(channels)) {}

TCliLink::~TCliLink() = default;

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
    line_.Master().SetTimeout(options.TimeoutMs);
    if (!line_.Port().SetPort(name, error))
        return false;
    if (!line_.Port().SetSettings(options.Line, error))
        return false;
    if (options.AnySetting ? !OpenForSearch(line_.Port(), error) : !line_.Port().SetActive(true, error))
        return false;
    // the port takes the settings when it opens; a setting it refuses is an error here
    if (!options.AnySetting && !(line_.Port().Settings() == options.Line)) {
        *error = QStringLiteral("port %1 does not take the line settings").arg(name);
        return false;
    }
    line_.Port().SetDataProcessor(&line_.Master());
    line_.Master().SetActive(true);
    return true;
}

TRunResult TCliLink::Run(std::unique_ptr<TOperation> op, IOperationHost& host, bool honourStop, int limitMs)
{
    return line_.Run(std::move(op), host, honourStop ? std::function<bool()>(Stopped) : std::function<bool()>(), limitMs);
}

TRunResult TCliLink::Run(const std::shared_ptr<TLineRun>& run, IOperationHost& host, int limitMs)
{
    return line_.Run(run, host, Stopped, limitMs);
}

TRegistersRead TCliLink::ReadRegisters(int address, std::uint16_t first, int count, bool honourStop)
{
    TRegistersRead read;
    TCliHost host(*this, QuietIo());
    int firstCame = -1;
    host.OnRegisters = [&](int, const TRegisterSnapshot& registers, int from, int to) {
        read.Registers = registers;
        firstCame = from;
        read.Count = to - from + 1;
    };
    line_.ClearFatal();
    // the master's time-out: the one the command line was given
    read.Run = Run(std::make_unique<TReadOp>(address, first, count, 0), host, honourStop);
    if (read.Run.Why == TLineEnd::Done && (firstCame != first || read.Count != count)) {
        read.Run.Why = TLineEnd::Failed;
        read.Run.Error = QStringLiteral("a reply of %1 registers instead of %2").arg(read.Count).arg(count);
    } else if (read.Run.Why == TLineEnd::Failed && read.Run.Error.isEmpty()) {
        read.Run.Error = line_.Fatal();
    }
    return read;
}

TCallResult TCliLink::Call(const TLineRequest& request, bool honourStop)
{
    TCallResult result;
    TCliHost host(*this, QuietIo());
    line_.ClearFatal();
    const TRunResult run = Run(std::make_unique<TCallOp>(request, result), host, honourStop);
    switch (run.Why) {
    case TLineEnd::Done:
    case TLineEnd::Refused:
    case TLineEnd::TimedOut:
        break;
    case TLineEnd::Stopped:
        result.Status = TCallStatus::Stopped;
        break;
    default:
        result.Status = TCallStatus::Failed;
        result.Error = !run.Error.isEmpty() ? run.Error : line_.Fatal();
        break;
    }
    return result;
}

TCallResult TCliLink::Read(std::uint8_t address, std::uint16_t first, int count, bool honourStop)
{
    TLineRequest r;
    r.Kind = TLineRequest::TKind::Read;
    r.Address = address;
    r.Register = first;
    r.Value = static_cast<std::uint16_t>(count);
    return Call(r, honourStop);
}

QString FailureText(const TRequestFailure& failure)
{
    const QString who = QStringLiteral("detector %1").arg(failure.Address);
    switch (failure.Kind) {
    case TRequestFailure::TKind::Exception:
        return who + QStringLiteral(" refused: ") + ExceptionLogText(failure.Reply);
    case TRequestFailure::TKind::OtherEcho:
        return who + QStringLiteral(": the echo does not match the write");
    case TRequestFailure::TKind::NoReply:
        break;
    }
    return who + QStringLiteral(" did not answer (Timeout!)");
}

QString FailureText(int address, const TRunResult& r)
{
    if (r.Failure) {
        TRequestFailure failure = *r.Failure;
        failure.Address = address;
        return FailureText(failure);
    }
    const QString who = QStringLiteral("detector %1").arg(address);
    switch (r.Why) {
    case TLineEnd::Done:
        if (r.Error.isEmpty())
            return {};
        break;
    case TLineEnd::Stopped:
        return QStringLiteral("interrupted");
    case TLineEnd::Refused:
        return who + QStringLiteral(": the echo does not match the write");
    default:
        break;
    }
    return who + QStringLiteral(": ") + r.Error;
}

QString FailureCell(const TRunResult& r)
{
    if (r.Failure && r.Failure->Kind == TRequestFailure::TKind::NoReply)
        return QStringLiteral("Timeout!");
    if (r.Failure && r.Failure->Kind == TRequestFailure::TKind::Exception)
        return ExceptionLogText(r.Failure->Reply);
    return r.Error;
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
