#include "operations/core/plan/PlanCheck.h"

#include "device/Family.h"
#include "device/NumberText.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/plan/PlanRegisters.h"

#include <algorithm>
#include <cmath>

namespace sdv {

namespace {

// The plan's column of a setting the panel names.
TPlanColumn ColumnOfLabel(const QString& label)
{
    if (label == u"Концентрация для магнитной градуировки")
        return TPlanColumn::MagnetConc;
    if (label == u"Единица измерения")
        return TPlanColumn::Unit;
    if (label == u"Диапазон измерения")
        return TPlanColumn::Range;
    return PlanColumnOfName(label).value_or(TPlanColumn::Count);
}

std::int32_t SerialOf(const TReading& reading)
{
    return reading.Detector.Serial != 0
               ? reading.Detector.Serial
               : SerialFromRegisters(reading.Registers[Reg::SerialHigh], reading.Registers[Reg::SerialLow]);
}

int AddressOf(const TReading& reading)
{
    return reading.Detector.Address > 0 ? reading.Detector.Address : LineWord::Address(reading.Registers[Reg::LineSettings]);
}

}  // namespace

bool TPlanCheck::OnlyLineDiffers() const
{
    return std::all_of(Diffs.begin(), Diffs.end(), [](const TPlanDiff& d) { return d.Line; });
}

QStringList TPlanCheck::DiffTexts() const
{
    QStringList out;
    for (const TPlanDiff& d : Diffs)
        out << QStringLiteral("%1: %2 → %3").arg(d.Label, d.Now, d.Planned);
    return out;
}

QString PlanVerdictText(TPlanVerdict verdict)
{
    switch (verdict) {
    case TPlanVerdict::AsPlanned: return QStringLiteral("как в плане");
    case TPlanVerdict::Differs: return QStringLiteral("отличается");
    case TPlanVerdict::OtherModel: return QStringLiteral("другая модель");
    case TPlanVerdict::OtherCatalogue: return QStringLiteral("другой каталог газов");
    case TPlanVerdict::OtherSerial: return QStringLiteral("другой заводской номер");
    case TPlanVerdict::NotAnswering: return QStringLiteral("не отвечает");
    }
    return {};
}

QString PlanCheckText(const TPlanRow& row, const TPlanCheck& check)
{
    QString text = row.Name() + QStringLiteral(": ") + PlanVerdictText(check.Verdict);
    if (!check.Reason.isEmpty())
        text += QStringLiteral(" (") + check.Reason + QLatin1Char(')');
    if (!check.Diffs.empty())
        text += QStringLiteral(": ") + check.DiffTexts().join(QStringLiteral("; "));
    if (!check.Refusal.isEmpty() && check.Refusal != check.Reason)
        text += QStringLiteral("; не записать: ") + check.Refusal;
    if (!check.FirmwareNote.isEmpty())
        text += QStringLiteral("; ") + check.FirmwareNote;
    return text;
}

bool TLineCheck::AsPlanned() const
{
    return NotInPlan.empty()
           && std::all_of(Entries.begin(), Entries.end(), [](const TLineCheckEntry& e) { return e.Check.AsPlanned(); });
}

QStringList TLineCheck::Lines() const
{
    QStringList out;
    for (const TLineCheckEntry& e : Entries)
        out << PlanCheckText(e.Row, e.Check);
    for (const TReading& r : NotInPlan)
        out << QStringLiteral("#%1 : 0%2 (%3): нет в плане")
                   .arg(AddressOf(r))
                   .arg(SerialOf(r))
                   .arg(r.Model.isEmpty() ? FamilyName(SerialOf(r)) : r.Model);
    return out;
}

TLineCheck CheckLine(const TLinePlan& plan, const std::vector<TReading>& readings, bool withLine)
{
    TLineCheck out;
    for (const TPlanRow& row : plan.Rows) {
        TLineCheckEntry e{row, std::nullopt, {}};
        const auto found = std::find_if(readings.begin(), readings.end(),
                                        [&row](const TReading& r) { return AddressOf(r) == row.Address; });
        if (found != readings.end()) {
            e.Reading = *found;
            e.Check = CheckAgainstPlan(row, *found, withLine);
        } else {
            e.Check.Verdict = TPlanVerdict::NotAnswering;
        }
        out.Entries.push_back(std::move(e));
    }
    for (const TReading& r : readings)
        if (!plan.AtAddress(AddressOf(r)))
            out.NotInPlan.push_back(r);
    return out;
}

TPlanCheck CheckAgainstPlan(const TPlanRow& row, const TReading& reading, bool withLine)
{
    TPlanCheck check;
    const TRegisterSnapshot& now = reading.Registers;
    const std::int32_t serial = SerialOf(reading);
    const int address = AddressOf(reading);
    const QString model = reading.Model.isEmpty() ? FamilyName(serial) : reading.Model;
    const TDecodedDetector decoded = DecodeDetector(address, now);
    const TGasCatalog catalog = decoded.Reading.Catalog;
    const std::uint16_t firmware = now[Reg::FirmwareVersion];

    // a detector of another model, or one whose firmware reads the planned gas another
    // way, is not compared: the plan's words mean other registers there
    if (!row.Model.isEmpty() && row.Model != model) {
        check.Verdict = TPlanVerdict::OtherModel;
        check.Reason = QStringLiteral("прибор %1, по плану %2").arg(model, row.Model);
        return check;
    }
    if (const std::optional<std::uint32_t> family = FamilyOfModel(model)) {
        if (row.Firmware && CatalogueOfFirmware(*family, *row.Firmware).data() != catalog.data()) {
            check.Verdict = TPlanVerdict::OtherCatalogue;
            check.Reason = QStringLiteral("ПО прибора %1 (%2), по плану %3 (%4)")
                               .arg(FirmwareText(firmware), CatalogueName(catalog), FirmwareText(*row.Firmware),
                                    CatalogueName(CatalogueOfFirmware(*family, *row.Firmware)));
            return check;
        }
    }
    if (row.Firmware && *row.Firmware != firmware)
        check.FirmwareNote = QStringLiteral("ПО прибора %1, по плану %2").arg(FirmwareText(firmware), FirmwareText(*row.Firmware));
    if (row.Gas) {
        // the gas as the plan's catalogue reads it (the firmware's, else the first that
        // holds it) against the detector's
        const std::optional<std::uint32_t> family = FamilyOfModel(model);
        const GasEntry* planned = nullptr;
        for (const TGasCatalog c : {row.Firmware && family ? CatalogueOfFirmware(*family, *row.Firmware) : catalog,
                                    CurrentCatalog(), OlderFirmwareCatalog()})
            if (const std::optional<int> r = PlanGasRow(*row.Gas, row.Unit, c); r && !planned)
                planned = &c[static_cast<std::size_t>(*r)];
        const std::optional<int> here = PlanGasRow(*row.Gas, row.Unit, catalog);
        if (!here || !planned || !SameGasNumbers(*planned, catalog[static_cast<std::size_t>(*here)])) {
            check.Verdict = TPlanVerdict::OtherCatalogue;
            check.Reason = QStringLiteral("газ «%1» прибор с ПО %2 (%3) %4")
                               .arg(PlanCellText(row, TPlanColumn::Gas), FirmwareText(firmware), CatalogueName(catalog),
                                    here ? QStringLiteral("читает иначе") : QStringLiteral("не знает"));
            return check;
        }
    }

    // the registers the plan asks for, written as a file of settings is
    const TPlanValues values = PlannedRegisters(row, catalog, now);
    if (values.Fault) {
        check.Verdict = TPlanVerdict::Differs;
        check.Refusal = QStringLiteral("столбец «%1»: %2").arg(PlanColumnName(values.Fault->Column), values.Fault->What);
    } else {
        TDetectorSettings s;
        s.Family = FamilyName(serial);
        s.Serial = serial;
        s.Firmware = firmware;
        s.LegacyCatalogue = IsLegacyCatalog(catalog);
        for (const std::uint16_t reg : SettingsRegisters())
            s.Values[reg] = static_cast<std::uint16_t>(values.Registers[reg] & SettingsMaskOf(reg));
        // what differs is told also where the plan cannot be written
        const TDecodedDetector then = DecodeDetector(address, values.Registers);
        for (const TSettingItem& item : SettingItems())
            if ((now[item.Reg] & item.Mask) != (values.Registers[item.Reg] & item.Mask))
                check.Diffs.push_back({ColumnOfLabel(item.Label), item.Label, ShownSetting(decoded, item),
                                       ShownSetting(then, item), item.Line});
        const TSettingsPlan plan = PlanSettingsWrite(s, address, now, withLine);
        check.Refusal = plan.Refusal;
        // threshold 1 below threshold 2, the plan's beside what the detector keeps
        const TRegisterSnapshot& planned = values.Registers;
        if (check.Refusal.isEmpty() && (row.Threshold1 || row.Threshold2)
            && planned[Reg::Threshold1] >= planned[Reg::Threshold2]) {
            const auto shown = [&](std::uint16_t reg) {
                for (const TSettingItem& item : SettingItems())
                    if (item.Reg == reg)
                        return ShownSetting(then, item);
                return QString();
            };
            check.Refusal = QStringLiteral("столбец «%1»: порог №1 (%2) не ниже порога №2 (%3)")
                                .arg(PlanColumnName(row.Threshold1 ? TPlanColumn::Threshold1 : TPlanColumn::Threshold2),
                                     shown(Reg::Threshold1), shown(Reg::Threshold2));
        }
        // the one blocking of older firmware: the panel shows it only there
        const bool blockingChanges =
            ((now[Reg::StateWord] ^ values.Registers[Reg::StateWord]) & StateBit::BlockReadings) != 0;
        if (check.Refusal.isEmpty() && blockingChanges && decoded.Reading.RelayBlockings)
            check.Refusal = SettingsText::NotWritable(PlanColumnName(TPlanColumn::BlockReadings),
                                                      QLatin1Char('#') + QString::number(address));
        if (check.Refusal.isEmpty()) {
            check.Writes = plan.Writes;
            check.LineWrite = plan.LineWrite;
            check.Expected = plan.Expected;
        }
        check.Verdict = check.Diffs.empty() && check.Refusal.isEmpty() ? TPlanVerdict::AsPlanned : TPlanVerdict::Differs;
    }

    // another detector than the plan's: what differs is told, nothing is to be written
    if (row.Serial && *row.Serial != serial) {
        check.Verdict = TPlanVerdict::OtherSerial;
        check.Reason = QStringLiteral("заводской номер 0%1, по плану 0%2").arg(serial).arg(*row.Serial);
        check.Refusal = check.Reason;
        check.Writes.clear();
        check.LineWrite.reset();
    }
    return check;
}

// ------------------------------------------------------------------ a line as read

namespace {

// The register's value in the reading's unit, with as few decimals (from those the
// panel shows on) as give raw back through factor: the value the plan writes reads
// back to the register it came from, whatever rounding the reading's value went through.
std::optional<TQuantity> Exact(const TQuantity& q, const QString& unit, double factor, std::uint16_t raw)
{
    constexpr int MostDecimals = 6;
    for (int decimals = std::max(q.Decimals, 0); decimals <= MostDecimals; ++decimals) {
        const double shown = RoundToDecimals(raw / factor, decimals);
        if (ScaleToRegister(shown, factor) == raw)
            return TQuantity{shown, unit, decimals};
    }
    return std::nullopt;
}

}  // namespace

TLinePlan PlanOfReadings(const std::vector<TReading>& readings)
{
    TLinePlan plan;
    for (const TReading& reading : readings) {
        const TRegisterSnapshot& regs = reading.Registers;
        TPlanRow row;
        row.FileLine = static_cast<int>(plan.Rows.size()) + 2;  // its line once written
        row.Address = AddressOf(reading);
        const std::int32_t serial = SerialOf(reading);
        row.Model = reading.Model.isEmpty() ? FamilyName(serial) : reading.Model;
        if (!FamilyOfModel(row.Model))
            row.Model.clear();
        if (serial > 0 && FamilyOfSerial(serial))
            row.Serial = serial;
        if (regs[Reg::FirmwareVersion] != 0)
            row.Firmware = regs[Reg::FirmwareVersion];

        // the gas and the numbers read with it
        const TGasCatalog catalog = reading.Catalog.empty() ? DecodeDetector(row.Address, regs).Reading.Catalog : reading.Catalog;
        if (const GasEntry* g = GasRow(catalog, regs[Reg::GasIndex])) {
            row.Gas = TPlanGas{g->Name.toString(), g->Formula.toString()};
            const int unitIndex = UnitIndexOf(regs[Reg::FaultWord]);
            const std::uint8_t unit = g->UnitCodeFor(unitIndex);
            row.Unit = unit;
            const QString unitName = UnitName(unit);
            const std::uint16_t range = regs[Reg::RangeHigh];
            if (range != 0)
                row.Range = Exact(reading.Range, unitName, RangeFactor(*g, unit), range);
            const std::optional<float> factor =
                ValueFactor(*g, unit, RangeScale(*g, unit, unitIndex, range, DeviceUnitFactor(*g, range)).Value, range);
            if (factor && range != 0) {
                row.MagnetConc = Exact(reading.MagnetConc, unitName, *factor, regs[Reg::MagnetConc]);
                row.Threshold1 = Exact(reading.Threshold1, unitName, *factor, regs[Reg::Threshold1]);
                row.Threshold2 = Exact(reading.Threshold2, unitName, *factor, regs[Reg::Threshold2]);
                row.Hysteresis = Exact(reading.Hysteresis, unitName, *factor, regs[Reg::Hysteresis]);
                row.ZeroZone = Exact(reading.ZeroZone, unitName, *factor, regs[Reg::ZeroZone]);
            }
        }

        // relays, the blockings the firmware offers, the line
        const auto mode = [](int m) { return m >= 0 ? std::optional<int>(m) : std::nullopt; };
        row.Relay1 = mode(reading.Relay1Mode);
        row.Relay2 = mode(reading.Relay2Mode);
        row.RelayD = mode(reading.RelayDMode);
        const std::optional<std::uint32_t> family = FamilyOfModel(row.Model);
        if (family && OneBlockingFirmware(*family, regs[Reg::FirmwareVersion])) {
            row.BlockReadings = reading.BlockReadings;
        } else {
            row.BlockRelay1 = reading.BlockRelay1;
            row.BlockRelay2 = reading.BlockRelay2;
        }
        if (reading.Line.Baud)
            row.Baud = *reading.Line.Baud;
        row.Parity = reading.Line.ParityIndex;
        row.StopBits = reading.Line.StopBits;
        plan.Rows.push_back(std::move(row));
    }
    return plan;
}

}  // namespace sdv
