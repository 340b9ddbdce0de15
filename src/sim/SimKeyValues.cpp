// The readers of the values of detector keys and options (SimKeyValues.h).
#include "sim/SimKeyValues.h"

#include "device/Catalog.h"
#include "service/core/EventLog.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <utility>

namespace sdv::simkeys {

bool Fail(QString* error, const QString& text)
{
    // A null error is allowed, so the readers can be called just for their result.
    if (error)
        *error = text;
    return false;
}

QString NormalKey(const QString& key)
{
    // Blanks go only from the ends: "zero zone" keeps its inner blank and stays a different key
    // from "zerozone".
    QString k = key.trimmed().toLower();
    k.remove(QLatin1Char('-'));
    k.remove(QLatin1Char('_'));
    return k;
}

std::optional<long long> ParseInteger(const QString& text)
{
    // The prefix is cut off by hand and the base given outright, so "0x1F" is 31, "-0x10" is -16
    // and "010" is ten, not octal. Text that overflows 64 bits fails like any other bad number.
    const QString t = text.trimmed();
    bool ok = false;
    long long v = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("-0x"), Qt::CaseInsensitive))
        v = -t.mid(3).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<double> ParseNumber(const QString& text)
{
    QString t = text.trimmed();
    // "2,5" becomes 2.5. The comma is never a thousands separator, so "1,000" reads as 1.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

bool ParseRanged(const QString& key, const QString& value, long long low, long long high, long long* out, QString* error)
{
    // Both ends belong to the range. *out is written only on success, so a default placed there
    // beforehand survives a bad value.
    const std::optional<long long> v = ParseInteger(value);
    if (!v || *v < low || *v > high)
        return Fail(error, QStringLiteral("%1: \"%2\" is not a whole number from %3 to %4")
                               .arg(key, value)
                               .arg(low)
                               .arg(high));
    *out = *v;
    return true;
}

std::optional<bool> ParseBool(const QString& value)
{
    const QString v = value.trimmed().toLower();
    if (v.isEmpty() || v == u"yes" || v == u"on" || v == u"true" || v == u"1")
        return true;
    if (v == u"no" || v == u"off" || v == u"false" || v == u"0")
        return false;
    // An unknown word is kept apart from a no, which lets ParseSwitch report a misspelling instead
    // of switching off.
    return std::nullopt;
}

bool ParseSwitch(const QString& key, const QString& value, bool* out, QString* error)
{
    const std::optional<bool> b = ParseBool(value);
    if (!b)
        return Fail(error, QStringLiteral("%1: yes or no, not \"%2\"").arg(key, value));
    *out = *b;
    return true;
}

bool ParseDelayMs(const QString& key, const QString& value, std::int64_t* us, QString* error)
{
    long long n = 0;
    if (!ParseRanged(key, value, 0, 60000, &n, error))
        return false;
    *us = n * 1000;
    return true;
}

bool ParseBlockAndArgument(const QString& key, const QString& value, long long xHigh, long long* block,
                           std::optional<long long>* x, QString* error)
{
    // Empty parts are kept on purpose: "3:" yields an empty X, which ParseRanged then refuses,
    // while "3" alone is complete.
    const QStringList parts = value.split(QLatin1Char(':'));
    if (parts.size() > 2)
        return Fail(error, QStringLiteral("%1: N or N:X, not \"%2\"").arg(key, value));
    if (!ParseRanged(key, parts[0], 0, LogBlockCount - 1, block, error))
        return false;
    // Without an X, *x is not touched, so the caller can tell a missing argument from a given 0.
    // *block is already set when X fails; the results count only when true is returned.
    if (parts.size() == 2) {
        long long n = 0;
        if (!ParseRanged(key, parts[1], 0, xHigh, &n, error))
            return false;
        *x = n;
    }
    return true;
}

bool ParseReal(const QString& value, double low, double high, bool aboveLow, const QString& failure, double* out,
               QString* error)
{
    const std::optional<double> v = ParseNumber(value);
    // With low 0 and aboveLow set, 0 is refused and 0.001 accepted. The high end is included
    // either way.
    if (!v || *v < low || (aboveLow && *v == low) || *v > high)
        return Fail(error, failure);
    *out = *v;
    return true;
}

QStringList ListItems(const QString& value)
{
    // A run of separators counts as one, so "a | b" gives two items. A semicolon separates too.
    static const QRegularExpression sep(QStringLiteral("[\\s|+;]+"));
    return value.split(sep, Qt::SkipEmptyParts);
}

bool ParseBits(const QString& key, const QString& value, std::span<const BitName> names, std::uint16_t* out,
               QString* error)
{
    // Bits gather here and reach *out only when every item is understood. "1 0x10" gives 0x11, a
    // repeated item changes nothing, and an empty list gives 0.
    std::uint16_t bits = 0;
    for (const QString& item : ListItems(value)) {
        if (const std::optional<long long> v = ParseInteger(item)) {
            if (*v < 0 || *v > 0xFFFF)
                return Fail(error, QStringLiteral("%1: %2 does not fit 16 bits").arg(key, item));
            bits |= static_cast<std::uint16_t>(*v);
            continue;
        }
        const QString n = NormalKey(item);
        // Only the item is normalised, so the names in the table must be lower case without dashes
        // or underscores to be found.
        const auto it = std::find_if(names.begin(), names.end(), [&](const BitName& b) { return n == QLatin1String(b.Name); });
        if (it == names.end()) {
            QStringList known;
            for (const BitName& b : names)
                known << QString::fromLatin1(b.Name);
            Fail(error, QStringLiteral("%1: unknown bit \"%2\" (a number or one of: %3)").arg(key, item, known.join(u' ')));
            return false;
        }
        bits |= it->Bit;
    }
    *out = bits;
    return true;
}

bool ParseGasSchedule(const QString& value, std::vector<SimGasExposure>* out, QString* error)
{
    // Unlike in ListItems, "+" does not separate here, so a number such as "1e+3" stays whole.
    static const QRegularExpression sep(QStringLiteral("[\\s|;]+"));
    // Exposures collect here first, so one bad item leaves *out as it was. "0:50:10:120" applies
    // level 50 at 0 s with a time constant of 10 s and removes it at 120 s.
    std::vector<SimGasExposure> found;
    for (const QString& item : value.split(sep, Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(QLatin1Char(':'));
        const auto fail = [&](const QString& why) {
            if (error)
                *error = QStringLiteral("gasschedule: \"%1\" %2").arg(item, why);
            return false;
        };
        if (parts.size() < 3 || parts.size() > 4)
            return fail(QStringLiteral("is not AT:LEVEL:TAU or AT:LEVEL:TAU:REMOVED (seconds, gas as shown)"));
        std::vector<double> n;
        for (const QString& p : parts) {
            const std::optional<double> v = ParseNumber(p);
            if (!v || *v < 0)
                return fail(QStringLiteral("holds \"%1\", not a number of 0 or more").arg(p));
            n.push_back(*v);
        }
        SimGasExposure e;
        e.AppliedS = n[0];
        e.Level = n[1];
        e.TimeConstantS = n[2];
        // Negative numbers were refused above, so only 0 can get here. SimExposureResponse divides
        // by this value.
        if (e.TimeConstantS <= 0)
            return fail(QStringLiteral("has a time constant of 0"));
        if (n.size() == 4) {
            // Removal at the very moment of application is refused too.
            if (n[3] <= n[0])
                return fail(QStringLiteral("takes the gas away before it is applied"));
            e.RemovedS = n[3];
        }
        found.push_back(e);
    }
    // A blank value is an error, not an empty schedule.
    if (found.empty()) {
        if (error)
            *error = QStringLiteral("gasschedule: no AT:LEVEL:TAU[:REMOVED] given");
        return false;
    }
    *out = std::move(found);
    return true;
}

std::optional<int> UnitCodeByName(const QString& text)
{
    // Lower-casing covers Cyrillic as well, so "%НКПР" is found. Blanks inside the name are not
    // removed.
    const QString t = text.trimmed().toLower();
    if (t == u"ppm" || t == u"млн-1")
        return UnitCode::Ppm;
    if (t == u"vol" || t == u"%vol" || t == u"%об." || t == u"%об" || t == u"об.")
        return UnitCode::VolumePercent;
    if (t == u"lel" || t == u"%lel" || t == u"%нкпр" || t == u"нкпр")
        return UnitCode::Lel;
    if (t == u"mg/m3" || t == u"мг/м3")
        return UnitCode::MgPerM3;
    return std::nullopt;
}

}  // namespace sdv::simkeys
