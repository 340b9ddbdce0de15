/*
 * Checks the conversions between raw detector registers and shown values in both directions. Rows
 * are taken from GasCatalog by index, so the expected numbers depend on the catalogue's order. On
 * the way to the screen a register is scaled by the row's decimals or by ThresholdScale, and
 * FixedText or GeneralText writes the result. On the way back ValueFactor or RangeFactor gives the
 * multiplier that ScaleToRegister applies, and the writers' test multiplies the register by
 * ThresholdScale again to close the circle.
 */
#include "device/NumberText.h"
#include "device/RegisterScale.h"

#include <gtest/gtest.h>

using namespace sdv;

namespace {
const QLocale Comma(QLocale::Russian, QLocale::Russia);
}

TEST(RegisterScale, ConcentrationHasOneDecimalInLelWhateverTheRowsDigits)
{
    struct Case {
        int row;
        // 0 selects the row's first unit and 1 its second; the unit code found this way, not the
        // index, goes into ConcentrationDecimals.
        int unitIndex;
        int decimals;
    };
    const Case cases[] = {
        {1, 0, 1},   // methane, %НКПР
        {0, 0, 2},   // methane, %об.
        {25, 0, 1},  // hydrogen sulphide, млн-1
        {47, 1, 3},  // PID3, мг/м3
        {29, 0, 0},  // ammonia
        {32, 1, 1},  // hydrogen in its second unit, %НКПР: one decimal, not two
        {85, 1, 1},  // thermocatalytic sum in %НКПР
        {85, 0, 2},
    };
    for (const Case& c : cases) {
        const GasEntry& row = GasCatalog[static_cast<std::size_t>(c.row)];
        EXPECT_EQ(ConcentrationDecimals(row, row.UnitCodeFor(c.unitIndex)), c.decimals) << c.row;
    }
    const GasEntry& methane = GasCatalog[1];
    const int e = ConcentrationDecimals(methane, methane.Unit1);
    EXPECT_EQ(FixedText(ConcentrationValue(125, e), 4, e, Comma), QStringLiteral("12,5"));
    // Three decimals make 65.535 of the register, but only four significant digits are kept. The
    // value lies just below the half, so it rounds to 65.53 and a zero fills the third decimal.
    EXPECT_EQ(FixedText(ConcentrationValue(65535, 3), 4, 3, Comma), QStringLiteral("65,530"));
    EXPECT_EQ(FixedText(ConcentrationValue(0, 2), 4, 2, Comma), QStringLiteral("0,00"));
}

TEST(RegisterScale, TemperatureIsSignedAndLoopCurrentIsInHundredths)
{
    // 0xFF9C is 65436 unsigned and -100 as a signed 16-bit number, hence -1.00 in hundredths.
    EXPECT_EQ(GeneralText(TemperatureValue(0xFF9C), 5, 1, Comma), QStringLiteral("-1"));
    EXPECT_EQ(GeneralText(TemperatureValue(2345), 5, 1, Comma), QStringLiteral("23,45"));
    EXPECT_EQ(GeneralText(TemperatureValue(0x8000), 5, 1, Comma), QStringLiteral("-327,68"));
    EXPECT_EQ(GeneralText(TemperatureValue(0x7FFF), 5, 1, Comma), QStringLiteral("327,67"));
    EXPECT_EQ(GeneralText(LoopCurrentValue(2000), 4, 2, Comma), QStringLiteral("20"));
    EXPECT_EQ(GeneralText(LoopCurrentValue(400), 4, 2, Comma), QStringLiteral("4"));
    EXPECT_EQ(GeneralText(LoopCurrentValue(1234), 4, 2, Comma), QStringLiteral("12,34"));
    // The loop current is unsigned: 65535 is 655.35, cut to four digits, where the temperature
    // would read the same bits as -0.01.
    EXPECT_EQ(GeneralText(LoopCurrentValue(65535), 4, 2, Comma), QStringLiteral("655,4"));
}

