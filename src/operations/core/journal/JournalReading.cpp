/*
 * Turns decoded register readings into the journal's values and texts. A register change is
 * described by decoding the snapshot twice, once as it was and once with the new value put in, and
 * showing the affected settings from both. Writes to the concentration register, which act as
 * commands, and to the loop current take their own paths first.
 */
#include "operations/core/journal/JournalReading.h"

#include "device/Family.h"
#include "device/Catalog.h"
#include "device/Decode.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"
#include "operations/core/SettingsFile.h"

#include <QLocale>

namespace sdv {

namespace {

// Null both when no setting uses the register and when several share it, so that a shared register
// goes on to be compared setting by setting.
const TSettingItem* OnlyItemOf(std::uint16_t reg)
{
    const TSettingItem* found = nullptr;
    for (const TSettingItem& item : SettingItems())
        if (item.Reg == reg) {
            if (found)
                return nullptr;
            found = &item;
        }
    return found;
}

QString CurrentText(std::uint16_t v) { return ExactTextWithUnit(LoopCurrentOf(v)); }

QString CommandText(std::uint16_t value, const TReading& r)
{
    switch (value) {
    case ConcCommand::SetZero: return QStringLiteral("установка нуля");
    case ConcCommand::ResetCalibration: return QStringLiteral("сброс градуировки");
    case ConcCommand::Output4mA: return QStringLiteral("выход 4 мА");
    case ConcCommand::Output1mA: return QStringLiteral("выход 1 мА");
    // The unit's index, 0 or 1, is the offset from SelectUnit; without a catalogue row for the gas
    // the raw number is shown.
    case ConcCommand::SelectUnit:
    case ConcCommand::SelectUnit + 1: {
        const GasEntry* row = ShownGasRow(r.Catalog, r.GasRow);
        return QStringLiteral("единица ")
               + (row ? UnitName(row->UnitCodeFor(value - ConcCommand::SelectUnit)) : QString::number(value));
    }
    default: return QString::number(value);
    }
}

}  // namespace

TJournalReading JournalReadingOf(const TReading& reading, const QDateTime& at)
{
    TJournalReading r;
    // The default result has no time, which is what makes Valid() false.
    if (!reading.ConcentrationValid())
        return r;
    r.At = at;
    r.Value = reading.Concentration.Value;
    r.Text = ExactTextWithUnit(reading.Concentration);
    return r;
}

void DescribeDetector(TJournalRecord& record, const TReading& reading)
{
    record.Serial = reading.Detector.Serial;
    record.Model = FamilyName(reading.Detector.Serial);
    record.Firmware = FirmwareText(reading.Firmware);
    for (const TSettingItem& item : SettingItems()) {
        if (item.Reg == Reg::GasIndex)
            record.Gas = ShownSetting(reading, item);
        else if (item.Reg == Reg::RangeHigh)
            record.Range = QStringLiteral("0-") + ShownSetting(reading, item);
        else if (item.Reg == Reg::Threshold1)
            record.Threshold1 = ShownSetting(reading, item);
        else if (item.Reg == Reg::Threshold2)
            record.Threshold2 = ShownSetting(reading, item);
    }
}

TJournalChange JournalChangeOf(int address, const TRegisterSnapshot& before, std::uint16_t reg, std::uint16_t value)
{
    TJournalChange c;
    c.Register = reg;
    // A register outside the snapshot has no known old value, so 0 stands in for it.
    c.Before = reg < before.size() ? before[reg] : 0;
    c.After = value;
    const TReading was = DecodeReading(QString(), address, before);
    if (reg == Reg::Concentration) {
        c.Name = QStringLiteral("Концентрация / команда");
        // The time only makes the reading count as valid; the change keeps just its text.
        const TJournalReading r = JournalReadingOf(was, QDateTime::currentDateTimeUtc());
        c.BeforeText = r.Valid() ? r.Text : QString();
        c.AfterText = CommandText(value, was);
        return c;
    }
    if (reg == Reg::LoopCurrent) {
        c.Name = QStringLiteral("Ток выхода");
        c.BeforeText = CurrentText(c.Before);
        c.AfterText = CurrentText(value);
        return c;
    }
    // Past this point the register indexes the snapshot, so one outside it must leave here, with
    // its texts empty.
    if (reg >= before.size()) {
        c.Name = reg == Reg::Command ? QStringLiteral("Команда") : QString();
        return c;
    }
    TRegisterSnapshot after = before;
    after[reg] = value;
    // The whole changed snapshot is decoded because settings are shown from a reading, not from a
    // bare register value.
    const TReading will = DecodeReading(QString(), address, after);
    if (const TSettingItem* only = OnlyItemOf(reg)) {
        c.Name = only->Label;
        c.BeforeText = ShownSetting(was, *only);
        c.AfterText = ShownSetting(will, *only);
        return c;
    }
    QString caption = WriteCaption(reg);
    caption.truncate(caption.lastIndexOf(QStringLiteral(" (")));
    c.Name = caption;
    QStringList from, to;
    for (const TSettingItem& item : SettingItems()) {
        // Only bits under the setting's mask count: going from 0x0001 to 0x0003, a setting with
        // mask 0x0002 is listed and one with mask 0x0001 is skipped.
        if (item.Reg != reg || (c.Before & item.Mask) == (value & item.Mask))
            continue;
        from << item.Label + QStringLiteral(": ") + ShownSetting(was, item);
        to << item.Label + QStringLiteral(": ") + ShownSetting(will, item);
    }
    // XOR leaves the bits that differ, so the mode is told only when this write flips it.
    if (reg == Reg::StateWord && ((c.Before ^ value) & StateBit::CurrentSetup) != 0) {
        const auto mode = [](std::uint16_t v) {
            return QStringLiteral("Режим установки тока: ")
                   + ((v & StateBit::CurrentSetup) != 0 ? QStringLiteral("да") : QStringLiteral("нет"));
        };
        from << mode(c.Before);
        to << mode(value);
    }
    c.BeforeText = from.join(QStringLiteral(", "));
    c.AfterText = to.join(QStringLiteral(", "));
    return c;
}

}  // namespace sdv
