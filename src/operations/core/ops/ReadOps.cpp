#include "operations/core/ops/ReadOps.h"

#include "device/Device.h"
#include "operations/core/OperationTexts.h"

namespace sdv {

TReadOp::TReadOp(int address, std::uint16_t first, int count, int timeoutMs)
    : TOperation(TLineOp::Read, address), first_(first), count_(count), timeoutMs_(timeoutMs)
{
}

void TReadOp::Start() { SendRead(first_, count_, timeoutMs_); }

void TReadOp::OnReply(std::uint64_t, const TModbusPacket& reply, const TModbusRegisterList& registers)
{
    IOperationHost& host = Host();
    if (reply.IsException()) {
        Finish(TLineEnd::Refused);
        host.RequestFailed(RefusalOf(reply), WriteText::WriteRefused);
        return;
    }
    // decoded while the read still holds the line, and ended however the decoding went
    try {
        if (registers.Count() > 0 && registers.GetRegNumber(0) < SnapshotSlots) {
            TRegisterSnapshot snapshot{};
            Snapshot(registers, snapshot);
            host.RegistersCame(reply.Func(), reply.Address(), snapshot, registers.GetRegNumber(0),
                               registers.GetRegNumber(registers.Count() - 1));
        }
    } catch (...) {
        Finish(TLineEnd::Done);
        throw;
    }
    Finish(TLineEnd::Done);
}

void TReadOp::OnTimeout(std::uint64_t) { Finish(TLineEnd::TimedOut); }

TScanOp::TScanOp(int lastAddress, int timeoutMs) : TScanOp(TScanRange{ScanFirstAddress, lastAddress, timeoutMs, false})
{
}

TScanOp::TScanOp(const TScanRange& range) : TOperation(TLineOp::Scan, -1), range_(range), scanAddress_(range.From - 1)
{
}

void TScanOp::Start()
{
    if (range_.Chained)
        Next();
}

void TScanOp::Probe()
{
    // One probe at a time: a tick that comes while the last probe (or a request an
    // earlier operation left on the line) is out sends nothing and skips no address.
    if (range_.Chained || !Running() || Owns(probe_) || Host().Master().RequestCount() > 0)
        return;
    const std::shared_ptr<TOperation> self = shared_from_this();  // the scan may end here
    Next();
}

void TScanOp::Next()
{
    if (scanAddress_ >= range_.To) {
        Finish(TLineEnd::Done);
        return;
    }
    ++scanAddress_;
    Host().Status(QStringLiteral("Поиск: ") + QString::number(scanAddress_));
    TLineRequest r;
    r.Kind = TLineRequest::TKind::Read;
    r.Address = static_cast<std::uint8_t>(scanAddress_);
    r.Register = Reg::SerialHigh;
    r.Value = 2;
    r.TimeoutMs = range_.ProbeTimeoutMs;
    probe_ = Send(r);
}

void TScanOp::OnReply(std::uint64_t, const TModbusPacket& reply, const TModbusRegisterList& registers)
{
    if (reply.IsException()) {
        // the scan goes on
        Host().RequestFailed({TRequestFailure::TKind::Exception, reply.Address(), reply}, WriteText::WriteRefused);
    } else if (registers.Count() == 2) {
        Host().Found(reply.Address(), SerialFromRegisters(registers.GetRegValue(0), registers.GetRegValue(1)));
    }
    if (range_.Chained && Running())
        Next();
}

void TScanOp::OnTimeout(std::uint64_t)
{
    if (range_.Chained)
        Next();
}

}  // namespace sdv
