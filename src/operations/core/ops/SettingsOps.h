#pragma once
// The operations of a detector's settings file: the fresh read a save is made of.

#include "operations/core/Operation.h"

#include <functional>

namespace sdv {

// Registers 0..18 of one detector for its settings file: the reply is shown as any
// read of the detector is (RegistersCame) and handed to OnRead once the read has
// ended. An exception reply or a time-out ends it with a message; nothing is handed on.
class TSettingsReadOp final : public TOperation {
public:
    explicit TSettingsReadOp(int address);
    void Start() override;
    void OnReply(std::uint64_t request, const TModbusPacket& reply, const TModbusRegisterList& registers) override;
    void OnTimeout(std::uint64_t request) override;
    std::function<void(const TRegisterSnapshot& registers)> OnRead;
};

}  // namespace sdv
