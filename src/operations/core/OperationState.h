#pragma once
// TOperationState: what the main window knows of its operations, as plain data and
// without a widget. The line's owner with the running operation (which keeps its own
// state), the request counters, the table of detectors found and the catalogue in
// use. The window derives from it, so that every operation reads these fields by
// their names; a test or another front end holds one on its own.

#include "device/Catalog.h"
#include "device/Device.h"
#include "operations/core/LineOperation.h"
#include "service/core/EventLog.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace sdv {

struct TOperationState {
    // On a line's owner of its own (a test's), or on that of the front end's line.
    TOperationState() : ownLine_(std::make_unique<TLineOperation>()), Line(*ownLine_) {}
    explicit TOperationState(TLineOperation& line) : Line(line) {}

private:
    std::unique_ptr<TLineOperation> ownLine_;

public:
    // The operation holding the line and the detector it works on. The operation
    // flags are read from it: only the operation's begin and end change them.
    TLineOperation& Line;
    bool Searching() const { return Line.Searching(); }
    bool Writing() const { return Line.Writing(); }
    bool ReadPending() const { return Line.ReadPending(); }
    bool Calibrating() const { return Line.Calibrating(); }
    bool CurrTrimming() const { return Line.CurrTrimming(); }
    bool LogReadRequested() const { return Line.LogReadRequested(); }
    bool LogEraseRequested() const { return Line.LogEraseRequested(); }

    std::int32_t TxCount = 0;
    std::int32_t RxCount = 0;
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
    TGasCatalog Catalog;
    TDeviceTable Devices;
    // The four blocks of the event log as last downloaded.
    TLogBlocks LogBlocks;

    // The detector whose registers the device panel shows (its last decoded read).
    TDetectorRef PanelDetector;
    // Grows with every tree the scan builds anew.
    std::uint64_t TreeSerial = 0;
    // Clock time of the last good read of registers 0..18 into the panel (-1: none).
    std::int64_t LastGoodReadMs = -1;
};

}  // namespace sdv
