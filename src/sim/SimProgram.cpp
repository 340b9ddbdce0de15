#include "sim/SimProgram.h"

#include "device/Catalog.h"
#include "device/RegisterMap.h"
#include "link/PortText.h"
#include "service/core/EventLog.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace sdv {

namespace {

constexpr int kToxicFieldCount = 19;  // 2 words, 5 values, 3 tables of 4

struct BitName {
    const char* Name;
    std::uint16_t Bit;
};

constexpr BitName kStateBits[] = {
    {"fault", StateBit::Fault},           {"threshold1", StateBit::Threshold1},
    {"threshold2", StateBit::Threshold2}, {"range", StateBit::RangeExceeded},
    {"warmup", StateBit::WarmUp},         {"special", StateBit::SpecialMode},
    {"block", StateBit::BlockReadings},   {"current", StateBit::CurrentSetup},
    {"relay1", StateBit::Relay1Closed},   {"relay2", StateBit::Relay2Closed},
    {"relayd", StateBit::RelayDClosed},
};

constexpr BitName kFaultBits[] = {
    {"supply", FaultBit::SupplyLow},          {"sensor", FaultBit::SensorMissing},
    {"contaminated", FaultBit::Contaminated}, {"bus", FaultBit::BusBreak},
    {"sensordata", FaultBit::BadSensorData},  {"displaydata", FaultBit::BadDisplayData},
    {"block1", FaultBit::BlockRelay1},        {"block2", FaultBit::BlockRelay2},
    {"hiderow1", FaultBit::HideRow1},         {"unit2", FaultBit::SecondUnit},
};

// Sets the reason; false, for `return Fail(...)`.
bool Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// "Zero-Zone", "zero_zone" and "zerozone" are one key.
QString NormalKey(const QString& key)
{
    QString k = key.trimmed().toLower();
    k.remove(QLatin1Char('-'));
    k.remove(QLatin1Char('_'));
    return k;
}

std::optional<long long> ParseInteger(const QString& text)
{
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
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

bool ParseRanged(const QString& key, const QString& value, long long low, long long high, long long* out, QString* error)
{
    const std::optional<long long> v = ParseInteger(value);
    if (!v || *v < low || *v > high) {
        Fail(error, QStringLiteral("%1: \"%2\" is not a whole number from %3 to %4")
                        .arg(key, value)
                        .arg(low)
                        .arg(high));
        return false;
    }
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
    return std::nullopt;
}

// "AT:LEVEL:TAU[:REMOVED]" items (blanks or "|" between them): seconds, and the gas in
// the first unit as shown.
bool ParseGasSchedule(const QString& value, std::vector<SimGasExposure>* out, QString* error)
{
    static const QRegularExpression sep(QStringLiteral("[\\s|;]+"));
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
        if (e.TimeConstantS <= 0)
            return fail(QStringLiteral("has a time constant of 0"));
        if (n.size() == 4) {
            if (n[3] <= n[0])
                return fail(QStringLiteral("takes the gas away before it is applied"));
            e.RemovedS = n[3];
        }
        found.push_back(e);
    }
    if (found.empty()) {
        if (error)
            *error = QStringLiteral("gasschedule: no AT:LEVEL:TAU[:REMOVED] given");
        return false;
    }
    *out = std::move(found);
    return true;
}

// Items of a list value: blanks, "|" and "+" separate them.
QStringList ListItems(const QString& value)
{
    static const QRegularExpression sep(QStringLiteral("[\\s|+;]+"));
    return value.split(sep, Qt::SkipEmptyParts);
}

template <std::size_t N>
bool ParseBits(const QString& key, const QString& value, const BitName (&names)[N], std::uint16_t* out, QString* error)
{
    std::uint16_t bits = 0;
    for (const QString& item : ListItems(value)) {
        if (const std::optional<long long> v = ParseInteger(item)) {
            if (*v < 0 || *v > 0xFFFF) {
                Fail(error, QStringLiteral("%1: %2 does not fit 16 bits").arg(key, item));
                return false;
            }
            bits |= static_cast<std::uint16_t>(*v);
            continue;
        }
        const QString n = NormalKey(item);
        const auto it = std::find_if(std::begin(names), std::end(names), [&](const BitName& b) { return n == QLatin1String(b.Name); });
        if (it == std::end(names)) {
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

// "#5", "СДВ-11" and the like are compared without case, blanks and dashes, with
// the Cyrillic letters that look or sound like Latin ones taken as those.
QString ModelKey(const QString& name)
{
    QString k;
    for (QChar c : name.toUpper()) {
        switch (c.unicode()) {
        case u'С': k += u'S'; break;
        case u'Д': k += u'D'; break;
        case u'В': k += u'V'; break;
        case u'К': k += u'K'; break;
        case u'Р': k += u'R'; break;
        case u'Т': k += u'T'; break;
        case u'-': case u' ': case u'_': break;
        default: k += c; break;
        }
    }
    return k;
}

const GasEntry* GasByName(const QString& name, bool legacy, int* row)
{
    const TGasCatalog table = legacy ? OlderFirmwareCatalog() : CurrentCatalog();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const GasEntry& g = table[i];
        if (name.compare(g.Formula, Qt::CaseInsensitive) == 0 || name.compare(g.Name, Qt::CaseInsensitive) == 0) {
            *row = static_cast<int>(i);
            return &g;
        }
    }
    return nullptr;
}

std::optional<int> UnitCodeByName(const QString& text)
{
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

// The gas row a config names, in the table its detector will use. False when the
// name is not a gas of that table.
bool ResolveGas(SimDetectorConfig& c, QString* error)
{
    const QString gasName = c.GasName;
    if (gasName.isEmpty())
        return true;
    SimDetectorSpec& s = c.Spec;
    const std::uint16_t firmware =
        s.Firmware ? s.Firmware : s.OldFirmware ? SimModelOf(s.Model).FirmwareOld : SimModelOf(s.Model).FirmwareNew;
    const bool legacy = SimUsesLegacyGasTable(SimModelOf(s.Model).Family, firmware);
    int row = 0;
    if (!GasByName(gasName, legacy, &row)) {
        Fail(error, QStringLiteral("gas: \"%1\" is no gas of the %2 gas table (a row number, a formula or a name; see --list-gases)")
                        .arg(gasName, legacy ? QStringLiteral("older") : QStringLiteral("current")));
        return false;
    }
    s.GasRow = row;
    c.GasName.clear();
    return true;
}

}  // namespace

// ---------------------------------------------------------------- line settings

bool ParseLineSettings(const QString& text, TLineSettings* line, QString* error)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d+)\\s*(?:[\\s/,-]\\s*(\\d)([NnEeOo])([12]))?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) {
        Fail(error, QStringLiteral("line settings \"%1\": write them as in \"19200 8E1\" (baud rate, data bits, parity N, E or O, stop bits)").arg(text));
        return false;
    }
    TLineSettings s;
    s.BaudRate = m.captured(1).toUInt();
    if (std::find(BaudRates.begin(), BaudRates.end(), s.BaudRate) == BaudRates.end()) {
        QStringList rates;
        for (std::uint32_t r : BaudRates)
            rates << QString::number(r);
        Fail(error, QStringLiteral("line settings \"%1\": the detectors know the baud rates %2").arg(text, rates.join(u", ")));
        return false;
    }
    if (!m.captured(2).isEmpty()) {
        if (m.captured(2) != u"8") {
            Fail(error, QStringLiteral("line settings \"%1\": the detectors use 8 data bits").arg(text));
            return false;
        }
        const QChar p = m.captured(3).at(0).toUpper();
        s.Parity = p == u'N' ? TParity::pNone : p == u'O' ? TParity::pOdd : TParity::pEven;
        s.StopBits = m.captured(4) == u"2" ? TStopBits::sbTwo : TStopBits::sbOne;
    }
    if (line)
        *line = s;
    return true;
}

