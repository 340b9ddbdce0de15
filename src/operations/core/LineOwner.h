#pragma once
// TLineOwner: the line's owner, holding the one operation (or run) that runs on the
// detector line. An operation's life, from its handler to its end: operations/core/Operation.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QString;

namespace sdv {

class TModbus;
class TModbusPacket;
class TModbusRegisterList;

enum class TLineOp : std::uint8_t {
    None,
    Scan,           // the bus scan
    Discover,       // the search for the line's settings (listening, then probes)
    Read,           // a read of automatic reading awaits its reply
    Options,        // the option write sequence
    Range,          // the write of the measuring range
    Address,        // the write of the address and line settings
    Output,         // one write of the current output (setting mode, level, correction)
    Register,       // one register written as the user gave it (sdvtool-cli write)
    Trim,           // the 20 mA trim of older firmware (a chain of writes)
    Calibration,    // zero, span or reset awaits its echo
    ServiceSwitch,  // the switch into the service mode (register 99) awaits its echo
    Service,        // the switch was confirmed: the service exchange holds the port
    GasTest,        // the gas test: reads only, as fast as the line allows
};

// What the service exchange does once the detector is in its service mode.
// ReturnOnly: the switch went unanswered, and the detector that may have switched all
// the same is only sent back to Modbus.
enum class TServiceTask : std::uint8_t { None, ToxicZero, ReadLog, EraseLog, ReturnOnly };

// Why an operation ended.
enum class TLineEnd : std::uint8_t {
    Done,         // it did what it was for
    Refused,      // the detector answered with an exception, or echoed another value
    TimedOut,     // no reply within the time-out
    Failed,       // it could not go on (a value it needs is gone)
    PortLost,     // the port failed under it
    PortChanged,  // the user chose another port
    Stopped,      // the user stopped it
    Closed,       // the window closed
};

// Ended from outside the operation (the port lost or changed, "Стоп", the window
// closed): what was to follow it does not follow.
constexpr bool EndedFromOutside(TLineEnd why)
{
    return why == TLineEnd::PortLost || why == TLineEnd::PortChanged || why == TLineEnd::Stopped
           || why == TLineEnd::Closed;
}

// An operation that has just ended.
struct TLineEnded {
    TLineOp Op = TLineOp::None;
    int Address = -1;
    TServiceTask Task = TServiceTask::None;
    TLineEnd Why = TLineEnd::Done;
};

class TOperation;
class IOperationHost;

// Sees every operation on the line without taking part in it (the service journal):
// its start, each reply to its own requests before the operation hears of it, and its
// end: once the step it ended in is over (what it tells after its end, its messages
// among them, is in its report by then), or at once when it ended outside a step.
class ILineObserver {
public:
    virtual ~ILineObserver() = default;
    virtual void Begun(const TOperation& op) = 0;
    virtual void Replied(const TOperation& op, const TModbusPacket& reply, const TModbusRegisterList& registers) = 0;
    virtual void Ended(const TOperation& op, TLineEnd why) = 0;
};

class TLineOwner;

// A run of operations over several detectors in turn, each step an operation of its
// own (how a run holds the line and ends: operations/core/Operation.h).
class TLineRun {
public:
    virtual ~TLineRun() = default;
    TLineRun() = default;
    TLineRun(const TLineRun&) = delete;
    TLineRun& operator=(const TLineRun&) = delete;
    // True from BeginRun to its end.
    bool Running() const { return line_ != nullptr && !ended_; }
    // How it ended (valid once it has).
    TLineEnd EndedBy() const { return why_; }

protected:
    // Once, when it has taken the line: its first step (or its end).
    virtual void Start() = 0;
    // A step it began has ended, and the line is free for its next one.
    virtual void StepEnded(const TLineEnded& ended) = 0;
    // Once, whichever way it ended, with the line free.
    virtual void OnEnded(TLineEnd why);
    // Begins its next step; false when the operation did not start.
    bool BeginStep(std::unique_ptr<TOperation> op);
    // Ends the run (once).
    void Finish(TLineEnd why);
    TLineOwner& Line() const { return *line_; }

private:
    friend class TLineOwner;
    TLineOwner* line_ = nullptr;
    bool ended_ = false;
    std::optional<TLineEnd> stop_;  // asked to end from outside
    TLineEnd why_ = TLineEnd::Done;
};

class TLineOwner {
public:
    // The front end the operations run on (set once, before the first Begin).
    void SetHost(IOperationHost* host) { host_ = host; }
    IOperationHost* Host() const { return host_; }
    // The observer of every operation (null: none).
    void SetObserver(ILineObserver* observer) { observer_ = observer; }

