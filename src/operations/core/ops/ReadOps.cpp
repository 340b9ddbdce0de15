#include "operations/core/ops/ReadOps.h"

#include "device/Device.h"
#include "device/RegisterMap.h"
#include "operations/core/OperationTexts.h"

namespace sdv {

TReadOp::TReadOp(int address) : TOperation(TLineOp::Read, address) {}

void TReadOp::Start() { SendRead(Reg::LineSettings, RegisterCount, TimeoutMs); }

void TReadOp::OnReply(std::uint64_t, const TModbusPacket& reply, const TModbusRegisterList& registers)
{
    IOperationHost& host = Host();
    if (reply.IsException()) {
        Finish(TLineEnd::Refused);
        host.Message(WriteText::WriteRefused);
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

TScanOp::TScanOp(int lastAddress, int timeoutMs)
    : TOperation(TLineOp::Scan, -1), last_(lastAddress), timeoutMs_(timeoutMs)
{
}

void TScanOp::Start() {}

void TScanOp::Probe()
{
    // One probe at a time: a tick that comes while the last probe (or a request an
    // earlier operation left on the line) is out sends nothing and skips no address.
    if (!Running() || Owns(probe_) || Host().Master().RequestCount() > 0)
        return;
    const std::shared_ptr<TOperation> self = shared_from_this();  // the scan may end here
    if (scanAddress_ >= last_) {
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
    r.TimeoutMs = timeoutMs_;
    probe_ = Send(r);
}

void TScanOp::OnReply(std::uint64_t, const TModbusPacket& reply, const TModbusRegisterList& registers)
{
    if (reply.IsException()) {
        // the scan goes on
        Host().Message(WriteText::WriteRefused);
        return;
    }
    if (registers.Count() == 2)
        Host().Found(reply.Address(), SerialFromRegisters(registers.GetRegValue(0), registers.GetRegValue(1)));
}

void TScanOp::OnTimeout(std::uint64_t) {}

}  // namespace sdv