QString LineSettingsText(const TLineSettings& line)
{
    const char parity = line.Parity == TParity::pNone ? 'N' : line.Parity == TParity::pOdd ? 'O' : line.Parity == TParity::pEven ? 'E' : '?';
    return QStringLiteral("%1 %2%3%4")
        .arg(line.BaudRate)
        .arg(line.ByteSize)
        .arg(QLatin1Char(parity))
        .arg(line.StopBits == TStopBits::sbTwo ? 2 : 1);
}

std::optional<SimModel> SimModelByName(const QString& name)
{
    const QString key = ModelKey(name);
    for (SimModel m : {SimModel::Sdv11, SimModel::Sdv12, SimModel::Sdv13, SimModel::Sdv10, SimModel::Krt1D, SimModel::Krt1})
        if (key == ModelKey(QString::fromUtf8(SimModelOf(m).Name)))
            return m;
    return std::nullopt;
}

// ---------------------------------------------------------------- one key

namespace {

// A detector key's parser: the key as normalised (for its messages) and the value
// trimmed. False with the reason in *error; the config is then left as it was for
// this key's part.
using KeyParser = bool (*)(SimDetectorConfig& c, const QString& key, const QString& value, QString* error);

// "yes"/"no" and their like; the message names the key.
bool ParseSwitch(const QString& key, const QString& value, bool* out, QString* error)
{
    const std::optional<bool> b = ParseBool(value);
    if (!b)
        return Fail(error, QStringLiteral("%1: yes or no, not \"%2\"").arg(key, value));
    *out = *b;
    return true;
}

// A delay given in ms (0 to 60000), kept in µs.
bool ParseDelayMs(const QString& key, const QString& value, std::int64_t* us, QString* error)
{
    long long n = 0;
    if (!ParseRanged(key, value, 0, 60000, &n, error))
        return false;
    *us = n * 1000;
    return true;
}

// "N" or "N:X": an event-log block and what its fault takes (X from 0 to xHigh).
bool ParseBlockAndArgument(const QString& key, const QString& value, long long xHigh, long long* block,
                           std::optional<long long>* x, QString* error)
{
    const QStringList parts = value.split(QLatin1Char(':'));
    if (parts.size() > 2)
        return Fail(error, QStringLiteral("%1: N or N:X, not \"%2\"").arg(key, value));
    if (!ParseRanged(key, parts[0], 0, LogBlockCount - 1, block, error))
        return false;
    if (parts.size() == 2) {
        long long n = 0;
        if (!ParseRanged(key, parts[1], 0, xHigh, &n, error))
            return false;
        *x = n;
    }
    return true;
}

// A whole number from low to high into a field of its own type.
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
               QString* error)
{
    const std::optional<double> v = ParseNumber(value);
    if (!v || *v < low || (aboveLow && *v == low) || *v > high)
        return Fail(error, failure);
    *out = *v;
    return true;
}

// A raw register value as the detector holds it.
template <std::uint16_t R>
bool KeyRegister(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    long long n = 0;
    if (!ParseRanged(key, value, 0, 0xFFFF, &n, error))
        return false;
    c.Registers[R] = static_cast<std::uint16_t>(n);
    return true;
}

bool KeyAddress(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    return ParseRangedInto(key, value, 1, 247, &c.Spec.Address, error);
}

bool KeyModel(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    const std::optional<SimModel> m = SimModelByName(value);
    if (!m)
        return Fail(error, QStringLiteral("model: \"%1\" is not one of СДВ-10, СДВ-11, СДВ-12, СДВ-13, KRT-1, KRT-1D").arg(value));
    c.Spec.Model = *m;
    return true;
}

bool KeySerial(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    if (!ParseRangedInto(key, value, 0, 0x7FFFFFFF, &c.Spec.Serial, error))
        return false;
    c.SerialGiven = true;
    return true;
}

bool KeyFirmware(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    const QString v = value.toLower();
    if (v == u"new" || v == u"current" || v == u"old" || v == u"older") {
        c.Spec.Firmware = 0;
        c.Spec.OldFirmware = v == u"old" || v == u"older";
        return true;
    }
    long long n = 0;
    if (!ParseRanged(key, value, 1, 0xFFFF, &n, error))
        return false;
    c.Spec.Firmware = static_cast<std::uint16_t>(n);
    return true;
}

