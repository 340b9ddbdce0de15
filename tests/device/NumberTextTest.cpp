/*
 * Pins down how a double becomes display text, how typed text becomes a double again, and how
 * values round to integers, registers and decimals. The tests walk tables of expected results; one
 * text per row serves a point locale and a comma locale, and NumberFromText is also run on what
 * FixedText and GeneralText produce. Halves go away from zero in the texts but to the even
 * neighbour in the rounding functions: 0.125 to two decimals is 0.13 as text and 0.12 as a number.
 */
#include "device/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sdv;

namespace {

const QLocale Comma(QLocale::Russian, QLocale::Russia);
const QLocale Point = QLocale::c();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

struct FormatCase {
    double value;
    int precision;
    // In FixedText the number of decimals and, in exponent form, the least number of exponent
    // digits; in GeneralText it matters only for the exponent. With 2 a power of 4 is written E04,
    // with 1 it is E4.
    int digits;
    const char* text;  // with a point; the comma locale gives the same with a comma
};

}  // namespace

// The tables derive each comma text by swapping one character, so they hold only while these two
// separators do.
TEST(NumberText, LocalesUnderTest)
{
    EXPECT_EQ(DecimalSeparator(Comma), QStringLiteral(","));
    EXPECT_EQ(DecimalSeparator(Point), QStringLiteral("."));
}

TEST(NumberText, FixedTextKeepsItsDecimalsAndItsSignificantDigits)
{
    const FormatCase cases[] = {
        {12.5, 4, 1, "12.5"},
        {1.5, 4, 2, "1.50"},
        {-12.34, 4, 1, "-12.3"},
        {0.0, 4, 2, "0.00"},
        {0.0, 4, 0, "0"},
        {-0.0, 4, 1, "0.0"},
        {7.0, 4, 0, "7"},
        // No more than P significant digits; the rest written as zeros.
        {123.456, 4, 2, "123.50"},
        {12.3456, 4, 3, "12.350"},
        {0.012345, 4, 3, "0.012"},
        {9.87654, 4, 3, "9.877"},
        // Halves of the exact binary value go away from zero.
        {2.5, 4, 0, "3"},
        {-2.5, 4, 0, "-3"},
        {0.125, 4, 2, "0.13"},
        {-0.125, 4, 2, "-0.13"},
        {1234.5, 4, 1, "1235.0"},
        {6553.5, 4, 1, "6554.0"},
        {0.0005, 4, 3, "0.001"},
        // 1.005 is stored a little below the half: it rounds down.
        {1.005, 4, 2, "1.00"},
        // What rounds to zero has no sign.
        {-0.001, 4, 2, "0.00"},
        {-0.004, 4, 2, "0.00"},
        {-0.005, 4, 2, "-0.01"},
        {0.0004, 4, 2, "0.00"},
        // A carry that stays within P digits.
        {9.996, 4, 2, "10.00"},
        {999.96, 4, 1, "1000.0"},
        // More integer digits than P: exponent form.
        {12345.0, 4, 1, "1.235E4"},
        {65535.0, 4, 0, "6.554E4"},
        {9999.5, 4, 1, "1E4"},
        {-123456.0, 4, 2, "-1.235E05"},
        {1e300, 4, 2, "1E300"},
        {NaN, 4, 1, "NAN"},
        {Inf, 4, 1, "INF"},
        {-Inf, 4, 1, "-INF"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.value);
        const QString pointText = QString::fromLatin1(c.text);
        EXPECT_EQ(FixedText(c.value, c.precision, c.digits, Point), pointText);
        QString commaText = pointText;
        // Only the separator may differ: 1234.5 must give 1235,0 with no group separator.
        commaText.replace(QLatin1Char('.'), QLatin1Char(','));
        EXPECT_EQ(FixedText(c.value, c.precision, c.digits, Comma), commaText);
    }
}

