// The checks of a plan's rows beyond their cells: a row against the models, the gas
// catalogues and the limits of its gas, and the rows taken together.

#include "operations/core/plan/LinePlan.h"

#include "device/Family.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"
#include "operations/core/plan/PlanRegisters.h"
#include "operations/core/plan/PlanWords.h"

#include <algorithm>
#include <vector>

namespace sdv {

namespace {

// The faults of one row, each said of its line and column.
class TRowChecks {
public:
    explicit TRowChecks(const TPlanRow& row)
        : row_(row), family_(row.Model.isEmpty() ? std::nullopt : FamilyOfModel(row.Model))
    {
    }

    QStringList Run()
    {
        ThresholdOrder();
        SerialOfModel();
        Blockings();
        if (row_.Gas)
            GasSettings();
        return faults_;
    }

private:
    void Fault(TPlanColumn column, const QString& what)
    {
        faults_ << PlanText::AtCell(row_.FileLine, PlanColumnName(column), what);
    }

    // for every gas threshold 1 lies below threshold 2 (oxygen alarms below the first)
    void ThresholdOrder()
    {
        if (row_.Threshold1 && row_.Threshold2 && row_.Threshold1->Unit == row_.Threshold2->Unit
            && row_.Threshold1->Value >= row_.Threshold2->Value)
            Fault(TPlanColumn::Threshold1, QStringLiteral("%1 не ниже порога №2 (%2)")
                                               .arg(PlanCellText(row_, TPlanColumn::Threshold1),
                                                    PlanCellText(row_, TPlanColumn::Threshold2)));
    }

    void SerialOfModel()
    {
        if (!row_.Serial || row_.Model.isEmpty())
            return;
        const std::optional<TSerialFamily> f = FamilyOfSerial(*row_.Serial);
        const QString model = f ? FamilyNames[static_cast<std::size_t>(f->NameIndex)].toString() : QString();
        if (model != row_.Model)
            Fault(TPlanColumn::Serial, QStringLiteral("номер 0%1 — прибор %2, а модель по плану %3")
                                           .arg(*row_.Serial)
                                           .arg(model, row_.Model));
    }

    // the blockings the firmware offers
    void Blockings()
    {
        if (!family_ || !row_.Firmware)
            return;
        const bool one = OneBlockingFirmware(*family_, *row_.Firmware);
        const QString why = QStringLiteral("у %1 с ПО %2 этой блокировки нет").arg(row_.Model, FirmwareText(*row_.Firmware));
        if (one && row_.BlockRelay1)
            Fault(TPlanColumn::BlockRelay1, why);
        if (one && row_.BlockRelay2)
            Fault(TPlanColumn::BlockRelay2, why);
        if (!one && row_.BlockReadings)
            Fault(TPlanColumn::BlockReadings, why);
    }

    // the catalogues the planned model and firmware may work with
    std::vector<TGasCatalog> Catalogues() const
    {
        if (family_ && row_.Firmware)
            return {CatalogueOfFirmware(*family_, *row_.Firmware)};
        if (family_ && *family_ == 3)
            return {OlderFirmwareCatalog()};  // every СДВ-10 reads the older catalogue
        return {CurrentCatalog(), OlderFirmwareCatalog()};
    }

    // The gas in the catalogues of the model, then the unit, the range and the
    // thresholds against the gas, as far as the row tells them; what depends on what
    // the detector has (its unit, its range) is checked against the detector.
    void GasSettings()
    {
        TGasCatalog catalog;
        std::optional<int> gasRow;
        for (const TGasCatalog c : Catalogues()) {
            gasRow = PlanGasRow(*row_.Gas, row_.Unit, c);
            if (gasRow) {
                catalog = c;
                break;
            }
        }
        if (!gasRow) {
            Fault(TPlanColumn::Gas,
                  QStringLiteral("газа «%1» нет в каталоге газов %2%3")
                      .arg(plan::GasText(*row_.Gas), row_.Model.isEmpty() ? QStringLiteral("прибора") : row_.Model,
                           row_.Firmware ? QStringLiteral(" с ПО ") + FirmwareText(*row_.Firmware) : QString()));
            return;
        }
        const GasEntry& g = catalog[static_cast<std::size_t>(*gasRow)];
        TPlanRow checked = row_;
        const std::optional<std::uint8_t> unit =
            row_.Unit ? row_.Unit : g.Unit1 == g.Unit2 ? std::optional(g.Unit1) : std::nullopt;
        TRegisterSnapshot base{};
        base[Reg::GasIndex] = static_cast<std::uint16_t>(*gasRow);
        base[Reg::RangeHigh] = g.FullScale;
        const auto numbers = {&TPlanRow::Threshold1, &TPlanRow::Threshold2, &TPlanRow::Hysteresis, &TPlanRow::ZeroZone,
                              &TPlanRow::MagnetConc};
        if (!unit) {
            checked.Range.reset();
            for (const auto member : numbers)
                (checked.*member).reset();
        } else if (*unit != UnitCode::Lel && !row_.Range) {
            for (const auto member : numbers)
                (checked.*member).reset();
        }
        checked.Address = std::max(row_.Address, plan::FirstAddress);
        const TPlanValues values = PlannedRegisters(checked, catalog, base);
        if (values.Fault)
            Fault(values.Fault->Column, values.Fault->What);
    }

    const TPlanRow& row_;
    const std::optional<std::uint32_t> family_;
    QStringList faults_;
};

}  // namespace

QStringList PlanRowFaults(const TPlanRow& row) { return TRowChecks(row).Run(); }

QStringList PlanPairFaults(const std::vector<TPlanRow>& rows)
{
    QStringList faults;
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            const TPlanRow& a = rows[i];
            const TPlanRow& b = rows[j];
            const QString both = QStringLiteral("строки %1 и %2: ").arg(a.FileLine).arg(b.FileLine);
            if (a.Address > 0 && a.Address == b.Address)
                faults << both + QStringLiteral("один адрес %1").arg(a.Address);
            if (!a.Tag.isEmpty() && a.Tag.compare(b.Tag, Qt::CaseInsensitive) == 0)
                faults << both + QStringLiteral("одна позиция «%1»").arg(a.Tag);
            if (a.Serial && a.Serial == b.Serial)
                faults << both + QStringLiteral("один заводской номер 0%1").arg(*a.Serial);
        }
    return faults;
}

}  // namespace sdv
