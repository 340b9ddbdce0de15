/*
 * Converts raw register numbers to shown values and supplies the factors for the way back, using
 * the gas row's decimals, full scale and unit. ThresholdScale yields the k that ThresholdEditScale
 * applies when reading; ValueFactor is its counterpart for writing, as RangeFactor is for
 * RangeScale. No state is kept, so a changed reading formula needs the same change in its
 * counterpart.
 */
#include "device/RegisterScale.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sdv {

double PowerOfTen(int decimals)
{
    // Each of these powers is exact in a double, so dividing a raw value by one rounds only once.
    // Decimals outside the table are clamped: -1 gives 1.
    static constexpr std::array<double, 19> powers = {
        1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
        1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    return powers[static_cast<std::size_t>(std::clamp(decimals, 0, 18))];
}

int ConcentrationDecimals(const GasEntry& row, std::uint8_t unitCode)
{
    return unitCode == UnitCode::Lel ? 1 : row.Digits;
}

double ConcentrationValue(std::uint16_t raw, int decimals)
{
    return raw / PowerOfTen(decimals);
}

double TemperatureValue(std::uint16_t raw)
{
    // The cast restores the sign before scaling: 0xFF9C is -100, shown as -1 °C.
    return static_cast<std::int16_t>(raw) * 0.01;
}

double LoopCurrentValue(std::uint16_t raw)
{
    return raw * 0.01;
}

double ThresholdScale(const GasEntry& row, std::uint8_t unitCode, std::uint16_t range)
{
    if (unitCode == UnitCode::Lel)
        return 0.1;
    if (range == 0)
        return 0.0;
    // A raw threshold counts thousandths of the range. With Digits 2 and range 500 the range is
    // 5.00 and k is 0.005, so raw 200 shows as 1.0. A FullScale of 1000 doubles k for %об.
    double k = range / PowerOfTen(row.Digits) * 0.001;
    if (unitCode == UnitCode::VolumePercent && row.FullScale > range)
        k = k * row.FullScale / range;
    return k;
}

float DeviceUnitFactor(const GasEntry& row, std::uint16_t range)
{
    // The zero test must come before the division by range below. For range 50 and MaxPercent 100
    // the result is 10000 / 50 = 200.
    if (row.SensorKind != 3 || range == 0)
        return row.UnitFactor;
    return static_cast<float>(10000.0 / (range * 100.0 / row.MaxPercent));
}

TSpinScale RangeScale(const GasEntry& row, std::uint8_t unitCode, int unitIndex, std::uint16_t raw, float unitFactor)
{
    TSpinScale s;
    s.Decimals = row.Digits;
    s.Increment = 1.0 / PowerOfTen(row.Digits);
    double maximum;
    if (unitCode == UnitCode::Lel) {
        s.Value = raw * 100.0 / row.FullScale;
        maximum = s.Value > row.MaxPercent ? s.Value : row.MaxPercent;
    } else {
        const double f = unitIndex != 0 ? unitFactor : 1.0;
        // Taking the larger of the two keeps a raw value above FullScale from lowering the
        // maximum. Digits 2, raw 500 and FullScale 1000 give 10 before the factor.
        maximum = std::max(raw, row.FullScale) / PowerOfTen(row.Digits) * f;
        s.Value = raw / PowerOfTen(row.Digits);
    }
    s.Maximum = static_cast<float>(maximum);
    s.Minimum = static_cast<float>(maximum * 0.001);
    return s;
}

TSpinScale ThresholdEditScale(const GasEntry& row, double k, std::uint16_t raw, bool magnetConc)
{
    TSpinScale s;
    s.Decimals = row.Digits;
    s.Increment = 1.0 / PowerOfTen(row.Digits);
    s.Maximum = static_cast<float>(row.MaxPercent * k * 10.0);
    s.Value = raw * k;
    if (magnetConc)
        s.Minimum = static_cast<float>(0.1 * k * 10.0);
    return s;
}

std::optional<float> ValueFactor(const GasEntry& row, std::uint8_t unitCode, double shownRange, std::uint16_t storedRange)
{
    if (unitCode == UnitCode::Lel)
        return 10.0f;
    if (!std::isfinite(shownRange) || shownRange == 0.0)
        return std::nullopt;
    // This is the inverse of k: a shown range of 5 gives 200, which turns 1.0 back into raw 200.
    auto factor = static_cast<float>(1000.0L / shownRange);
    if (unitCode == UnitCode::VolumePercent && row.FullScale > storedRange) {
        if (storedRange == 0)
            return std::nullopt;
        factor = static_cast<float>(factor / (static_cast<long double>(row.FullScale) / storedRange));
    }
    // A tiny shown range can push the quotient beyond a float, and an infinite factor is not
    // passed on.
    if (!std::isfinite(factor))
        return std::nullopt;
    return factor;
}

float RangeFactor(const GasEntry& row, std::uint8_t unitCode)
{
    // For %НКПР with FullScale 440 the factor is 4.4, so a shown 50 becomes 220.
    return unitCode == UnitCode::Lel ? static_cast<float>(row.FullScale * 0.01) : static_cast<float>(PowerOfTen(row.Digits));
}

QString VersionText(std::uint16_t version)
{
    return QStringLiteral(" (") + FirmwareText(version) + QLatin1Char(')');
}

QString FirmwareText(std::uint16_t version)
{
    // Bytes are written in hexadecimal with a leading zero, so 0x10 reads "10", not "16". Only the
    // digits are upper-cased; the "v" stays small.
    const auto hex2 = [](int byte) { return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper(); };
    return QLatin1Char('v') + hex2(version >> 8) + QLatin1Char('.') + hex2(version & 0xFF);
}

}  // namespace sdv
