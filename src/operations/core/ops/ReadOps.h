#pragma once
// The operations that only read: the bus scan and the read of a detector's registers
// 0..18 (automatic reading, the single read of a double-click, the re-read after a
// chain of writes).

#include "operations/core/Operation.h"

namespace sdv {

// Registers 0..18 of one detector. Its reply goes to the front end's decoding
// (RegistersCame); an exception reply is "Ошибка записи!" as for any refused request.
class TReadOp final : public TOperation {
public:
    static constexpr int TimeoutMs = 1000;
    explicit TReadOp(int address);
    void Start() override;
    void OnReply(std::uint64_t request, const TModbusPacket& reply, const TModbusRegisterList& registers) override;
    void OnTimeout(std::uint64_t request) override;
};

// Every address from 1 to the last is asked for registers 1 and 2 (the serial
// number), one probe at a time, each when the front end says (Probe: TimerFind's
// tick). The scan ends once the probe of the last address was answered or timed out,
// or when it is stopped; a probe still on the line then is taken back.
class TScanOp final : public TOperation {
public:
    TScanOp(int lastAddress, int timeoutMs);
    void Start() override;
    // The next probe, unless one is still out.
    void Probe();
    void OnReply(std::uint64_t request, const TModbusPacket& reply, const TModbusRegisterList& registers) override;
    void OnTimeout(std::uint64_t request) override;
    // The address probed last (0 before the first probe).
    int ScanAddress() const { return scanAddress_; }

private:
    int last_;
    int timeoutMs_;
    int scanAddress_ = 0;
    std::uint64_t probe_ = 0;
};

}  // namespace sdv
