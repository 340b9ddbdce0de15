// The keys of a detector's description: one small parser per key, each setting
// its part of a SimDetectorConfig, and the table of key and parser
// ApplyDetectorKey looks a key up in, other names beside each key.
#include "sim/SimDetectorConfig.h"

#include "device/Catalog.h"
#include "device/RegisterMap.h"
#include "service/core/EventLog.h"
#include "sim/SimKeyValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sdv {

using namespace simkeys;

namespace {

// The limit is the sum 2 + 5 + 3 * 4 = 19. KeyToxic uses it as a ceiling only, so a shorter list
// is accepted and stored at its own length.
constexpr int kToxicFieldCount = 19;  // 2 words, 5 values, 3 tables of 4

// The bits of register 4 by the names state= takes.
constexpr BitName kStateBits[] = {
    {"fault", StateBit::Fault},           {"threshold1", StateBit::Threshold1},
    {"threshold2", StateBit::Threshold2}, {"range", StateBit::RangeExceeded},
    {"warmup", StateBit::WarmUp},         {"special", StateBit::SpecialMode},
    {"block", StateBit::BlockReadings},   {"current", StateBit::CurrentSetup},
    {"relay1", StateBit::Relay1Closed},   {"relay2", StateBit::Relay2Closed},
    {"relayd", StateBit::RelayDClosed},
};

// The bits of register 5 by the names fault= takes.
constexpr BitName kFaultBits[] = {
    {"supply", FaultBit::SupplyLow},          {"sensor", FaultBit::SensorMissing},
    {"contaminated", FaultBit::Contaminated}, {"bus", FaultBit::BusBreak},
    {"sensordata", FaultBit::BadSensorData},  {"displaydata", FaultBit::BadDisplayData},
    {"block1", FaultBit::BlockRelay1},        {"block2", FaultBit::BlockRelay2},
    {"hiderow1", FaultBit::HideRow1},         {"unit2", FaultBit::SecondUnit},
};

// A detector key's parser: the key as normalised (for its messages) and the value
// trimmed. False with the reason in *error; the config is then left as it was for
// this key's part.
using KeyParser = bool (*)(SimDetectorConfig& c, const QString& key, const QString& value, QString* error);

// A raw register value as the detector holds it.
template <std::uint16_t R>
bool KeyRegister(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    // Parsed into a wide local first, so the 16-bit range is checked before the cast and a bad
    // value leaves the register's entry alone. The number goes in unscaled, unlike temperature=,
    // which converts from degrees.
    long long n = 0;
    if (!ParseRanged(key, value, 0, 0xFFFF, &n, error))
        return false;
    c.Registers[R] = static_cast<std::uint16_t>(n);
    return true;
}

// The range 1 to 247 is that of single Modbus devices. Address 0 has to stay out because
// SimDetector::HandleFrame takes it as a broadcast and sends no answer to it. ApplyWrite holds a
// new address from register 0 to the same limits.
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
    // Set only after the number has parsed, and also for serial=0, so the flag and not the number
    // tells that a serial was given.
    c.SerialGiven = true;
    return true;
}

// Takes either a word for the generation or a version number. The words are compared in lower
// case, so "Old" works like "old". They store Firmware 0 and put the choice in OldFirmware.
bool KeyFirmware(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    const QString v = value.toLower();
    if (v == u"new" || v == u"current" || v == u"old" || v == u"older") {
        c.Spec.Firmware = 0;
        c.Spec.OldFirmware = v == u"old" || v == u"older";
        return true;
    }
    long long n = 0;
    // The range starts at 1 because 0 in Spec.Firmware is what the words above store; a typed 0
    // could not be told from them.
    if (!ParseRanged(key, value, 1, 0xFFFF, &n, error))
        return false;
    c.Spec.Firmware = static_cast<std::uint16_t>(n);
    return true;
}

// A value that parses as an integer is a row of the gas table and is checked here. Other text is
// kept as a name unchecked, so a misspelt gas is not reported by this parser.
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
    // Drops a name left by an earlier gas= key, so that a row given later is not kept alongside
    // it.
    c.GasName.clear();
    return true;
}

// Packs two kinds of answer into c.Unit: 0 or 1 is the position of the unit among the gas's two,
// and a negative number is a unit code with its sign turned. So unit=1 stores 0, unit=2 stores 1,
// and a name whose code is 3 stores -3.
bool KeyUnit(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    if (value == u"1" || value == u"2") {
        c.Unit = value == u"2" ? 1 : 0;
        return true;
    }
    const std::optional<int> code = UnitCodeByName(value);
    if (!code)
        return Fail(error, QStringLiteral("unit: \"%1\" is not 1, 2 or a unit (%НКПР, %об., млн-1, мг/м3, lel, vol, ppm, mg/m3)").arg(value));
    // The sign is what keeps a code apart from a position, which works only for codes of 1 or
    // more: a code of 0 would read as the gas's first unit.
    c.Unit = -*code;  // resolved against the gas when the detector is made
    return true;
}

