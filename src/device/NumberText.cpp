/*
 * Converts between numbers and the text shown to the user, and rounds values for display and for
 * registers. A double is first expanded to its exact decimal digits, then RoundDigits cuts them,
 * so results do not depend on binary rounding along the way. FixedText and GeneralText lay out
 * those digits with the locale's separator, and NumberFromText reads such text back. Text output
 * rounds ties away from zero, while RoundToDecimals and RoundHalfEven round them to even.
 */
#include "device/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace sdv {
namespace {

// A finite number as decimal digits: value = 0.d1d2d3... × 10^exp, no trailing zeros;
// no digits at all is zero.
struct Decimal {
    bool negative = false;
    std::string digits;
    // Position of the decimal point: 12.5 is "125" with exp 2, and 0.05 is "5" with exp -1.
    int exp = 0;

    bool IsZero() const { return digits.empty(); }
    void SetZero()
    {
        // Zero carries no sign, so a small negative value rounded away is not shown as "-0".
        negative = false;
        digits.clear();
        exp = 0;
    }
    void StripTrailingZeros()
    {
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        if (digits.empty())
            SetZero();
    }
    // The digit at a position counted from the first significant one; '0' outside.
    char DigitAt(int i) const
    {
        return i >= 0 && i < static_cast<int>(digits.size()) ? digits[static_cast<std::size_t>(i)] : '0';
    }
};

// The exact decimal expansion of a finite double. 800 significant digits hold every
// double exactly, so the digits below are the value itself, not an approximation.
Decimal ExactDecimal(double value)
{
    Decimal d;
    if (value == 0.0)
        return d;
    d.negative = std::signbit(value);
    // Room for the leading digit, the point, 800 further digits and the exponent.
    char buf[900];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 800);
    const std::string text(buf, res.ptr);  // "d.ddd...e+XX"
    const auto e = text.find('e');
    d.digits = text.substr(0, 1) + text.substr(2, e - 2);
    // Scientific form has one digit before the point and Decimal has none, hence the added 1:
    // 1.25e+01 becomes "125" with exp 2.
    d.exp = std::stoi(text.substr(e + 1)) + 1;
    d.StripTrailingZeros();
    return d;
}

enum class TTie { AwayFromZero, ToEven };

// Keeps `keep` significant digits (none or fewer when keep <= 0), rounding the rest.
void RoundDigits(Decimal& d, int keep, TTie tie)
{
    if (d.IsZero() || keep >= static_cast<int>(d.digits.size()))
        return;
    // The cut lies at least one place before the first digit, so the value is under half a unit
    // there and vanishes. With keep at 0 the first digit still decides: 0.5 rounded away from zero
    // becomes 1.
    if (keep < 0) {
        d.SetZero();
        return;
    }
    const char next = d.digits[static_cast<std::size_t>(keep)];
    bool up;
    if (next != '5')
        up = next > '5';
    else if (static_cast<int>(d.digits.size()) > keep + 1)  // more non-zero digits follow
        up = true;
    else if (tie == TTie::AwayFromZero)
        up = true;
    else
        up = keep > 0 && ((d.digits[static_cast<std::size_t>(keep - 1)] - '0') % 2 == 1);
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        // Carries through nines: "999" with exp 1, cut to two digits, turns into "00", gains a
        // leading 1 and exp 2, and so reads 10.
        int i = keep - 1;
        while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
            d.digits[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++d.digits[static_cast<std::size_t>(i)];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exp;
        }
    }
    d.StripTrailingZeros();
}

QString SpecialText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// d1[sep d2...]E[-]exponent with at least minDigits exponent digits.
QString ExponentText(const Decimal& d, int minDigits, const QString& sep)
{
    QString s;
    if (d.negative)
        s += QLatin1Char('-');
    // Needs at least one digit; both callers rule out zero first.
    s += QLatin1Char(d.digits[0]);
    if (d.digits.size() > 1) {
        s += sep;
        s += QString::fromLatin1(d.digits.data() + 1, static_cast<qsizetype>(d.digits.size() - 1));
    }
    const int e = d.exp - 1;
    s += QLatin1Char('E');
    if (e < 0)
        s += QLatin1Char('-');
    s += QStringLiteral("%1").arg(std::abs(e), std::clamp(minDigits, 0, 4), 10, QLatin1Char('0'));
    return s;
}

// Integer part of a rounded decimal ("0" when below one).
QString IntegerPart(const Decimal& d)
{
    if (d.exp <= 0)
        return QStringLiteral("0");
    QString s;
    s.reserve(d.exp);
    // DigitAt supplies the zeros that were stripped: "2" with exp 2 gives "20".
    for (int i = 0; i < d.exp; ++i)
        s += QLatin1Char(d.DigitAt(i));
    return s;
}

}  // namespace

QString DecimalSeparator(const QLocale& locale)
{
    return locale.decimalPoint();
}