bool KeyGas(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    const std::optional<long long> row = ParseInteger(value);
    if (!row) {
        c.GasName = value;  // looked up in the detector's gas table when it is made
        return true;
    }
    if (*row < 0 || *row >= GasCatalogRows)
        return Fail(error, QStringLiteral("gas: row %1 is outside the gas table (0 to %2)").arg(*row).arg(GasCatalogRows - 1));
    c.Spec.GasRow = static_cast<int>(*row);
    c.GasName.clear();
    return true;
}

bool KeyUnit(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    if (value == u"1" || value == u"2") {
        c.Unit = value == u"2" ? 1 : 0;
        return true;
    }
    const std::optional<int> code = UnitCodeByName(value);
    if (!code)
        return Fail(error, QStringLiteral("unit: \"%1\" is not 1, 2 or a unit (%НКПР, %об., млн-1, мг/м3, lel, vol, ppm, mg/m3)").arg(value));
    c.Unit = -*code;  // resolved against the gas when the detector is made
    return true;
}

bool KeyLevel(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    double level = 0;
    if (!ParseReal(value, 0, std::numeric_limits<double>::infinity(), false,
                   QStringLiteral("%1: \"%2\" is not a concentration of 0 or more").arg(key, value), &level, error))
        return false;
    c.Level = level;
    return true;
}

bool KeyGasSchedule(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    return ParseGasSchedule(value, &c.Gas.Exposures, error);
}

bool KeyGasRepeat(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    return ParseReal(value, 0, 86400, false,
                     QStringLiteral("gasrepeat: \"%1\" is not a period of 0 to 86400 seconds").arg(value), &c.Gas.RepeatS, error);
}

bool KeySensitivity(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    return ParseReal(value, 0, 10, false, QStringLiteral("sensitivity: \"%1\" is not a factor of 0 to 10").arg(value),
                     &c.Gas.Sensitivity, error);
}

bool KeyZeroError(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    return ParseReal(value, 0, std::numeric_limits<double>::infinity(), false,
                     QStringLiteral("zeroerror: \"%1\" is not a concentration of 0 or more").arg(value), &c.ZeroError, error);
}

bool KeySpanError(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    return ParseReal(value, 0, 10, true, QStringLiteral("spanerror: \"%1\" is not a factor above 0 up to 10").arg(value),
                     &c.SpanError, error);
}

bool KeyReadNoise(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    return ParseReal(value, 0, std::numeric_limits<double>::infinity(), false,
                     QStringLiteral("readnoise: \"%1\" is not a concentration of 0 or more").arg(value), &c.Gas.NoiseLevel, error);
}

bool KeyTemperature(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    double t = 0;
    if (!ParseReal(value, -300, 300, false, QStringLiteral("%1: \"%2\" is not a temperature in °C").arg(key, value), &t, error))
        return false;
    c.Registers[Reg::Temperature] = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(t * 100)));
    return true;
}

bool KeyRegisterList(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    for (const QString& item : ListItems(value)) {
        const QStringList parts = item.split(QLatin1Char(':'));
        if (parts.size() != 2)
            return Fail(error, QStringLiteral("register: \"%1\" is not REGISTER:VALUE").arg(item));
        long long reg = 0;
        long long v = 0;
        if (!ParseRanged(QStringLiteral("register"), parts[0], 0, RegisterCount - 1, &reg, error)
            || !ParseRanged(QStringLiteral("register value"), parts[1], 0, 0xFFFF, &v, error))
            return false;
        c.Registers[static_cast<int>(reg)] = static_cast<std::uint16_t>(v);
    }
    return true;
}

bool KeyLine(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    return ParseLineSettings(value, &c.Spec.Line, error);
}

bool KeyState(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    std::uint16_t bits = 0;
    if (!ParseBits(key, value, kStateBits, &bits, error))
        return false;
    c.StateBits |= bits;
    return true;
}

bool KeyFault(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    std::uint16_t bits = 0;
    if (!ParseBits(key, value, kFaultBits, &bits, error))
        return false;
    c.FaultBits |= bits;
    if (bits & 0x030F)
        c.StateBits |= StateBit::Fault;  // a fault detail shows as the fault state
    return true;
}

bool KeyHeld(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    if (value != u"1" && value != u"4" && value != u"20")
        return Fail(error, QStringLiteral("held: the current output is held at 1, 4 or 20 mA, not \"%1\"").arg(value));
    c.HeldMa = value.toInt();
    c.StateBits |= StateBit::CurrentSetup;
    return true;
}

bool KeyEvents(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    for (const QString& item : ListItems(value)) {
        const QStringList parts = item.split(QLatin1Char(':'));
        long long code = 0;
        long long arg = 0;
        if (parts.size() > 2)
            return Fail(error, QStringLiteral("events: \"%1\" is not an event code or CODE:ARGUMENT").arg(item));
        if (!ParseRanged(QStringLiteral("event code"), parts[0], 0, 255, &code, error)
            || (parts.size() == 2 && !ParseRanged(QStringLiteral("event argument"), parts[1], 0, 255, &arg, error)))
            return false;
        if (c.Events.size() >= static_cast<std::size_t>(LogRecordCount))
            return Fail(error, QStringLiteral("events: the event log holds %1 events").arg(LogRecordCount));
        c.Events.emplace_back(static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(arg));
    }
    c.EventsGiven = true;
    return true;
}

bool KeyToxic(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    const QStringList items = ListItems(value);
    if (items.size() > kToxicFieldCount)
        return Fail(error, QStringLiteral("toxic: the parameter block has %1 values").arg(kToxicFieldCount));
    std::vector<double> values;
    for (int i = 0; i < items.size(); ++i) {
        const std::optional<double> v = ParseNumber(items[i]);
        const bool word = i < 2;
        if (!v || (word && (*v < 0 || *v > 0xFFFF || *v != std::floor(*v))))
            return Fail(error, QStringLiteral("toxic: value %1 \"%2\" is not %3").arg(i + 1).arg(items[i],
                word ? QStringLiteral("a 16-bit whole number") : QStringLiteral("a number")));
        values.push_back(*v);
    }
    c.ToxicValues = std::move(values);
    return true;
}

bool KeySilent(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    return ParseSwitch(key, value, &c.Faults.Silent, error);
}

bool KeyBadCrc(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    return ParseSwitch(key, value, &c.Faults.BadCrc, error);
}

