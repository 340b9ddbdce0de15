#pragma once
// The operations that write a detector's registers: a single write confirmed by its
// echo (the address and line settings, the measuring range, the current output, a
// calibration command), the option sequence and the 20 mA trim of older firmware.
// Each echo is held against the request it answers: another register or value is the
// detector's refusal.

#include "device/Catalog.h"
#include "device/Device.h"
#include "operations/core/Operation.h"
#include "operations/core/WritePlan.h"

namespace sdv {

// The time-out of every write of a chain.
inline constexpr int ChainTimeoutMs = 1500;

// One write of one register.
//   Address, Output, Register: the echo goes to the front end's decoding (the node
//     renamed, "Коррекция - Ок"); a time-out ends it without a word. Register (a
//     register as sdvtool-cli's user gave it) has no journal action of its own: its
//     front end states it.
//   Range: "Диапазон изменен!" and the detector read again; a time-out is "Ошибка
//     записи параметров!".
//   Calibration (zero, span, reset: register 6): the command's message; a time-out
//     is "Ошибка градуировки!".
// Its journal action follows from what it is: the address and line settings, the
// range (gas, unit and range), the current output (its hold and level, or its trim
// through register 18), the zero, reset or span of its command. A front end that
// writes a register of its own choosing states the action itself (SetAction).
class TSingleWriteOp final : public TOperation {
public:
    // timeoutMs 0: the master's.
    TSingleWriteOp(TLineOp kind, int address, std::uint16_t reg, std::uint16_t value, int timeoutMs = 0);
    using TOperation::SetAction;
    // The calibration gas of a span as the user gave it.
    void SetCalibrationGas(const TCalibrationGas& gas) { MutableReport().CalibrationGas = gas; }
    void Start() override;
    void OnReply(std::uint64_t request, const TModbusPacket& reply, const TModbusRegisterList& registers) override;
    void OnTimeout(std::uint64_t request) override;
    // Status text while it is out (Output: "Коррекция 4 мА", ...); null: none.
    QString StatusText;
    // Called when the detector confirmed the write (before its end).
    std::function<void()> OnDone;
    // Called when the detector refused the write with an exception reply: it did not
    // take it (after its end, before its message).
    std::function<void()> OnNotTaken;
    std::uint16_t Register() const { return reg_; }
    std::uint16_t Value() const { return value_; }

private:
    std::uint16_t reg_;
    std::uint16_t value_;
    int timeoutMs_;
};

// The option sequence: 1, the thresholds, 13, 14, 5, 4, 6, 3 as the plan says, each
// after the echo of the one before; "Параметры изменены!" at its end.
class TOptionChainOp final : public TOperation {
public:
    // d: the detector's record as last read (the plan keeps its other bits).
    TOptionChainOp(int address, const TOptionPlan& plan, const TDevice& d);
    void Start() override;
    void OnReply(std::uint64_t request, const TModbusPacket& reply, const TModbusRegisterList& registers) override;
    void OnTimeout(std::uint64_t request) override;
    // Register of the write on the line (the gas write refused has a message of its own).
    std::uint16_t WriteStep() const { return writeStep_; }
    // Each write the detector confirmed (its register and value).
    std::function<void(std::uint16_t reg, std::uint16_t value)> OnWritten;

private:
    void Step(int echoed);
    TOptionPlan plan_;
    TDevice device_;
    bool limit1First_ = false;
    std::uint16_t writeStep_ = 0;
};

// The 20 mA trim of older firmware: 6 := 1000, a pause of 2000 ms, 18 := the measured
// current × 100, a pause of 500 ms, 6 := the 20 mA level of the range, then
// "Коррекция - Ок". The front end's progress marks run meanwhile.
class TTrimOp final : public TOperation {
public:
    static constexpr int FirstPauseMs = 2000;
    static constexpr int LastPauseMs = 500;
    TTrimOp(int address, double measuredCurrent, TGasCatalog catalog, const TDevice& d, const QString& progress);
    void Start() override;
    void OnReply(std::uint64_t request, const TModbusPacket& reply, const TModbusRegisterList& registers) override;
    void OnTimeout(std::uint64_t request) override;
    void OnEnded(TLineEnd why) override;
    std::uint16_t WriteStep() const { return writeStep_; }

private:
    // unconfirmed: the write sent last went without its echo (time-out, refusal).
    void Fail(bool unconfirmed = false);
    // The message of a trim that ended badly: first, then the registers the detector
    // confirmed, the write it did not, and what the register of that write holds then.
    QString FailureText(const QString& first, bool unconfirmed) const;
    double measured_;
    TGasCatalog catalog_;
    TDevice device_;
    QString progress_;
    std::uint16_t writeStep_ = 0;
    bool lastStep_ = false;
};

// True when the reply refuses the write sent: an exception, or an echo of another
// register or value (logged as such).
bool WriteRefusedBy(IOperationHost& host, const TLineRequest& sent, const TModbusPacket& reply,
                    const TModbusRegisterList& registers);

}  // namespace sdv
