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
    return index >= 0 && index < items.size() ? items[index] : QStringLiteral("?");
}

// Whether the panel offers the control of a bit of registers 4 and 5 for the detector
// it shows: the unit list, the reading blocking (older firmware) or the relay
// blockings (newer), the relay lists (always shown).
bool Writable(const TReading& r, const TSettingItem& item)
{
    if (item.Reg == Reg::FaultWord) {
        switch (item.Mask) {
        case FaultBit::SecondUnit: return r.UnitChangeable;
        case FaultBit::BlockRelay1:
        case FaultBit::BlockRelay2: return r.RelayBlockings;
        default: return false;
        }
    }
    switch (item.Mask) {
    case StateBit::BlockReadings: return !r.RelayBlockings;
    case StateBit::Relay1Closed:
    case StateBit::Relay2Closed:
    case StateBit::RelayDClosed: return true;
    default: return false;
    }
}

}  // namespace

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

std::uint16_t SettingsMaskOf(std::uint16_t reg)
{
    std::uint16_t mask = 0;
    for (const TSettingItem& item : SettingItems())
        if (item.Reg == reg)
            mask = static_cast<std::uint16_t>(mask | item.Mask);
    return mask;
}

TDecodedDetector DecodeDetector(int address, const TRegisterSnapshot& registers)
{
    TDecodedDetector out;
    out.Reading = DecodeReading(QString(), address, registers);
    out.Device = DeviceRecordOf(out.Reading);
    return out;
}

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
        return named ? named->Name.toString() + QStringLiteral(" (") + named->Formula.toString() + QLatin1Char(')')
                     : QStringLiteral("? (%1)").arg(v);
    }
    case Reg::StateWord:
        if (item.Mask == StateBit::BlockReadings)
            return YesNo(set);
        return ListText(RelayModeItems(), set ? 1 : 0);
    case Reg::FaultWord:
        if (item.Mask == FaultBit::SecondUnit) {
            const GasEntry* row = ShownGasRow(r.Catalog, r.GasRow);
            return row ? UnitName(row->UnitCodeFor(set ? 1 : 0)) : QStringLiteral("?");
        }
        return YesNo(set);
    case Reg::LineSettings:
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
        QJsonObject o{{QStringLiteral("register"), reg},
                      {QStringLiteral("name"), RegisterName(reg)},
                      {QStringLiteral("value"), d.Reg(reg) & mask},
                      {QStringLiteral("shown"), shown}};
        if (mask != 0xFFFF)
            o.insert(QStringLiteral("mask"), mask);
        regs.append(o);
    }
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

TDetectorSettings SettingsOfRead(const TRegisterSnapshot& registers)
{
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
        const double r = reg.toDouble(-1);
        const double x = value.toDouble(-1);
        const bool known = reg.isDouble() && r >= 0 && r <= Reg::Last && r == static_cast<int>(r)
                           && SettingsMaskOf(static_cast<std::uint16_t>(r)) != 0;
        if (!known || !value.isDouble() || x < 0 || x > 0xFFFF || x != static_cast<int>(x)) {
            out.Error = NotOurs(QStringLiteral("неверная запись регистра"));
            return out;
        }
        const auto n = static_cast<std::uint16_t>(r);
        const auto bits = static_cast<std::uint16_t>(x);
        if ((bits & ~SettingsMaskOf(n)) != 0 || std::find(seen.begin(), seen.end(), n) != seen.end()) {
            out.Error = NotOurs(QStringLiteral("регистр %1").arg(n));
            return out;
        }
        seen.push_back(n);
        s.Values[n] = bits;
    }
    if (seen.size() != SettingsRegisters().size()) {
        out.Error = NotOurs(QStringLiteral("не все регистры"));
        return out;
    }
    out.Ok = true;
    return out;
}

TSettingsFileRead ReadSettingsFile(const QString& path)
{
    const TFileRead read = ReadWholeFile(path, MaxSettingsFileBytes);
    if (!read.Ok) {
        TSettingsFileRead out;
        out.Error = read.Error;
        return out;
    }
    return ParseSettingsFile(read.Data);
}

// ==================================================================== writing settings

namespace {

// The same gas in two catalogues: every number the registers are read with agrees.
bool SameGas(const GasEntry& a, const GasEntry& b)
{
    return a.Name == b.Name && a.Formula == b.Formula && a.FullScale == b.FullScale && a.MaxPercent == b.MaxPercent
           && a.Digits == b.Digits && a.Unit1 == b.Unit1 && a.Unit2 == b.Unit2 && a.UnitFactor == b.UnitFactor
           && a.SensorKind == b.SensorKind;
}

const TSettingItem* ItemOf(std::uint16_t reg, std::uint16_t mask)
{
    for (const TSettingItem& item : SettingItems())
        if (item.Reg == reg && (item.Mask & mask) != 0)
            return &item;
    return nullptr;
}

bool Differs(const TRegisterSnapshot& a, const TRegisterSnapshot& b, const TSettingItem& item)
{
    return (a[item.Reg] & item.Mask) != (b[item.Reg] & item.Mask);
}

}  // namespace