bool KeyLevel(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    double level = 0;
    // The false lets the lower bound itself through, so a level of 0 is valid; the infinite upper
    // bound sets no limit. The key goes into the message because this parser also serves "conc".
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

// The upper limit of 86400 seconds is one day, and a period of 0 is accepted.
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

// The value is a size of 0 or more, without sign. SimDetector::ApplyCommand subtracts its
// ZeroError when it sets the zero offset, so a positive error leaves the reading that much too
// high after zeroing.
bool KeyZeroError(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    return ParseReal(value, 0, std::numeric_limits<double>::infinity(), false,
                     QStringLiteral("zeroerror: \"%1\" is not a concentration of 0 or more").arg(value), &c.ZeroError, error);
}

bool KeySpanError(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    // The true shuts out the lower bound, unlike in the other parsers here that call ParseReal.
    // SimDetector::ApplyCommand multiplies a new span gain by SpanError, and a factor of 0 would
    // make that gain 0 whatever the gas.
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
    // The register holds hundredths of a degree as a signed 16-bit number in two's complement:
    // -10.5 gives -1050, stored as 0xFBE6. The limit of 300 degrees either way keeps the product
    // within 30000, which fits the signed range of 32767.
    c.Registers[Reg::Temperature] = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(t * 100)));
    return true;
}

// Sets registers by number, in the same store that range=, threshold1= and temperature= write, so
// the later of two keys for one register wins. Registers that kRegisters makes read-only to a
// Modbus write can be given here too.
bool KeyRegisterList(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    for (const QString& item : ListItems(value)) {
        const QStringList parts = item.split(QLatin1Char(':'));
        // Both parts are required: "5" and "5:1:2" are refused alike, while KeyEvents and
        // KeyExceptions let the second part be left out.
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
    // Bits are added to those already set, so several state= keys combine, and bits that KeyFault
    // or KeyHeld has set survive a later state=.
    c.StateBits |= bits;
    return true;
}

bool KeyFault(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    std::uint16_t bits = 0;
    if (!ParseBits(key, value, kFaultBits, &bits, error))
        return false;
    c.FaultBits |= bits;
    // The mask 0x030F is bits 0 to 3, 8 and 9. Bits 10 to 15, which a Modbus write to the fault
    // word can change, lie outside it, so setting only those does not raise the fault state.
    if (bits & 0x030F)
        c.StateBits |= StateBit::Fault;  // a fault detail shows as the fault state
    return true;
}

bool KeyHeld(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    // The text itself is compared, so "04" or "4.0" is refused and the toInt below cannot fail.
    // The three levels are those HeldLevelMa can return.
    if (value != u"1" && value != u"4" && value != u"20")
        return Fail(error, QStringLiteral("held: the current output is held at 1, 4 or 20 mA, not \"%1\"").arg(value));
    c.HeldMa = value.toInt();
    // A held level has a meaning only in the current-output mode, so held= switches that mode on
    // without needing state=current.
    c.StateBits |= StateBit::CurrentSetup;
    return true;
}

// Appends to the events already in the config, so several events= keys build one log in the order
// given. An item "12" becomes code 12 with argument 0, and "12:3" becomes code 12 with argument 3.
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
        // Tested before each append and against the whole log, so events from earlier keys count
        // towards the limit as well.
        if (c.Events.size() >= static_cast<std::size_t>(LogRecordCount))
            return Fail(error, QStringLiteral("events: the event log holds %1 events").arg(LogRecordCount));
        c.Events.emplace_back(static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(arg));
    }
    // Set even if the list has no items and the loop does not run, so the flag can be true with no
    // event added.
    c.EventsGiven = true;
    return true;
}

