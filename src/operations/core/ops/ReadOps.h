#pragma once
// The operations that only read: the bus scan and the read of a detector's registers
// (automatic reading, the single read of a double-click, the re-read after a chain of
// writes, sdvtool-cli's read, watch and the reads before its commands).

#include "device/Family.h"
#include "device/RegisterMap.h"
#include "operations/core/Operation.h"

namespace sdv {

// Registers of one detector, 0..18 unless asked otherwise. Its reply goes to the front
// end's decoding (RegistersCame); an exception reply is "Ошибка записи!" as for any
// refused request.
class TReadOp final : public TOperation {
public:
    static constexpr int TimeoutMs = 1000;
    // timeoutMs 0: the master's.
    explicit TReadOp(int address, std::uint16_t first = Reg::LineSettings, int count = RegisterCount,
                     int timeoutMs = TimeoutMs);
    void Start() override;
    void OnReply(std::uint64_t request, const TModbusPacket& reply, const TModbusRegisterList& registers) override;
    void OnTimeout(std::uint64_t request) override;

private:
    std::uint16_t first_;
    int count_;
    int timeoutMs_;
};

// The addresses a scan asks and how it goes from one to the next.
struct TScanRange {
    int From = ScanFirstAddress;
    int To = ScanLastAddress;
    // Each probe's time-out; 0: the master's. At line speed (sdvtool-cli scan): the line
    // time of the probe and its reply plus the detector's turnaround allowed, the
    // search's rule (TDiscoverOp::ProbeTimeoutMs: the probe is the same read).
    int ProbeTimeoutMs = 0;
    // false: each probe when the front end says (TScanOp::Probe, the window's tick);
    // true: the next as soon as the one before was answered or timed out.
    bool Chained = false;
};

// Every address of its range is asked for registers 1 and 2 (the serial number), one
// probe at a time, each when the front end says (Probe: TimerFind's tick) or, chained,
// as soon as the one before is over. The scan ends once the probe of the last address
// was answered or timed out, or when it is stopped; a probe still on the line then is
// taken back.
class TScanOp final : public TOperation {
public:
    // Addresses 1..lastAddress, paced by the front end.
    TScanOp(int lastAddress, int timeoutMs);
    explicit TScanOp(const TScanRange& range);
    void Start() override;
    // The next probe, unless one is still out.
    void Probe();
    void OnReply(std::uint64_t request, const TModbusPacket& reply, const TModbusRegisterList& registers) override;
    void OnTimeout(std::uint64_t request) override;
    // The address probed last (one before the first of the range before the first probe).
    int ScanAddress() const { return scanAddress_; }

private:
    // The probe of the next address, or the end after the last.
    void Next();

    TScanRange range_;
    int scanAddress_;
    std::uint64_t probe_ = 0;
};

}  // namespace sdv
