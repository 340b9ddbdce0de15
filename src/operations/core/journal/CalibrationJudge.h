#pragma once
// A calibration judged by its as-left reading as well as done: a zero (the toxic
// sensor's too) that leaves the reading outside the detector's zero zone, or a span
// that leaves it off the calibration gas by more than the tolerance, is "выполнено,
// показания вне допуска".

#include "link/Bytes.h"
#include "operations/core/journal/JournalRecord.h"

#include <optional>

namespace sdv {

struct TAsLeftCheck {
    TJournalAction Action = TJournalAction::Zero;
    double AsLeft = 0.0;            // the reading after it, in the detector's unit
    double ZeroZone = 0.0;          // the detector's zero zone, in that unit
    std::optional<double> Gas;      // a span's calibration gas, in that unit
    double TolerancePct = 20.0;     // of the calibration gas, either way
};

// Done, or DoneOutOfTolerance; Done for an action it does not judge.
TJournalResult JudgeCalibration(const TAsLeftCheck& check);

// The check of a calibration's as-left read: the zero zone and, for a span, the gas
// the detector was given (register 6's value the span wrote, on the reading's scale).
TAsLeftCheck AsLeftCheckOf(TJournalAction action, int address, const TRegisterSnapshot& asLeft,
                           std::optional<std::uint16_t> spanWritten, double tolerancePct);

}  // namespace sdv
