#pragma once
// Who holds the line. The main window runs one operation at a time on the detector
// line: the scan, a read of automatic reading, a chain of writes, a calibration, the
// switch into the service mode and the exchange that follows it. TLineOperation
// knows which one holds the line and which detector it works on, and every way an
// operation can end (reply, exception, time-out, port lost or changed, "Стоп", the
// window closed) goes through End. The window's flags (Searching, Writing,
// Calibrating, ...) are read from here, so they can neither disagree nor outlive
// their operation.

#include <cstdint>
#include <functional>

namespace sdv {

enum class TLineOp : std::uint8_t {
    None,
    Scan,           // the bus scan
    Read,           // a read of automatic reading awaits its reply
    Options,        // the option write sequence
    Range,          // the write of the measuring range
    Address,        // the write of the address and line settings
    Output,         // one write of the current output (setting mode, level, correction)
    Trim,           // the 20 mA trim of older firmware (a chain of writes)
    Calibration,    // zero, span or reset awaits its echo
    ServiceSwitch,  // the switch into the service mode (register 99) awaits its echo
    Service,        // the switch was confirmed: the service exchange holds the port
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

// An operation that has just ended.
struct TLineEnded {
    TLineOp Op = TLineOp::None;
    int Address = -1;
    TServiceTask Task = TServiceTask::None;
    TLineEnd Why = TLineEnd::Done;
};

class TLineOperation {
public:
    // The operation holding the line; None when the line is free.
    TLineOp Op() const { return op_; }
    bool Idle() const { return op_ == TLineOp::None; }
    // The Modbus address of the detector it works on (-1: none, as for the scan).
    int Address() const { return address_; }
    TServiceTask Task() const { return task_; }
    // Grows with every operation begun: a step that let events run can tell whether
    // its operation is still the one holding the line.
    std::uint64_t Serial() const { return serial_; }

    // Takes the free line for op on the detector at address. False, and nothing
    // changes, while another operation holds it.
    bool Begin(TLineOp op, int address, TServiceTask task = TServiceTask::None);
    // The switch into the service mode was confirmed: the exchange holds the port
    // from now on (the same detector and task). Nothing when no switch is pending.
    void EnterService();
    // The same for a switch that went unanswered: the exchange only sends the
    // detector back to Modbus (task ReturnOnly).
    void EnterServiceToReturn();
    // Ends the operation holding the line, whatever it is; nothing when the line is
    // free. The line is free before OnEnd runs, and OnEnd runs once for the
    // operation that ended, so an operation begun by OnEnd is never ended with it.
    void End(TLineEnd why);
    // Ends the operation only when it is op (another one is left alone).
    void EndIf(TLineOp op, TLineEnd why);

    std::function<void(const TLineEnded&)> OnEnd;
    // Called after every change of the operation (begun, moved on, ended).
    std::function<void()> OnChange;

    // The window's flags, read from the operation.
    bool Searching() const { return op_ == TLineOp::Scan; }
    bool ReadPending() const { return op_ == TLineOp::Read; }
    // A chain of writes runs: its echoes go to the write sequencer.
    static bool IsWriteChain(TLineOp op) { return op == TLineOp::Options || op == TLineOp::Range || op == TLineOp::Trim; }
    bool Writing() const { return IsWriteChain(op_); }
    bool CurrTrimming() const { return op_ == TLineOp::Trim; }
    // A calibration command or the switch into the service mode awaits its echo, or
    // the service exchange that follows the switch runs.
    bool Calibrating() const
    {
        return op_ == TLineOp::Calibration || op_ == TLineOp::ServiceSwitch || op_ == TLineOp::Service;
    }
    bool InService() const { return op_ == TLineOp::ServiceSwitch || op_ == TLineOp::Service; }
    bool LogReadRequested() const { return InService() && task_ == TServiceTask::ReadLog; }
    bool LogEraseRequested() const { return InService() && task_ == TServiceTask::EraseLog; }

private:
    TLineOp op_ = TLineOp::None;
    int address_ = -1;
    TServiceTask task_ = TServiceTask::None;
    std::uint64_t serial_ = 0;
};

}  // namespace sdv
