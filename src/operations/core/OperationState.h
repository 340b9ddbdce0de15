#pragma once
// TOperationState: what the main window knows of its operations, as plain data and
// without a widget. The operation holding the line and its detector, the chain of
// writes in progress, the request counters, the table of detectors found and the
// catalogue in use, and the fields each operation keeps between its steps. The
// window derives from it, so that every operation reads these fields by their
// names; a test or another front end holds one on its own.

#include "device/Catalog.h"
#include "device/Device.h"
#include "link/ByteChannel.h"
#include "operations/core/LineOperation.h"
#include "operations/core/WritePlan.h"
#include "service/core/EventLog.h"
#include "service/core/ToxicParams.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace sdv {

struct TOperationState {
    // The operation holding the line and the detector it works on. The operation
    // flags are read from it: only the operation's begin and end change them.
    TLineOperation Line;
    bool Searching() const { return Line.Searching(); }
    bool Writing() const { return Line.Writing(); }
    bool ReadPending() const { return Line.ReadPending(); }
    bool Calibrating() const { return Line.Calibrating(); }
    bool CurrTrimming() const { return Line.CurrTrimming(); }
    bool LogReadRequested() const { return Line.LogReadRequested(); }
    bool LogEraseRequested() const { return Line.LogEraseRequested(); }

    // The chain of writes in progress: its detector and what it writes, taken when it
    // starts, so that a panel refilled for another detector meanwhile changes nothing.
    struct TWriteSequence {
        int Address = -1;
        TGasCatalog Catalog;  // the catalogue in use when the chain started
        // Option sequence: the register values of the panel's fields.
        TOptionPlan Options;
        // 20 mA trim: the measured current, and whether the last write went out (the
        // next echo of register 6 ends the trim).
        double MeasuredCurrent = 0.0;
        bool TrimLastStep = false;
    };
    std::shared_ptr<TWriteSequence> Sequence;

    // What an ended operation leaves of this state: a chain of writes takes its
    // values with it. The window's own tidying up follows.
    void OperationEnded(const TLineEnded& ended);

    bool ReplySeen = false;
    // Register written by the current step of a chain of writes.
    std::uint16_t WriteStep = 0;
    std::uint8_t ScanAddress = 0;
    std::int32_t TxCount = 0;
    std::int32_t RxCount = 0;
    // Controls are being filled by the program: their change handlers ignore the event.
    bool UiUpdating = false;
    std::uint8_t ShownUnit = 0;
    bool Limit1First = false;
    std::uint8_t HideRow1 = 0;
    // The port's settings while the service mode has the port in its own.
    std::uint32_t SavedBaudRate = 0;
    TStopBits SavedStopBits = TStopBits::sbOne;
    TParity SavedParity = TParity::pNone;
    QByteArray ServiceBuffer;
    TToxicParams ToxicParams;
    bool ReadTimerWasOn = false;
    QString ProgressText;
    float LastTrimValue = 0.0f;
    std::int32_t TrimRepeatCount = 0;
    bool DelayElapsed = false;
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