bool KeyDelay(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    return ParseDelayMs(key, value, &c.Faults.DelayUs, error);
}

bool KeyTurnaround(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    return ParseDelayMs(key, value, &c.Faults.TurnaroundUs, error);
}

bool KeyChunks(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    return ParseRangedInto(key, value, 1, 64, &c.Faults.Chunks, error);
}

bool KeyNoisy(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    if (const std::optional<bool> b = ParseBool(value)) {
        c.Faults.Noise = *b ? QByteArray("\x00\xFF\x55", 3) : QByteArray();
        return true;
    }
    QByteArray bytes;
    for (const QString& item : ListItems(value)) {
        const std::optional<long long> v = ParseInteger(item.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? item : QStringLiteral("0x") + item);
        if (!v || *v < 0 || *v > 255)
            return Fail(error, QStringLiteral("noisy: \"%1\" is not a byte in hexadecimal").arg(item));
        bytes.append(static_cast<char>(*v));
    }
    c.Faults.Noise = bytes;
    return true;
}

bool KeyLogBlockSilent(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    return ParseRangedInto(key, value, 0, LogBlockCount - 1, &c.ServiceFaults.SilentBlock, error);
}

// N or N:X, X the bytes of the short block
bool KeyLogBlockShort(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    long long n = 0;
    std::optional<long long> bytes;
    if (!ParseBlockAndArgument(key, value, LogBlockSize - 1, &n, &bytes, error))
        return false;
    c.ServiceFaults.ShortBlock = static_cast<int>(n);
    if (bytes)
        c.ServiceFaults.ShortBlockBytes = static_cast<int>(*bytes);
    return true;
}

// N or N:X, X the delay of the block's tail in ms
bool KeyLogBlockLate(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    long long n = 0;
    std::optional<long long> ms;
    if (!ParseBlockAndArgument(key, value, 60000, &n, &ms, error))
        return false;
    c.ServiceFaults.LateTailBlock = static_cast<int>(n);
    if (ms)
        c.ServiceFaults.LateTailUs = *ms * 1000;
    return true;
}

bool KeySwitchDelay(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    return ParseDelayMs(key, value, &c.ServiceFaults.SwitchDelayUs, error);
}

bool KeyModbusIgnore(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    return ParseRangedInto(key, value.isEmpty() ? QStringLiteral("1") : value, 0, 1000, &c.ServiceFaults.ModbusIgnored, error);
}

bool KeyModbusSilent(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    return ParseSwitch(key, value, &c.ServiceFaults.ModbusSilent, error);
}

bool KeyExceptions(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    for (const QString& item : ListItems(value)) {
        const QStringList parts = item.split(QLatin1Char(':'));
        long long reg = 0;
        long long code = SimException::IllegalAddress;
        if (parts.size() > 2)
            return Fail(error, QStringLiteral("exception: \"%1\" is not REGISTER or REGISTER:CODE").arg(item));
        if (!ParseRanged(QStringLiteral("exception register"), parts[0], 0, 0xFFFF, &reg, error)
            || (parts.size() == 2 && !ParseRanged(QStringLiteral("exception code"), parts[1], 1, 255, &code, error)))
            return false;
        c.Faults.Exceptions[static_cast<std::uint16_t>(reg)] = static_cast<std::uint8_t>(code);
    }
    return true;
}

struct DetectorKey {
    const char* Name;  // normalised: lower case, no "-" or "_"
    KeyParser Parse;
};

// Every key of a detector's description, with its other names beside it.
constexpr DetectorKey kDetectorKeys[] = {
    {"range", KeyRegister<Reg::RangeHigh>},
    {"threshold1", KeyRegister<Reg::Threshold1>}, {"t1", KeyRegister<Reg::Threshold1>},
    {"threshold2", KeyRegister<Reg::Threshold2>}, {"t2", KeyRegister<Reg::Threshold2>},
    {"magnet", KeyRegister<Reg::MagnetConc>},
    {"hysteresis", KeyRegister<Reg::Hysteresis>},
    {"zerozone", KeyRegister<Reg::ZeroZone>},
    {"address", KeyAddress},       {"addr", KeyAddress},
    {"model", KeyModel},
    {"serial", KeySerial},
    {"firmware", KeyFirmware},     {"fw", KeyFirmware},
    {"gas", KeyGas},
    {"unit", KeyUnit},
    {"level", KeyLevel},           {"conc", KeyLevel},
    {"gasschedule", KeyGasSchedule}, {"testgas", KeyGasSchedule},
    {"gasrepeat", KeyGasRepeat},
    {"sensitivity", KeySensitivity},
    {"zeroerror", KeyZeroError},
    {"spanerror", KeySpanError},
    {"readnoise", KeyReadNoise},
    {"temperature", KeyTemperature}, {"temp", KeyTemperature},
    {"register", KeyRegisterList}, {"reg", KeyRegisterList},
    {"line", KeyLine},
    {"state", KeyState},
    {"fault", KeyFault},           {"faults", KeyFault},
    {"held", KeyHeld},
    {"events", KeyEvents},         {"event", KeyEvents},
    {"toxic", KeyToxic},
    {"silent", KeySilent},
    {"badcrc", KeyBadCrc},
    {"slow", KeyDelay},            {"delay", KeyDelay},
    {"turnaround", KeyTurnaround},
    {"chunks", KeyChunks},
    {"noisy", KeyNoisy},           {"noise", KeyNoisy},
    {"logblocksilent", KeyLogBlockSilent},
    {"logblockshort", KeyLogBlockShort},
    {"logblocklate", KeyLogBlockLate},
    {"switchdelay", KeySwitchDelay},
    {"modbusignore", KeyModbusIgnore},
    {"modbussilent", KeyModbusSilent},
    {"exception", KeyExceptions},  {"exceptions", KeyExceptions},
};

}  // namespace

bool ApplyDetectorKey(SimDetectorConfig* c, const QString& rawKey, const QString& rawValue, QString* error)
{
    const QString key = NormalKey(rawKey);
    const auto it = std::find_if(std::begin(kDetectorKeys), std::end(kDetectorKeys),
                                 [&](const DetectorKey& k) { return key == QLatin1String(k.Name); });
    if (it == std::end(kDetectorKeys))
        return Fail(error, QStringLiteral("unknown key \"%1\" (see --help)").arg(rawKey.trimmed()));
    return it->Parse(*c, key, rawValue.trimmed(), error);
}

