#pragma once
// What the span and the current output send, worked out without a window: the
// calibration gas's limits as the calibration-gas dialog takes it, the register-6
// value of the span, the level the current output holds, and the firmware that needs
// the 20 mA trim as a chain of writes. The window and sdvtool-cli send the same.

#include "device/Catalog.h"

#include <cstdint>
#include <optional>

namespace sdv {

// The calibration gas the dialog takes, in the unit shown: %НКПР from 1 to the gas's
// MaxPercent, any other unit from 5 % of the range to the range.
struct TSpanGasLimits {
    double Minimum = 0.0;
    double Maximum = 0.0;
};
TSpanGasLimits SpanGasLimits(const GasEntry& row, int unitCode, std::uint16_t rangeRaw);

// The gas as the dialog hands it on: the value shown times 10 (%НКПР) or 10^Digits.
float SpanDialogValue(const GasEntry& row, int unitCode, double typed);

// Register 6's value for a span of x (as the dialog hands it on); a span entered in
// the second unit goes out in the first on firmware that takes no other. None for a
// value the register cannot hold (never wrapped) or without the factor to convert.
std::optional<std::uint16_t> SpanCommandValue(float x, bool secondUnitOnOlderFirmware, float unitFactor);

// Firmware older than this takes a span entered in the second unit in the first unit.
inline constexpr std::uint16_t SpanUnitLimit = 0x0610;
// Firmware older than these trims 20 mA by a chain of writes (TTrimOp).
inline constexpr std::uint16_t TrimLimitA = 0x0660;
inline constexpr std::uint16_t TrimLimitB = 0x0770;

// The level (1, 4 or 20 mA) register 6 selects in the current-output setting mode.
int HeldLevelMa(std::uint16_t concentrationRegister);

}  // namespace sdv