QString WriteCaption(std::uint16_t reg)
{
    QString label;
    switch (reg) {
    case Reg::StateWord: label = QStringLiteral("Настройки реле"); break;
    case Reg::FaultWord: label = QStringLiteral("Блокировки реле"); break;
    case Reg::Concentration: label = QStringLiteral("Единица измерения"); break;
    case Reg::LineSettings: label = QStringLiteral("Адрес и настройки связи"); break;
    default: {
        const TSettingItem* item = ItemOf(reg, 0xFFFF);
        label = item ? item->Label : QString::number(reg);
    }
    }
    return label + QStringLiteral(" (регистр %1)").arg(reg);
}

TSettingsPlan PlanSettingsWrite(const TDetectorSettings& s, int address, const TRegisterSnapshot& target, bool withLine)
{
    TSettingsPlan plan;
    const TDecodedDetector now = DecodeDetector(address, target);
    const QString family = FamilyName(now.Device.Serial);
    const QString name = QStringLiteral("#") + QString::number(address);
    if (s.Family != family) {
        plan.Refusal = SettingsText::OtherFamily(s.Family, name, family);
        return plan;
    }

    // the registers once written: the settings bits of the file, the others as read
    TRegisterSnapshot all = target;
    for (const std::uint16_t reg : SettingsRegisters()) {
        const std::uint16_t mask = SettingsMaskOf(reg);
        all[reg] = static_cast<std::uint16_t>((target[reg] & ~mask) | (s.Values[reg] & mask));
    }
    plan.Expected = all;
    if (!withLine)
        plan.Expected[Reg::LineSettings] = target[Reg::LineSettings];

    // the gas: the same row, read with the same numbers, in the detector's catalogue
    const int gas = s.Values[Reg::GasIndex];
    const GasEntry* fileRow = GasRow(s.LegacyCatalogue ? OlderFirmwareCatalog() : CurrentCatalog(), gas);
    const GasEntry* row = GasRow(now.Reading.Catalog, gas);
    if (!fileRow || !row || !SameGas(*fileRow, *row)) {
        plan.Refusal = SettingsText::GasNotInCatalogue(
            fileRow ? fileRow->Name.toString() + QStringLiteral(" (") + fileRow->Formula.toString() + QLatin1Char(')')
                    : QString::number(gas),
            name);
        return plan;
    }
    const TDecodedDetector then = DecodeDetector(address, all);
    // a gas the panel cannot give this detector is refused before anything is measured
    // against that gas's scale
    const bool gasWritable = now.Reading.GasChangeable && row->ListPosition != 0 && !(gas == 1 && then.Reading.HideRow1 == 1);
    if (target[Reg::GasIndex] != all[Reg::GasIndex] && !gasWritable) {
        plan.Refusal = SettingsText::NotWritable(QStringLiteral("Газ"), name);
        return plan;
    }

    // every value within the panel's limits for this detector
    const auto beyond = [&](std::uint16_t reg, int low, int high) {
        const int v = s.Values[reg];
        if (v >= low && v <= high)
            return false;
        const TSettingItem* item = ItemOf(reg, 0xFFFF);
        plan.Refusal = SettingsText::BeyondLimits(item ? item->Label : QString::number(reg), v, low, high);
        return true;
    };
    const int thresholdMax = static_cast<int>(row->MaxPercent * 10.0f);
    const std::uint8_t unit = row->UnitCodeFor(UnitIndexOf(all[Reg::FaultWord]));
    // the range within the full scale of the gas the file sets, or the detector's
    // present range when the file keeps its gas and unit (a raw range of another gas or
    // unit means another concentration)
    const int rangeLimit = unit == UnitCode::Lel ? static_cast<int>(row->FullScale * row->MaxPercent / 100.0f)
                                                 : static_cast<int>(row->FullScale);
    const bool sameScale = (target[Reg::GasIndex] & 0xFF) == gas
                           && UnitIndexOf(target[Reg::FaultWord]) == UnitIndexOf(all[Reg::FaultWord]);
    if (beyond(Reg::MagnetConc, 1, thresholdMax) || beyond(Reg::Threshold1, 0, thresholdMax)
        || beyond(Reg::Threshold2, 0, thresholdMax) || beyond(Reg::Hysteresis, 0, thresholdMax)
        || beyond(Reg::ZeroZone, 0, thresholdMax)
        || beyond(Reg::RangeHigh, 1, std::max<int>(rangeLimit, sameScale ? target[Reg::RangeHigh] : 0)))
        return plan;
    // no threshold left at or above the range: its alarm would never be reached
    if (all[Reg::RangeHigh] != target[Reg::RangeHigh] || all[Reg::Threshold1] != target[Reg::Threshold1]
        || all[Reg::Threshold2] != target[Reg::Threshold2] || !sameScale) {
        const QStringList low =
            ThresholdsNotBelowRange(*row, unit, all[Reg::RangeHigh], all[Reg::Threshold1], all[Reg::Threshold2]);
        if (!low.isEmpty()) {
            plan.Refusal = low.join(QLatin1Char('\n'));
            return plan;
        }
    }
    if (withLine) {
        const std::uint16_t line = s.Values[Reg::LineSettings];
        const int a = LineWord::Address(line);
        if (a < 1 || a > 247 || LineWord::BaudIndex(line) < 0 || LineWord::ParityIndex(line) < 0
            || LineWord::StopBitsIndex(line) < 0) {
            plan.Refusal = SettingsText::BeyondLimits(QStringLiteral("Адрес и настройки связи"), line, 0, 0);
            return plan;
        }
    }

    // the differences, and whether the panel could write each of them to this detector
    for (const TSettingItem& item : SettingItems()) {
        if (!Differs(target, all, item))
            continue;
        plan.Diffs.push_back({item.Label, item.Reg, ShownSetting(now, item), ShownSetting(then, item), item.Line});
        bool writable = true;
        switch (item.Reg) {
        case Reg::GasIndex:
            writable = gasWritable;
            break;
        case Reg::FaultWord:
        case Reg::StateWord:
            // each bit as the panel shows it for this detector's firmware
            writable = Writable(item.Mask == FaultBit::SecondUnit ? then.Reading : now.Reading, item);
            break;
        case Reg::RangeHigh:
            writable = then.Reading.RangeChangeable;
            break;
        default:
            break;
        }
        if (!writable) {
            plan.Refusal = SettingsText::NotWritable(item.Label, name);
            plan.Diffs.clear();
            return plan;
        }
    }

    // the option sequence as the panel sends it, each write only where it changes
    // something, then the range
    TOptionPlan options;
    options.Valid = true;
    options.Magnet = s.Values[Reg::MagnetConc];
    options.Limit1 = s.Values[Reg::Threshold1];
    options.Limit2 = s.Values[Reg::Threshold2];
    options.Hyster = s.Values[Reg::Hysteresis];
    options.ZeroZone = s.Values[Reg::ZeroZone];
    options.BlockingShown = now.Reading.RelayBlockings;
    options.BlockingBits = static_cast<std::uint16_t>(s.Values[Reg::FaultWord] & FaultBit::Blocking);
    options.RelayBits = static_cast<std::uint16_t>(s.Values[Reg::StateWord] & SettingsMask::StateWord);
    options.UnitIndex = UnitIndexOf(s.Values[Reg::FaultWord]);
    options.UnitListEnabled = UnitIndexOf(target[Reg::FaultWord]) != options.UnitIndex;
    options.GasListEnabled = target[Reg::GasIndex] != gas;
    options.ChosenGasRow = gas;
    TDevice d = now.Device;
    bool limit1First = false;
    int echoed = Reg::LineSettings;
    for (int guard = 0; guard < 16; ++guard) {
        const TOptionStep step = NextOptionWrite(options, echoed, d, limit1First);
        if (step.Kind != TOptionStepKind::Write)
            break;
        const TPlannedWrite& w = step.Write;
        bool changes = true;
        if (w.Reg == Reg::StateWord)
            changes = (w.Value & SettingsMask::StateWord) != (target[Reg::StateWord] & SettingsMask::StateWord);
        else if (w.Reg != Reg::FaultWord && w.Reg != Reg::Concentration && w.Reg != Reg::GasIndex)
            changes = w.Value != target[w.Reg];
        if (changes)
            plan.Writes.push_back(w);
        echoed = w.Reg;
    }
    if (s.Values[Reg::RangeHigh] != target[Reg::RangeHigh])
        plan.Writes.push_back({Reg::RangeHigh, s.Values[Reg::RangeHigh], QStringLiteral("Запись диапазона")});
    if (withLine && s.Values[Reg::LineSettings] != target[Reg::LineSettings])
        plan.LineWrite = TPlannedWrite{Reg::LineSettings, s.Values[Reg::LineSettings],
                                       QStringLiteral("Запись настроек связи")};
    return plan;
}

QStringList ReadBackDifferences(int address, const TRegisterSnapshot& expected, const TRegisterSnapshot& read)
{
    QStringList out;
    const TDecodedDetector want = DecodeDetector(address, expected);
    const TDecodedDetector got = DecodeDetector(address, read);
    for (const TSettingItem& item : SettingItems())
        if (!item.Line && Differs(expected, read, item))
            out << SettingsText::ReadBackDiffers(item.Label, ShownSetting(want, item), ShownSetting(got, item));
    return out;
}

}  // namespace sdv
