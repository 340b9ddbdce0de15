#pragma once
// Reading the values of sdv-sim's detector keys and options as they are written:
// whole and decimal numbers in a range, yes and no, delays in ms, lists, bits by
// number or name, test-gas schedules and units by name. Each reader that can
// fail says why in *error, naming the key; shared by the detector keys
// (SimDetectorKeys.cpp), the descriptions (SimDetectorConfig.cpp) and the
// program's options (SimProgram.cpp).

#include "sim/SimGas.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sdv::simkeys {

// Sets the reason; false, for `return Fail(...)`.
bool Fail(QString* error, const QString& text);

// "Zero-Zone", "zero_zone" and "zerozone" are one key.
QString NormalKey(const QString& key);

// A whole number, decimal or "0x" hexadecimal (a "-" before either).
std::optional<long long> ParseInteger(const QString& text);
// A finite decimal number; "," stands for ".".
std::optional<double> ParseNumber(const QString& text);
// "yes", "on", "true", "1" or nothing; "no", "off", "false", "0".
std::optional<bool> ParseBool(const QString& value);

// A whole number from low to high; the message names the key.
bool ParseRanged(const QString& key, const QString& value, long long low, long long high, long long* out,
                 QString* error);
// The same into a field of its own type.
template <typename T>
bool ParseRangedInto(const QString& key, const QString& value, long long low, long long high, T* out, QString* error)
{
    long long n = 0;
    if (!ParseRanged(key, value, low, high, &n, error))
        return false;
    *out = static_cast<T>(n);
    return true;
}
// A decimal value from low to high (above low, not at it, when aboveLow); else the
// failure given.
bool ParseReal(const QString& value, double low, double high, bool aboveLow, const QString& failure, double* out,
               QString* error);
// "yes"/"no" and their like; the message names the key.
bool ParseSwitch(const QString& key, const QString& value, bool* out, QString* error);
// A delay given in ms (0 to 60000), kept in µs.
bool ParseDelayMs(const QString& key, const QString& value, std::int64_t* us, QString* error);
// "N" or "N:X": an event-log block and what its fault takes (X from 0 to xHigh).
bool ParseBlockAndArgument(const QString& key, const QString& value, long long xHigh, long long* block,
                           std::optional<long long>* x, QString* error);

// Items of a list value: blanks, "|" and "+" separate them.
QStringList ListItems(const QString& value);

// A bit of a register by name.
struct BitName {
    const char* Name;
    std::uint16_t Bit;
};
// Bits as a list of numbers and names among `names`.
bool ParseBits(const QString& key, const QString& value, std::span<const BitName> names, std::uint16_t* out,
               QString* error);

// "AT:LEVEL:TAU[:REMOVED]" items (blanks or "|" between them): seconds, and the gas
// in the first unit as shown.
bool ParseGasSchedule(const QString& value, std::vector<SimGasExposure>* out, QString* error);

// The unit code a unit's name stands for ("ppm", "%НКПР", "мг/м3", ...).
std::optional<int> UnitCodeByName(const QString& text);

}  // namespace sdv::simkeys
