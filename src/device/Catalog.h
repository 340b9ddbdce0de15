#pragma once
// The constant tables of the device model: the two gas catalogues, the unit codes
// and their texts, the detector family names and the texts of the operating states
// and faults. Nothing writes to them; a catalogue "in use" is a TGasCatalog view of
// one of the two tables, and every lookup through it is bounded by its row count.

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace sdv {

// Unit codes of the gas rows (register 5 bit 15 picks Unit1 or Unit2 of the row).
namespace UnitCode {
inline constexpr std::uint8_t Ppm = 139;            // "млн-1"
inline constexpr std::uint8_t VolumePercent = 149;  // "%об."
inline constexpr std::uint8_t Lel = 161;            // "%НКПР"
inline constexpr std::uint8_t MgPerM3 = 171;        // "мг/м3"
}  // namespace UnitCode

// One row of a gas catalogue; the row number is the value of register 3.
struct GasEntry {
    QStringView Name;             // gas list, its hint, the first section's caption, the event log
    QStringView Formula;          // chemical formula or technology label
    std::uint16_t FullScale;      // raw value of 100 %НКПР (unit 161), else the largest raw range
    float MaxPercent;             // 50 or 100: upper limit of the range (%НКПР) and of the thresholds
    std::uint8_t Digits;          // decimals of the gas's values, 0..3
    std::uint8_t Unit1;           // unit code of the first unit
    std::uint8_t Unit2;           // unit code of the second unit (= Unit1 for a gas with one unit)
    float UnitFactor;             // value in Unit2 = value in Unit1 × UnitFactor
    std::uint32_t SensorKind;     // 0..3; 3 = thermocatalytic sum, factor derived from the range
    std::uint32_t SpareInt;       // carried, read by nothing
    float SpareFloat;             // carried, read by nothing
    std::uint8_t ListPosition;    // 1-based position in the gas list; 0 = not offered to the user
    std::uint8_t RangeEditable;   // 1 = the measuring range may be edited

    // Unit code for a unit index (0 = Unit1, anything else = Unit2).
    constexpr std::uint8_t UnitCodeFor(int unitIndex) const { return unitIndex == 0 ? Unit1 : Unit2; }
};

inline constexpr int GasCatalogRows = 90;
inline constexpr int LegacyGasCatalogRows = 64;

// The current catalogue (default, and for current firmware).
extern const std::array<GasEntry, GasCatalogRows> GasCatalog;
// The catalogue of older firmware (chosen by the firmware test 0x0630 / 0x0690).
extern const std::array<GasEntry, LegacyGasCatalogRows> LegacyGasCatalog;

// A catalogue in use: a view of GasCatalog or LegacyGasCatalog (or empty: none chosen yet).
using TGasCatalog = std::span<const GasEntry>;

inline TGasCatalog CurrentCatalog() { return TGasCatalog(GasCatalog); }
inline TGasCatalog OlderFirmwareCatalog() { return TGasCatalog(LegacyGasCatalog); }
inline bool IsLegacyCatalog(TGasCatalog c) { return c.data() == LegacyGasCatalog.data(); }

// The row of a catalogue, or null when the row number is not one of its rows.
inline const GasEntry* GasRow(TGasCatalog catalog, int row)
{
    return row >= 0 && static_cast<std::size_t>(row) < catalog.size() ? &catalog[static_cast<std::size_t>(row)] : nullptr;
}

// The rows offered in the gas list, in list order: every row from hideRow1 + 1 up to
// the last row of the catalogue whose ListPosition is not 0 (hideRow1 is 0 or 1).
std::vector<int> GasListRows(TGasCatalog catalog, int hideRow1);

// Text of a unit code; "???" for a code that is not one of the four.
QString UnitName(int code);

// Detector family names, indexed 0..5: FamilyNames[f] for the main family of index f,
// FamilyNames[3 + f] for the sibling family sharing the indexes 1 and 2.
inline constexpr int FamilyNameCount = 6;
extern const std::array<QStringView, FamilyNameCount> FamilyNames;

// Texts of the device panel: the first section's caption start and the operating states.
enum class TStateText : int {
    GasCaption = 0,      // "Измеряемый газ:"
    Fault,               // "Ошибка"
    SpecialMode,         // "Специальный режим"
    CurrentSetup,        // "Режим настройки ТВ"
    WarmUp,              // "Прогрев датчика"
    RangeExceeded,       // "Превышен диапазон измерения"
    Threshold2,          // "Превышен порог №2"
    Threshold1,          // "Превышен порог №1"
    BelowThreshold1,     // "Концентрация ниже порога №1" (the oxygen row)
    Working,             // "Рабочий режим"
    Count
};
extern const std::array<QStringView, static_cast<int>(TStateText::Count)> StateTexts;
inline QStringView StateTextOf(TStateText t) { return StateTexts[static_cast<std::size_t>(t)]; }

// Fault texts, in the order of their priority; the last one stands for "no detail bit".
enum class TFaultText : int {
    SensorMissing = 0,   // register 5 bit 1
    SupplyLow,           // bit 0
    Contaminated,        // bit 2
    BusBreak,            // bit 3
    BadSensorData,       // bit 8
    BadDisplayData,      // bit 9
    Hardware,            // none of these
    Count
};
extern const std::array<QStringView, static_cast<int>(TFaultText::Count)> FaultTexts;

// Catalogue row of oxygen and hydrogen (register 3).
inline constexpr int OxygenRow = 23;
inline constexpr int HydrogenRow = 32;

// The operating state named by register 4 (priority bit 0, 7, 9, 4, 3, 2, 1, else the
// working state); gasIndex is register 3 (bit 1 reads differently for oxygen).
TStateText OperatingState(std::uint16_t stateWord, std::uint16_t gasIndex);
QString OperatingStateText(std::uint16_t stateWord, std::uint16_t gasIndex);
// The fault named by register 5 (priority bit 1, 0, 2, 3, 8, 9, else hardware).
TFaultText FaultOf(std::uint16_t faultWord);
QString FaultText(std::uint16_t faultWord);
// "Ошибка  :  " and the fault text: the state text of a detector in fault.
QString FaultStateText(std::uint16_t faultWord);

}  // namespace sdv