TEST(RegisterScale, MethaneRangeInLel)
{
    const GasEntry& methane = GasCatalog[1];
    const TSpinScale range = RangeScale(methane, UnitCode::Lel, 0, 440, DeviceUnitFactor(methane, 440));
    EXPECT_EQ(range.Value, 100.0);
    EXPECT_EQ(range.Maximum, 100.0f);
    // A thousandth of the maximum, 100 × 0.001; hydrogen sulphide below follows the same
    // proportion with 2000 and 2.
    EXPECT_EQ(range.Minimum, 0.1f);
    EXPECT_EQ(range.Decimals, 1);
    EXPECT_EQ(range.Increment, 0.1);
    // A range above MaxPercent widens the maximum to it.
    const TSpinScale wide = RangeScale(methane, UnitCode::Lel, 0, 880, 1.0f);
    EXPECT_EQ(wide.Value, 200.0);
    EXPECT_EQ(wide.Maximum, 200.0f);

    const double k = ThresholdScale(methane, UnitCode::Lel, 440);
    // Thresholds in %НКПР count tenths whatever the range is, so register 200 shows 20.0.
    EXPECT_EQ(k, 0.1);
    const TSpinScale t1 = ThresholdEditScale(methane, k, 200, false);
    EXPECT_DOUBLE_EQ(t1.Value, 20.0);
    EXPECT_EQ(t1.Maximum, 100.0f);
    EXPECT_FALSE(t1.Minimum.has_value());
    const TSpinScale magnet = ThresholdEditScale(methane, k, 200, true);
    // The last argument adds a lower limit, here 0.1 × 0.1 × 10, about 0.1. The comparison is
    // exact, so the product is worked in double and narrowed to float once.
    EXPECT_EQ(magnet.Minimum, std::optional<float>(static_cast<float>(0.1 * 0.1 * 10.0)));
}

TEST(RegisterScale, HydrogenSulphideInBothUnits)
{
    const GasEntry& h2s = GasCatalog[25];
    const float factor = DeviceUnitFactor(h2s, 500);
    EXPECT_EQ(factor, 1.4166f);

    // Unit 1, млн-1.
    EXPECT_EQ(FixedText(ConcentrationValue(123, 1), 4, 1, Comma), QStringLiteral("12,3"));
    const TSpinScale range = RangeScale(h2s, h2s.Unit1, 0, 500, factor);
    EXPECT_EQ(range.Value, 50.0);
    EXPECT_EQ(range.Maximum, 2000.0f);
    EXPECT_EQ(range.Minimum, 2.0f);
    // Here a threshold counts thousandths of the range: 500 stands for 50.0, a thousandth of it is
    // 0.05, and register 200 shows 10.0.
    const double k = ThresholdScale(h2s, h2s.Unit1, 500);
    EXPECT_DOUBLE_EQ(k, 0.05);
    const TSpinScale t1 = ThresholdEditScale(h2s, k, 200, false);
    EXPECT_DOUBLE_EQ(t1.Value, 10.0);
    EXPECT_EQ(t1.Maximum, 50.0f);
    EXPECT_EQ(t1.Decimals, 1);

    // Unit 2, мг/м3: the range maximum grows by the factor, the value stays.
    const TSpinScale range2 = RangeScale(h2s, h2s.Unit2, 1, 500, factor);
    EXPECT_EQ(range2.Value, 50.0);
    EXPECT_EQ(range2.Maximum, static_cast<float>(2000.0 * 1.4166f));
    EXPECT_EQ(range2.Minimum, static_cast<float>(2000.0 * 1.4166f * 0.001));
    EXPECT_DOUBLE_EQ(ThresholdScale(h2s, h2s.Unit2, 500), 0.05);
}

TEST(RegisterScale, VolumePercentThresholdsCountThousandthsOfTheFullRange)
{
    // Carbon dioxide, FullScale 500 (5.00 %об.), 2 decimals.
    const GasEntry& co2 = GasCatalog[3];
    // The factor is a thousandth of the stored range, corrected by FullScale / range while the
    // range is below FullScale. For 250 that is 0.0025 × 500 / 250 = 0.005, the same as at full
    // range.
    EXPECT_DOUBLE_EQ(ThresholdScale(co2, UnitCode::VolumePercent, 500), 0.005);
    EXPECT_DOUBLE_EQ(ThresholdScale(co2, UnitCode::VolumePercent, 250), 0.005);  // × 500 / 250
    EXPECT_DOUBLE_EQ(ThresholdScale(co2, UnitCode::VolumePercent, 1000), 0.01);  // above FullScale: no correction
    // The correction is for %об. only.
    const GasEntry& co = GasCatalog[24];
    EXPECT_DOUBLE_EQ(ThresholdScale(co, UnitCode::Ppm, 1000), 1.0);
    // A zero range scales nothing instead of dividing by zero.
    EXPECT_EQ(ThresholdScale(co2, UnitCode::VolumePercent, 0), 0.0);
    EXPECT_EQ(ThresholdScale(co, UnitCode::Ppm, 0), 0.0);
    // A factor of fixed tenths does not involve the range, so zero changes nothing here.
    EXPECT_EQ(ThresholdScale(co2, UnitCode::Lel, 0), 0.1);
}

