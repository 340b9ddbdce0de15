#pragma once
// What a simulated detector knows about itself beyond the gas tables: the
// detector models with their serial-number ranges and firmware versions, and
// which gas table (current or older) a firmware works with.

#include "device/Catalog.h"

#include <cstdint>

namespace sdv {

// Detector models as the serial number tells them apart. The family index is
// the one the program derives from the serial number (models 1/4 and 2/5 share one).
enum class SimModel : std::uint8_t { Sdv11, Sdv12, Sdv13, Sdv10, Krt1D, Krt1 };

struct SimModelInfo {
    SimModel Model;
    const char* Name;             // as the program names the family
    int Family;                   // 0..3
    std::int32_t SerialFirst;     // first serial number of the model
    std::int32_t SerialLast;      // last serial number of the model
    std::int32_t SerialDefault;   // serial number of a detector made without one
    std::uint16_t FirmwareNew;    // a current firmware version word
    std::uint16_t FirmwareOld;    // an older firmware version word (older gas table)
};

const SimModelInfo& SimModelOf(SimModel model);
// The model a serial number belongs to; false for serial numbers of no model (9 700 000 and above).
bool SimModelOfSerial(std::int32_t serial, SimModel* model);

// Rows the factory is often asked for.
namespace SimGasIndex {
constexpr int MethaneVolume = 0;  // CH4 in %об.
constexpr int Methane = 1;        // CH4 in %НКПР
constexpr int Propane = 2;
constexpr int CarbonDioxide = 3;
constexpr int Oxygen = OxygenRow;
constexpr int CarbonMonoxide = 24;
constexpr int HydrogenSulfide = 25;
constexpr int Hydrogen = HydrogenRow;
}  // namespace SimGasIndex

// Whether firmware of this family and version works with the older gas table.
bool SimUsesLegacyGasTable(int family, std::uint16_t firmware);
// A row of the gas table in use; a row outside it reads as the table's unknown gas.
const GasEntry& SimGas(int row, bool legacy);
// Decimals of a register value in a unit (%НКПР values count tenths).
inline int SimDigitsIn(const GasEntry& gas, std::uint8_t unit) { return unit == UnitCode::Lel ? 1 : gas.Digits; }

}  // namespace sdv
