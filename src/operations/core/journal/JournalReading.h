#pragma once
// What the service journal states of a detector, made from its typed reading: a
// calibration's as-found and as-left readings (the exact value, its text with the
// unit), the record's description of the detector (model, firmware, gas, range and
// thresholds as the panel shows them) and the change of a register written to it.

#include "device/Reading.h"
#include "link/Bytes.h"
#include "operations/core/journal/JournalRecord.h"

#include <QDateTime>

#include <cstdint>

namespace sdv {

// The concentration of a reading at a time: invalid where it states nothing (in the
// current-output setting mode, or in fault).
TJournalReading JournalReadingOf(const TReading& reading, const QDateTime& at);

// The detector's identity and settings in a record: serial number, model, firmware,
// gas, range ("0-100.0 %НКПР") and thresholds.
void DescribeDetector(TJournalRecord& record, const TReading& reading);

// The change of one register written to a detector whose registers were before: its
// name, the values and both as the panel shows them.
TJournalChange JournalChangeOf(int address, const TRegisterSnapshot& before, std::uint16_t reg, std::uint16_t value);

}  // namespace sdv
