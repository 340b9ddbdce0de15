#include "operations/core/SettingsPlan.h"

#include "device/Decode.h"
#include "device/Family.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"
#include "operations/core/SettingsFile.h"

#include <algorithm>

namespace sdv {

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

// What one plan is made of: the settings, the detector as read now and as it will be
// once written, and its catalogue's row of the settings' gas.
struct TPlanning {
    TPlanning(const TDetectorSettings& s, int address, const TRegisterSnapshot& target, bool withLine)
        : S(s), Address(address), Target(target), WithLine(withLine),
          Name(QStringLiteral("#") + QString::number(address)), Now(DecodeDetector(address, target))
    {
    }
    const TDetectorSettings& S;
    int Address = 0;
    const TRegisterSnapshot& Target;
    bool WithLine = false;
    QString Name;                 // "#5"
    TDecodedDetector Now;         // the detector as read
    TRegisterSnapshot All{};      // the settings bits of the file, the others as read
    TDecodedDetector Then;        // All decoded, once the gas is known to be the detector's
    int Gas = 0;
    const GasEntry* Row = nullptr;
    bool GasWritable = false;
};

// The registers once written: the settings bits of the file, the others as read.
TRegisterSnapshot WrittenRegisters(const TDetectorSettings& s, const TRegisterSnapshot& target)
{
    TRegisterSnapshot all = target;
    for (const std::uint16_t reg : SettingsRegisters()) {
        const std::uint16_t mask = SettingsMaskOf(reg);
        all[reg] = static_cast<std::uint16_t>((target[reg] & ~mask) | (s.Values[reg] & mask));
    }
    return all;
}

// The gas: the same row, read with the same numbers, in the detector's catalogue, and
// one the panel can give this detector if it changes. Refused before anything is
// measured against that gas's scale.
QString GasRefusal(TPlanning& p)
{
    p.Gas = p.S.Values[Reg::GasIndex];
    const GasEntry* fileRow = GasRow(p.S.LegacyCatalogue ? OlderFirmwareCatalog() : CurrentCatalog(), p.Gas);
    p.Row = GasRow(p.Now.Reading.Catalog, p.Gas);
    if (!fileRow || !p.Row || !SameGas(*fileRow, *p.Row))
        return SettingsText::GasNotInCatalogue(
            fileRow ? fileRow->Name.toString() + QStringLiteral(" (") + fileRow->Formula.toString() + QLatin1Char(')')
                    : QString::number(p.Gas),
            p.Name);
    p.Then = DecodeDetector(p.Address, p.All);
    p.GasWritable = p.Now.Reading.GasChangeable && p.Row->ListPosition != 0
                    && !(p.Gas == 1 && p.Then.Reading.HideRow1 == 1);
    if (p.Target[Reg::GasIndex] != p.All[Reg::GasIndex] && !p.GasWritable)
        return SettingsText::NotWritable(QStringLiteral("Газ"), p.Name);
    return {};
}

// Every value within the panel's limits for this detector, and no threshold left at or
// above the range (its alarm would never be reached).
QString LimitsRefusal(const TPlanning& p)
{
    const TRegisterSnapshot& target = p.Target;
    const TRegisterSnapshot& all = p.All;
    QString refusal;
    const auto beyond = [&](std::uint16_t reg, int low, int high) {
        const int v = p.S.Values[reg];
        if (v >= low && v <= high)
            return false;
        const TSettingItem* item = ItemOf(reg, 0xFFFF);
        refusal = SettingsText::BeyondLimits(item ? item->Label : QString::number(reg), v, low, high);
        return true;
    };
    const GasEntry& row = *p.Row;
    const int thresholdMax = static_cast<int>(row.MaxPercent * 10.0f);
    const std::uint8_t unit = row.UnitCodeFor(UnitIndexOf(all[Reg::FaultWord]));
    // the range within the full scale of the gas the file sets, or the detector's
    // present range when the file keeps its gas and unit (a raw range of another gas or
    // unit means another concentration)
    const int rangeLimit = unit == UnitCode::Lel ? static_cast<int>(row.FullScale * row.MaxPercent / 100.0f)
                                                 : static_cast<int>(row.FullScale);
    const bool sameScale = (target[Reg::GasIndex] & 0xFF) == p.Gas
                           && UnitIndexOf(target[Reg::FaultWord]) == UnitIndexOf(all[Reg::FaultWord]);
    if (beyond(Reg::MagnetConc, 1, thresholdMax) || beyond(Reg::Threshold1, 0, thresholdMax)
        || beyond(Reg::Threshold2, 0, thresholdMax) || beyond(Reg::Hysteresis, 0, thresholdMax)
        || beyond(Reg::ZeroZone, 0, thresholdMax)
        || beyond(Reg::RangeHigh, 1, std::max<int>(rangeLimit, sameScale ? target[Reg::RangeHigh] : 0)))
        return refusal;
    if (all[Reg::RangeHigh] != target[Reg::RangeHigh] || all[Reg::Threshold1] != target[Reg::Threshold1]
        || all[Reg::Threshold2] != target[Reg::Threshold2] || !sameScale) {
        const QStringList low =
            ThresholdsNotBelowRange(row, unit, all[Reg::RangeHigh], all[Reg::Threshold1], all[Reg::Threshold2]);
        if (!low.isEmpty())
            return low.join(QLatin1Char('\n'));
    }
    return {};
}

// The address and line settings, when they are to be written: a word the panel can make.
QString LineRefusal(const TPlanning& p)
{
    if (!p.WithLine)
        return {};
    const std::uint16_t line = p.S.Values[Reg::LineSettings];
    const int a = LineWord::Address(line);
    if (a < 1 || a > 247 || LineWord::BaudIndex(line) < 0 || LineWord::ParityIndex(line) < 0
        || LineWord::StopBitsIndex(line) < 0)
        return SettingsText::BeyondLimits(QStringLiteral("Адрес и настройки связи"), line, 0, 0);
    return {};
}

// Whether the panel could write a differing setting to this detector.
bool DiffWritable(const TPlanning& p, const TSettingItem& item)
{
    switch (item.Reg) {
    case Reg::GasIndex: return p.GasWritable;
    case Reg::FaultWord:
    case Reg::StateWord:
        // each bit as the panel shows it for this detector's firmware
        return Writable(item.Mask == FaultBit::SecondUnit ? p.Then.Reading : p.Now.Reading, item);
    case Reg::RangeHigh: return p.Then.Reading.RangeChangeable;
    default: return true;
    }
}

// The differences into the plan; the first the panel could not write refuses them all.
QString DiffsRefusal(const TPlanning& p, TSettingsPlan& plan)
{
    for (const TSettingItem& item : SettingItems()) {
        if (!Differs(p.Target, p.All, item))
            continue;
        plan.Diffs.push_back({item.Label, item.Reg, ShownSetting(p.Now, item), ShownSetting(p.Then, item), item.Line});
        if (!DiffWritable(p, item)) {
            plan.Diffs.clear();
            return SettingsText::NotWritable(item.Label, p.Name);
        }
    }
    return {};
}

// The option sequence as the panel would send the settings.
TOptionPlan OptionsOf(const TPlanning& p)
{
    const TRegisterSnapshot& v = p.S.Values;
    TOptionPlan options;
    options.Valid = true;
    options.Magnet = v[Reg::MagnetConc];
    options.Limit1 = v[Reg::Threshold1];
    options.Limit2 = v[Reg::Threshold2];
    options.Hyster = v[Reg::Hysteresis];
    options.ZeroZone = v[Reg::ZeroZone];
    options.BlockingShown = p.Now.Reading.RelayBlockings;
    options.BlockingBits = static_cast<std::uint16_t>(v[Reg::FaultWord] & FaultBit::Blocking);
    options.RelayBits = static_cast<std::uint16_t>(v[Reg::StateWord] & SettingsMask::StateWord);
    options.UnitIndex = UnitIndexOf(v[Reg::FaultWord]);
    options.UnitListEnabled = UnitIndexOf(p.Target[Reg::FaultWord]) != options.UnitIndex;
    options.GasListEnabled = p.Target[Reg::GasIndex] != p.Gas;
    options.ChosenGasRow = p.Gas;
    return options;
}

// The writes: the option sequence as the panel sends it, each write only where it
// changes something, then the range, then (when asked for) the line settings.
void PlanWrites(const TPlanning& p, TSettingsPlan& plan)
{
    const TRegisterSnapshot& target = p.Target;
    const TOptionPlan options = OptionsOf(p);
    TDevice d = p.Now.Device;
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
    const TRegisterSnapshot& v = p.S.Values;
    if (v[Reg::RangeHigh] != target[Reg::RangeHigh])
        plan.Writes.push_back({Reg::RangeHigh, v[Reg::RangeHigh], QStringLiteral("Запись диапазона")});
    if (p.WithLine && v[Reg::LineSettings] != target[Reg::LineSettings])
        plan.LineWrite = TPlannedWrite{Reg::LineSettings, v[Reg::LineSettings], QStringLiteral("Запись настроек связи")};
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
    TPlanning p(s, address, target, withLine);
    const QString family = FamilyName(p.Now.Device.Serial);
    if (s.Family != family) {
        plan.Refusal = SettingsText::OtherFamily(s.Family, p.Name, family);
        return plan;
    }
    p.All = WrittenRegisters(s, target);
    plan.Expected = p.All;
    if (!withLine)
        plan.Expected[Reg::LineSettings] = target[Reg::LineSettings];
    plan.Refusal = GasRefusal(p);
    if (plan.Refusal.isEmpty())
        plan.Refusal = LimitsRefusal(p);
    if (plan.Refusal.isEmpty())
        plan.Refusal = LineRefusal(p);
    if (plan.Refusal.isEmpty())
        plan.Refusal = DiffsRefusal(p, plan);
    if (plan.Refusal.isEmpty())
        PlanWrites(p, plan);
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
