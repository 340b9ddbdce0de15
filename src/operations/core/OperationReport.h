#pragma once
// What an operation did, as it says so itself: the service journal records this and
// nothing else, so that a record never guesses from an operation's kind, register or
// value. Each operation fills its report while it runs (the writes it sent and what
// became of each, the messages the user saw) and states how it ended.

#include "device/DetectorId.h"
#include "operations/core/journal/JournalAction.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace sdv {

// One write the operation sent, and what became of it.
struct TSentWrite {
    enum class TState : std::uint8_t {
        Confirmed,    // the detector echoed it
        Refused,      // an exception reply, or an echo of another register or value
        Unconfirmed,  // sent, no echo came: the detector may have taken it
    };
    std::uint16_t Register = 0;
    std::uint16_t Value = 0;
    TState State = TState::Unconfirmed;
    QString Reason;  // Refused: the exception's text, or what the echo held instead
};

// A calibration gas as the user gave it: a number and its unit ("50", "%НКПР").
struct TCalibrationGas {
    double Value = 0.0;
    QString Unit;
    int Decimals = 1;  // as typed, for the text
};

// How an operation ended, as the user is told it.
enum class TOperationOutcome : std::uint8_t {
    Done,              // it did what it was for
    Failed,            // it could not be done (time-out, port lost, stopped, ...)
    RefusedByDetector, // the detector answered with an exception or another echo
    RefusedByProgram,  // the program's own check refused it: not a fault, nothing to restart
};

struct TOperationReport {
    // The journal's action; none: the operation leaves no record (a read, the scan).
    std::optional<TJournalAction> Action;
    TDetectorId Detector;
    std::vector<TSentWrite> Writes;  // in the order they were sent
    std::optional<TCalibrationGas> CalibrationGas;
    QStringList Messages;            // what the user was shown, in order
    TOperationOutcome Outcome = TOperationOutcome::Failed;
};

}  // namespace sdv
