#pragma once
// TOperation: one running operation on the detector line, and the one account of an
// operation's life (the other headers and the README point here).
//
// What runs as an operation (operations/core/ops, no widgets): the scan, the search for
// the line's settings, a read, a single write (address and line, range, current output,
// a calibration command), the option sequence, the 20 mA trim, the service mode (switch,
// pause, exchange on the service line, return to Modbus), the read and the write of a
// detector's settings, and the runs over several detectors (ops/RunOps.h: the copy of
// settings, the line report's reads). A run holds the line from its first step to its
// last, so that nothing else comes between them, and each step is an operation of its
// own (its replies, its report).
//
// Its life:
// - Made by a front end's handler (the window's or the command line's), which checks
//   what it needs (the panel, the detector's identity) and hands it to the line's owner
//   (TLineOwner::Begin, operations/core/LineOwner.h; BeginLine in the window).
//   One operation (or one run) holds the line at a time: another is refused while it
//   does, dropped unstarted. Its detector (Detector(): the port open now, the address,
//   the serial number as last read) is set where it takes the line.
// - From its Start on it owns all of its state and sends its own requests (Send, by the
//   request counter rule). The master numbers each request, and its reply or time-out
//   goes to the operation that sent it and to no other: a late reply, another request's
//   time-out or the master's report after the last reply reaches nobody.
// - Every way it ends reaches it once: done, refused, time-out, failed, port lost or
//   changed, "Стоп", window closed. Ended from outside, it hears Abort first: most end
//   at once, the service mode sends "MODBUS" first and ends when the detector is back;
//   a run's step ends first, then the run, once. OnEnded then undoes what it started
//   (its requests taken back, its pauses cancelled, automatic reading resumed, the
//   service line given back), and the line's OnEnd tells the front end (the window:
//   timers, buttons, status, a close waiting) with the line free, so an operation begun
//   there is never ended with it.
// - The window's flags (Searching(), Writing(), Calibrating(), ...) are read from the
//   running operation, so they can neither disagree with it nor outlive it.
// - It tells what it did as data, in its report (TOperationReport,
//   operations/core/OperationReport.h): the journal's action it stands for (none for a
//   read or the scan), the detector, every write it sent with what became of it
//   (confirmed by the echo; refused, with the exception or the other echo; sent without
//   an echo, so the detector may have taken it), a span's calibration gas as typed with
//   its unit, the messages the user saw while one of its steps ran (the front end tells
//   the line each message it shows, TLineOwner::Told) and how it ended. The line's
//   observer (the service journal) hears of its end once the step it ended in is over,
//   so what it says after its end is in its report too.
//
//   user action ─► handler (checks the panel) ─► BeginLine(op) ─► op.Start ─► request ─► TModbus ─► line
//                                                      │ refused while another operation holds the line
//   reply / time-out of request n ─► ModbusModbusReply / ModbusTimeout (count, log)
//                                       └─► Line.Reply(n) / Line.Timeout(n) ─► the operation that sent n
//   port lost / port changed / "Стоп" / window closed ─► EndLine(why) ─► op.Abort(why)
//                                                      (the service mode sends "MODBUS" first)
//                                                      a run: its step first, then the run, once
//   the operation's end (once) ─► OnEnded: requests taken back, pauses cancelled, reading resumed
//                              ─► LineEnded (the window: timers, buttons, status; a close waiting)
//
// IOperationHost is what an operation may ask of the front end that runs it (the main
// window, app/LineOwner.cpp; the command-line program; a test's own,
// tests/operations/OperationObjectsTest.cpp): the clock and the port, the request
// counter, status and progress, messages (a failed request's with its kind, which the
// command line decides by), automatic reading, the exchange log, and what
// it found (a detector of the scan, registers to decode, a re-read). The service mode
// says nothing while the detector is off the Modbus line: its messages wait until
// "MODBUS" has gone out and the port is the user's again.

#include "link/Bytes.h"
#include "link/Clock.h"
#include "link/Comm.h"
#include "link/Modbus.h"
#include "operations/core/LineOwner.h"
#include "operations/core/OperationReport.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <memory>
#include <cstdint>
#include <vector>

namespace sdv {

// How one request of an operation failed, as the operation tells it: what the front
// end decides by (the message told with it is for the user).
struct TRequestFailure {
    enum class TKind : std::uint8_t {
        Exception,  // the detector refused it: Reply is its exception reply
        OtherEcho,  // a write echoed with another register or value (Reply)
        NoReply,    // nothing came within its time-out
    };
    TKind Kind = TKind::NoReply;
    int Address = 0;
    TModbusPacket Reply;
};

class IOperationHost {
public:
    virtual ~IOperationHost() = default;

    virtual IClock& Clock() = 0;
    virtual TModbus& Master() = 0;
    virtual TComm& Port() = 0;

    // The request counter rule: a request went to the master.
    virtual void RequestSent() = 0;
    // The operation in progress as the status line says it (empty: nothing).
    virtual void Status(const QString& text) = 0;
    // Progress marks after text, one more now and then, until Progress(QString()).
    virtual void Progress(const QString& text) = 0;
    // A message to the user; returns when it was seen.
    virtual void Message(const QString& text) = 0;
    // A request of the operation failed; text is what the user is told of it (empty:
    // nothing). By default told as any message.
    virtual void RequestFailed(const TRequestFailure& failure, const QString& text);
    // A line of the exchange log.
    virtual void LogLine(const QString& line) = 0;
    // An error that escaped an operation's step (the standard error display).
    virtual void Failure(const QString& text) = 0;
    // Automatic reading stops for the operation: true when it was running.
    virtual bool PauseReading() = 0;
    // ... and runs again.
    virtual void ResumeReading() = 0;
    // True when the user asked the front end to stop (a signal of the command line)
    // while an operation's exchange runs without letting it hear of it otherwise.
    virtual bool StopAsked();