TEST(RegisterScale, ThermocatalyticSumsDeriveTheirFactorFromTheRange)
{
    const GasEntry& sumCh4 = GasCatalog[85];  // MaxPercent 50
    EXPECT_EQ(DeviceUnitFactor(sumCh4, 440), static_cast<float>(10000.0 / (440 * 100.0 / 50.0)));
    // 200 × 100 / 50 = 400, and 10000 / 400 = 25.
    EXPECT_EQ(DeviceUnitFactor(sumCh4, 200), 25.0f);
    EXPECT_EQ(DeviceUnitFactor(sumCh4, 0), sumCh4.UnitFactor);  // no range: the row's factor
    EXPECT_EQ(DeviceUnitFactor(GasCatalog[32], 0), 25.0f);       // other kinds: always the row's
}

// Each byte becomes two upper-case hexadecimal digits with leading zeros kept, high byte first.
TEST(RegisterScale, VersionText)
{
    EXPECT_EQ(VersionText(0x063A), QStringLiteral(" (v06.3A)"));
    EXPECT_EQ(VersionText(0x0000), QStringLiteral(" (v00.00)"));
    EXPECT_EQ(VersionText(0xFFFF), QStringLiteral(" (vFF.FF)"));
    EXPECT_EQ(VersionText(0x0B0C), QStringLiteral(" (v0B.0C)"));
}

TEST(RegisterScale, WritersScaleBackWithTheInverseFactors)
{
    const GasEntry& methane = GasCatalog[1];
    const GasEntry& h2s = GasCatalog[25];
    const GasEntry& co2 = GasCatalog[3];
    struct Case {
        const GasEntry* row;
        std::uint8_t unit;
        // ValueFactor takes the range both as shown and as stored. Ppm divides 1000 by the shown
        // one; %об. also needs the stored one to compare with FullScale; %НКПР uses neither.
        double shownRange;
        std::uint16_t storedRange;
        double shown;
        std::uint16_t reg;
    };
    const Case cases[] = {
        {&methane, UnitCode::Lel, 100.0, 440, 20.5, 205},            // %НКПР: tenths
        {&h2s, UnitCode::Ppm, 50.0, 500, 25.0, 500},                 // thousandths of the range
        {&h2s, UnitCode::Ppm, 30.0, 300, 15.0, 500},                 // 1000 / 30 in single precision
        {&co2, UnitCode::VolumePercent, 2.5, 250, 1.0, 200},         // thousandths of FullScale
        {&co2, UnitCode::VolumePercent, 5.0, 500, 1.0, 200},
        {&co2, UnitCode::VolumePercent, 10.0, 1000, 1.0, 100},       // range above FullScale
    };
    for (const Case& c : cases) {
        const auto f = ValueFactor(*c.row, c.unit, c.shownRange, c.storedRange);
        // ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(f.has_value());
        // For 2.5 %об. stored as 250 the factor is 1000 / 2.5 × 250 / 500 = 200, so 1.0 is written
        // as 200.
        EXPECT_EQ(ScaleToRegister(c.shown, *f), std::optional<std::uint16_t>(c.reg)) << c.shown;
        // Read back, the register shows the value again.
        const double k = ThresholdScale(*c.row, c.unit, c.storedRange);
        EXPECT_NEAR(c.reg * k, c.shown, 1e-6);
    }
    EXPECT_EQ(ValueFactor(h2s, UnitCode::Ppm, 0.0, 500), std::nullopt);
    EXPECT_EQ(ValueFactor(co2, UnitCode::VolumePercent, 2.5, 0), std::nullopt);
    // 1000 / 1e-300 is finite as a double but overflows the single-precision result, so there is
    // no factor.
    EXPECT_EQ(ValueFactor(h2s, UnitCode::Ppm, 1e-300, 500), std::nullopt);
    EXPECT_EQ(ValueFactor(methane, UnitCode::Lel, 0.0, 0), std::optional<float>(10.0f));

    // Register 8: 100 %НКПР of methane is 440; 50.0 with one decimal is 500.
    EXPECT_EQ(ScaleToRegister(100.0, RangeFactor(methane, UnitCode::Lel)), std::optional<std::uint16_t>(440));
    EXPECT_EQ(ScaleToRegister(50.0, RangeFactor(h2s, UnitCode::Ppm)), std::optional<std::uint16_t>(500));
    // Two decimals in this unit make the factor 100.
    EXPECT_EQ(ScaleToRegister(2.5, RangeFactor(co2, UnitCode::VolumePercent)), std::optional<std::uint16_t>(250));
}
