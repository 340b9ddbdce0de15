#include "operations/core/ops/SettingsOps.h"

#include "device/Device.h"
#include "device/RegisterMap.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/ops/ReadOps.h"

namespace sdv {

TSettingsReadOp::TSettingsReadOp(int address) : TOperation(TLineOp::Read, address) {}

void TSettingsReadOp::Start() { SendRead(Reg::LineSettings, RegisterCount, TReadOp::TimeoutMs); }

void TSettingsReadOp::OnReply(std::uint64_t, const TModbusPacket& reply, const TModbusRegisterList& registers)
{
    IOperationHost& host = Host();
    if (reply.IsException() || registers.Count() != RegisterCount || registers.GetRegNumber(0) != Reg::LineSettings) {
        Finish(TLineEnd::Refused);
        host.Message(SettingsText::NotRead);
        return;
    }
    TRegisterSnapshot snapshot{};
    Snapshot(registers, snapshot);
    try {
        host.RegistersCame(reply.Func(), reply.Address(), snapshot, 0, Reg::Last);
    } catch (...) {
        Finish(TLineEnd::Done);
        throw;
    }
    Finish(TLineEnd::Done);
    if (OnRead)
        OnRead(snapshot);
}

void TSettingsReadOp::OnTimeout(std::uint64_t)
{
    IOperationHost& host = Host();
    Finish(TLineEnd::TimedOut);
    host.Message(SettingsText::NotRead);
}

}  // namespace sdv
