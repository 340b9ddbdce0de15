/*
 * Turns a detector's register snapshot into a JSON settings file and reads such a file back. The
 * table in SettingItems drives both directions: it decides which registers are stored, which of
 * their bits count as settings and how each is labelled. Writing decodes the snapshot and stores
 * the masked register values beside readable texts; reading checks the numbers against the same
 * table and ignores those texts. SettingsOfRead builds the same masked values straight from a
 * snapshot, so a live detector and a file can be held in one form.
 */
#include "operations/core/SettingsFile.h"

#include "device/Decode.h"
#include "device/Family.h"
#include "device/PanelState.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"
#include "link/files/SafeFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>

namespace sdv {

namespace {

// The names of the registers in the file.
QString RegisterName(std::uint16_t reg)
{
    // The name is for people reading the file: ParseSettingsFile goes by the register number
    // alone. A register without a case here is named by its number.
    switch (reg) {
    case Reg::LineSettings: return QStringLiteral("LineSettings");
    case Reg::GasIndex: return QStringLiteral("GasIndex");
    case Reg::StateWord: return QStringLiteral("StateWord");
    case Reg::FaultWord: return QStringLiteral("FaultWord");
    case Reg::RangeHigh: return QStringLiteral("RangeHigh");
    case Reg::Threshold1: return QStringLiteral("Threshold1");
    case Reg::Threshold2: return QStringLiteral("Threshold2");
    case Reg::MagnetConc: return QStringLiteral("MagnetConc");
    case Reg::Hysteresis: return QStringLiteral("Hysteresis");
    case Reg::ZeroZone: return QStringLiteral("ZeroZone");
    default: return QString::number(reg);
    }
}

QString YesNo(bool b) { return b ? QStringLiteral("да") : QStringLiteral("нет"); }

QString ListText(const QStringList& items, int index)
{
    // An index outside the list, such as one decoded from an unexpected register value, shows as
    // "?" instead of reading past the end.
    return index >= 0 && index < items.size() ? items[index] : QStringLiteral("?");
}

}  // namespace

// One row per setting the user sees: label, register, the bits it occupies, and a flag that is
// true just for the four parts of LineSettings. Several rows may share a register, as the relay
// and blocking rows do with StateWord. Adding a row changes the masks, the set of stored registers
// and what ParseSettingsFile demands, so a file written before such a change may then be refused.
const std::vector<TSettingItem>& SettingItems()
{
    static const std::vector<TSettingItem> items{
        {QStringLiteral("Концентрация для магнитной градуировки"), Reg::MagnetConc, 0xFFFF, false},
        {QStringLiteral("Порог №1"), Reg::Threshold1, 0xFFFF, false},
        {QStringLiteral("Порог №2"), Reg::Threshold2, 0xFFFF, false},
        {QStringLiteral("Гистерезис"), Reg::Hysteresis, 0xFFFF, false},
        {QStringLiteral("Нулевая зона"), Reg::ZeroZone, 0xFFFF, false},
        {QStringLiteral("Блокировать реле порога №1"), Reg::FaultWord, FaultBit::BlockRelay1, false},
        {QStringLiteral("Блокировать реле порога №2"), Reg::FaultWord, FaultBit::BlockRelay2, false},
        {QStringLiteral("Блокировать показания при превышении порога №2"), Reg::StateWord, StateBit::BlockReadings,
         false},
        {QStringLiteral("Реле №1"), Reg::StateWord, StateBit::Relay1Closed, false},
        {QStringLiteral("Реле №2"), Reg::StateWord, StateBit::Relay2Closed, false},
        {QStringLiteral("Реле диаг."), Reg::StateWord, StateBit::RelayDClosed, false},
        {QStringLiteral("Единица измерения"), Reg::FaultWord, FaultBit::SecondUnit, false},
        {QStringLiteral("Газ"), Reg::GasIndex, 0xFFFF, false},
        {QStringLiteral("Диапазон измерения"), Reg::RangeHigh, 0xFFFF, false},
        {QStringLiteral("Скорость"), Reg::LineSettings, 0x000F, true},
        {QStringLiteral("Четность"), Reg::LineSettings, 0x0030, true},
        {QStringLiteral("Стоп-бит"), Reg::LineSettings, 0x00C0, true},
        {QStringLiteral("Адрес"), Reg::LineSettings, 0xFF00, true},
    };
    return items;
}

// Each register of SettingItems once, in order of first appearance: the 18 rows give 10 registers,
// from MagnetConc to LineSettings. The file lists them in this order. The list is built on the
// first call and lives until the program ends, so the reference may be kept.
const std::vector<std::uint16_t>& SettingsRegisters()
{
    static const std::vector<std::uint16_t> regs = [] {
        std::vector<std::uint16_t> r;
        for (const TSettingItem& item : SettingItems())
            if (std::find(r.begin(), r.end(), item.Reg) == r.end())
                r.push_back(item.Reg);
        return r;
    }();
    return regs;
}

// Joins the masks of all rows of one register. For LineSettings, 0x000F | 0x0030 | 0x00C0 | 0xFF00
// gives 0xFFFF, so the whole word is a setting; FaultWord and StateWord keep just the bits named
// in the table. A register with no row gives 0, which ParseSettingsFile takes as "not a settings
// register".
std::uint16_t SettingsMaskOf(std::uint16_t reg)
{
    std::uint16_t mask = 0;
    for (const TSettingItem& item : SettingItems())
        if (item.Reg == reg)
            mask = static_cast<std::uint16_t>(mask | item.Mask);
    return mask;
}

// The device record is derived from the reading, so both halves of the result describe the same
// snapshot.
TDecodedDetector DecodeDetector(int address, const TRegisterSnapshot& registers)
{
    TDecodedDetector out;
    out.Reading = DecodeReading(QString(), address, registers);
    out.Device = DeviceRecordOf(out.Reading);
    return out;
}

// Gives the text for one row of SettingItems. Whole-register values come from the decoded reading,
// with their unit; flags and line settings come from the raw register word. Rows that share a
// register are told apart by their mask, so a new row on StateWord, FaultWord or LineSettings
// needs its own case here or it takes the fallback of that register.
QString ShownSetting(const TReading& r, const TSettingItem& item)
{
    const std::uint16_t v = r.Registers[item.Reg];
    const bool set = (v & item.Mask) != 0;
    switch (item.Reg) {
    case Reg::MagnetConc: return ShownTextWithUnit(r.MagnetConc);
    case Reg::Threshold1: return ShownTextWithUnit(r.Threshold1);
    case Reg::Threshold2: return ShownTextWithUnit(r.Threshold2);
    case Reg::Hysteresis: return ShownTextWithUnit(r.Hysteresis);
    case Reg::ZeroZone: return ShownTextWithUnit(r.ZeroZone);
    case Reg::RangeHigh: return ShownTextWithUnit(r.Range);
    case Reg::GasIndex: {
        const GasEntry* named = GasRow(r.Catalog, v);
        // A gas number missing from the detector's catalogue still shows, as "? (57)" for 57, so
        // the stored value is not lost to the reader.
        return named ? named->Name.toString() + QStringLiteral(" (") + named->Formula.toString() + QLatin1Char(')')
                     : QStringLiteral("? (%1)").arg(v);
    }
    case Reg::StateWord:
        if (item.Mask == StateBit::BlockReadings)
            return YesNo(set);
        return ListText(RelayModeItems(), set ? 1 : 0);
    case Reg::FaultWord:
        if (item.Mask == FaultBit::SecondUnit) {
            // The bit only says first or second unit; which unit that is depends on the gas, so
            // the name comes from the gas row.
            const GasEntry* row = ShownGasRow(r.Catalog, r.GasRow);
            return row ? UnitName(row->UnitCodeFor(set ? 1 : 0)) : QStringLiteral("?");
        }
        return YesNo(set);
    case Reg::LineSettings:
        // These masks must stay equal to those of the LineSettings rows in SettingItems. The
        // address row, 0xFF00, is the one that reaches the default.
        switch (item.Mask) {
        case 0x000F: return ListText(BaudItems(), LineWord::BaudIndex(v));
        case 0x0030: return ListText(ParityItems(), LineWord::ParityIndex(v));
        case 0x00C0: return ListText(StopBitsItems(), LineWord::StopBitsIndex(v));
        default: return QString::number(LineWord::Address(v));
        }
    default:
        return QString::number(v);
    }
}

// Builds one entry per settings register: its number, name, masked value and the shown text of
// every row on it. The address and the time of saving come from the caller. Of all this,
// ParseSettingsFile uses the format, version, family, serial, firmware word, catalogue and the
// registers' numbers and values.
QByteArray SettingsFileJson(int address, const TRegisterSnapshot& registers, const QDateTime& saved)
{
    const TDecodedDetector decoded = DecodeDetector(address, registers);
    const TDevice& d = decoded.Device;
    QJsonArray regs;
    for (const std::uint16_t reg : SettingsRegisters()) {
        const std::uint16_t mask = SettingsMaskOf(reg);
        QJsonObject shown;
        for (const TSettingItem& item : SettingItems())
            if (item.Reg == reg)
                shown.insert(item.Label, ShownSetting(decoded, item));
        // The value is masked before it is stored, because the parser refuses an entry with bits
        // outside the register's mask.
        QJsonObject o{{QStringLiteral("register"), reg},
                      {QStringLiteral("name"), RegisterName(reg)},
                      {QStringLiteral("value"), d.Reg(reg) & mask},
                      {QStringLiteral("shown"), shown}};
        // The mask is written just for registers that are settings in part; its absence means that
        // all 16 bits count.
        if (mask != 0xFFFF)
            o.insert(QStringLiteral("mask"), mask);
        regs.append(o);
    }
    // Stored twice: as text with two hexadecimal digits on each side, so major 0x01 and minor 0x1A
    // give "01.1A", and as the raw word, which is the one read back.
    const std::uint16_t version = d.Reg(Reg::FirmwareVersion);
    const QJsonObject detector{
        {QStringLiteral("family"), FamilyName(d.Serial)},
        {QStringLiteral("serial"), static_cast<qint64>(d.Serial)},
        {QStringLiteral("firmware"), QStringLiteral("%1.%2")
                                         .arg(VersionMajor(version), 2, 16, QLatin1Char('0'))
                                         .arg(VersionMinor(version), 2, 16, QLatin1Char('0'))
                                         .toUpper()},
        {QStringLiteral("firmwareWord"), version},
        {QStringLiteral("address"), address},
    };
    const QJsonObject file{
        {QStringLiteral("format"), SettingsFileFormat},
        {QStringLiteral("version"), SettingsFileVersion},
        {QStringLiteral("saved"), saved.toString(Qt::ISODate)},
        {QStringLiteral("detector"), detector},
        {QStringLiteral("catalogue"), IsLegacyCatalog(decoded.Reading.Catalog) ? QStringLiteral("legacy")
                                                                             : QStringLiteral("current")},
        {QStringLiteral("registers"), regs},
    };
    return QJsonDocument(file).toJson(QJsonDocument::Indented);
}

}  // namespace sdv

