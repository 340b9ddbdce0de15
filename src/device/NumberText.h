#pragma once
// Number texts of the device panel and the rounding of values written to the detector.
//
// Fixed text (P, D): the number rounded to D decimals but to no more than P
// significant digits, written with exactly D decimals (digits beyond the P significant
// ones written as zeros). When the integer part of the rounded number has more than P
// digits, the exponent form is written instead (as the general text's, with at least
// D exponent digits, D capped at 4).
//
// General text (P, E): the number rounded to P significant digits, written without
// trailing zeros and without a decimal separator when it has no fraction. The exponent
// form is used when the integer part has more than P digits or the magnitude is below
// 0.00001: the significant digits with the separator after the first, "E", a minus
// sign for a negative exponent, and at least E exponent digits ("1,5E-6", "1E20",
// "1,5E-06" for E = 2).
//
// Texts round the exact binary value of the number, halves away from zero (2.5 -> "3",
// 0.125 with 2 decimals -> "0,13"); a number that rounds to zero is written without a
// sign. Not-a-number and the infinities are written "NAN", "INF" and "-INF".
//
// The decimal separator is that of the locale passed in, by default the user's
// (QLocale(), which QLocale::setDefault changes).

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace sdv {

QString FixedText(double value, int precision, int digits, const QLocale& locale = QLocale());
QString GeneralText(double value, int precision, int exponentDigits, const QLocale& locale = QLocale());

// The decimal separator of a locale.
QString DecimalSeparator(const QLocale& locale = QLocale());

// The number in a text as the texts above write it: optional sign, digits with the
// locale's decimal separator, optional exponent ("E" or "e", optional sign); blanks
// around it are ignored. Nothing for anything else, and for a number too large for a
// double.
std::optional<double> NumberFromText(const QString& text, const QLocale& locale = QLocale());

// The nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
// Nothing for not-a-number, an infinity or a magnitude of 2^63 or more. The argument is
// an extended-precision number so that products of the callers are rounded only once.
std::optional<std::int64_t> RoundHalfEven(long double x);

// The number rounded to a number of decimals (0..18), halves to the even neighbour,
// decided on its exact binary value: 0.125 -> 0.12, 0.375 -> 0.38, 2.5 -> 2 with none.
// Not-a-number and the infinities come back unchanged.
double RoundToDecimals(double value, int decimals);

// The register value of a shown value: value × factor (extended precision) rounded
// with halves to the even neighbour. Nothing when the rounded product does not fit a
// register (below 0 or above 65535) or is not a finite number: nothing ever wraps.
std::optional<std::uint16_t> ScaleToRegister(double value, double factor);

}  // namespace sdv
