/*
 * Judges a calibration from the reading left after it. AsLeftCheckOf decodes the registers and
 * gathers the figures, and JudgeCalibration compares them with the limits, a value exactly on a
 * limit still passing.
 */
#include "operations/core/journal/CalibrationJudge.h"

#include "device/RegisterScale.h"
#include "operations/core/gastest/GasTest.h"

#include <cmath>

namespace sdv {

TJournalResult JudgeCalibration(const TAsLeftCheck& c)
{
    constexpr double epsilon = 1e-9;
    switch (c.Action) {
    case TJournalAction::Zero:
    case TJournalAction::ToxicZero:
        return std::abs(c.AsLeft) > c.ZeroZone + epsilon ? TJournalResult::DoneOutOfTolerance : TJournalResult::Done;
    case TJournalAction::Span:
        if (!c.Gas)
            return TJournalResult::Done;
        // The allowance scales with the gas: for gas 50 and 20 % it is 10, so 40 and 60 are Done
        // and 60.1 is out of tolerance. The epsilon absorbs rounding at the limit.
        return std::abs(c.AsLeft - *c.Gas) > c.TolerancePct / 100.0 * std::abs(*c.Gas) + epsilon
                   ? TJournalResult::DoneOutOfTolerance
                   : TJournalResult::Done;
    default:
        return TJournalResult::Done;
    }
}

TAsLeftCheck AsLeftCheckOf(TJournalAction action, int address, const TRegisterSnapshot& asLeft,
                           std::optional<std::uint16_t> spanWritten, double tolerancePct)
{
    const TGasTestRead read = GasTestReadOf(address, asLeft);
    TAsLeftCheck c;
    c.Action = action;
    c.AsLeft = read.Value;
    c.ZeroZone = read.ZeroZone;
    c.TolerancePct = tolerancePct;
    if (spanWritten)
        c.Gas = ConcentrationValue(*spanWritten, read.Decimals);
    return c;
}

}  // namespace sdv
