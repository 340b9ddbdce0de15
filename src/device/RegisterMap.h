#pragma once
// The detector's holding registers 0..18 and the command register 99: their numbers,
// the bits of the words and the command values written into them.

#include "link/ByteChannel.h"

#include <array>
#include <cstdint>
#include <optional>

namespace sdv {

// Registers 0..18 are read in one block; RegisterCount slots hold them.
inline constexpr int RegisterCount = 19;

namespace Reg {
inline constexpr std::uint16_t LineSettings = 0;      // address and line settings
inline constexpr std::uint16_t SerialHigh = 1;        // serial number, high 16 bits
inline constexpr std::uint16_t SerialLow = 2;         // serial number, low 16 bits
inline constexpr std::uint16_t GasIndex = 3;          // row of the gas catalogue in use
inline constexpr std::uint16_t StateWord = 4;         // operating state and relay options
inline constexpr std::uint16_t FaultWord = 5;         // fault details and further options
inline constexpr std::uint16_t Concentration = 6;     // raw concentration; commands when written
inline constexpr std::uint16_t Temperature = 7;       // 0.01 °C, signed
inline constexpr std::uint16_t RangeHigh = 8;         // upper limit of the measuring range
inline constexpr std::uint16_t Threshold1 = 9;
inline constexpr std::uint16_t Threshold2 = 10;
inline constexpr std::uint16_t MagnetConc = 11;       // concentration of the magnetic calibration
inline constexpr std::uint16_t Hysteresis = 12;
inline constexpr std::uint16_t ZeroZone = 13;
inline constexpr std::uint16_t FirmwareVersion = 16;  // high byte major, low byte minor
inline constexpr std::uint16_t Reserved17 = 17;       // read and kept, not shown
inline constexpr std::uint16_t LoopCurrent = 18;      // 0.01 mA; written: measured current
inline constexpr std::uint16_t Command = 99;          // write-only command register
inline constexpr std::uint16_t Last = 18;             // last register of the block
}  // namespace Reg

// Register 4, StateWord.
namespace StateBit {
inline constexpr std::uint16_t Fault = 0x0001;          // details in register 5
inline constexpr std::uint16_t Threshold1 = 0x0002;     // oxygen: below threshold 1
inline constexpr std::uint16_t Threshold2 = 0x0004;
inline constexpr std::uint16_t RangeExceeded = 0x0008;
inline constexpr std::uint16_t WarmUp = 0x0010;         // stored copy, setting mode: 1 mA fixed
inline constexpr std::uint16_t SpecialMode = 0x0080;
inline constexpr std::uint16_t BlockReadings = 0x0100;  // older firmware: block at threshold 2
inline constexpr std::uint16_t CurrentSetup = 0x0200;   // current output setting mode
inline constexpr std::uint16_t Relay1Closed = 0x0400;
inline constexpr std::uint16_t Relay2Closed = 0x0800;
inline constexpr std::uint16_t RelayDClosed = 0x1000;   // diagnostic relay
// Bits the relay word keeps from the stored state word.
inline constexpr std::uint16_t RelayWordKeep = 0xE2FF;
}  // namespace StateBit

// Register 5, FaultWord.
namespace FaultBit {
inline constexpr std::uint16_t SupplyLow = 0x0001;
inline constexpr std::uint16_t SensorMissing = 0x0002;
inline constexpr std::uint16_t Contaminated = 0x0004;
inline constexpr std::uint16_t BusBreak = 0x0008;
inline constexpr std::uint16_t BadSensorData = 0x0100;
inline constexpr std::uint16_t BadDisplayData = 0x0200;
inline constexpr std::uint16_t BlockRelay1 = 0x0400;
inline constexpr std::uint16_t BlockRelay2 = 0x0800;
inline constexpr std::uint16_t HideRow1 = 0x4000;    // leave catalogue row 1 out of the gas list
inline constexpr std::uint16_t SecondUnit = 0x8000;  // 0 = the row's Unit1, 1 = Unit2
inline constexpr std::uint16_t Blocking = BlockRelay1 | BlockRelay2;
}  // namespace FaultBit

// Values written into register 6 (Concentration).
namespace ConcCommand {
inline constexpr std::uint16_t SetZero = 0xAAAA;
inline constexpr std::uint16_t ResetCalibration = 0xBBBB;
inline constexpr std::uint16_t SelectUnit = 0xFF00;  // + unit index 0 or 1
inline constexpr std::uint16_t Output4mA = 0x0000;   // current output setting mode
inline constexpr std::uint16_t Output1mA = 0xF111;   // current output setting mode
}  // namespace ConcCommand

// Value written into register 99: switch to the plain-text service mode.
inline constexpr std::uint16_t ServiceModeCommand = 0x2C6E;

// Register 0, LineSettings: bits 0-3 baud code 1..8, 4-5 parity (0 none, 1 odd,
// 2 even), 6-7 stop bits (1 or 2), 8-15 Modbus address.
inline constexpr std::array<std::uint32_t, 8> BaudRates = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

namespace LineWord {
constexpr std::uint8_t Address(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
// List indexes as the panel shows them; -1 where the code has no list entry
// (baud code 0 or 9..15, parity 3, stop-bit value 0 or 3).
constexpr int BaudIndex(std::uint16_t v)
{
    const int code = v & 0x0F;
    return code >= 1 && code <= 8 ? code - 1 : -1;
}
constexpr int ParityIndex(std::uint16_t v)
{
    const int p = (v >> 4) & 3;
    return p <= 2 ? p : -1;
}
constexpr int StopBitsIndex(std::uint16_t v)
{
    const int s = (v >> 6) & 3;
    return s == 1 || s == 2 ? s - 1 : -1;
}
// The register value for an address and the panel's list indexes (baud 0..7,
// parity 0..2, stop bits 0..1).
constexpr std::uint16_t Make(int address, int baudIndex, int parityIndex, int stopBitsIndex)
{
    return static_cast<std::uint16_t>(address * 256 + (stopBitsIndex + 1) * 64 + parityIndex * 16 + baudIndex + 1);
}
// True when the baud, parity or stop bits of two words differ (the low byte).
constexpr bool LineChanged(std::uint16_t a, std::uint16_t b) { return (a & 0xFF) != (b & 0xFF); }
// The port's settings a register 0 gives, 8 data bits (none for codes outside the
// panel's lists).
inline std::optional<TLineSettings> PortSettings(std::uint16_t v)
{
    const int baud = BaudIndex(v);
    const int parity = ParityIndex(v);
    const int stop = StopBitsIndex(v);
    if (baud < 0 || parity < 0 || stop < 0)
        return std::nullopt;
    TLineSettings line;
    line.BaudRate = BaudRates[static_cast<std::size_t>(baud)];
    line.ByteSize = 8;
    line.Parity = parity == 0 ? TParity::pNone : parity == 1 ? TParity::pOdd : TParity::pEven;
    line.StopBits = stop == 0 ? TStopBits::sbOne : TStopBits::sbTwo;
    return line;
}
}  // namespace LineWord

// Register 16: the low nibble chooses the limit of the firmware test.
constexpr std::uint8_t VersionMajor(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
constexpr std::uint8_t VersionMinor(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Serial number of registers 1 (high half) and 2, as the 32-bit signed number shown.
constexpr std::int32_t SerialFromRegisters(std::uint16_t high, std::uint16_t low)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(high) << 16) | low);
}

}  // namespace sdv
