#pragma once
// The kinds of action the service journal records (operations/core/journal/JournalRecord.h);
// an operation names its own (operations/core/OperationReport.h).

#include <cstdint>

namespace sdv {

// What was done to the detector.
enum class TJournalAction : std::uint8_t {
    Options,       // the option sequence (thresholds, blocking, relay modes, ...)
    Address,       // address and line settings
    GasRange,      // gas, unit and measuring range
    Zero,          // zero calibration
    Span,          // span calibration with a calibration gas
    Reset,         // reset of the calibration to the factory's
    OutputHold,    // current output: setting mode on/off, level
    OutputTrim,    // current output: 4/20 mA trim
    ToxicZero,     // toxic sensor zero through the service mode
    LogRead,       // event log downloaded
    LogErase,      // event log erased
    SettingsSaved,     // a detector's settings saved to a file
    SettingsWritten,   // a settings file written to a detector
    SettingsCopied,    // settings copied from one detector to others
    GasTest,           // test gas applied: the response measured and judged
};

}  // namespace sdv
