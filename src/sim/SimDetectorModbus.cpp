// The detector on Modbus: how long a request frame is, its answers to functions
// 03 and 06 (refusals with exception codes included), the register map that says
// how each register takes a write, and the commands written to register 6.
#include "sim/SimDetector.h"

#include "link/Bytes.h"
#include "link/Crc16.h"
#include "sim/SimDetectorParts.h"

#include <array>

namespace sdv {

using simdetector::HeldLevelMa;
using simdetector::PushCapped;

namespace {

// How the detector takes a function-06 write of each register.
enum class WriteRule : std::uint8_t {
    ReadOnly,      // refused: illegal data address
    Masked,        // the bits of the mask are taken, the others stay the detector's
    LineSettings,  // address and line settings; checked, applied after the echo
    GasRow,        // a row of the gas table in use
    Range,         // any range but 0
    StateWord,     // options and the current-output mode (masked)
    Command,       // register 6: zero, span, reset, unit, held current level
    LoopTrim,      // register 18: the measured loop current
};

struct RegisterInfo {
    const char* Name;
    WriteRule Rule;
    std::uint16_t Mask;
};

constexpr std::array<RegisterInfo, RegisterCount> kRegisters{{
    {"LineSettings", WriteRule::LineSettings, 0xFFFF},
    {"SerialHigh", WriteRule::ReadOnly, 0},
    {"SerialLow", WriteRule::ReadOnly, 0},
    {"GasIndex", WriteRule::GasRow, 0xFFFF},
    // Status bits 0-4 and 7 are the detector's own; options, relay modes and
    // the current-output mode can be written.
    {"StateWord", WriteRule::StateWord, 0xFF60},
    // Fault bits 0-9 are the detector's own; blockings, row 1 and the unit can be written.
    {"FaultWord", WriteRule::Masked, 0xFC00},
    {"Concentration", WriteRule::Command, 0xFFFF},
    {"Temperature", WriteRule::ReadOnly, 0},
    {"RangeHigh", WriteRule::Range, 0xFFFF},
    {"Threshold1", WriteRule::Masked, 0xFFFF},
    {"Threshold2", WriteRule::Masked, 0xFFFF},
    {"MagnetConc", WriteRule::Masked, 0xFFFF},
    {"Hysteresis", WriteRule::Masked, 0xFFFF},
    {"ZeroZone", WriteRule::Masked, 0xFFFF},
    {"Reserved14", WriteRule::ReadOnly, 0},
    {"Reserved15", WriteRule::ReadOnly, 0},
    {"FirmwareVersion", WriteRule::ReadOnly, 0},
    {"Reserved17", WriteRule::ReadOnly, 0},
    {"LoopCurrent", WriteRule::LoopTrim, 0xFFFF},
}};

}  // namespace

int SimDetector::RequestLength(const QByteArray& rx)
{
    if (rx.size() < 2)
        return 0;
    switch (static_cast<std::uint8_t>(rx[1])) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06:
        return 8;
    case 0x0F: case 0x10:  // address, function, start, count, byte count, data, CRC
        return rx.size() < 7 ? 0 : 9 + static_cast<std::uint8_t>(rx[6]);
    default:
        return -1;
    }
}

std::uint8_t SimDetector::RefusalFor(std::uint16_t first, std::uint16_t count) const
{
    for (const auto& [reg, code] : Faults.Exceptions)
        if (reg >= first && reg - first < count)
            return code;
    return 0;
}

QByteArray SimDetector::ReadReply(std::uint8_t addr, std::uint16_t start, std::uint16_t count) const
{
    QByteArray r;
    r.append(static_cast<char>(addr));
    r.append(static_cast<char>(0x03));
    r.append(static_cast<char>(count * 2));
    for (int i = 0; i < count; ++i)
        PutBe16(r, regs_[static_cast<std::size_t>(start + i)]);
    AppendCrc16(r);
    return r;
}