// ==================================================================== reading a file

namespace sdv {

namespace {

// No settings file comes near this size.
constexpr qint64 MaxSettingsFileBytes = 1 << 20;

QString NotOurs(const QString& why) { return SettingsText::BadFile + QStringLiteral(" (") + why + QLatin1Char(')'); }

}  // namespace

// Gives a live snapshot the same form as a parsed file: values cut to the settings bits, so that
// status bits sharing a word with settings do not appear as differences.
TDetectorSettings SettingsOfRead(const TRegisterSnapshot& registers)
{
    // The address passed here is not copied into the result; the detector's own address stays in
    // the high byte of its LineSettings value.
    const TDecodedDetector decoded = DecodeDetector(1, registers);
    TDetectorSettings s;
    s.Serial = decoded.Device.Serial;
    s.Family = FamilyName(s.Serial);
    s.Firmware = registers[Reg::FirmwareVersion];
    s.LegacyCatalogue = IsLegacyCatalog(decoded.Reading.Catalog);
    for (const std::uint16_t reg : SettingsRegisters())
        s.Values[reg] = static_cast<std::uint16_t>(registers[reg] & SettingsMaskOf(reg));
    return s;
}

// Checks from the outside in: JSON, format, version, detector and catalogue, then each register.
// The first failure returns with Error set, and Settings may be partly filled by then, so callers
// must look at Ok before using it. Ok is set to true only after the last check.
TSettingsFileRead ParseSettingsFile(const QByteArray& data)
{
    TSettingsFileRead out;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        out.Error = NotOurs(QStringLiteral("не JSON"));
        return out;
    }
    const QJsonObject file = doc.object();
    if (file[QStringLiteral("format")].toString() != SettingsFileFormat) {
        out.Error = NotOurs(QStringLiteral("это не файл настроек SDV Tool"));
        return out;
    }
    const QJsonValue version = file[QStringLiteral("version")];
    // The type is tested first, so a version stored as text is refused rather than converted.
    if (!version.isDouble() || version.toDouble() != SettingsFileVersion) {
        out.Error = NotOurs(QStringLiteral("версия файла %1, программа знает версию %2")
                                .arg(version.toVariant().toString())
                                .arg(SettingsFileVersion));
        return out;
    }
    const QJsonObject detector = file[QStringLiteral("detector")].toObject();
    TDetectorSettings& s = out.Settings;
    s.Family = detector[QStringLiteral("family")].toString();
    s.Serial = detector[QStringLiteral("serial")].toInt();
    s.Firmware = static_cast<std::uint16_t>(detector[QStringLiteral("firmwareWord")].toInt());
    const QString catalogue = file[QStringLiteral("catalogue")].toString();
    // A missing "detector" object reads as an empty one, so it is caught here through its empty
    // family.
    if (s.Family.isEmpty() || (catalogue != QLatin1String("current") && catalogue != QLatin1String("legacy"))) {
        out.Error = NotOurs(QStringLiteral("нет прибора или каталога газов"));
        return out;
    }
    s.LegacyCatalogue = catalogue == QLatin1String("legacy");
    std::vector<std::uint16_t> seen;
    for (const QJsonValue& v : file[QStringLiteral("registers")].toArray()) {
        const QJsonObject o = v.toObject();
        const QJsonValue reg = o[QStringLiteral("register")];
        const QJsonValue value = o[QStringLiteral("value")];
        // A value that is not a number becomes -1, which the range tests below refuse.
        const double r = reg.toDouble(-1);
        const double x = value.toDouble(-1);
        // The range is tested before the casts, since converting a double that does not fit the
        // integer type is undefined. The comparison with the cast value refuses fractions: 3.5
        // becomes 3 and differs.
        const bool known = reg.isDouble() && r >= 0 && r <= Reg::Last && r == static_cast<int>(r)
                           && SettingsMaskOf(static_cast<std::uint16_t>(r)) != 0;
        if (!known || !value.isDouble() || x < 0 || x > 0xFFFF || x != static_cast<int>(x)) {
            out.Error = NotOurs(QStringLiteral("неверная запись регистра"));
            return out;
        }
        const auto n = static_cast<std::uint16_t>(r);
        const auto bits = static_cast<std::uint16_t>(x);
        // Stray bits are refused, not cut off, and so is a register listed twice; otherwise the
        // later entry would silently replace the earlier one.
        if ((bits & ~SettingsMaskOf(n)) != 0 || std::find(seen.begin(), seen.end(), n) != seen.end()) {
            out.Error = NotOurs(QStringLiteral("регистр %1").arg(n));
            return out;
        }
        seen.push_back(n);
        s.Values[n] = bits;
    }
    // Every number in seen is a known settings register and occurs once, so equal counts mean that
    // the full set is there, in whatever order the file lists it.
    if (seen.size() != SettingsRegisters().size()) {
        out.Error = NotOurs(QStringLiteral("не все регистры"));
        return out;
    }
    out.Ok = true;
    return out;
}

// Hands ReadAndParse the size limit of 1 << 20, or 1048576 bytes, and the parser to use, so the
// checks on the content stay in ParseSettingsFile, which also works on bytes that come from
// elsewhere.
TSettingsFileRead ReadSettingsFile(const QString& path)
{
    return ReadAndParse<TSettingsFileRead>(path, MaxSettingsFileBytes,
                                           [](const QByteArray& data) { return ParseSettingsFile(data); });
}

}  // namespace sdv