// ---------------------------------------------------------------- descriptions

bool CheckDetectorConfig(const SimDetectorConfig& config, QString* error)
{
    try {
        SimBus bus;
        AddConfiguredDetector(bus, config);
    } catch (const std::exception& e) {
        Fail(error, QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

namespace {

// Finishes a description: the gas given by name is looked up in the table of the
// model and firmware, and the whole is checked by making it once.
bool Finish(SimDetectorConfig* c, QString* error)
{
    return ResolveGas(*c, error) && CheckDetectorConfig(*c, error);
}

}  // namespace

bool ParseDetectorOption(const QString& text, SimDetectorConfig* config, QString* error)
{
    for (const QString& pair : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? pair : pair.left(eq);
        const QString value = eq < 0 ? QString() : pair.mid(eq + 1);
        if (!ApplyDetectorKey(config, key, value, error))
            return false;
    }
    return Finish(config, error);
}

bool ParseDetectorFile(const QByteArray& content, const QString& fileName, std::vector<SimDetectorConfig>* out,
                       QString* error)
{
    std::vector<SimDetectorConfig> found;
    const QString text = QString::fromUtf8(content);
    const QStringList lines = text.split(QLatin1Char('\n'));
    auto where = [&](int lineNo) { return QStringLiteral("%1:%2: ").arg(fileName).arg(lineNo); };
    auto finishLast = [&](int lineNo) {
        if (found.empty())
            return true;
        QString why;
        if (!Finish(&found.back(), &why)) {
            Fail(error, QStringLiteral("%1the detector of line %2: %3").arg(where(lineNo)).arg(found.back().Origin.section(u' ', 1, 1), why));
            return false;
        }
        return true;
    };

    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QString line = lines[i];
        if (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        // comments: "#" or ";" at the start or after a blank
        static const QRegularExpression comment(QStringLiteral("(^|\\s)[#;].*$"));
        line.remove(comment);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (line.compare(QLatin1String("[detector]"), Qt::CaseInsensitive) != 0) {
                Fail(error, where(lineNo) + QStringLiteral("\"%1\": the file knows only [detector] sections").arg(line));
                return false;
            }
            if (!finishLast(lineNo))
                return false;
            found.emplace_back();
            found.back().Origin = QStringLiteral("line %1 of %2").arg(lineNo).arg(fileName);
            continue;
        }
        if (found.empty()) {
            Fail(error, where(lineNo) + QStringLiteral("\"%1\" stands before the first [detector] line").arg(line));
            return false;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? line : line.left(eq);
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        QString why;
        if (!ApplyDetectorKey(&found.back(), key, value, &why)) {
            Fail(error, where(lineNo) + why);
            return false;
        }
    }
    if (!finishLast(static_cast<int>(lines.size())))
        return false;
    if (found.empty()) {
        Fail(error, QStringLiteral("%1: no [detector] in the file").arg(fileName));
        return false;
    }
    for (SimDetectorConfig& c : found)
        out->push_back(std::move(c));
    return true;
}

SimDetector& AddConfiguredDetector(SimBus& bus, const SimDetectorConfig& given)
{
    SimDetectorConfig config = given;
    QString why;
    if (!ResolveGas(config, &why))
        throw std::invalid_argument(why.toStdString());
    SimDetectorSpec spec = config.Spec;
    const SimModelInfo& model = SimModelOf(spec.Model);
    if (config.SerialGiven) {
        SimModel ofSerial{};
        if (!SimModelOfSerial(static_cast<std::int32_t>(spec.Serial), &ofSerial) || ofSerial != spec.Model) {
            // the program sorts detectors by serial number: a serial of another model
            // would put the detector in another family of the tree
            throw std::invalid_argument(QStringLiteral("serial %1 is not a serial number of the %2 (%3 to %4)")
                                            .arg(spec.Serial)
                                            .arg(QString::fromUtf8(model.Name))
                                            .arg(model.SerialFirst)
                                            .arg(model.SerialLast)
                                            .toStdString());
        }
    }
    auto owned = std::make_unique<SimDetector>(spec);  // checks the address and the gas row
    SimDetector& d = *owned;

    for (const auto& [reg, value] : config.Registers)
        d.SetRegister(reg, value);
    if (config.StateBits)
        d.SetRegister(Reg::StateWord, static_cast<std::uint16_t>(d.Register(Reg::StateWord) | config.StateBits));
    if (config.FaultBits)
        d.SetRegister(Reg::FaultWord, static_cast<std::uint16_t>(d.Register(Reg::FaultWord) | config.FaultBits));

    const GasEntry& gas = d.Gas();
    if (config.Unit) {
        int index = *config.Unit;
        if (index < 0) {  // a unit given by name
            const int code = -index;
            if (code == gas.Unit1)
                index = 0;
            else if (code == gas.Unit2)
                index = 1;
            else
                throw std::invalid_argument(
                    QStringLiteral("unit %1 is not a unit of %2").arg(UnitName(code), gas.Name.toString()).toStdString());
        }
        const std::uint16_t faults = d.Register(Reg::FaultWord);
        d.SetRegister(Reg::FaultWord, static_cast<std::uint16_t>(index ? (faults | FaultBit::SecondUnit) : (faults & ~FaultBit::SecondUnit)));
    }
    if (d.Register(Reg::StateWord) & StateBit::CurrentSetup) {
        const int held = config.HeldMa.value_or(4);
        d.SetRegister(Reg::Concentration, held == 1 ? ConcCommand::Output1mA : held == 4 ? ConcCommand::Output4mA : 0x0014);
    }
    std::uint16_t level = d.GasLevel();
    if (config.Level) {
        const double raw = std::round(*config.Level * std::pow(10.0, SimDigitsIn(gas, gas.Unit1)));
        if (raw > 0xFFFF)
            throw std::invalid_argument(QStringLiteral("level %1 is more than the detector can read").arg(*config.Level).toStdString());
        level = static_cast<std::uint16_t>(raw);
    }
    if (!config.Gas.Empty()) {
        const double scale = std::pow(10.0, SimDigitsIn(gas, gas.Unit1));
        SimGasSchedule schedule = config.Gas;
        for (SimGasExposure& e : schedule.Exposures) {
            e.Level *= scale;
            if (e.Level > 0xFFFF)
                throw std::invalid_argument("gasschedule: more gas than the detector can read");
        }
        schedule.NoiseLevel *= scale;
        d.GasSchedule = schedule;
    }
    d.ZeroError = static_cast<int>(std::lround(config.ZeroError * std::pow(10.0, SimDigitsIn(gas, gas.Unit1))));
    d.SpanError = config.SpanError;
    d.SetGasLevel(level);  // works the measured registers out anew
    d.Faults = config.Faults;
    d.ServiceFaults = config.ServiceFaults;

    if (config.EventsGiven) {
        QList<TEventRecord> records;
        for (const auto& [code, argument] : config.Events)
            records.append(TEventRecord{code, argument});
        d.SetEventLog(records);
    }
    if (!config.ToxicValues.empty()) {
        // the values in block order over the detector's own block
        TToxicParams t = d.ToxicParams();
        std::vector<float*> floats{&t.Value1, &t.Value2, &t.ZeroOffset, &t.Value4, &t.Value5};
        for (auto* table : {&t.Table1, &t.Table2, &t.Table3})
            for (float& v : *table)
                floats.push_back(&v);
        for (std::size_t i = 0; i < config.ToxicValues.size(); ++i) {
            const double v = config.ToxicValues[i];
            if (i == 0)
                t.ParamWord1 = static_cast<std::uint16_t>(v);
            else if (i == 1)
                t.ParamWord2 = static_cast<std::uint16_t>(v);
            else
                *floats[i - 2] = static_cast<float>(v);
        }
        d.SetToxicParams(t);
    }
    return bus.Add(std::move(owned));
}

QString DescribeDetector(const SimDetector& d)
{
    const GasEntry& gas = d.Gas();
    const int unit = (d.Register(Reg::FaultWord) & FaultBit::SecondUnit) ? gas.Unit2 : gas.Unit1;
    QString text = QStringLiteral("#%1  %2  %3  firmware 0x%4  %5 (%6, %7)  %8")
                       .arg(d.Address(), -3)
                       .arg(QString::fromUtf8(SimModelOf(d.Model()).Name), -6)
                       .arg(d.Serial(), 10, 10, QLatin1Char('0'))
                       .arg(d.Firmware(), 4, 16, QLatin1Char('0'))
                       .arg(gas.Name.toString(), gas.Formula.toString(), UnitName(unit))
                       .arg(LineSettingsText(d.Line()));
    QStringList notes;
    const std::uint16_t state = d.Register(Reg::StateWord);
    if (state & StateBit::Fault)
        notes << QStringLiteral("fault: ") + FaultText(d.Register(Reg::FaultWord));
    if (state & StateBit::CurrentSetup)
        notes << QStringLiteral("current-output setting mode");
    if (!d.GasSchedule.Empty())
        notes << QStringLiteral("test gas: %1 application(s)%2, sensitivity %3")
                     .arg(d.GasSchedule.Exposures.size())
                     .arg(d.GasSchedule.RepeatS > 0 ? QStringLiteral(" every %1 s").arg(d.GasSchedule.RepeatS) : QString())
                     .arg(d.GasSchedule.Sensitivity);
    if (d.Faults.Silent)
        notes << QStringLiteral("silent");
    if (d.Faults.DelayUs)
        notes << QStringLiteral("slow %1 ms").arg(d.Faults.DelayUs / 1000);
    if (!d.Faults.Noise.isEmpty())
        notes << QStringLiteral("noisy");
    if (d.Faults.BadCrc)
        notes << QStringLiteral("bad CRC");
    if (d.Faults.Chunks > 1)
        notes << QStringLiteral("%1 chunks").arg(d.Faults.Chunks);
    for (const auto& [reg, code] : d.Faults.Exceptions)
        notes << QStringLiteral("exception %1 for register %2").arg(code).arg(reg);
    const SimServiceFaults& sf = d.ServiceFaults;
    if (sf.SilentBlock >= 0)
        notes << QStringLiteral("event-log block %1 silent").arg(sf.SilentBlock);
    if (sf.ShortBlock >= 0)
        notes << QStringLiteral("event-log block %1 cut to %2 bytes").arg(sf.ShortBlock).arg(sf.ShortBlockBytes);
    if (sf.LateTailBlock >= 0)
        notes << QStringLiteral("event-log block %1 with its tail %2 ms late").arg(sf.LateTailBlock).arg(sf.LateTailUs / 1000);
    if (sf.SwitchDelayUs)
        notes << QStringLiteral("service mode after %1 ms").arg(sf.SwitchDelayUs / 1000);
    if (sf.ModbusSilent)
        notes << QStringLiteral("\"MODBUS\" not answered");
    else if (sf.ModbusIgnored)
        notes << QStringLiteral("first %1 \"MODBUS\" ignored").arg(sf.ModbusIgnored);
    if (!notes.isEmpty())
        text += QStringLiteral("  [") + notes.join(QStringLiteral(", ")) + QLatin1Char(']');
    return text;
}

// ---------------------------------------------------------------- the program's options

bool ParseOtherMaster(const QString& text, SimPollerSpec* spec, QString* error)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    const QString usage = QStringLiteral("--other-master \"%1\": SETTINGS:ADDRESSES[:PERIOD_MS], "
                                         "e.g. \"9600 8N1:1,2:250\"")
                              .arg(text);
    if (parts.size() < 2 || parts.size() > 3) {
        Fail(error, usage);
        return false;
    }
    SimPollerSpec s;
    QString why;
    if (!ParseLineSettings(parts[0].trimmed(), &s.Line, &why)) {
        Fail(error, QStringLiteral("--other-master \"%1\": %2").arg(text, why));
        return false;
    }
    s.Addresses.clear();
    for (const QString& a : parts[1].split(QLatin1Char(','))) {
        bool ok = false;
        const int n = a.trimmed().toInt(&ok);
        if (!ok || n < 1 || n > 247) {
            Fail(error, QStringLiteral("--other-master \"%1\": address \"%2\" is not 1..247").arg(text, a.trimmed()));
            return false;
        }
        s.Addresses.push_back(static_cast<std::uint8_t>(n));
    }
    if (parts.size() == 3) {
        bool ok = false;
        const int ms = parts[2].trimmed().toInt(&ok);
        if (!ok || ms < 10 || ms > 60000) {
            Fail(error, QStringLiteral("--other-master \"%1\": the period is 10..60000 ms").arg(text));
            return false;
        }
        s.PeriodMs = ms;
    }
    *spec = std::move(s);
    return true;
}

bool ParseSimProgramArguments(const QStringList& args, SimProgramOptions* o, QString* error)
{
    int detectorOptions = 0;
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        QString inlineValue;
        bool hasInline = false;
        if (arg.startsWith(QLatin1String("--"))) {
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            if (eq > 0) {
                inlineValue = arg.mid(eq + 1);
                arg = arg.left(eq);
                hasInline = true;
            }
        }
        auto value = [&](QString* v) {
            if (hasInline) {
                *v = inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                Fail(error, QStringLiteral("%1 needs a value (see --help)").arg(arg));
                return false;
            }
            *v = args[++i];
            return true;
        };
        auto noValue = [&] {
            if (hasInline)
                Fail(error, QStringLiteral("%1 takes no value").arg(arg));
            return !hasInline;
        };

        QString v;
        if (arg == u"-h" || arg == u"--help") {
            if (!noValue())
                return false;
            o->Help = true;
        } else if (arg == u"--list-gases") {
            if (!noValue())
                return false;
            o->ListGases = true;
        } else if (arg == u"--demo") {
            if (!noValue())
                return false;
            o->Demo = true;
        } else if (arg == u"--no-drift") {
            if (!noValue())
                return false;
            o->Drift = false;
        } else if (arg == u"-v" || arg == u"--verbose") {
            if (!noValue())
                return false;
            o->Verbose = true;
        } else if (arg == u"-p" || arg == u"--port") {
            if (!value(&v))
                return false;
            o->Device = v;
        } else if (arg == u"--line") {
            if (!value(&v) || !ParseLineSettings(v, &o->Line, error))
                return false;
        } else if (arg == u"--link") {
            if (!value(&v))
                return false;
            o->LinkPath = v;
        } else if (arg == u"--other-master") {
            SimPollerSpec spec;
            if (!value(&v) || !ParseOtherMaster(v, &spec, error))
                return false;
            o->OtherMaster = std::move(spec);
        } else if (arg == u"-d" || arg == u"--detector") {
            if (!value(&v))
                return false;
            SimDetectorConfig c;
            c.Origin = QStringLiteral("--detector %1").arg(++detectorOptions);
            QString why;
            if (!ParseDetectorOption(v, &c, &why)) {
                Fail(error, QStringLiteral("--detector \"%1\": %2").arg(v, why));
                return false;
            }
            o->Detectors.push_back(std::move(c));
        } else if (arg == u"-f" || arg == u"--file") {
            if (!value(&v))
                return false;
            QFile f(v);
            if (!f.open(QIODevice::ReadOnly)) {
                Fail(error, QStringLiteral("%1: %2").arg(v, f.errorString()));
                return false;
            }
            constexpr qint64 kMaxFile = 4 * 1024 * 1024;
            if (f.size() > kMaxFile) {
                Fail(error, QStringLiteral("%1: larger than a detector file can be (4 MiB)").arg(v));
                return false;
            }
            if (!ParseDetectorFile(f.read(kMaxFile), v, &o->Detectors, error))
                return false;
        } else {
            Fail(error, QStringLiteral("unknown option \"%1\" (see --help)").arg(args[i]));
            return false;
        }
    }
    if (o->Detectors.empty())
        o->Demo = true;
    return true;
}

QString SimGasTableText()
{
    QString text = QStringLiteral("Row  Gas (current table)              Formula       Units          | older table\n");
    for (int row = 0; row < GasCatalogRows; ++row) {
        const GasEntry& g = GasCatalog[static_cast<std::size_t>(row)];
        QString units = UnitName(g.Unit1);
        if (g.Unit2 != g.Unit1)
            units += QLatin1Char('/') + UnitName(g.Unit2);
        QString older;
        if (row < LegacyGasCatalogRows) {
            const GasEntry& l = LegacyGasCatalog[static_cast<std::size_t>(row)];
            older = l.Name.toString() + QLatin1Char(' ') + l.Formula.toString();
        }
        text += QStringLiteral("%1  %2 %3 %4 | %5\n")
                    .arg(row, 3)
                    .arg(g.Name.toString(), -32)
                    .arg(g.Formula.toString(), -13)
                    .arg(units, -14)
                    .arg(older);
    }
    return text;
}

QString SimProgramHelp()
{
    return QStringLiteral(
R"(Usage: sdv-sim [options]

Simulates a line of gas detectors that answer Modbus RTU, for SDV Tool or any
Modbus master. It serves the line on a new pseudo-terminal and prints its path
as the first line of its output (open that path in SDV Tool: type it into the
port list and press Enter, and set the parity to None, as a pseudo-terminal
carries no parity), or on a serial device with -p (loop two USB adapters
with a null-modem cable: sdv-sim on one, SDV Tool on the other). It runs until
Ctrl+C (SIGINT) or SIGTERM.

The detectors act as real ones: they answer functions 03 and 06, take writes
of settings, zero, span and the current-output mode, switch to their
plain-text service mode on register 99 (event log, toxic-sensor block) and
back with "MODBUS\r". A detector given new line settings answers at them from
then on: given 9600 baud it no longer answers at 19200.

Options:
  -d, --detector SPEC   a detector, as key=value pairs separated by commas,
                        e.g. "address=5,model=СДВ-11,gas=1,level=8.5";
                        may be given many times
  -f, --file FILE       detectors from a detector file (below); may be
                        given many times, and with --detector
      --demo            the detectors of SDV Tool's demo line (also what is
                        served when no detector is given)
      --no-drift        the gas at the sensors keeps its level (it wanders
                        a little by default)
  -p, --port DEVICE     serve on this serial device (/dev/ttyUSB1) instead of
                        a new pseudo-terminal, or on a TCP port as a serial
                        device server's raw TCP port does: tcp://HOST:PORT
                        (tcp://127.0.0.1:0 takes a free port; the address
                        served is the first line printed). Open it in SDV
                        Tool as tcp://HOST:PORT
      --line SETTINGS   the serial device's settings at start, "19200 8E1"
                        by default. The device follows the line: when a
                        detector is given new settings, or enters or leaves
                        the service mode (9600 8N1), the device switches
                        to them once the detector's reply has gone out
      --other-master SETTINGS:ADDRESSES[:PERIOD_MS]
                        a second master polls the line at its own settings:
                        a read of registers 0..1 of each address in turn,
                        one every PERIOD_MS (200 by default), answered by
                        the detectors that listen at those settings, e.g.
                        "9600 8N1:1,2:250"
      --link PATH       also make a symbolic link PATH to the pseudo-terminal
                        (removed at exit), a stable name for scripts
  -v, --verbose         report what the detectors do (settings, service mode)
      --list-gases      print the gas tables with their row numbers
  -h, --help            this text

Detector keys (names are case-insensitive; "-" and "_" are ignored):
  address=N        Modbus address 1..247 (default 1). Two detectors may share
                   an address: their replies collide on the line
  model=NAME       СДВ-10, СДВ-11 (default), СДВ-12, СДВ-13, KRT-1, KRT-1D
                   (also SDV-11, sdv11, КРТ-1Д ...)
  serial=N         serial number; it must be one of the model's (the program
                   sorts detectors into families by it). Default: the model's
  firmware=V       new (default), old (older gas table), or the version word
                   as a number (0x0A15)
  gas=ROW|NAME     row of the gas table the firmware uses (default 1, methane
                   in %НКПР), or its formula or name (CO, Сероводород)
  unit=1|2|UNIT    the gas's first or second unit, or the unit by name
                   (%НКПР/lel, %об./vol, млн-1/ppm, мг/м3/mg/m3)
  level=X          gas at the sensor, in the gas's first unit as shown (8.5)
  gasschedule=LIST test gas applied, AT:LEVEL:TAU[:REMOVED] items: at AT
                   seconds of the line's clock LEVEL (first unit as shown)
                   reaches the sensor, whose reading follows it with the time
                   constant TAU seconds; REMOVED: when it is taken away, e.g.
                   "20:50:10:80" (several items: blanks between)
  gasrepeat=S      the gas schedule starts again every S seconds
  sensitivity=X    what the sensor makes of the test gas: 1 (default) reads
                   it as it is, 0.6 reads 40 % low, 0 does not respond
  readnoise=X      peak noise of the reading under test gas (first unit)
  zeroerror=X      a zero leaves the reading at X (first unit as shown)
  spanerror=X      a span leaves the reading at X times the calibration gas
  temperature=X    temperature in °C (default 23.5)
  range=N, threshold1=N (t1), threshold2=N (t2), magnet=N, hysteresis=N,
  zerozone=N       the registers as the detector holds them (raw values)
  register=R:V     any holding register 0..18 set to V (several: "8:500 17:3")
  line=SETTINGS    the detector's line settings (default "19200 8E1")
  state=BITS       bits set in register 4: a number or names among fault,
                   threshold1, threshold2, range, warmup, special, block,
                   current (the current-output setting mode), relay1, relay2,
                   relayd; several joined by "+" or blanks
  fault=BITS       bits set in register 5: a number or names among supply,
                   sensor, contaminated, bus, sensordata, displaydata, block1,
                   block2, hiderow1, unit2. A fault detail also sets the fault
                   bit of register 4
  held=1|4|20      in the current-output setting mode, the level held (mA)
  events=LIST      the event log, oldest first: CODE or CODE:ARGUMENT, e.g.
                   "1 4 8:25 20:0x44" (power on, zero, threshold 1 at 25 %,
                   line settings 9600 8N1); at most 512 events
  toxic=LIST       the toxic sensor's parameter block, values in block order:
                   word 1, word 2, value 1, value 2, zero offset, value 4,
                   value 5, table 1 (4 values), table 2, table 3; fewer
                   values leave the rest at the detector's own
Faults of the line (any detector, any time):
  silent           hears and takes everything but never answers
  slow=MS          every reply MS milliseconds late (past the master's
                   time-out of 1000 ms: a time-out)
  turnaround=MS    time from a request to the first byte of the reply (3)
  noisy[=BYTES]    bytes sent before every reply (hexadecimal, "00 FF")
  badcrc           replies go out with a wrong CRC
  chunks=N         a reply arrives in N pieces
  exception=R[:C]  reads covering register R and writes to it are refused
                   with exception code C (2, illegal data address, by
                   default); several: "8:2 9:4"
  logblocksilent=N the request for event-log block N (0..3) is not
                   answered in the service mode
  logblockshort=N[:BYTES]  event-log block N is answered with only BYTES
                   bytes (200) instead of 264
  logblocklate=N[:MS]  the second half of event-log block N comes MS ms
                   (500) after the first; the detector hears nothing until
                   it has sent it
  switchdelay=MS   the detector needs MS ms after the write of register 99
                   to enter the service mode and hears nothing until then
  modbusignore[=N] the first N (1) "MODBUS" commands are heard and ignored:
                   the detector stays in the service mode
  modbussilent     "MODBUS" is never answered: the detector stays in the
                   service mode

Detector file: one detector a section, opened by a line "[detector]", then one
key a line, "key = value" (a fault key may stand alone). "#" and ";" begin a
comment. Example:

  [detector]
  address = 5
  model = СДВ-11
  gas = 1            # methane, %НКПР
  level = 8.5
  events = 1 4 8:25

  [detector]
  address = 7
  model = СДВ-10
  gas = CO
  fault = sensor
  slow = 1500

Examples:
  sdv-sim                                   the demo line on a pseudo-terminal
  sdv-sim -d address=5 -d "address=7,model=KRT-1,gas=CO2,silent"
  sdv-sim -f line.ini --link /tmp/sdv-line
  sdv-sim -p /dev/ttyUSB1 --line "9600 8N1" -f line.ini
)");
}

}  // namespace sdv