QByteArray SimDetector::HandleFrame(const QByteArray& frame)
{
    if (frame.size() < 4 || !HasValidCrc16(frame))
        return {};
    const auto addr = static_cast<std::uint8_t>(frame[0]);
    const auto fn = static_cast<std::uint8_t>(frame[1]);
    if (addr != 0 && addr != Address())
        return {};
    if ((fn == 0x03 || fn == 0x06) && frame.size() != 8)
        return {};  // not a frame of these functions
    LogRequest(frame);
    const bool broadcast = addr == 0;
    auto exception = [&](std::uint8_t code) {
        if (broadcast)
            return QByteArray();
        QByteArray r;
        r.append(static_cast<char>(addr));
        r.append(static_cast<char>(fn | 0x80));
        r.append(static_cast<char>(code));
        AppendCrc16(r);
        return r;
    };

    switch (fn) {
    case 0x03: {
        if (broadcast)
            return {};
        const std::uint16_t start = Be16(frame, 2);
        const std::uint16_t count = Be16(frame, 4);
        if (count < 1 || count > 125)
            return exception(SimException::IllegalValue);
        if (start >= RegisterCount || count > RegisterCount - start)
            return exception(SimException::IllegalAddress);
        if (const std::uint8_t code = RefusalFor(start, count))
            return exception(code);
        return ReadReply(addr, start, count);
    }
    case 0x06: {
        const std::uint16_t reg = Be16(frame, 2);
        const std::uint16_t value = Be16(frame, 4);
        if (const std::uint8_t code = RefusalFor(reg, 1))
            return exception(code);
        if (const auto other = Faults.EchoValues.find(reg); other != Faults.EchoValues.end()) {
            if (broadcast)
                return {};
            QByteArray echo = frame.left(4);
            PutBe16(echo, other->second);
            AppendCrc16(echo);
            return echo;
        }
        if (Faults.Ignored.count(reg) != 0)
            return broadcast ? QByteArray() : frame.left(8);  // confirmed, not kept
        if (const std::uint8_t code = ApplyWrite(reg, value))
            return exception(code);
        return broadcast ? QByteArray() : frame.left(8);  // the echo
    }
    default:
        return exception(SimException::IllegalFunction);
    }
}

std::uint8_t SimDetector::ApplyWrite(std::uint16_t reg, std::uint16_t value)
{
    if (reg == Reg::Command) {
        if (value != ServiceModeCommand)
            return SimException::IllegalValue;
        EnterServiceMode();
        switchTaken_ = true;
        PushCapped(writes_, std::pair{reg, value});
        return 0;
    }
    if (reg >= RegisterCount)
        return SimException::IllegalAddress;

    const RegisterInfo& info = kRegisters[reg];
    std::uint16_t& r = regs_[reg];
    switch (info.Rule) {
    case WriteRule::ReadOnly:
        return SimException::IllegalAddress;
    case WriteRule::Masked:
        r = static_cast<std::uint16_t>((r & ~info.Mask) | (value & info.Mask));
        break;
    case WriteRule::LineSettings: {
        const int address = value >> 8;
        if (!SimLineFromRegister(value, nullptr) || address < 1 || address > 247)
            return SimException::IllegalValue;
        r = value;  // the echo still goes out at the old address and settings
        rx_.clear();
        break;
    }
    case WriteRule::GasRow:
        if (value >= GasRowCount())
            return SimException::IllegalValue;
        r = value;
        break;
    case WriteRule::Range:
        if (value == 0)
            return SimException::IllegalValue;
        r = value;
        break;
    case WriteRule::StateWord: {
        const bool wasHeld = (r & StateBit::CurrentSetup) != 0;
        r = static_cast<std::uint16_t>((r & ~info.Mask) | (value & info.Mask));
        if (!wasHeld && (r & StateBit::CurrentSetup))
            regs_[Reg::Concentration] = ConcCommand::Output4mA;  // the mode starts at 4 mA
        break;
    }
    case WriteRule::Command:
        if (const std::uint8_t code = ApplyCommand(value))
            return code;
        break;
    case WriteRule::LoopTrim:
        if (regs_[Reg::StateWord] & StateBit::CurrentSetup) {
            const int level = HeldLevelMa(regs_[Reg::Concentration]);
            loopTrim_[level] += level * 100 - value;
        }
        break;
    }
    Refresh();
    PushCapped(writes_, std::pair{reg, value});
    return 0;
}

std::uint8_t SimDetector::ApplyCommand(std::uint16_t value)
{
    std::uint16_t& conc = regs_[Reg::Concentration];
    if (regs_[Reg::StateWord] & StateBit::CurrentSetup) {
        conc = value;  // 0: 4 mA, 0xF111: 1 mA, anything else: 20 mA
        return 0;
    }
    const GasEntry& g = Gas();
    if (value == ConcCommand::SetZero) {
        zeroOffset_ = static_cast<int>(std::lround(SensorLevel())) - ZeroError;
    } else if (value == ConcCommand::ResetCalibration) {
        zeroOffset_ = 0;
        spanGain_ = 1.0;
    } else if ((value & 0xFF00) == ConcCommand::SelectUnit) {
        const int unit = value & 0xFF;
        if (unit > 1)
            return SimException::IllegalValue;
        std::uint16_t& faults = regs_[Reg::FaultWord];
        faults = static_cast<std::uint16_t>(unit ? (faults | FaultBit::SecondUnit) : (faults & ~FaultBit::SecondUnit));
    } else {
        // Span: the gas at the sensor is `value`, given in the selected unit.
        double target = value;
        if (UnitTwo() && g.Unit2 != g.Unit1 && g.UnitFactor != 0)
            target = simdetector::SecondToFirstUnit(g, value);
        const double seen = SensorLevel() - zeroOffset_;
        if (seen >= 1)
            spanGain_ = target / seen * SpanError;  // no gas at the sensor: nothing to calibrate against
    }
    return 0;
}

void SimDetector::LogRequest(const QByteArray& frame)
{
    ++requestCount_;
    PushCapped(requests_, frame);
}

}  // namespace sdv
