#include "operations/core/SettingsFile.h"

#include "device/Decode.h"
#include "device/Family.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>

namespace sdv {

std::function<void(const TSettingsRecord&)> SettingsJournal;

void JournalSettings(const TSettingsRecord& record)
{
    if (SettingsJournal)
        SettingsJournal(record);
}

namespace {

// A family index for a serial number no family holds: the firmware tests then treat
// the detector as no family of theirs.
constexpr std::uint32_t NoFamily = 4;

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

// The panel's decoding asks nothing of a tree here.
class TNoTree final : public IDecodeHost {
public:
    QString SelectedNodeText() const override { return {}; }
    bool TargetIsSelected() const override { return false; }
    void SetTargetNodeText(const QString&) override {}
    void SetTargetNodeAddress(int) override {}
    void SetSelectedNodeImage(int) override {}
    void RemoveDevice(int) override {}
    void ShowMessage(const QString&) override {}
};

QString Number(double v, int decimals)
{
    if (v == 0)
        v = 0.0;  // no "-0"
    return QLocale::c().toString(v, 'f', decimals);
}

QString WithUnit(const QString& value, std::uint8_t unitCode) { return value + QLatin1Char(' ') + UnitName(unitCode); }

QString YesNo(bool b) { return b ? QStringLiteral("да") : QStringLiteral("нет"); }

QString ListText(const TListState& list, int index)
{
    return index >= 0 && index < list.Items.size() ? list.Items[index] : QStringLiteral("?");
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

QString SettingsFamilyName(std::int32_t serial)
{
    const std::optional<TSerialFamily> f = FamilyOfSerial(serial);
    return f ? FamilyNames[static_cast<std::size_t>(f->NameIndex)].toString() : QStringLiteral("?");
}

TDecodedDetector DecodeDetector(int address, const TRegisterSnapshot& registers)
{
    TDecodedDetector out;
    TDeviceTable table;
    const std::int32_t serial = SerialFromRegisters(registers[Reg::SerialHigh], registers[Reg::SerialLow]);
    const std::optional<TSerialFamily> family = FamilyOfSerial(serial);
    const int slot = TDeviceTable::IsSlot(address) ? address : 1;
    table.Create(slot, family ? family->Family : NoFamily, serial);
    TNoTree host;
    DecodeRegisterBlock(table, out.Panel, host, 3, slot, registers, 0, Reg::Last, true);
    out.Device = *table[slot];
    return out;
}

QString ShownSetting(const TDecodedDetector& decoded, const TSettingItem& item)
{
    const TDevice& d = decoded.Device;
    const TPanelState& p = decoded.Panel;
    const GasEntry* row = ShownGasRow(p.Catalog, d.Reg(Reg::GasIndex));
    const std::uint16_t v = d.Reg(item.Reg);
    const bool set = (v & item.Mask) != 0;
    switch (item.Reg) {
    case Reg::MagnetConc:
    case Reg::Threshold1:
    case Reg::Threshold2:
    case Reg::Hysteresis:
    case Reg::ZeroZone: {
        if (!row)
            return QString::number(v);
        const std::uint8_t unit = row->UnitCodeFor(UnitIndexOf(d.Reg(Reg::FaultWord)));
        const double k = ThresholdScale(*row, unit, d.Reg(Reg::RangeHigh));
        return WithUnit(Number(v * k, row->Digits), unit);
    }
    case Reg::RangeHigh: {
        if (!row)
            return QString::number(v);
        const int unitIndex = UnitIndexOf(d.Reg(Reg::FaultWord));
        const std::uint8_t unit = row->UnitCodeFor(unitIndex);
        return WithUnit(Number(RangeScale(*row, unit, unitIndex, v, d.UnitFactor).Value, row->Digits), unit);
    }
    case Reg::GasIndex: {
        const GasEntry* named = GasRow(p.Catalog, v);
        return named ? named->Name.toString() + QStringLiteral(" (") + named->Formula.toString() + QLatin1Char(')')
                     : QStringLiteral("? (%1)").arg(v);
    }
    case Reg::StateWord:
        if (item.Mask == StateBit::BlockReadings)
            return YesNo(set);
        return ListText(p.CBoxRelay1, set ? 1 : 0);
    case Reg::FaultWord:
        if (item.Mask == FaultBit::SecondUnit)
            return row ? UnitName(row->UnitCodeFor(set ? 1 : 0)) : QStringLiteral("?");
        return YesNo(set);
    case Reg::LineSettings:
        switch (item.Mask) {
        case 0x000F: return ListText(p.CBoxBaud, LineWord::BaudIndex(v));
        case 0x0030: return ListText(p.CBoxPar, LineWord::ParityIndex(v));
        case 0x00C0: return ListText(p.CBoxStopBit, LineWord::StopBitsIndex(v));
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
        {QStringLiteral("family"), SettingsFamilyName(d.Serial)},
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
        {QStringLiteral("catalogue"), IsLegacyCatalog(decoded.Panel.Catalog) ? QStringLiteral("legacy")
                                                                             : QStringLiteral("current")},
        {QStringLiteral("registers"), regs},
    };
    return QJsonDocument(file).toJson(QJsonDocument::Indented);
}

}  // namespace sdv
