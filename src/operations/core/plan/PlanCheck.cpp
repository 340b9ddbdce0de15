/*
 * Compares plan rows with detector readings, and in the other direction builds a plan out of
 * readings. CheckLine pairs rows and readings by address and hands each pair to CheckAgainstPlan,
 * where a TDetectorCheck turns the row into the registers it asks for and compares them with those
 * last read. The result, a TPlanCheck, carries the verdict, the differences and the writes, and
 * the text functions turn it into lines for the user. PlanOfReadings goes back from registers to
 * cell values, choosing decimals so that the same registers come out again.
 */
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
    // These three captions are mapped by hand before the lookup by column name. A caption that no
    // column answers to gives Count, so a difference with that column has no plan column to point
    // at.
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
    // A serial number of 0 in the detector record counts as not known, and the two registers are
    // joined instead.
    return reading.Detector.Serial != 0
               ? reading.Detector.Serial
               : SerialFromRegisters(reading.Registers[Reg::SerialHigh], reading.Registers[Reg::SerialLow]);
}

int AddressOf(const TReading& reading)
{
    // An address of 0 or below counts as not known and is taken from the line settings register.
    // Pairing, the list of detectors not in the plan and the built plan all use this function, so
    // they agree on where a detector sits.
    return reading.Detector.Address > 0 ? reading.Detector.Address : LineWord::Address(reading.Registers[Reg::LineSettings]);
}

}  // namespace

bool TPlanCheck::OnlyLineDiffers() const
{
    // True for an empty list as well, which includes verdicts where nothing was compared, such as
    // another model or no answer. The verdict has to be looked at beside it.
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
    // With no default, a compiler that warns about unhandled enum values points here when a
    // verdict is added.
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
    // For another serial number the refusal repeats the reason, and this comparison keeps it from
    // being printed twice.
    if (!check.Refusal.isEmpty() && check.Refusal != check.Reason)
        text += QStringLiteral("; не записать: ") + check.Refusal;
    if (!check.FirmwareNote.isEmpty())
        text += QStringLiteral("; ") + check.FirmwareNote;
    return text;
}