    // The operation holding the line; None when the line is free (or a run holds it
    // between two steps).
    TLineOp Op() const;
    bool Idle() const { return !op_ && !run_; }
    // The Modbus address of the detector it works on (-1: none, as for the scan).
    int Address() const;
    TServiceTask Task() const;
    // The running operation itself (null when the line is free).
    TOperation* Current() const { return op_.get(); }
    // The run holding the line (null: none).
    TLineRun* CurrentRun() const { return run_.get(); }
    // Grows with every operation begun: a step that let events run can tell whether
    // its operation is still the one holding the line.
    std::uint64_t Serial() const { return serial_; }

    // Takes the free line for op and starts it. False, and op is dropped unstarted,
    // while another operation or a run holds the line. An error escaping its start
    // ends it (Failed) and passes on.
    bool Begin(std::unique_ptr<TOperation> op);
    // Takes the free line for a run and starts it; false while the line is held.
    bool BeginRun(std::shared_ptr<TLineRun> run);
    // Called before every operation begins, a run's steps too (the front end's
    // question for the engineer's name).
    std::function<void(const TOperation& op)> BeforeBegin;
    // Asks the operation holding the line to end, whatever it is (a run: its step,
    // then the run); nothing when the line is free. Most operations end at once; the service mode ends once the
    // detector is back in Modbus. OnEnd runs once for the operation that ended, with
    // the line free, so an operation begun by OnEnd is never ended with it.
    void End(TLineEnd why);
    // Ends the operation only when it is op (another one is left alone).
    void EndIf(TLineOp op, TLineEnd why);
    // Ends the running operation at once, without letting it put its detector right
    // first (its front end is going away).
    void Drop(TLineEnd why);

    // The reply or time-out of a request (its number from the master) goes to the
    // operation that sent it: false when no running operation waits for it.
    bool Reply(std::uint64_t request, const TModbusPacket& reply, const TModbusRegisterList& registers);
    bool Timeout(std::uint64_t request);
    // Hands every reply and time-out of the master straight to Reply and Timeout (a
    // front end that logs nothing of them: the command line, the tests).
    void Route(TModbus& master);

    // A message the front end showed the user: the operation whose step runs (its
    // start, a reply, a time-out, a pause of its own, its end) keeps it in its report.
    // Nothing when no step runs.
    void Told(const QString& text);

    std::function<void(const TLineEnded&)> OnEnd;
    // Called after every change of the operation (begun, moved on, ended).
    std::function<void()> OnChange;

    // The window's flags, read from the operation.
    bool Searching() const { return Op() == TLineOp::Scan; }
    bool Discovering() const { return Op() == TLineOp::Discover; }
    bool ReadPending() const { return Op() == TLineOp::Read; }
    // A chain of writes runs: its echoes go to the write sequencer.
    static bool IsWriteChain(TLineOp op) { return op == TLineOp::Options || op == TLineOp::Range || op == TLineOp::Trim; }
    bool Writing() const { return IsWriteChain(Op()); }
    bool CurrTrimming() const { return Op() == TLineOp::Trim; }
    // A calibration command or the switch into the service mode awaits its echo, or
    // the service exchange that follows the switch runs.
    bool Calibrating() const
    {
        const TLineOp op = Op();
        return op == TLineOp::Calibration || op == TLineOp::ServiceSwitch || op == TLineOp::Service;
    }
    bool InService() const { return Op() == TLineOp::ServiceSwitch || Op() == TLineOp::Service; }
    bool LogReadRequested() const { return InService() && Task() == TServiceTask::ReadLog; }
    bool LogEraseRequested() const { return InService() && Task() == TServiceTask::EraseLog; }

private:
    friend class TOperation;
    // One step of an operation, from its beginning to its return; steps nest (an
    // operation begun by the end of another, a message box's events).
    class TStep {
    public:
        TStep(TLineOwner& line, std::shared_ptr<TOperation> op);
        ~TStep();
        TStep(const TStep&) = delete;
        TStep& operator=(const TStep&) = delete;

    private:
        TLineOwner& line_;
        std::shared_ptr<TOperation> op_;
    };
    // The operation's own end (TOperation::Finish).
    void Finish(TOperation& op, TLineEnd why);
    void Changed();
    bool InStep(const TOperation& op) const;
    void TellEnded(TOperation& op, TLineEnd why);
    friend class TLineRun;
    void FinishRun(TLineRun& run, TLineEnd why);
    // The run hears of its step's end once the step has left the line.
    void StepEnded(const TLineEnded& ended);

    IOperationHost* host_ = nullptr;
    ILineObserver* observer_ = nullptr;
    std::shared_ptr<TOperation> op_;
    std::uint64_t serial_ = 0;
    std::vector<std::shared_ptr<TOperation>> steps_;
    std::shared_ptr<TLineRun> run_;
    const TOperation* stepBeginning_ = nullptr;  // the step a run begins now
    std::optional<std::uint64_t> stepTimer_;
};

}  // namespace sdv
