#include "operations/core/line/Line.h"

#include "device/RegisterMap.h"
#include "operations/core/Zero.h"

#include <optional>
#include <utility>

namespace sdv {

namespace {

// A net under an operation: the longest (the event log's download with its return to
// Modbus) ends within a few seconds.
constexpr int RunLimitMs = 120000;

}  // namespace

TLine::TLine(IClock& clock, ChannelFactory channels) : clock_(clock), port_(clock, std::move(channels)), master_(clock)
{
    master_.SetDevice(&port_);
    master_.SetTimeout(DefaultTimeoutMs);
    master_.SetDelayPoll(DelayPollMs);
    master_.SetDelayWrite(DelayWriteMs);
    master_.SetASCII(false);
    // every request is an operation's: the master's events go to the line's owner
    // (a front end that counts and logs them puts its own handlers in between)
    owner_.Route(master_);
    recorder_.Attach(owner_);
    recorder_.PortName = [this] { return port_.Port(); };
    master_.OnFatalError = [this](const QString& text) {
        fatal_ = text;
        if (OnFatalError)
            OnFatalError(text);
        else if (!owner_.Idle())
            owner_.End(TLineEnd::Failed);  // what waits for the handler ends
    };
    port_.OnFailure = [this](const QString& reason) {
        portFailure_ = reason;
        if (OnPortLost)
            OnPortLost(reason);
        else if (!owner_.Idle())
            owner_.End(TLineEnd::PortLost);  // the request waiting ends with the reason at once
        else
            unreported_ = reason;  // failed between two operations: told by the next
    };
}

TLine::~TLine()
{
    owner_.Drop(TLineEnd::Closed);
    OnPortLost = nullptr;
    OnFatalError = nullptr;
    OnSerialRead = nullptr;
    master_.OnModbusReply = nullptr;
    master_.OnTimeout = nullptr;
    master_.OnFatalError = nullptr;
    port_.OnFailure = nullptr;
    master_.SetActive(false);
    port_.SetActive(false);
    port_.SetDataProcessor(nullptr);
    master_.SetDevice(nullptr);
}

bool TLine::Ready(QString* error)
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

TRunResult TLine::Run(std::unique_ptr<TOperation> op, IOperationHost& host, const std::function<bool()>& stop,
                      int limitMs)
{
    TRunResult result;
    if (!Ready(&result.Error))
        return result;
    auto frontEnd = std::exchange(
        master_.OnModbusReply, [this, &result](TModbus* sender, const TModbusPacket& packet,
                                               const TModbusRegisterList& registers, const TModbusCoilList&) {
            const std::uint64_t request = sender->EventRequest();
            if (owner_.Current() && owner_.Current()->Owns(request)) {
                result.Replied = true;
                result.LastReply = packet;
                SerialRead(*owner_.Current(), packet, registers);
            }
            owner_.Reply(request, packet, registers);
        });
    owner_.SetHost(&host);
    owner_.OnEnd = [&result](const TLineEnded& ended) { result.Why = ended.Why; };
    struct TRestore {
        TLine& line;
        TModbus::ReplyHandler reply;
        ~TRestore()
        {
            line.owner_.Drop(TLineEnd::Failed);
            line.owner_.OnEnd = nullptr;
            line.master_.OnModbusReply = std::move(reply);
        }
    } restore{*this, std::move(frontEnd)};
    // the detector it works on: the port open now, its address, its serial number as
    // last read on this port (0 before the first read)
    if (op && op->Address() > 0 && op->Detector().Address < 0)
        op->SetDetector({port_.Port(), op->Address(), SerialAt(op->Address())});
    const int address = op ? op->Address() : -1;
    Drive([&] { owner_.Begin(std::move(op)); }, [this] { return !owner_.Idle(); }, stop, limitMs, result);
    if (result.Why == TLineEnd::PortLost)
        result.Error = portFailure_;
    if (result.Why == TLineEnd::TimedOut)
        result.Failure = TRequestFailure{TRequestFailure::TKind::NoReply, address, {}};
    else if (result.Why == TLineEnd::Refused && result.Replied)
        result.Failure = TRequestFailure{result.LastReply.IsException() ? TRequestFailure::TKind::Exception
                                                                        : TRequestFailure::TKind::OtherEcho,
                                         address, result.LastReply};
    return result;
}

TRunResult TLine::Run(const std::shared_ptr<TLineRun>& run, IOperationHost& host, const std::function<bool()>& stop,
                      int limitMs)
{
    TRunResult result;
    if (!Ready(&result.Error))
        return result;
    owner_.SetHost(&host);
    struct TRestore {
        TLine& line;
        ~TRestore() { line.owner_.Drop(TLineEnd::Failed); }
    } restore{*this};
    if (!Drive([&] { owner_.BeginRun(run); }, [&run] { return run->Running(); }, stop, limitMs, result))
        return result;
    result.Why = run->EndedBy();
    if (result.Why == TLineEnd::PortLost)
        result.Error = portFailure_;
    return result;
}

bool TLine::Drive(const std::function<void()>& begin, const std::function<bool()>& running,
                  const std::function<bool()>& stop, int limitMs, TRunResult& result)
{
    try {
        begin();
    } catch (const std::exception& e) {
        result.Why = TLineEnd::Failed;
        result.Error = QString::fromLocal8Bit(e.what());
        return false;
    }
    bool stopTold = false;
    const auto stopAsked = [&] { return stop && !stopTold && stop(); };
    // each step of a run has its own time-out; the limit is a net for the whole
    const int limit = limitMs > 0 ? limitMs : RunLimitMs;
    while (running()) {
        clock_.RunUntil([&] { return !running() || stopAsked(); }, limit);
        if (running() && stopAsked()) {
            stopTold = true;
            owner_.End(TLineEnd::Stopped);
            continue;
        }
        if (running()) {
            // nothing ended it within the limit: a net, not a time-out anyone waits for
            owner_.End(TLineEnd::Failed);
            break;
        }
    }
    return true;
}

bool RefusedInFault(const TDevice& device, int address, TJournalAction action, TJournalRecorder& recorder,
                    const std::function<void(const QString&)>& tell)
{
    if (!InFault(device))
        return false;
    if (tell)
        tell(ZeroText::DeviceFault);
    recorder.Refused(address, action, ZeroText::DeviceFault);
    return true;
}

std::int32_t TLine::SerialAt(int address) const
{
    return address >= 0 && address < static_cast<int>(serials_.size()) ? serials_[static_cast<std::size_t>(address)]
                                                                        : 0;
}

void TLine::SerialRead(TOperation& op, const TModbusPacket& reply, const TModbusRegisterList& registers)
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
    if (OnSerialRead)
        OnSerialRead(reply.Address(), serial);
    // an operation begun before its detector's first read learns its serial number now
    if (op.Detector().Address == reply.Address() && op.Detector().Serial == 0) {
        TDetectorId detector = op.Detector();
        detector.Serial = serial;
        op.SetDetector(detector);
    }
}

}  // namespace sdv