bool TLineCheck::AsPlanned() const
{
    // An empty plan with no readings counts as planned, since all_of holds for an empty list.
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
        // The first reading at the address is the one compared. A second one at the same address
        // is not listed below either, since that address is in the plan.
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

namespace {

// A detector against its row, step by step: the model, the catalogue its firmware
// reads, the gas, then the registers the plan asks for beside the detector's, and
// last its serial number.
class TDetectorCheck {
public:
    // The members are initialised in the order they are declared, not in the order written here.
    // The model needs serial_, the decoding needs address_ and now_, and the catalogue and
    // firmware come from those, so the declarations at the end of the class must keep this order.
    TDetectorCheck(const TPlanRow& row, const TReading& reading, bool withLine)
        : row_(row),
          now_(reading.Registers),
          serial_(SerialOf(reading)),
          address_(AddressOf(reading)),
          model_(reading.Model.isEmpty() ? FamilyName(serial_) : reading.Model),
          decoded_(DecodeDetector(address_, now_)),
          catalog_(decoded_.Reading.Catalog),
          firmware_(now_[Reg::FirmwareVersion]),
          withLine_(withLine)
    {
    }

    TPlanCheck Run()
    {
        // a detector of another model, or one whose firmware reads the planned gas
        // another way, is not compared: the plan's words mean other registers there
        if (!SameModel() || !SameFirmwareCatalogue())
            return check_;
        // Reached only when both firmwares read the same catalogue, so another version is a note
        // and leaves the verdict alone. It is set before the gas is checked, so a gas mismatch
        // still carries it.
        if (row_.Firmware && *row_.Firmware != firmware_)
            check_.FirmwareNote =
                QStringLiteral("ПО прибора %1, по плану %2").arg(FirmwareText(firmware_), FirmwareText(*row_.Firmware));
        if (row_.Gas && !SameGas())
            return check_;

        // the registers the plan asks for, written as a file of settings is
        const TPlanValues values = PlannedRegisters(row_, catalog_, now_);
        // A planned value that cannot be put into a register: the verdict is Differs with no
        // differences and no writes, and the refusal makes Writable() false.
        if (values.Fault) {
            check_.Verdict = TPlanVerdict::Differs;
            check_.Refusal =
                QStringLiteral("столбец «%1»: %2").arg(PlanColumnName(values.Fault->Column), values.Fault->What);
        } else {
            Compare(values.Registers);
        }

        // another detector than the plan's: what differs is told, nothing is to be written
        if (row_.Serial && *row_.Serial != serial_) {
            check_.Verdict = TPlanVerdict::OtherSerial;
            check_.Reason = QStringLiteral("заводской номер 0%1, по плану 0%2").arg(serial_).arg(*row_.Serial);
            check_.Refusal = check_.Reason;
            check_.Writes.clear();
            check_.LineWrite.reset();
        }
        return check_;
    }

private:
    bool SameModel()
    {
        // A row without a model accepts any detector.
        if (row_.Model.isEmpty() || row_.Model == model_)
            return true;
        check_.Verdict = TPlanVerdict::OtherModel;
        check_.Reason = QStringLiteral("прибор %1, по плану %2").arg(model_, row_.Model);
        return false;
    }

    bool SameFirmwareCatalogue()
    {
        const std::optional<std::uint32_t> family = FamilyOfModel(model_);
        // Catalogues are compared by the address of their data, so "same" means the very same
        // table, not equal contents. A row without firmware, or a model of no known family,
        // passes, as there is nothing to compare.
        if (!family || !row_.Firmware || CatalogueOfFirmware(*family, *row_.Firmware).data() == catalog_.data())
            return true;
        check_.Verdict = TPlanVerdict::OtherCatalogue;
        check_.Reason = QStringLiteral("ПО прибора %1 (%2), по плану %3 (%4)")
                            .arg(FirmwareText(firmware_), CatalogueName(catalog_), FirmwareText(*row_.Firmware),
                                 CatalogueName(CatalogueOfFirmware(*family, *row_.Firmware)));
        return false;
    }

    // the gas as the plan's catalogue reads it (the firmware's, else the first that
    // holds it) against the detector's
    bool SameGas()
    {
        const std::optional<std::uint32_t> family = FamilyOfModel(model_);
        const GasEntry* planned = nullptr;
        for (const TGasCatalog c : {row_.Firmware && family ? CatalogueOfFirmware(*family, *row_.Firmware) : catalog_,
                                    CurrentCatalog(), OlderFirmwareCatalog()})
            if (const std::optional<int> r = PlanGasRow(*row_.Gas, row_.Unit, c); r && !planned)
                planned = &c[static_cast<std::size_t>(*r)];
        // The same gas in the detector's own catalogue. If it has no row there, the reason says
        // the detector does not know the gas; if it has one with other numbers, that it reads the
        // gas another way.
        const std::optional<int> here = PlanGasRow(*row_.Gas, row_.Unit, catalog_);
        if (here && planned && SameGasNumbers(*planned, catalog_[static_cast<std::size_t>(*here)]))
            return true;
        check_.Verdict = TPlanVerdict::OtherCatalogue;
        check_.Reason = QStringLiteral("газ «%1» прибор с ПО %2 (%3) %4")
                            .arg(PlanCellText(row_, TPlanColumn::Gas), FirmwareText(firmware_), CatalogueName(catalog_),
                                 here ? QStringLiteral("читает иначе") : QStringLiteral("не знает"));
        return false;
    }

    // What differs, and the writes that bring the detector to planned unless they
    // are refused.
    void Compare(const TRegisterSnapshot& planned)
    {
        // The plan is dressed up as a settings file saved from this very detector: family, serial
        // number, firmware and catalogue are the detector's own, and only the values come from the
        // plan.
        TDetectorSettings s;
        s.Family = FamilyName(serial_);
        s.Serial = serial_;
        s.Firmware = firmware_;
        s.LegacyCatalogue = IsLegacyCatalog(catalog_);
        // Only the bits that are settings are passed on. With a mask of 0x00FF, for example, a
        // planned 0x1234 would go in as 0x0034.
        for (const std::uint16_t reg : SettingsRegisters())
            s.Values[reg] = static_cast<std::uint16_t>(planned[reg] & SettingsMaskOf(reg));
        // what differs is told also where the plan cannot be written
        const TDecodedDetector then = DecodeDetector(address_, planned);
        // The test is on the masked register bits, not on the shown texts, so rounding in the
        // display neither hides a difference nor makes one. Each side is shown through its own
        // decoding, because a planned gas, unit or range changes how the other registers read.
        for (const TSettingItem& item : SettingItems())
            if ((now_[item.Reg] & item.Mask) != (planned[item.Reg] & item.Mask))
                check_.Diffs.push_back({ColumnOfLabel(item.Label), item.Label, ShownSetting(decoded_, item),
                                        ShownSetting(then, item), item.Line});
        const TSettingsPlan plan = PlanSettingsWrite(s, address_, now_, withLine_);
        // The first refusal found is kept: that of the write plan, then the threshold order, then
        // the blocking. Writes, LineWrite and Expected are filled only if there is none.
        check_.Refusal = plan.Refusal;
        if (check_.Refusal.isEmpty())
            check_.Refusal = ThresholdOrderRefusal(planned, then);
        if (check_.Refusal.isEmpty())
            check_.Refusal = BlockingRefusal(planned);
        if (check_.Refusal.isEmpty()) {
            check_.Writes = plan.Writes;
            check_.LineWrite = plan.LineWrite;
            check_.Expected = plan.Expected;
        }
        // A refusal rules out AsPlanned even with no differences. Address and line differences
        // count whatever withLine_ is, so the verdict can be Differs while there is nothing to
        // write.
        check_.Verdict = check_.Diffs.empty() && check_.Refusal.isEmpty() ? TPlanVerdict::AsPlanned : TPlanVerdict::Differs;
    }

    // threshold 1 below threshold 2, the plan's beside what the detector keeps
    QString ThresholdOrderRefusal(const TRegisterSnapshot& planned, const TDecodedDetector& then) const
    {
        // A row that plans neither threshold is not refused for an order the detector already has.
        // The raw registers are compared and equal ones are refused: 200 against 200 fails, 199
        // against 200 passes.
        if (!(row_.Threshold1 || row_.Threshold2) || planned[Reg::Threshold1] < planned[Reg::Threshold2])
            return {};
        // Shows the threshold as the panel would with the planned settings in place; empty if no
        // setting item uses the register.
        const auto shown = [&](std::uint16_t reg) {
            for (const TSettingItem& item : SettingItems())
                if (item.Reg == reg)
                    return ShownSetting(then, item);
            return QString();
        };
        return QStringLiteral("столбец «%1»: порог №1 (%2) не ниже порога №2 (%3)")
            .arg(PlanColumnName(row_.Threshold1 ? TPlanColumn::Threshold1 : TPlanColumn::Threshold2),
                 shown(Reg::Threshold1), shown(Reg::Threshold2));
    }

    // the one blocking of older firmware: the panel shows it only there
    QString BlockingRefusal(const TRegisterSnapshot& planned) const
    {
        // The XOR leaves a 1 where the two state words differ, and the mask keeps only the
        // readings blocking bit. A plan that repeats the detector's present blocking is therefore
        // not refused.
        const bool blockingChanges = ((now_[Reg::StateWord] ^ planned[Reg::StateWord]) & StateBit::BlockReadings) != 0;
        if (!blockingChanges || !decoded_.Reading.RelayBlockings)
            return {};
        return SettingsText::NotWritable(PlanColumnName(TPlanColumn::BlockReadings),
                                         QLatin1Char('#') + QString::number(address_));
    }

    // The row and the registers are references into the caller's objects, which is enough because
    // the check is built and run within one expression. check_ is filled step by step, so an
    // object serves a single Run.
    const TPlanRow& row_;
    const TRegisterSnapshot& now_;
    const std::int32_t serial_;
    const int address_;
    const QString model_;
    const TDecodedDetector decoded_;
    const TGasCatalog catalog_;
    const std::uint16_t firmware_;
    const bool withLine_;
    TPlanCheck check_;
};

}  // namespace

TPlanCheck CheckAgainstPlan(const TPlanRow& row, const TReading& reading, bool withLine)
{
    return TDetectorCheck(row, reading, withLine).Run();
}

// ------------------------------------------------------------------ a line as read

namespace {

// The register's value in the reading's unit, with as few decimals (from those the
// panel shows on) as give raw back through factor: the value the plan writes reads
// back to the register it came from, whatever rounding the reading's value went through.
std::optional<TQuantity> Exact(const TQuantity& q, const QString& unit, double factor, std::uint16_t raw)
{
    constexpr int MostDecimals = 6;
    // With raw 333 and factor 10, no decimals gives 33, which scales back to 330; one decimal
    // gives 33.3 and 333, so that is returned. Only the decimals of q are used, not its value. A
    // negative count starts at 0.
    for (int decimals = std::max(q.Decimals, 0); decimals <= MostDecimals; ++decimals) {
        const double shown = RoundToDecimals(raw / factor, decimals);
        if (ScaleToRegister(shown, factor) == raw)
            return TQuantity{shown, unit, decimals};
    }
    // No value within six decimals gives the register back, so the setting stays out of the plan
    // instead of being planned inexactly.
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
        // A model name of no known family is left out, so the row then accepts any model.
        if (!FamilyOfModel(row.Model))
            row.Model.clear();
        // The same conditions under which a serial number cell is accepted when a plan is read.
        if (serial > 0 && FamilyOfSerial(serial))
            row.Serial = serial;
        // Version 0 is left out, since a firmware cell of v00.00 is refused on reading.
        if (regs[Reg::FirmwareVersion] != 0)
            row.Firmware = regs[Reg::FirmwareVersion];

        // the gas and the numbers read with it
        const TGasCatalog catalog = reading.Catalog.empty() ? DecodeDetector(row.Address, regs).Reading.Catalog : reading.Catalog;
        // If the gas index has no row in the catalogue, the gas, unit, range and all the values
        // below stay unplanned, because their scale depends on the gas.
        if (const GasEntry* g = GasRow(catalog, regs[Reg::GasIndex])) {
            row.Gas = TPlanGas{g->Name.toString(), g->Formula.toString()};
            const int unitIndex = UnitIndexOf(regs[Reg::FaultWord]);
            const std::uint8_t unit = g->UnitCodeFor(unitIndex);
            row.Unit = unit;
            const QString unitName = UnitName(unit);
            const std::uint16_t range = regs[Reg::RangeHigh];
            // The range has a factor of its own; the other values share the one worked out below,
            // which itself depends on the range.
            if (range != 0)
                row.Range = Exact(reading.Range, unitName, RangeFactor(*g, unit), range);
            const std::optional<float> factor =
                ValueFactor(*g, unit, RangeScale(*g, unit, unitIndex, range, DeviceUnitFactor(*g, range)).Value, range);
            // Without a factor or with a range of 0 the registers cannot be turned into values, so
            // these five settings stay unplanned.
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
        // A negative mode means there is none to plan, while 0 is a real mode and is kept.
        row.Relay1 = mode(reading.Relay1Mode);
        row.Relay2 = mode(reading.Relay2Mode);
        row.RelayD = mode(reading.RelayDMode);
        const std::optional<std::uint32_t> family = FamilyOfModel(row.Model);
        // Only the blockings this firmware has are planned. When the family is unknown, as for a
        // model cleared above, the two relay blockings are used.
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