// Trailing zeros are dropped, so 20.0 gives 20. Both edges look at the rounded value: with P 4,
// 9999.4 stays 9999 while 9999.5 becomes 1E04, and 0.0000099999 rounds up to 0.00001 and keeps the
// plain form.
TEST(NumberText, GeneralTextIsTheShortestAndSwitchesToExponentsAtTheEdges)
{
    const FormatCase cases[] = {
        {-1.0, 5, 1, "-1"},
        {23.45, 5, 1, "23.45"},
        {20.0, 4, 2, "20"},
        {0.7, 4, 2, "0.7"},
        {12.34, 4, 2, "12.34"},
        {0.1 + 0.2, 4, 2, "0.3"},
        {0.0, 4, 2, "0"},
        {-0.0, 4, 2, "0"},
        // Rounded to P significant digits, halves away from zero.
        {655.35, 4, 2, "655.4"},
        {12.345, 4, 2, "12.35"},  // stored a little above the half
        {2.675, 3, 2, "2.67"},    // stored a little below the half
        {0.125, 2, 2, "0.13"},
        {-0.125, 2, 2, "-0.13"},
        {1234.5, 4, 2, "1235"},
        {9999.4, 4, 2, "9999"},
        // More integer digits than P.
        {9999.5, 4, 2, "1E04"},
        {12345.0, 4, 2, "1.235E04"},
        {123456.0, 5, 1, "1.2346E5"},
        {-1.5e20, 4, 2, "-1.5E20"},
        // Magnitudes below 0.00001.
        {0.00001, 5, 1, "0.00001"},
        {-0.00001, 5, 1, "-0.00001"},
        {0.0000099999, 4, 1, "0.00001"},  // rounds up to the limit
        {0.000001, 5, 1, "1E-6"},
        {0.0000015, 4, 2, "1.5E-06"},
        {0.0000123456, 5, 1, "0.000012346"},
        {0.00000123456, 5, 1, "1.2346E-6"},
        {NaN, 4, 2, "NAN"},
        {-Inf, 4, 2, "-INF"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.value);
        const QString pointText = QString::fromLatin1(c.text);
        EXPECT_EQ(GeneralText(c.value, c.precision, c.digits, Point), pointText);
        QString commaText = pointText;
        commaText.replace(QLatin1Char('.'), QLatin1Char(','));
        EXPECT_EQ(GeneralText(c.value, c.precision, c.digits, Comma), commaText);
    }
}

TEST(NumberText, TheUsersLocaleIsTheDefault)
{
    // The default locale belongs to the whole process, so it is put back at the end; otherwise
    // later tests in the same run would inherit it. The checks between are EXPECT, not ASSERT, so
    // a failure still reaches the restore.
    const QLocale saved;
    QLocale::setDefault(Comma);
    EXPECT_EQ(FixedText(12.5, 4, 1), QStringLiteral("12,5"));
    EXPECT_EQ(GeneralText(0.7, 4, 2), QStringLiteral("0,7"));
    EXPECT_EQ(NumberFromText(QStringLiteral("0,7")), 0.7);
    QLocale::setDefault(Point);
    EXPECT_EQ(FixedText(12.5, 4, 1), QStringLiteral("12.5"));
    QLocale::setDefault(saved);
}

TEST(NumberText, NumberFromTextReadsWhatTheTextsWrite)
{
    struct Case {
        const QLocale* locale;
        const char* text;
        // Empty means the text was refused, which keeps a refusal apart from a valid zero. An
        // overflow such as 1E999 is refused too, not read as infinity.
        std::optional<double> value;
    };
    const Case cases[] = {
        {&Comma, "12,5", 12.5},
        {&Comma, " -1,5E-6 ", -1.5e-6},
        {&Comma, "1E20", 1e20},
        {&Comma, "1,235e+4", 12350.0},
        {&Comma, "+3", 3.0},
        {&Comma, ",5", 0.5},
        {&Comma, "5,", 5.0},
        {&Point, "12.5", 12.5},
        // Anything else is no number.
        {&Comma, "12.5", std::nullopt},
        {&Point, "12,5", std::nullopt},
        {&Comma, "", std::nullopt},
        {&Comma, "   ", std::nullopt},
        {&Comma, ",", std::nullopt},
        {&Comma, "-", std::nullopt},
        {&Comma, "1,2,3", std::nullopt},
        {&Comma, "1E", std::nullopt},
        {&Comma, "1E+", std::nullopt},
        {&Comma, "abc", std::nullopt},
        {&Comma, "12 %", std::nullopt},
        {&Comma, "NAN", std::nullopt},
        {&Comma, "INF", std::nullopt},
        {&Comma, "1E999", std::nullopt},
        {&Comma, "\xd9\xa3", std::nullopt},  // an Arabic-Indic digit
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberFromText(QString::fromUtf8(c.text), *c.locale), c.value) << c.text;

    // Only acceptance is checked, since the texts may have lost digits: FixedText turns 6553.5
    // into 6554.00. The value 1e-7 brings in the exponent form.
    for (double v : {12.5, -0.125, 1234.5, 6553.5, 1e-7, 0.0})
        for (const QLocale* l : {&Comma, &Point}) {
            EXPECT_TRUE(NumberFromText(GeneralText(v, 6, 2, *l), *l).has_value()) << v;
            EXPECT_TRUE(NumberFromText(FixedText(v, 4, 2, *l), *l).has_value()) << v;
        }
}

