#pragma once
// How a row of the plan becomes register values: the gas found in a catalogue, the
// unit among the gas's two, the numbers scaled as the panel's writes scale them and
// kept within the panel's limits, the relay and blocking bits and register 0. Shared by
// the check of a plan on its own and the check of a detector against its row.

#include "device/Catalog.h"
#include "link/Bytes.h"
#include "operations/core/plan/LinePlan.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace sdv {

// A cell that cannot be turned into a register value, and why.
struct TPlanFault {
    TPlanColumn Column = TPlanColumn::Count;
    QString What;
};

struct TPlanValues {
    std::optional<TPlanFault> Fault;  // none: Registers holds the plan
    TRegisterSnapshot Registers{};    // base with every planned setting put in
};

// The row's settings put into base (registers 0..18 of the detector, or made up for a
// plan on its own), the gas looked up in catalog. The settings not planned keep their
// bits of base.
TPlanValues PlannedRegisters(const TPlanRow& row, TGasCatalog catalog, const TRegisterSnapshot& base);

// The catalogue row of a planned gas: its name and formula as the panel writes them
// (Cyrillic and Latin letters that look alike and the letter case aside); of two rows
// with one name (methane in %об. and in %НКПР) the one that has the planned unit, then
// the one the gas list offers. None when the catalogue holds no such gas.
std::optional<int> PlanGasRow(const TPlanGas& gas, std::optional<std::uint8_t> unit, TGasCatalog catalog);

// The same gas in two catalogues: every number the registers are read with agrees.
bool SameGasNumbers(const GasEntry& a, const GasEntry& b);

// The family index of a model's name ("СДВ-12" and "KRT-1D" share family 1); none for
// a name of no model.
std::optional<std::uint32_t> FamilyOfModel(const QString& model);
// The catalogue a detector of the family with this firmware works with (the firmware
// test of the decoding).
TGasCatalog CatalogueOfFirmware(std::uint32_t family, std::uint16_t firmware);
// Whether that firmware has one blocking ("Блокировать показания при превышении порога
// №2") instead of the two relay blockings.
bool OneBlockingFirmware(std::uint32_t family, std::uint16_t firmware);
// "текущий каталог газов" / "каталог газов старых версий ПО".
QString CatalogueName(TGasCatalog catalog);

// Two texts of the plan and the program's tables are the same: the letter case, blanks
// and Cyrillic and Latin letters that look alike aside ("С4Н10" typed as "C4H10").
bool SamePlanText(const QString& a, const QString& b);

// A number as the panel writes it: a decimal point, the decimals given, no "-0".
QString PlanNumber(double value, int decimals);

}  // namespace sdv
