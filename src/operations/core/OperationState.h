#pragma once
// What the main window knows of its operations, as plain data and without a widget,
// split by what it holds: the line (its owner with the running operation, and the
// request counters), the detectors found, what the device panel shows, and the event
// log as last downloaded. The window derives from each, so that every operation reads
// these fields by their names; a test or another front end holds the part it needs.
// An operation's life: operations/core/Operation.h.

#include "device/Catalog.h"
#include "device/Device.h"
#include "operations/core/LineOwner.h"
#include "service/core/EventLog.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace sdv {

// The line: the operation holding it and the requests counted on it.
struct TLineState {
    // On a line's owner of its own (a test's), or on that of the front end's line.
    TLineState() : ownLine_(std::make_unique<TLineOwner>()), Line(*ownLine_) {}
    explicit TLineState(TLineOwner& line) : Line(line) {}

private:
    std::unique_ptr<TLineOwner> ownLine_;

public:
    // The operation holding the line and the detector it works on. The operation
    // flags are read from it: only the operation's begin and end change them.
    TLineOwner& Line;
    bool Searching() const { return Line.Searching(); }
    bool Writing() const { return Line.Writing(); }
    bool ReadPending() const { return Line.ReadPending(); }
    bool Calibrating() const { return Line.Calibrating(); }
    bool CurrTrimming() const { return Line.CurrTrimming(); }
    bool LogReadRequested() const { return Line.LogReadRequested(); }
    bool LogEraseRequested() const { return Line.LogEraseRequested(); }

    std::int32_t TxCount = 0;
    std::int32_t RxCount = 0;
};

// The detectors the scan found and the catalogue of gases in use.
struct TFoundDetectors {
    TGasCatalog Catalog;
    TDeviceTable Devices;
    // Grows with every tree the scan builds anew.
    std::uint64_t TreeSerial = 0;
};

// What the device panel and the status bar show, and the state of their controls.
struct TShownState {
    // Controls are being filled by the program: their change handlers ignore the event.
    bool UiUpdating = false;
    std::uint8_t ShownUnit = 0;
    std::uint8_t HideRow1 = 0;
    // The text before the progress marks of status panel 3.
    QString ProgressText;
    // The current-output corrections asked for in a row with the same value (the
    // output counts as corrected after a few), and that value.
    float LastTrimValue = 0.0f;
    std::int32_t TrimRepeatCount = 0;
    // The detector whose registers the device panel shows (its last decoded read).
    TDetectorRef PanelDetector;
    // Clock time of the last good read of registers 0..18 into the panel (-1: none).
    std::int64_t LastGoodReadMs = -1;
};

// The event log as last downloaded.
struct TEventLogState {
    // Its four blocks.
    TLogBlocks LogBlocks;
};

}  // namespace sdv
