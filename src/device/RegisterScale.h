#pragma once
// How raw register values become the values shown for a detector, with the gas row's
// decimals, units and scales. Shared by the device panel and every reader of a
// register block that shows values without the panel.

#include "device/Catalog.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace sdv {

// Unit index of register 5 (bit 15): 0 = the row's Unit1, 1 = Unit2.
constexpr int UnitIndexOf(std::uint16_t faultWord) { return (faultWord & 0x8000) != 0 ? 1 : 0; }

// 10 to the power of a number of decimals (0..18).
double PowerOfTen(int decimals);

// Decimals of the concentration (register 6): one for %НКПР, else the row's Digits.
int ConcentrationDecimals(const GasEntry& row, std::uint8_t unitCode);
// Register 6 as shown: raw / 10^decimals.
double ConcentrationValue(std::uint16_t raw, int decimals);
// Register 7 as shown: signed raw × 0.01 °C.
double TemperatureValue(std::uint16_t raw);
// Register 18 as shown: raw × 0.01 mA.
double LoopCurrentValue(std::uint16_t raw);

// The threshold scale k of registers 9..13 for a unit code and register 8 (range):
// 0.1 for %НКПР; otherwise (range / 10^Digits) × 0.001, multiplied for %об. by
// FullScale / range when FullScale > range. A range of 0 gives k = 0 for the other
// units: nothing can be scaled against a zero range.
double ThresholdScale(const GasEntry& row, std::uint8_t unitCode, std::uint16_t range);

// The record's UnitFactor as register 8 sets it: the row's factor, but for a
// thermocatalytic sum (SensorKind 3) 10000 / (range × 100 / MaxPercent). With a range of
// 0 that has no value, and the row's factor is kept.
float DeviceUnitFactor(const GasEntry& row, std::uint16_t range);

// What a spin edit of the panel is set to: value, limits (32-bit floats, as the edits
// keep them), decimals and increment. No minimum means the edit keeps its own.
struct TSpinScale {
    double Value = 0.0;
    std::optional<float> Minimum;
    float Maximum = 0.0f;
    int Decimals = 0;
    double Increment = 1.0;
};

// Register 8 (range). unitFactor is the record's UnitFactor, applied to the maximum
// when the unit index is 1: %НКПР: value = raw / FullScale × 100, maximum = the larger
// of value and MaxPercent; other units: value = raw / 10^Digits, maximum = (the larger
// of raw and FullScale) / 10^Digits × factor; minimum = maximum × 0.001.
TSpinScale RangeScale(const GasEntry& row, std::uint8_t unitCode, int unitIndex, std::uint16_t raw, float unitFactor);

// Registers 9..13 with the scale k: value = raw × k, maximum = MaxPercent × k × 10;
// register 11 (magnetic calibration) also has the minimum 0.1 × k × 10 (one raw step).
TSpinScale ThresholdEditScale(const GasEntry& row, double k, std::uint16_t raw, bool magnetConc);

// Writing: the factor from a shown value of registers 9..13 to its register value
// (single precision): 10 for %НКПР; otherwise 1000 / the range as shown, and for %об.
// divided by FullScale / register 8 when FullScale is greater than register 8. Nothing
// when that has no value (a shown range of zero, or for %об. a register 8 of zero).
// The register value is then ScaleToRegister(shown value, factor).
std::optional<float> ValueFactor(const GasEntry& row, std::uint8_t unitCode, double shownRange, std::uint16_t storedRange);

// Writing register 8: the factor from the shown range to its register value (single
// precision): FullScale × 0.01 for %НКПР, else 10^Digits.
float RangeFactor(const GasEntry& row, std::uint8_t unitCode);

// Register 16 as the panel caption shows it: " (v06.3A)".
QString VersionText(std::uint16_t version);
// Register 16 on its own: "v06.3A".
QString FirmwareText(std::uint16_t version);

}  // namespace sdv
