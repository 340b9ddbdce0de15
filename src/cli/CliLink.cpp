#include "cli/CliLink.h"

#include "operations/core/ops/DiscoverOp.h"

#include "cli/CliHost.h"

#include "device/RegisterMap.h"
#include "link/PortList.h"
#include "link/ReplyLog.h"
#include "link/NetChannel.h"
#include "operations/core/ops/DiscoverOp.h"

#include <optional>
#include <utility>

namespace sdv::cli {

volatile std::sig_atomic_t StopRequested = 0;
volatile std::sig_atomic_t ServiceAddress = 0;

namespace {

// The master's pauses, as the main window sets them.
constexpr int DelayPollMs = 20;
constexpr int DelayWriteMs = 5;
// A net under an operation: the longest (the event log's download with its
// return to Modbus) ends within a few seconds.
constexpr int RunLimitMs = 120000;

// One request of a command as an operation of its own: its reply or time-out, and
// nobody else's, is its result.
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

TCliLink::TCliLink(IClock& clock, ChannelFactory channels) : clock_(clock), port_(clock, std::move(channels)), master_(clock)
{
    master_.SetDevice(&port_);
    master_.SetDelayPoll(DelayPollMs);
    master_.SetDelayWrite(DelayWriteMs);
    master_.SetASCII(false);
    // every request is an operation's: the master's events go to the line's owner
    line_.Route(master_);
    recorder_.Attach(line_);
    recorder_.PortName = [this] { return port_.Port(); };
    // a failure inside a handler ends what waits for it
    master_.OnFatalError = [this](const QString& text) {
        fatal_ = text;
        if (!line_.Idle())
            line_.End(TLineEnd::Failed);
    };
    // The port failed under the line (an adapter unplugged, a device server gone or
    // stalled): the request waiting ends with the reason at once; the next one
    // opens the port again.
    port_.OnFailure = [this](const QString& reason) {
        portFailure_ = reason;
        if (!line_.Idle())
            line_.End(TLineEnd::PortLost);
        else
            unreported_ = reason;  // failed between two requests: told by the next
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
    if (options.AnySetting ? !OpenForSearch(port_, error) : !port_.SetActive(true, error))
        return false;
    // the port takes the settings when it opens; a setting it refuses is an error here
    if (!options.AnySetting && !(port_.Settings() == options.Line)) {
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

TRunResult TCliLink::Run(std::unique_ptr<TOperation> op, IOperationHost& host, bool honourStop, int limitMs)
{
    TRunResult result;
    if (!Ready(&result.Error))
        return result;
    master_.OnModbusReply = [this, &result](TModbus* sender, const TModbusPacket& packet,
                                            const TModbusRegisterList& registers, const TModbusCoilList&) {
        const std::uint64_t request = sender->EventRequest();
        if (line_.Current() && line_.Current()->Owns(request)) {
            result.Replied = true;
            result.LastReply = packet;
            SerialRead(*line_.Current(), packet, registers);
        }
        line_.Reply(request, packet, registers);
    };
    line_.SetHost(&host);
    line_.OnEnd = [&result](const TLineEnded& ended) { result.Why = ended.Why; };
    struct TRestore {
        TCliLink& link;
        ~TRestore()
        {
            link.line_.Drop(TLineEnd::Failed);
            link.line_.OnEnd = nullptr;
            link.line_.Route(link.master_);
        }
    } restore{*this};
    // the detector it works on: the port open now, its address, its serial number as
    // last read on this port (0 before the first read)
    if (op && op->Address() > 0 && op->Detector().Address < 0)
        op->SetDetector({port_.Port(), op->Address(), SerialAt(op->Address())});
    try {
        line_.Begin(std::move(op));
    } catch (const std::exception& e) {
        result.Why = TLineEnd::Failed;
        result.Error = QString::fromLocal8Bit(e.what());
        return result;
    }
    bool stopTold = false;
    while (!line_.Idle()) {
        clock_.RunUntil([&] { return line_.Idle() || (honourStop && !stopTold && Stopped()); },
                        limitMs > 0 ? limitMs : RunLimitMs);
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

std::int32_t TCliLink::SerialAt(int address) const
{
    return address >= 0 && address < static_cast<int>(serials_.size()) ? serials_[static_cast<std::size_t>(address)]
                                                                        : 0;
}

void TCliLink::SerialRead(TOperation& op, const TModbusPacket& reply, const TModbusRegisterList& registers)
{
    if (reply.IsException() || reply.Func() != 3 || reply.Address() >= serials_.size())
        return;
    std::optional<std::uint16_t> high;
    std::optional<std::uint16_t> low;
    for (int i = 0; i < registers.Count(); ++i) {
        if (registers.GetRegNumber(i) == Reg::SerialHigh)
            high = registers.GetRegValue(i);
        else if (registers.GetRegNumber(i) == Reg::SerialLow)
            low = registers.GetRegValue(i);
    }
    if (!high || !low)
        return;
    const std::int32_t serial = SerialFromRegisters(*high, *low);
    serials_[reply.Address()] = serial;
    // an operation begun before its detector's first read learns its serial number now
    if (op.Detector().Address == reply.Address() && op.Detector().Serial == 0) {
        TDetectorId detector = op.Detector();
        detector.Serial = serial;
        op.SetDetector(detector);
    }
}

TRunResult TCliLink::Run(const std::shared_ptr<TLineRun>& run, IOperationHost& host, int limitMs)
{
    TRunResult result;
    if (!Ready(&result.Error))
        return result;
    line_.SetHost(&host);
    struct TRestore {
        TCliLink& link;
        ~TRestore() { link.line_.Drop(TLineEnd::Failed); }
    } restore{*this};
    try {
        line_.BeginRun(run);
    } catch (const std::exception& e) {
        result.Why = TLineEnd::Failed;
        result.Error = QString::fromLocal8Bit(e.what());
        return result;
    }
    bool stopTold = false;
    // each step has its own time-out; the limit is a net for the whole run
    const int limit = limitMs > 0 ? limitMs : RunLimitMs;
    while (run->Running()) {
        clock_.RunUntil([&] { return !run->Running() || (!stopTold && Stopped()); }, limit);
        if (run->Running() && !stopTold && Stopped()) {
            stopTold = true;
            line_.End(TLineEnd::Stopped);
            continue;
        }
        if (run->Running()) {
            line_.End(TLineEnd::Failed);
            break;
        }
    }
    result.Why = run->EndedBy();
    if (result.Why == TLineEnd::PortLost)
        result.Error = portFailure_;
    return result;
}

TCallResult TCliLink::Call(const TLineRequest& request, bool honourStop)
{
    TCallResult result;
    // a front end that is told nothing: the request says what it got through its result
    static const TCliIo quiet{[](const QString&) {}, [](const QString&) {}, nullptr};
    TCliHost host(*this, quiet);
    fatal_.clear();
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
        result.Error = !run.Error.isEmpty() ? run.Error : fatal_;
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