QString FixedText(double value, int precision, int digits, const QLocale& locale)
{
    if (!std::isfinite(value))
        return SpecialText(value);
    precision = std::clamp(precision, 1, 18);
    digits = std::clamp(digits, 0, 18);
    const QString sep = DecimalSeparator(locale);
    Decimal d = ExactDecimal(value);
    // Whichever is coarser decides, the significant digits or the decimals. 12345.6 with precision
    // 4 and no decimals keeps four digits, 1235, and as its integer part needs five places it is
    // written 1.235E4.
    RoundDigits(d, std::min(precision, d.exp + digits), TTie::AwayFromZero);
    if (!d.IsZero() && d.exp > precision)
        return ExponentText(d, digits, sep);
    QString s;
    if (d.negative)
        s += QLatin1Char('-');
    s += IntegerPart(d);
    if (digits > 0) {
        s += sep;
        // Positions before the first digit read as zeros, so 0.05 with two decimals shows 0 and
        // then 5.
        for (int i = 0; i < digits; ++i)
            s += QLatin1Char(d.IsZero() ? '0' : d.DigitAt(d.exp + i));
    }
    return s;
}

QString GeneralText(double value, int precision, int exponentDigits, const QLocale& locale)
{
    if (!std::isfinite(value))
        return SpecialText(value);
    precision = std::clamp(precision, 1, 18);
    const QString sep = DecimalSeparator(locale);
    Decimal d = ExactDecimal(value);
    RoundDigits(d, precision, TTie::AwayFromZero);
    if (d.IsZero())
        return QStringLiteral("0");
    // Small values stay in plain notation down to 0.00001, whose exp is -4; 0.000001 goes to the
    // exponent form.
    if (d.exp > precision || d.exp < -4)
        return ExponentText(d, exponentDigits, sep);
    QString s;
    if (d.negative)
        s += QLatin1Char('-');
    s += IntegerPart(d);
    // Negative when trailing zeros of the integer part were stripped, in which case no separator
    // is written.
    const int fraction = static_cast<int>(d.digits.size()) - d.exp;  // digits after the separator
    if (fraction > 0) {
        s += sep;
        for (int i = 0; i < fraction; ++i)
            s += QLatin1Char(d.DigitAt(d.exp + i));
    }
    return s;
}

std::optional<double> NumberFromText(const QString& text, const QLocale& locale)
{
    const QString sep = DecimalSeparator(locale);
    const QString t = text.trimmed();
    std::string plain;  // the number with a point, as from_chars reads it
    qsizetype i = 0;
    const auto takeSign = [&](bool keep) {
        // A plus sign is always skipped in the text but copied only when keep is set, as
        // from_chars accepts one in the exponent alone.
        if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
            if (keep || t[i] == QLatin1Char('-'))
                plain += static_cast<char>(t[i].unicode());
            ++i;
        }
    };
    const auto takeDigits = [&] {
        int n = 0;
        for (; i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9'); ++i, ++n)
            plain += static_cast<char>(t[i].unicode());
        return n;
    };
    takeSign(false);  // from_chars takes no plus sign
    int mantissaDigits = takeDigits();
    // Only the locale's separator counts: where that is a comma, "1.5" is refused at the final
    // length check.
    if (!sep.isEmpty() && QStringView(t).mid(i).startsWith(sep)) {
        plain += '.';
        i += sep.size();
        mantissaDigits += takeDigits();
    }
    // Digits on one side of the separator are enough, so ",5" and "5," both pass in a comma
    // locale.
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < t.size() && (t[i] == QLatin1Char('E') || t[i] == QLatin1Char('e'))) {
        plain += 'e';
        ++i;
        takeSign(true);
        if (takeDigits() == 0)
            return std::nullopt;
    }
    if (i != t.size())
        return std::nullopt;
    double v = 0.0;
    const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    if (res.ec != std::errc() || res.ptr != plain.data() + plain.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<std::int64_t> RoundHalfEven(long double x)
{
    constexpr long double limit = 9223372036854775808.0L;  // 2^63
    if (!std::isfinite(x) || std::fabs(x) >= limit)
        return std::nullopt;
    // Taking the floor makes the fraction non-negative for negative numbers too: -2.5 gives -3 and
    // 0.5, and the odd -3 moves up to -2.
    const long double lower = std::floor(x);
    const long double fraction = x - lower;
    auto n = static_cast<std::int64_t>(lower);
    if (fraction > 0.5L || (fraction == 0.5L && (n % 2) != 0)) {
        if (n == std::numeric_limits<std::int64_t>::max())
            return std::nullopt;  // 2^63 - 0.5 rounds to 2^63
        ++n;
    }
    return n;
}

double RoundToDecimals(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    decimals = std::clamp(decimals, 0, 18);
    Decimal d = ExactDecimal(value);
    // Ties are judged on the exact value: 0.125 to two decimals is a true tie and gives 0.12.
    RoundDigits(d, d.exp + decimals, TTie::ToEven);
    if (d.IsZero())
        return 0.0;
    const std::string text = (d.negative ? "-0." : "0.") + d.digits + "e" + std::to_string(d.exp);
    double out = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

std::optional<std::uint16_t> ScaleToRegister(double value, double factor)
{
    // The range is checked after rounding: -0.4 becomes 0 and is accepted, while 65535.5 becomes
    // 65536 and is refused.
    const auto n = RoundHalfEven(static_cast<long double>(value) * static_cast<long double>(factor));
    if (!n || *n < 0 || *n > 0xFFFF)
        return std::nullopt;  // a register holds 0..65535: nothing wraps
    return static_cast<std::uint16_t>(*n);
}

}  // namespace sdv
