#pragma once
// An operation that holds the line and sends nothing, for tests that need the line
// taken by another operation (a scan, a chain of writes, ...) without running it.

#include "operations/core/LineOwner.h"
#include "operations/core/Operation.h"

#include <memory>

namespace sdv::test {

class THoldOp final : public TOperation {
public:
    using TOperation::TOperation;
    void Start() override {}
    void OnReply(std::uint64_t, const TModbusPacket&, const TModbusRegisterList&) override {}
    void OnTimeout(std::uint64_t) override {}
};

inline bool HoldLine(TLineOwner& line, TLineOp op, int address, TServiceTask task = TServiceTask::None)
{
    return line.Begin(std::make_unique<THoldOp>(op, address, task));
}

}  // namespace sdv::test