    // What operations found, for the front end to show. Nothing by default.
    // A probe of the scan was answered with a serial number.
    virtual void Found(int address, std::int32_t serial);
    // Registers of a detector came (a read, or the echo of a single write).
    virtual void RegistersCame(int func, int address, const TRegisterSnapshot& registers, int first, int last);
    // The detector at address is to be read once more (after a chain of writes).
    virtual void ReadAgain(int address);
};

// A request of an operation on the line.
struct TLineRequest {
    enum class TKind : std::uint8_t { Read, Write } Kind = TKind::Read;
    std::uint8_t Address = 0;
    std::uint16_t Register = 0;
    std::uint16_t Value = 0;  // a write's value; a read's count
    int TimeoutMs = 0;        // 0: the master's
};

class TOperation : public std::enable_shared_from_this<TOperation> {
public:
    TOperation(TLineOp kind, int address, TServiceTask task = TServiceTask::None);
    virtual ~TOperation();
    TOperation(const TOperation&) = delete;
    TOperation& operator=(const TOperation&) = delete;

    TLineOp Kind() const { return kind_; }
    int Address() const { return address_; }
    TServiceTask Task() const { return task_; }
    // The task it was begun for (Task() may move on to the return to Modbus alone).
    TServiceTask AskedTask() const { return askedTask_; }
    // The detector it works on: the line it was read on, its address and serial number.
    const TDetectorId& Detector() const { return report_.Detector; }
    void SetDetector(const TDetectorId& detector) { report_.Detector = detector; }
    // What it did, as it states it (the service journal records this and nothing else).
    // Its writes are kept there as they go (sent, then confirmed by the echo, refused
    // with the exception or another echo, or left unconfirmed by a time-out or an end
    // while on the line), so are the messages the front end showed while one of its
    // steps ran (TLineOwner::Told); how it ended is derived from its end unless it
    // stated it (SetOutcome).
    const TOperationReport& Report() const { return report_; }
    // True from Begin to the end.
    bool Running() const { return owner_ != nullptr && !ended_; }
    // True for a request this operation sent and still waits for.
    bool Owns(std::uint64_t request) const;

    // ----- called by the line's owner
    // Once, when the operation has taken the line.
    virtual void Start() = 0;
    // The reply (exception replies included) of one of its own requests.
    virtual void OnReply(std::uint64_t request, const TModbusPacket& reply, const TModbusRegisterList& registers) = 0;
    // The time-out of one of its own requests.
    virtual void OnTimeout(std::uint64_t request) = 0;
    // Something outside asks it to end (port lost or changed, "Стоп", window closed).
    // By default it ends at once; an operation that must first put the detector
    // right (the service mode) ends when it has.
    virtual void Abort(TLineEnd why);
    // Once, whichever way it ended, before the line is free: what it started on the
    // line or the front end is undone here.
    virtual void OnEnded(TLineEnd why);

protected:
    // Sends a request through the host by the request counter rule; the reply and
    // the time-out come back to this operation. The master's error passes through.
    std::uint64_t Send(const TLineRequest& request);
    std::uint64_t SendRead(std::uint16_t first, int count, int timeoutMs);
    std::uint64_t SendWrite(std::uint16_t reg, std::uint16_t value, int timeoutMs);
    // Runs fn after ms on the host's clock, unless the operation has ended by then.
    void After(int ms, std::function<void()> fn);
    // Ends the operation (once; later calls do nothing).
    void Finish(TLineEnd why);
    // The operation moves on to another kind or task (the switch into the service
    // mode confirmed, or given up for a return to Modbus).
    void SetKind(TLineOp kind);
    void SetTask(TServiceTask task);
    IOperationHost& Host() const;
    const TLineRequest& LastSent() const { return lastSent_; }
    // A reply that refused its request: an exception, or an echo of another value.
    TRequestFailure RefusalOf(const TModbusPacket& reply) const;
    TOperationReport& MutableReport() { return report_; }
    // The journal's action the operation stands for (none: it leaves no record).
    void SetAction(std::optional<TJournalAction> action) { report_.Action = action; }
    // How it ended, when its end alone does not say (a refusal of its own check, a
    // task not done although the exchange ended well).
    void SetOutcome(TOperationOutcome outcome)
    {
        report_.Outcome = outcome;
        outcomeStated_ = true;
    }

private:
    friend class TLineOwner;
    TLineOp kind_;
    int address_;
    TServiceTask task_;
    TServiceTask askedTask_;
    TLineOwner* owner_ = nullptr;
    IOperationHost* host_ = nullptr;
    bool ended_ = false;
    std::vector<std::uint64_t> outstanding_;
    std::vector<TimerId> timers_;
    TLineRequest lastSent_;
    // writes still awaiting their echo: the request and its place in report_.Writes
    std::vector<std::pair<std::uint64_t, std::size_t>> writes_;
    TOperationReport report_;
    bool outcomeStated_ = false;
    // ended inside one of its steps: the observer hears of it when the step is over
    bool endPending_ = false;
    TLineEnd endWhy_ = TLineEnd::Done;
};

}  // namespace sdv