TEST(Rounding, RoundHalfEvenGoesToTheEvenNeighbour)
{
    // Near 1e18 a double steps by 128, so the halves in the last two rows exist only in a long
    // double wider than a double. 1e18 + 0.5 goes down to the even 1e18, and 1e18 + 1.5 up to 1e18
    // + 2.
    const std::pair<long double, std::int64_t> cases[] = {
        {0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {3.5L, 4}, {-0.5L, 0}, {-1.5L, -2}, {-2.5L, -2}, {-3.5L, -4},
        {2.4999L, 2}, {2.5000001L, 3}, {-2.5000001L, -3}, {0.0L, 0}, {-0.4L, 0}, {7.0L, 7},
        {1e18L + 0.5L, 1000000000000000000}, {1e18L + 1.5L, 1000000000000000002},
    };
    for (auto [x, n] : cases)
        EXPECT_EQ(RoundHalfEven(x), std::optional<std::int64_t>(n)) << static_cast<double>(x);
    EXPECT_EQ(RoundHalfEven(static_cast<long double>(NaN)), std::nullopt);
    EXPECT_EQ(RoundHalfEven(static_cast<long double>(Inf)), std::nullopt);
    EXPECT_EQ(RoundHalfEven(9223372036854775808.0L), std::nullopt);
    EXPECT_EQ(RoundHalfEven(9223372036854775807.5L), std::nullopt);  // would be 2^63
    // This is the lowest std::int64_t and would fit, yet it is refused as well.
    EXPECT_EQ(RoundHalfEven(-9223372036854775808.0L), std::nullopt);
}

TEST(Rounding, ScaleToRegisterRoundsOnceAndNeverWraps)
{
    struct Case {
        double value;
        double factor;
        std::optional<std::uint16_t> reg;
    };
    const Case cases[] = {
        {20.5, 10.0, 205},                                  // %НКПР threshold
        {25.0, 1000.0 / 50.0f, 500},                        // threshold 25 of a range of 50
        {100.0, 440 * 0.01f, 440},                          // 100 %НКПР of methane
        {50.0, 10.0, 500},                                  // range 50.0 with one decimal
        {20.0, 100.0, 2000},                                // loop current
        {0.25, 10.0, 2},                                    // a half: the even neighbour
        {0.75, 10.0, 8},
        {-0.25, 10.0, std::nullopt},                        // -2.5 -> -2: below a register
        {-0.75, 10.0, std::nullopt},
        {-0.04, 10.0, 0},                                   // -0.4 rounds to 0, which fits
        // The product is rounded once, at extended precision: 0.35 is stored below the
        // half, so 0.35 × 10 is 3 and not 4.
        {0.35, 10.0, 3},
        {-1.0, 1.0, std::nullopt},
        {-0.1, 10.0, std::nullopt},                          // "-0.1" in a threshold: never 0xFFFF
        {65535.0, 1.0, 0xFFFF},
        {65535.4, 1.0, 0xFFFF},
        {65536.0, 1.0, std::nullopt},
        {70000.0, 1.0, std::nullopt},                        // never 4464
        {NaN, 1.0, std::nullopt},
        {1.0, Inf, std::nullopt},
        {1e300, 1e300, std::nullopt},
        {1e19, 1.0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleToRegister(c.value, c.factor), c.reg) << c.value << " x " << c.factor;
}

// Ties are judged on the stored binary value. Multiplying 2.675 by 100 in double would land
// exactly on 267.5 and give 2.68, where 2.67 is expected. Values too large for an integer step,
// such as 1e300, come back unchanged.
TEST(Rounding, RoundToDecimalsHalvesToEvenOnTheExactValue)
{
    const struct {
        double value;
        int decimals;
        double rounded;
    } cases[] = {
        {0.125, 2, 0.12},
        {0.375, 2, 0.38},
        {-0.125, 2, -0.12},
        {2.5, 0, 2.0},
        {3.5, 0, 4.0},
        {-2.5, 0, -2.0},
        {0.5, 0, 0.0},
        {2.675, 2, 2.67},   // stored below the half
        {99.95, 1, 100.0},  // stored above the half
        {12.3456, 3, 12.346},
        {0.0049, 2, 0.0},
        {-0.0049, 2, 0.0},
        {1234567.0, 2, 1234567.0},
        {1e300, 3, 1e300},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundToDecimals(c.value, c.decimals), c.rounded) << c.value << " to " << c.decimals;
    // 0.0 and -0.0 compare equal, so the table row cannot see a negative zero; the sign bit can.
    EXPECT_FALSE(std::signbit(RoundToDecimals(-0.0049, 2)));
    EXPECT_TRUE(std::isnan(RoundToDecimals(NaN, 2)));
    EXPECT_EQ(RoundToDecimals(-Inf, 2), -Inf);
}