// Collects the values in a local list and moves it into the config at the end, so one bad item
// leaves the earlier values whole. A second toxic= replaces the list and does not add to it.
bool KeyToxic(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    const QStringList items = ListItems(value);
    if (items.size() > kToxicFieldCount)
        return Fail(error, QStringLiteral("toxic: the parameter block has %1 values").arg(kToxicFieldCount));
    std::vector<double> values;
    for (int i = 0; i < items.size(); ++i) {
        const std::optional<double> v = ParseNumber(items[i]);
        // The first two items are 16-bit words, so 70000, -1 and 1.5 are refused there. From the
        // third on, fractions and negative numbers are accepted.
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

// Tries the value as a switch first and as a list of bytes only if ParseBool does not accept it. A
// value that reads as a switch is therefore not taken as a byte.
bool KeyNoisy(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    if (const std::optional<bool> b = ParseBool(value)) {
        // The length 3 is needed because the first byte is zero: without it QByteArray would stop
        // there and hold nothing. Switching off stores an empty array.
        c.Faults.Noise = *b ? QByteArray("\x00\xFF\x55", 3) : QByteArray();
        return true;
    }
    QByteArray bytes;
    for (const QString& item : ListItems(value)) {
        // Adding the missing prefix makes a bare item hexadecimal, so "10" is the byte 16 and not
        // ten. An item that already has 0x or 0X goes in as it is.
        const std::optional<long long> v = ParseInteger(item.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? item : QStringLiteral("0x") + item);
        if (!v || *v < 0 || *v > 255)
            return Fail(error, QStringLiteral("noisy: \"%1\" is not a byte in hexadecimal").arg(item));
        bytes.append(static_cast<char>(*v));
    }
    c.Faults.Noise = bytes;
    return true;
}

// Blocks are counted from 0, so the last valid number is one below LogBlockCount.
bool KeyLogBlockSilent(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    return ParseRangedInto(key, value, 0, LogBlockCount - 1, &c.ServiceFaults.SilentBlock, error);
}

// N or N:X, X the bytes of the short block
bool KeyLogBlockShort(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    // The argument may be at most LogBlockSize - 1, so a short block stays shorter than a full
    // one. If only N is given, ShortBlockBytes keeps the value it had.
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
    // The delay is limited to 60000 ms, one minute, and stored in microseconds: "2:250" delays the
    // tail of block 2 by 250000. With N alone, LateTailUs is left as it was.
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
    // The bare key means one ignored request, since an empty value is replaced by "1" before
    // parsing. An explicit 0 is accepted too.
    return ParseRangedInto(key, value.isEmpty() ? QStringLiteral("1") : value, 0, 1000, &c.ServiceFaults.ModbusIgnored, error);
}

bool KeyModbusSilent(SimDetectorConfig& c, const QString& key, const QString& value, QString* error)
{
    return ParseSwitch(key, value, &c.ServiceFaults.ModbusSilent, error);
}

// Fills the table SimDetector::RefusalFor searches. A read is refused if one of its registers is
// listed: with exception=5, reading registers 3 to 8 fails. A register listed twice keeps the
// later code.
bool KeyExceptions(SimDetectorConfig& c, const QString&, const QString& value, QString* error)
{
    for (const QString& item : ListItems(value)) {
        const QStringList parts = item.split(QLatin1Char(':'));
        long long reg = 0;
        // Declared inside the loop so that each item starts from the default again; a code given
        // for one register does not carry over to the next.
        long long code = SimException::IllegalAddress;
        if (parts.size() > 2)
            return Fail(error, QStringLiteral("exception: \"%1\" is not REGISTER or REGISTER:CODE").arg(item));
        // The register may lie beyond the register map, because HandleFrame looks for a refusal of
        // a write before it checks the address. Code 0 is excluded because RefusalFor returns 0 to
        // mean no refusal.
        if (!ParseRanged(QStringLiteral("exception register"), parts[0], 0, 0xFFFF, &reg, error)
            || (parts.size() == 2 && !ParseRanged(QStringLiteral("exception code"), parts[1], 1, 255, &code, error)))
            return false;
        c.Faults.Exceptions[static_cast<std::uint16_t>(reg)] = static_cast<std::uint8_t>(code);
    }
    return true;
}

// One row of the lookup table. Another name for a key is a row of its own with the same parser,
// and the parser is handed the name that was used, so its messages can quote it.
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

// Looks the key up by its normalised form and hands the trimmed value to the parser found. It
// returns what the parser returns, with *error filled in on failure. The config pointer is
// dereferenced without a check, so it must not be null.
bool ApplyDetectorKey(SimDetectorConfig* c, const QString& rawKey, const QString& rawValue, QString* error)
{
    const QString key = NormalKey(rawKey);
    // The comparison is exact, so a name in the table that is not in normalised form could not be
    // found. If a name stood there twice, the first row would win.
    const auto it = std::find_if(std::begin(kDetectorKeys), std::end(kDetectorKeys),
                                 [&](const DetectorKey& k) { return key == QLatin1String(k.Name); });
    // The message quotes the key as it was typed, not as normalised, so the user can recognise it.
    if (it == std::end(kDetectorKeys))
        return Fail(error, QStringLiteral("unknown key \"%1\" (see --help)").arg(rawKey.trimmed()));
    return it->Parse(*c, key, rawValue.trimmed(), error);
}

}  // namespace sdv
