/*
 * Works out a span calibration in three stages without shared state: the limits of the gas, the
 * typed value scaled by a power of ten, and the whole number for the 16-bit register.
 */
#include "operations/core/CalibrationPlan.h"

#include "device/NumberText.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"

#include <cmath>

namespace sdv {

TSpanGasLimits SpanGasLimits(const GasEntry& row, int unitCode, std::uint16_t rangeRaw)
{
    if (unitCode == UnitCode::Lel)
        return {1.0, row.MaxPercent};
    // A rangeRaw of 2000 with Digits 1 is a range of 200, so the limits are 10 and 200.
    const double maximum = rangeRaw / PowerOfTen(row.Digits);
    return {maximum * 0.05, maximum};
}

float SpanDialogValue(const GasEntry& row, int unitCode, double typed)
{
    const int e = unitCode == UnitCode::Lel ? 1 : row.Digits;
    return static_cast<float>(PowerOfTen(e) * typed);
}

std::optional<std::uint16_t> SpanCommandValue(float x, bool secondUnitOnOlderFirmware, float unitFactor)
{
    long double span = x;
    if (secondUnitOnOlderFirmware) {
        // the concentration entered in the second unit goes out in the first
        const std::optional<std::int64_t> first = RoundHalfEven(span / unitFactor);
        if (!first)
            return std::nullopt;  // no factor known for this detector: nothing sensible to send
        span = static_cast<float>(*first);
    }
    // The fraction is cut off, not rounded: 250.9 goes out as 250. Cutting comes before the sign
    // check, so -0.5 becomes 0 and passes.
    const std::optional<std::int64_t> whole = RoundHalfEven(std::trunc(span));
    if (!whole || *whole < 0 || *whole > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(*whole);
}

int HeldLevelMa(std::uint16_t selector)
{
    return selector == ConcCommand::Output4mA ? 4 : selector == ConcCommand::Output1mA ? 1 : 20;
}

}  // namespace sdv
