#pragma once
// TLine: one RS-485 line as both front ends use it. It owns the port component over
// the line's byte channel, the Modbus master bound to it (its time-out, the 20 ms
// pause before a polling request and the 5 ms pause before a write), the line's owner
// that holds the running operation (LineOwner.h) and the service journal's
// recorder of every operation on it. A port that fails under the line and a failure
// inside one of the master's handlers are routed here once: the front end hears of
// each through its hook, and without one what runs on the line ends (as lost, as
// failed). The window keeps its handlers on the master and its names for these
// parts; sdvtool-cli opens the port and runs each operation to its end with Run.

#include "device/Device.h"
#include "link/Clock.h"
#include "link/Comm.h"
#include "link/Modbus.h"
#include "operations/core/LineOwner.h"
#include "operations/core/Operation.h"
#include "operations/core/journal/JournalRecorder.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace sdv {

// How an operation run on the line ended.
struct TRunResult {
    TLineEnd Why = TLineEnd::Failed;
    // The last reply its requests got (an exception reply, or an echo of another value,
    // when it was refused); Replied false when none came.
    bool Replied = false;
    TModbusPacket LastReply;
    QString Error;  // why it could not start, or why the port failed under it
    // The request whose failure ended it (refused, echoed otherwise, not answered),
    // by its kind; none when it ended another way.
    std::optional<TRequestFailure> Failure;
};

class TLine {
public:
    TLine(IClock& clock, ChannelFactory channels);
    ~TLine();
    TLine(const TLine&) = delete;
    TLine& operator=(const TLine&) = delete;

    // The master's pauses: before a polling request, before a write.
    static constexpr int DelayPollMs = 20;
    static constexpr int DelayWriteMs = 5;
    // The master's time-out until a front end sets its own.
    static constexpr int DefaultTimeoutMs = 1000;

    TComm& Port() { return port_; }
    TModbus& Master() { return master_; }
    TLineOwner& Owner() { return owner_; }
    TJournalRecorder& Recorder() { return recorder_; }
    IClock& Clock() { return clock_; }

    // The port failed under the line (an adapter unplugged, a device server gone or
    // stalled). Set: the front end ends what runs its own way. Unset: the running
    // operation ends as lost at once, and a failure between two operations is told by
    // the next Run.
    std::function<void(const QString& reason)> OnPortLost;
    // A failure inside one of the master's handlers. Set: the front end tells it.
    // Unset: the running operation ends as failed with it.
    std::function<void(const QString& text)> OnFatalError;
    // A detector's serial number came in a reply to an operation run here (its
    // address, the number as read).
    std::function<void(int address, std::int32_t serial)> OnSerialRead;

    // Runs an operation on the line to its end, talking to host; the front end's
    // events on the master are taken over meanwhile (every reply goes to the line's
    // owner) and given back after. stop, where given, is asked while it runs: the
    // user's stop, told to the operation once; it then ends its own way (the service
    // mode sends its detector back to Modbus first). A port that fails under it ends
    // it as lost. limitMs: how long it may hold the line before it is ended as failed
    // (0: two minutes). The detector it works on, unless it names one: the port open
    // now, its address and the serial number last read there by an operation run here.
    TRunResult Run(std::unique_ptr<TOperation> op, IOperationHost& host, const std::function<bool()>& stop = {},
                   int limitMs = 0);
    // The same for a run over several detectors (its steps talk to host); the user's
    // stop ends its step, then the run.
    TRunResult Run(const std::shared_ptr<TLineRun>& run, IOperationHost& host, const std::function<bool()>& stop = {},
                   int limitMs = 0);

    // The failure inside a handler of the master last told, cleared by ClearFatal.
    const QString& Fatal() const { return fatal_; }
    void ClearFatal() { fatal_.clear(); }

private:
    // A port that failed before is opened again, a failure between two operations
    // told: false with the reason.
    bool Ready(QString* error);
    // Begins what begin starts and runs the clock while running holds, the user's stop
    // told once and the limit a net: false when it could not begin (result says why).
    bool Drive(const std::function<void()>& begin, const std::function<bool()>& running,
               const std::function<bool()>& stop, int limitMs, TRunResult& result);
    std::int32_t SerialAt(int address) const;
    void SerialRead(TOperation& op, const TModbusPacket& reply, const TModbusRegisterList& registers);

    IClock& clock_;
    TComm port_;
    TModbus master_;
    TLineOwner owner_;
    TJournalRecorder recorder_;
    QString fatal_;        // a failure inside a handler of the master
    QString portFailure_;  // why the port failed under the line; empty while it works
    QString unreported_;   // a failure between two operations, not yet told
    std::array<std::int32_t, 248> serials_{};
};

// A zero or a calibration reset of a detector in fault (the fault bit of its stored
// state word) is refused: "Прибор неработоспособен!" told through tell (where given),
// then the refusal recorded in the journal. True when refused.
bool RefusedInFault(const TDevice& device, int address, TJournalAction action, TJournalRecorder& recorder,
                    const std::function<void(const QString&)>& tell = {});

}  // namespace sdv
