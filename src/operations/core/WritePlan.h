#pragma once
// The register plans of the writes made of the device panel: which registers a write
// sends and which values, taken from the panel as plain data (TPanelState) and from
// the detector's own last read. Nothing here sends: a front end sends what a plan
// says, one register a request, and asks for the next write at each echo.

#include "device/Catalog.h"
#include "device/Device.h"
#include "device/PanelState.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace sdv {

// The edits of the panel whose values are written; a plan that cannot be made names
// the one at fault, so that the window can put the focus there.
enum class TPanelField { None, EditURV, EditMagnet, EditLimit1, EditLimit2, EditHyster, EditZeroZone, SEditAddr, EditCurr };

// The number typed into an edit when it lies within the edit's limits (compared in
// single precision, as the limits are kept). Every value written is taken so: the
// edit keeps what the user typed, and a number beyond the limits is refused, never
// limited on the way to the detector.
std::optional<double> LimitedNumber(const TSpinState& edit);

// The measured current of an output correction: the number typed when it lies
// within the edit's limits (the level ± 0.3 mA), or 0.01, the one-count correction
// that is sent as register value 1 whatever the level. None otherwise: the value is
// refused, not pulled to the level.
bool IsOneCountCorrection(double measured);
std::optional<double> MeasuredCurrent(const TSpinState& edit);

// One write of a chain: the register, its value and the text of status panel 3
// (a null text leaves the panel as it is).
struct TPlannedWrite {
    std::uint16_t Reg = 0;
    std::uint16_t Value = 0;
    QString Status;
};

// ------------------------------------------------------------------ option sequence

// The values the option sequence writes, taken from the panel when it starts.
struct TOptionPlan {
    // False when the panel's values cannot be turned into register values: the gas of
    // the detector is not in the catalogue, or BadField holds no number, lies beyond
    // its edit's limits or beyond the register's range.
    bool Valid = false;
    TPanelField BadField = TPanelField::None;

    std::uint16_t Magnet = 0;
    std::uint16_t Limit1 = 0;
    std::uint16_t Limit2 = 0;
    std::uint16_t Hyster = 0;
    std::uint16_t ZeroZone = 0;
    bool BlockingShown = false;
    std::uint16_t BlockingBits = 0;  // relay blockings of register 5
    std::uint16_t RelayBits = 0;     // reading blocking and relay modes of register 4
    bool UnitListEnabled = false;
    int UnitIndex = 0;
    bool GasListEnabled = false;
    int ChosenGasRow = 2;

    bool operator==(const TOptionPlan&) const = default;
};

// The option sequence's values of the panel for the detector d (its last read; none
// when there is no record, which makes no valid plan). The panel's catalogue is the
// one in use.
TOptionPlan PlanOptions(const TPanelState& panel, const TDevice* d);

// A question before the option sequence when threshold 1 does not lie below
// threshold 2 (their register values compared): for every gas threshold 1 is the
// lower one. (A gas alarms on a rising concentration at both; oxygen alarms below
// threshold 1 and above threshold 2, so there too the first lies below the second.)
// The text names both values with their unit as the panel shows them. None when the
// order is right or the plan is no valid plan.
std::optional<QString> ThresholdOrderQuestion(const TPanelState& panel, const TOptionPlan& plan);

// What follows the echo of a register in the option sequence.
enum class TOptionStepKind {
    Write,      // send Write
    Done,       // the sequence is complete
    Unexpected  // an echo the sequence does not expect: it cannot go on
};
struct TOptionStep {
    TOptionStepKind Kind = TOptionStepKind::Unexpected;
    TPlannedWrite Write;
};

// The option sequence's next write after the echo of register `echoed` (it begins
// as if register 0 had been echoed). The order: 1 (magnet), the thresholds (1 before
// 2 when the new threshold 1 lies below the detector's threshold 2: limit1First is
// set at the echo of register 1 and read afterwards), 13 (hysteresis), 14 (zero zone),
// 5 (relay blockings, only when shown and changed; the record's other bits of
// register 5 are kept and its blocking bits cleared), 4 (relay modes, the record's
// kept bits added), 6 (unit, when the list is enabled), 3 (gas, when the list is
// enabled and another gas was chosen).
TOptionStep NextOptionWrite(const TOptionPlan& plan, int echoed, TDevice& d, bool& limit1First);

// ------------------------------------------------------------------ single writes

// The address write: register 0 made of the address edit (1..247, the fraction cut
// off) and the three line lists. None when the address is no number or lies beyond
// the Modbus range, or a list has no choice.
struct TLineWordPlan {
    int Address = 0;
    std::uint16_t Value = 0;
};
std::optional<TLineWordPlan> PlanLineWord(const TPanelState& panel);

// The range write: register 8 made of the range edit for detector d in the unit the
// panel shows. None when the text is no number, lies beyond the edit's limits, is
// not above 0, does not fit the register or the detector's gas (low byte of its
// register 3) is not in the panel's catalogue.
std::optional<std::uint16_t> PlanRange(const TPanelState& panel, const TDevice& d);

// The thresholds (raw registers 9 and 10) that a range of rangeRaw (register 8) of gas
// row in the unit unitCode leaves at or above it, their alarm never reached: one text
// each, "Порог №2 40.0 %НКПР не ниже нового диапазона 30.0 %НКПР: сигнализация не
// сработает." None when both lie below it.
QStringList ThresholdsNotBelowRange(const GasEntry& row, std::uint8_t unitCode, std::uint16_t rangeRaw,
                                    std::uint16_t threshold1, std::uint16_t threshold2);
// The same for a range write to detector d, with the thresholds of its last read.
QStringList ThresholdsNotBelowRange(TGasCatalog catalog, const TDevice& d, std::uint8_t unitCode, std::uint16_t rangeRaw);
// The unit code of the panel's unit list for detector d's gas (0: no gas row).
std::uint8_t PanelUnitCode(const TPanelState& panel, const TDevice& d);
// The question asked before such a write ("Нет" its default answer).
QString RangeBelowThresholdQuestion(const QStringList& thresholds);

// ------------------------------------------------------------------ 20 mA trim

// The trim's first write (6 := 1000) and, after the correction, its last one: the 20
// mA level of register 6, for %НКПР the stored range as a share of the gas's full
// scale (× 1000), otherwise 1000. None when the gas is not in the catalogue or the
// level does not fit the register.
inline constexpr std::uint16_t TrimStartLevel = 1000;
std::optional<std::uint16_t> TrimEndLevel(TGasCatalog catalog, const TDevice& d);

// Register 6 value that holds the output at 20 mA: for %НКПР and %об. the stored range
// as a share of the gas's full scale (× 1000), for other units or a gas not in the
// catalogue 1000 (a share that does not fit the register counts as 1000 too).
std::uint16_t TwentyMaLevel(TGasCatalog catalog, const TDevice& d);

}  // namespace sdv
