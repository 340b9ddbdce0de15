#include "sim/SimCatalog.h"

#include "device/Device.h"

#include <array>

namespace sdv {

namespace {

// Serial-number ranges as the program sorts detectors into families. The new
// firmware words are above every version limit the program tests; the old ones
// are below the limit of the older gas table (the low nibble selects the
// family's rule). The СДВ-10 line counts as old whatever its version.
constexpr std::array<SimModelInfo, 6> kModels{{
    {SimModel::Sdv11, "СДВ-11", 0, 9400000, 9499999, 9400101, 0x0A15, 0x0613},
    {SimModel::Sdv12, "СДВ-12", 1, 9500000, 9599999, 9500101, 0x0A15, 0x0613},
    {SimModel::Sdv13, "СДВ-13", 2, 9600000, 9699999, 9600101, 0x0A13, 0x0602},
    {SimModel::Sdv10, "СДВ-10", 3, 0, 8499999, 8200101, 0x0313, 0x0313},
    {SimModel::Krt1D, "KRT-1D", 1, 8500000, 8599999, 8500101, 0x0A15, 0x0613},
    {SimModel::Krt1, "KRT-1", 2, 8600000, 9399999, 8600101, 0x0A13, 0x0602},
}};

// The firmware limit below which the older gas table is in use.
constexpr std::uint16_t kLegacyLimitA = 0x0630;
constexpr std::uint16_t kLegacyLimitB = 0x0690;

}  // namespace

const SimModelInfo& SimModelOf(SimModel model)
{
    return kModels[static_cast<std::size_t>(model)];
}

bool SimModelOfSerial(std::int32_t serial, SimModel* model)
{
    for (const SimModelInfo& m : kModels) {
        const bool below = m.Model == SimModel::Sdv10 && serial < m.SerialFirst;  // negative serials
        if (below || (serial >= m.SerialFirst && serial <= m.SerialLast)) {
            if (model)
                *model = m.Model;
            return true;
        }
    }
    return false;
}

bool SimUsesLegacyGasTable(int family, std::uint16_t firmware)
{
    return IsVersionOlder(static_cast<std::uint32_t>(family), firmware, kLegacyLimitA, kLegacyLimitB);
}

const GasEntry& SimGas(int row, bool legacy)
{
    const TGasCatalog table = legacy ? OlderFirmwareCatalog() : CurrentCatalog();
    const GasEntry* entry = GasRow(table, row);
    return entry ? *entry : table.back();
}

}  // namespace sdv
