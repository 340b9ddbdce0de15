/*
 * Turns a detector's raw register block into quantities, flags and texts. DecodeReading works in
 * dependency order: the serial number gives the family, the firmware test picks the gas catalogue,
 * the catalogue gives the gas rows, and these with the range register scale the values. The small
 * functions that scale single registers also work without a full decode, and the text functions
 * format the quantities they return. DeviceRecordOf goes back from a finished reading to a device
 * record.
 */
#include "device/Reading.h"

#include "device/Decode.h"
#include "device/Family.h"
#include "device/NumberText.h"
#include "device/RegisterScale.h"

#include <cmath>

namespace sdv {

namespace {

// A family index for a serial number no family holds: the firmware tests then treat
// the detector as no family of theirs.
constexpr std::uint32_t NoFamily = 4;

// The most decimals a text of a value has: a ratio (a %НКПР range) has no end.
constexpr int MaxExactDecimals = 6;

constexpr bool Bit(std::uint16_t v, int n) { return ((v >> n) & 1) != 0; }

// A product of a register and a scale is exact to `decimals`: the double nearest to it
// is kept, so that 35 × 0.01 is 0.35 and not 0.35000000000000003.
double Exact(double v, int decimals) { return std::isfinite(v) ? RoundToDecimals(v, decimals) : v; }

}  // namespace

std::optional<int> TLineSettingsValue::BaudIndex() const
{
    if (!Baud)
        return std::nullopt;
    // The index is found by the rate itself, so 9600 gives 3; a rate missing from the table gives
    // none, like an unset one.
    for (std::size_t i = 0; i < BaudRates.size(); ++i)
        if (BaudRates[i] == *Baud)
            return static_cast<int>(i);
    return std::nullopt;
}

std::optional<int> TLineSettingsValue::StopBitsIndex() const
{
    return StopBits ? std::optional<int>(*StopBits - 1) : std::nullopt;
}

QString TReading::GasText() const { return Gas + QStringLiteral(" (") + Formula + QLatin1Char(')'); }

TQuantity ConcentrationOf(const GasEntry& row, std::uint8_t unitCode, std::uint16_t raw)
{
    TQuantity q;
    q.Decimals = ConcentrationDecimals(row, unitCode);
    q.Value = Exact(ConcentrationValue(raw, q.Decimals), q.Decimals);
    q.Unit = UnitName(unitCode);
    return q;
}

TQuantity TemperatureOf(std::uint16_t raw)
{
    // The value keeps both decimals of the register while Decimals asks for one: raw 2357 is
    // stored as 23.57, which ShownTextWithUnit prints as 23.6 and ExactText as 23.57.
    return {Exact(TemperatureValue(raw), 2), QStringLiteral("°C"), 1};
}

TQuantity LoopCurrentOf(std::uint16_t raw)
{
    return {Exact(LoopCurrentValue(raw), 2), QStringLiteral("мА"), 2};
}

TQuantity RangeOf(const GasEntry& row, int unitIndex, std::uint16_t raw, float unitFactor)
{
    const std::uint8_t unit = row.UnitCodeFor(unitIndex);
    TQuantity q;
    q.Decimals = row.Digits;
    // %НКПР: raw × 100 / FullScale, which may have no end; otherwise raw / 10^Digits
    q.Value = Exact(RangeScale(row, unit, unitIndex, raw, unitFactor).Value,
                    unit == UnitCode::Lel ? MaxExactDecimals : row.Digits);
    q.Unit = UnitName(unit);
    return q;
}

// Outside %НКПР and %об. the same raw value means another threshold once the range changes: with
// Digits 2 and range 5000 the scale is 50 × 0.001 = 0.05, so raw 200 gives 10. A zero range makes
// the value 0 in every unit but %НКПР.
TQuantity ThresholdOf(const GasEntry& row, int unitIndex, std::uint16_t range, std::uint16_t raw)
{
    const std::uint8_t unit = row.UnitCodeFor(unitIndex);
    TQuantity q;
    q.Decimals = row.Digits;
    // the scale is 0.1, or range / 10^Digits × 0.001 (for %об. times FullScale / range):
    // Digits + 3 decimals at most
    q.Value = Exact(raw * ThresholdScale(row, unit, range), row.Digits + 3);
    q.Unit = UnitName(unit);
    return q;
}

QString ConcentrationText(const TQuantity& q, const QLocale& locale) { return FixedText(q.Value, 4, q.Decimals, locale); }

QString TemperatureText(const TQuantity& q, const QLocale& locale) { return GeneralText(q.Value, 5, 1, locale); }

QString LoopCurrentText(const TQuantity& q, const QLocale& locale) { return GeneralText(q.Value, 4, 2, locale); }

QString ExactText(const TQuantity& q, const QLocale& locale)
{
    int decimals = std::max(q.Decimals, 0);
    // Adds decimals until rounding no longer changes the value: 12.345 with Decimals 1 tries 1, 2
    // and 3, while 20 stops at once and prints 20.0. Exact comparison can end the loop because the
    // functions above have already rounded their values to a number of decimals.
    while (decimals < MaxExactDecimals && RoundToDecimals(q.Value, decimals) != q.Value)
        ++decimals;
    const double v = q.Value == 0 ? 0.0 : q.Value;  // no "-0"
    return locale.toString(v, 'f', decimals);
}

// Rounds to Decimals, so digits that ExactTextWithUnit keeps can be lost: 12.345 with Decimals 1
// gives 12.3.
QString ShownTextWithUnit(const TQuantity& q, const QLocale& locale)
{
    const double v = q.Value == 0 ? 0.0 : q.Value;  // no "-0"
    const QString value = locale.toString(v, 'f', std::max(q.Decimals, 0));
    return q.Unit.isEmpty() ? value : value + QLatin1Char(' ') + q.Unit;
}

QString ExactTextWithUnit(const TQuantity& q, const QLocale& locale)
{
    const QString value = ExactText(q, locale);
    return q.Unit.isEmpty() ? value : value + QLatin1Char(' ') + q.Unit;
}

TReading DecodeReading(const QString& line, int address, const TRegisterSnapshot& registers)
{
    const auto reg = [&](int r) { return registers[static_cast<std::size_t>(r)]; };
    TReading r;
    r.Registers = registers;
    const std::int32_t serial = SerialFromRegisters(reg(Reg::SerialHigh), reg(Reg::SerialLow));
    r.Detector = TDetectorId{line, address, serial};
    const std::optional<TSerialFamily> family = FamilyOfSerial(serial);
    if (family) {
        r.Family = family->Family;
        r.Model = FamilyNames[static_cast<std::size_t>(family->NameIndex)].toString();
    }
    r.Firmware = reg(Reg::FirmwareVersion);

    // the firmware tests work on the record as the read leaves it
    TDevice d;
    // The catalogue is not filled in here, since this record is what selects it.
    d.Family = family ? family->Family : NoFamily;
    d.Serial = serial;
    d.Regs = registers;
    r.Catalog = IsFirmwareOlder(d, 0x0630, 0x0690) ? OlderFirmwareCatalog() : CurrentCatalog();

    // the gas: the row of register 3 names it, its low byte scales the range and thresholds
    const std::uint16_t gas = reg(Reg::GasIndex);
    // Both lookups need the catalogue chosen above. For a register 3 of 0x0105 the name, formula
    // and units come from row 0x0105 and the scales from row 5; with a zero high byte both are the
    // same row.
    const GasEntry& row = *ShownGasRow(r.Catalog, gas);
    const GasEntry& scaleRow = *ShownGasRow(r.Catalog, gas & 0xFF);
    r.GasRow = gas;
    r.Gas = row.Name.toString();
    r.Formula = row.Formula.toString();
    const std::uint16_t faultWord = reg(Reg::FaultWord);
    r.UnitIndex = UnitIndexOf(faultWord);
    r.UnitCode = row.UnitCodeFor(r.UnitIndex);
    r.Unit = UnitName(r.UnitCode);

    // the values
    const std::uint16_t range = reg(Reg::RangeHigh);
    // The factor acts on the maximum of the range scale, which RangeOf drops, so it does not alter
    // r.Range; DeviceRecordOf passes it on.
    r.UnitFactor = DeviceUnitFactor(scaleRow, range);
    r.Concentration = ConcentrationOf(row, r.UnitCode, reg(Reg::Concentration));
    // These calls name the unit from scaleRow; the loop below replaces the name with that of row
    // and leaves the numbers as scaled.
    r.Range = RangeOf(scaleRow, r.UnitIndex, range, r.UnitFactor);
    r.Threshold1 = ThresholdOf(scaleRow, r.UnitIndex, range, reg(Reg::Threshold1));
    r.Threshold2 = ThresholdOf(scaleRow, r.UnitIndex, range, reg(Reg::Threshold2));
    r.MagnetConc = ThresholdOf(scaleRow, r.UnitIndex, range, reg(Reg::MagnetConc));
    r.Hysteresis = ThresholdOf(scaleRow, r.UnitIndex, range, reg(Reg::Hysteresis));
    r.ZeroZone = ThresholdOf(scaleRow, r.UnitIndex, range, reg(Reg::ZeroZone));
    // every gas value in the unit the panel names
    for (TQuantity* q : {&r.Concentration, &r.Range, &r.Threshold1, &r.Threshold2, &r.MagnetConc, &r.Hysteresis,
                         &r.ZeroZone})
        q->Unit = r.Unit;
    r.Temperature = TemperatureOf(reg(Reg::Temperature));
    r.LoopCurrent = LoopCurrentOf(reg(Reg::LoopCurrent));

    // the state and the options
    const std::uint16_t state = reg(Reg::StateWord);
    r.StateWord = state;
    r.FaultWord = faultWord;
    r.InFault = (state & StateBit::Fault) != 0;
    r.WarmingUp = (state & StateBit::WarmUp) != 0;
    r.CurrentSetup = (state & StateBit::CurrentSetup) != 0;
    r.SpecialMode = (state & StateBit::SpecialMode) != 0;
    r.Alarm1 = (state & StateBit::Threshold1) != 0;
    r.Alarm2 = (state & StateBit::Threshold2) != 0;
    r.RangeExceeded = (state & StateBit::RangeExceeded) != 0;
    r.BlockReadings = (state & StateBit::BlockReadings) != 0;
    r.BlockRelay1 = (faultWord & FaultBit::BlockRelay1) != 0;
    r.BlockRelay2 = (faultWord & FaultBit::BlockRelay2) != 0;
    r.Relay1Mode = Bit(state, 10) ? 1 : 0;
    r.Relay2Mode = Bit(state, 11) ? 1 : 0;
    r.RelayDMode = Bit(state, 12) ? 1 : 0;
    // Outside the setting mode HeldLevelMa stays 0. Inside it the warm-up bit is tested first and
    // means 1 mA whatever register 6 holds; otherwise 0 there means 4 mA and any other value 20
    // mA.
    if (r.CurrentSetup) {
        // register 6 holds the level held
        r.HeldLevelMa = r.WarmingUp                                         ? 1
                        : reg(Reg::Concentration) == ConcCommand::Output4mA ? 4
                                                                            : 20;
    }
    r.StateText = r.InFault ? FaultStateText(faultWord) : OperatingStateText(state, gas);

    // the line settings
    const std::uint16_t lineWord = reg(Reg::LineSettings);
    // A word of 0x0144 gives address 1, baud code 4 (index 3, 9600), parity 0 and one stop bit. A
    // code with no list entry leaves its own field unset without affecting the others.
    r.Line.Address = LineWord::Address(lineWord);
    if (const int b = LineWord::BaudIndex(lineWord); b >= 0)
        r.Line.Baud = BaudRates[static_cast<std::size_t>(b)];
    if (const int p = LineWord::ParityIndex(lineWord); p >= 0)
        r.Line.ParityIndex = p;
    if (const int s = LineWord::StopBitsIndex(lineWord); s >= 0)
        r.Line.StopBits = s + 1;

    // what the firmware and the gas let the panel change
    r.RelayBlockings = !IsFirmwareOlder(d, 0x0760, 0x0990);
    r.RangeChangeable = scaleRow.RangeEditable != 0;
    // The conditional covers the whole || expression, so old firmware or the fault word's bit
    // alone gives 1. GasChangeable below reads the result, so this must come first.
    r.HideRow1 = IsFirmwareOlderByFamily(d, 0x0520, 0x0500, 0x0630) || (faultWord & FaultBit::HideRow1) != 0 ? 1 : 0;
    const int listed = gas & 0xFF;
    const GasEntry* listedRow = GasRow(r.Catalog, listed);
    r.GasChangeable = listedRow && listedRow->ListPosition != 0 && !(listed == 1 && r.HideRow1 == 1)
                      && !IsFirmwareOlderByFamily(d, 0x0520, 0x0480, 0x0590);
    const bool unitFixed = gas == HydrogenRow && IsFirmwareOlder(d, 0x0630, 0x0820);
    r.UnitChangeable = !unitFixed && row.Unit2 != row.Unit1 && !IsFirmwareOlderByFamily(d, 0x0520, 0x0500, 0x0600);
    return r;
}

// An absent family becomes NoFamily again, as in DecodeReading, so firmware tests on this record
// see the same family as during the decode.
TDevice DeviceRecordOf(const TReading& reading)
{
    TDevice d;
    d.Family = reading.Family.value_or(NoFamily);
    d.Serial = reading.Detector.Serial;
    d.StateText = reading.StateText;
    d.Regs = reading.Registers;
    d.DeviceCatalog = reading.Catalog;
    d.UnitFactor = reading.UnitFactor;
    return d;
}

}  // namespace sdv
