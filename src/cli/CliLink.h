#pragma once
// The command line's opening of the line (operations/core/line/Line.h: the port
// component, the Modbus master, the line's owner and the journal's recorder) over a
// serial port or a network line, and the operations run on it, each to its end: the
// window's own operations (its read, its scan, its writes, ...). One operation holds
// the line at a time; a run returns when the detector answered, refused (exception
// reply), stayed silent for the time-out, or the user interrupted.

#include "link/Clock.h"
#include "link/Comm.h"
#include "link/Modbus.h"
#include "operations/core/LineOwner.h"
#include "operations/core/Operation.h"
#include "operations/core/journal/JournalRecorder.h"
#include "operations/core/line/Line.h"

#include <QString>

#include <csignal>
#include <cstdint>
#include <functional>
#include <utility>

namespace sdv::cli {

// Set from the SIGINT / SIGTERM / SIGHUP handler (and when standard output cannot be
// written); every wait looks at it.
extern volatile std::sig_atomic_t StopRequested;
// The detector from the switch into its service mode until it is back in Modbus
// (0: none), for the signal that ends the program at once.
extern volatile std::sig_atomic_t ServiceAddress;
inline bool Stopped() { return StopRequested != 0; }

struct TPortOptions {
    QString Port;  // empty: the first serial port present
    TLineSettings Line;
    int TimeoutMs = 1000;
    // The port opened at the first of the search's settings it takes when it refuses
    // Line (the search for the line's settings begins anywhere).
    bool AnySetting = false;
};

// A read of a detector's registers on the window's read (TReadOp): how it ended and
// the registers that came.
struct TRegistersRead {
    TRunResult Run;
    TRegisterSnapshot Registers{};  // the registers of the reply in their places
    int Count = 0;                  // how many the reply held
    bool Ok() const { return Run.Why == TLineEnd::Done && Run.Error.isEmpty(); }
};

class TCliLink {
public:
    explicit TCliLink(IClock& clock);
    // On the lines a factory other than the system's makes (a simulated line, for the
    // benchmarks).
    TCliLink(IClock& clock, ChannelFactory channels);
    ~TCliLink();
    TCliLink(const TCliLink&) = delete;
    TCliLink& operator=(const TCliLink&) = delete;

    // Opens the port with the settings; false with the reason.
    bool Open(const TPortOptions& options, QString* error);

    // Runs an operation on the line to its end, talking to host. The user's stop
    // (Ctrl+C) is told to it once when honourStop is set; the operation then ends its
    // own way (the service mode sends its detector back to Modbus first). A port that
    // fails under it ends it as lost.
    // limitMs: how long it may hold the line before it is ended as failed (0: two minutes).
    TRunResult Run(std::unique_ptr<TOperation> op, IOperationHost& host, bool honourStop = true, int limitMs = 0);

    // Runs a run over several detectors on the line to its end, as Run runs one
    // operation (its steps talk to host); the user's stop ends its step, then the run.
    TRunResult Run(const std::shared_ptr<TLineRun>& run, IOperationHost& host, int limitMs = 0);
    TComm& Port() { return line_.Port(); }
    TModbus& Master() { return line_.Master(); }
    // The service journal's recorder of every operation run on the line.
    TJournalRecorder& Recorder() { return line_.Recorder(); }
    // A message the command told the user: the operation whose step runs keeps it.
    void Told(const QString& text) { line_.Owner().Told(text); }
    IClock& Clock() { return line_.Clock(); }
    // The failure inside a handler of the master last told (empty: none).
    const QString& Fatal() const { return line_.Fatal(); }
    // Called with each serial number a reply to a run here holds (its detector's address).
    void OnSerialRead(std::function<void(int address, std::int32_t serial)> read)
    {
        line_.OnSerialRead = std::move(read);
    }

    // Function 03: count holding registers from first, on the window's read (TReadOp)
    // with the master's time-out. A reply that does not hold count registers fails.
    TRegistersRead ReadRegisters(int address, std::uint16_t first, int count, bool honourStop = true);

private:
    TLine line_;
};

// Why a run on the detector at address did not end well, by the kind of its end:
// "detector 5 did not answer (Timeout!)", "detector 5 refused: " and the exception's
// text, "interrupted", ...; empty when it did.
QString FailureText(int address, const TRunResult& r);
// Why the request failed, as FailureText says it.
QString FailureText(const TRequestFailure& failure);
// The reason alone, as a cell of watch: "Timeout!", the exception's text, the error.
QString FailureCell(const TRunResult& r);

}  // namespace sdv::cli
