#pragma once
// TModbus: the Modbus RTU master. Turns request calls into RTU frames, keeps one
// request on the line at a time, finds the reply among the received bytes,
// decodes it and reports it through OnModbusReply, or OnTimeout when the line
// stays silent for Timeout ms.
//
// Everything runs on the user-interface thread: requests, received chunks, the
// time-out and the pauses (all through the IClock given). The events may re-enter
// the master: a handler may feed received bytes, issue requests, stop polling or
// close the port while it runs.

#include "link/Bytes.h"
#include "link/Clock.h"
#include "link/Comm.h"
#include "link/LineMonitor.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace sdv {

// Raised by a request operation that cannot queue its request.
class EModbusError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TModbusPacket {
public:
    static constexpr int MaxLength = 300;

    std::uint8_t data[MaxLength] = {};
    std::int32_t dataLength = 0;
    bool Repeatedly = false;

    std::uint8_t Address() const { return data[0]; }
    std::uint8_t Func() const { return data[1]; }
    bool IsException() const { return (data[1] & 0x80) != 0; }
    std::uint8_t Exception() const { return IsException() ? data[2] : 0; }
    QString ExceptionMessage() const;
    // The two last bytes of the frame as one number, the first of them high-order.
    std::uint16_t Crc() const;
    void AssignData(const std::uint8_t* src, int len);  // throws EModbusError("Length too long")
    void RecalcCrc();
    bool IsCrcOK() const;
    // ASCII framing: the last byte is the LRC (two's complement of the byte sum).
    std::uint8_t Lrc() const { return dataLength > 0 ? data[dataLength - 1] : 0; }
    void RecalcLrc();
    bool IsLrcOK() const;
    QByteArray Bytes() const { return QByteArray(reinterpret_cast<const char*>(data), dataLength); }
};

// Entries of a 16-bit number (high half) and a 16-bit value (low half), at most
// one per number, in the order added.
class TNumberedEntries {
public:
    void Put(std::uint16_t number, std::uint16_t value);
    int IndexOf(std::uint16_t number) const;  // -1 when absent
    std::uint16_t Number(int index) const;    // 0 for an index out of range
    std::uint16_t Value(int index) const;
    int Count() const { return static_cast<int>(items_.size()); }
    void Clear()
    {
        items_.clear();
        ascending_ = true;
    }

private:
    std::vector<std::uint32_t> items_;
    bool ascending_ = true;  // numbers only grew so far: a higher one cannot be present
};

// Register number and value of each register of a reply.
class TModbusRegisterList {
public:
    void Add(std::uint16_t reg, std::uint16_t val) { e_.Put(reg, val); }
    void Put(std::uint16_t reg, std::uint16_t val) { e_.Put(reg, val); }
    std::uint16_t Get(std::uint16_t reg) const { return e_.Value(e_.IndexOf(reg)); }  // 0 when absent
    std::uint16_t Register(std::uint16_t reg) const { return Get(reg); }
    int IndexOfRegister(std::uint16_t reg) const { return e_.IndexOf(reg); }
    std::uint16_t GetRegNumber(int index) const { return e_.Number(index); }
    std::uint16_t GetRegValue(int index) const { return e_.Value(index); }
    int Count() const { return e_.Count(); }
    void Clear() { e_.Clear(); }

private:
    TNumberedEntries e_;
};

// The registers of a reply put in their slots of a detector's snapshot (registers
// 0..18); a register beyond it is left out, a slot no register of the reply names
// keeps what it held.
inline void Snapshot(const TModbusRegisterList& registers, TRegisterSnapshot& snapshot)
{
    for (int i = 0; i < registers.Count(); ++i) {
        const std::uint16_t reg = registers.GetRegNumber(i);
        if (reg < snapshot.size())
            snapshot[reg] = registers.GetRegValue(i);
    }
}
// The same in a snapshot of zeros.
inline TRegisterSnapshot SnapshotOf(const TModbusRegisterList& registers)
{
    TRegisterSnapshot snapshot{};
    Snapshot(registers, snapshot);
    return snapshot;
}

// Coil number and state (0 or 1) of each coil of a reply.
class TModbusCoilList {
public:
    void Add(std::uint16_t coil, bool on) { e_.Put(coil, on ? 1 : 0); }
    void Put(std::uint16_t coil, bool on) { Add(coil, on); }
    bool Get(std::uint16_t coil) const { return e_.Value(e_.IndexOf(coil)) != 0; }
    bool Coil(std::uint16_t coil) const { return Get(coil); }
    int IndexOfCoil(std::uint16_t coil) const { return e_.IndexOf(coil); }
    std::uint16_t GetCoilNumber(int index) const { return e_.Number(index); }
    int GetCoilValue(int index) const { return e_.Value(index); }
    int Count() const { return e_.Count(); }
    void Clear() { e_.Clear(); }

private:
    TNumberedEntries e_;
};

class TModbus : public IDataProcessor {
public:
    using ReplyHandler = std::function<void(TModbus* sender, const TModbusPacket& reply,
                                            const TModbusRegisterList& registers, const TModbusCoilList& coils)>;
    using TimeoutHandler = std::function<void(TModbus* sender)>;

    explicit TModbus(IClock& clock);
    ~TModbus() override;

    // The port the master sends through (the main window's ComPort).
    void SetDevice(IByteDevice* device);

    bool Active() const;
    void SetActive(bool on);
    int Timeout() const;           // ms; class default 3000
    void SetTimeout(int ms);
    int DelayPoll() const;         // ms after each reply; default 0
    void SetDelayPoll(int ms);
    int DelayWrite() const;        // ms after a finished one-shot request; default 0
    void SetDelayWrite(int ms);
    bool ASCII() const;
    void SetASCII(bool on);
    std::uint8_t Address() const;  // default 10
    void SetAddress(std::uint8_t a);
    bool IgnoreRepeatFunc() const;
    void SetIgnoreRepeatFunc(bool on);

    // Requests (throw EModbusError "Modbus is not Active" when inactive). Each
    // queues one request and returns at once; the overloads without addr use Address().
    // The two that name their slave return the request's number (never 0), by which
    // its reply and time-out are told (EventRequest), and take a time-out of their own
    // (0: the master's Timeout()).
    std::uint64_t ReadRegisters(std::uint16_t regBase, int count, std::uint8_t addr, bool poll, int timeoutMs = 0);
    void ReadRegisters(std::uint16_t regBase, int count, bool poll);
    std::uint64_t WriteRegister(std::uint16_t reg, std::uint16_t val, std::uint8_t addr, int timeoutMs = 0);
    void WriteRegister(std::uint16_t reg, std::uint16_t val);
    void ReadInputRegisters(std::uint16_t regBase, int count, std::uint8_t addr, bool poll);
    void ReadInputRegisters(std::uint16_t regBase, int count, bool poll);
    // Fewer than 128 values, else EModbusError("Modbus data length too long").
    void WriteRegisters(std::uint16_t reg, const std::vector<std::uint16_t>& values, std::uint8_t addr);
    void WriteRegisters(std::uint16_t reg, const std::vector<std::uint16_t>& values);
    void WriteCoil(std::uint16_t coil, bool value, std::uint8_t addr);
    void WriteCoil(std::uint16_t coil, bool value);
    // At most 1968 coils, else EModbusError("Modbus data length too long").
    void WriteCoils(std::uint16_t coil, const std::vector<bool>& values, std::uint8_t addr);
    void WriteCoils(std::uint16_t coil, const std::vector<bool>& values);
    void ReadCoils(std::uint16_t coilBase, int count, std::uint8_t addr, bool poll);
    void ReadCoils(std::uint16_t coilBase, int count, bool poll);
    void ReadInputs(std::uint16_t inputBase, int count, std::uint8_t addr, bool poll);
    void ReadInputs(std::uint16_t inputBase, int count, bool poll);

    // Turns every queued request into a one-shot request.
    void StopPolling();
    // Removes every request from the queue, the one on the line included: no event
    // comes for any of them, nothing of them that the port still holds goes out, and
    // a reply that comes later is dropped as one without a request.
    void DropRequests();
    // The request at the head of the queue (on the line or awaiting its reply), or
    // null. Inside OnTimeout it is the request that timed out. Valid until the
    // request leaves the queue.
    const TModbusPacket* GetCurrentRequest() const;
    // A number for each transmission of the head request (0 when the queue is
    // empty or its head has not been sent); a reply or time-out event belongs to it.
    std::uint64_t CurrentRequestId() const;
    // The number of the request whose reply or time-out event runs now; 0 outside
    // such an event and for the time-out the master reports after the last reply.
    std::uint64_t EventRequest() const;
    // Takes a request back: one not yet sent leaves the queue, one on the line is
    // abandoned (its reply is dropped; its time-out, reported as no one's, frees the
    // line). False when it is not in the queue or its event runs already.
    bool Cancel(std::uint64_t request);
    // True while the request is in the queue (waiting, on the line or in its event).
    bool Holds(std::uint64_t request) const;
    // True when the request has gone out on the line and is not finished yet.
    bool OnLine(std::uint64_t request) const;
    // The time-out of the request at the head of the queue (the master's when none).
    int CurrentTimeout() const;
    int RequestCount() const;      // requests in the queue
    bool IsConnectedDevice(std::uint8_t id) const;
    // Good replies counted over the last full second.
    int Speed() const;
    // Discards partly received frames.
    void Reset();

    // Creates the sixteen frame detectors of a slave address (once; done by every
    // request for that address).
    void PrepareAddress(std::uint8_t addr);
    int DetectorCount() const;
    // Bytes owned by all frame detectors.
    std::size_t DetectorMemory() const;

    // IDataProcessor
    void DataReceive(const QByteArray& chunk) override;
    void MediumOpened() override;
    void MediumClosed() override;
    // The request's bytes left only now: its time-out counts from here.
    void DataSent() override;

    ReplyHandler OnModbusReply;
    TimeoutHandler OnTimeout;
    std::function<void(TModbus* sender, std::uint8_t id, bool connected)> OnDeviceState;
    // Fatal errors, such as a failure thrown by a reply or time-out handler. The
    // main window shows the text with the standard error display; when unset the
    // text is written as a warning.
    std::function<void(const QString& text)> OnFatalError;
    // Diagnostic log lines ("Modbus: CRC WRONG! ", "Medium Opened", ...); optional.
    std::function<void(const QString& line)> OnDiagnostic;
    // Every frame of the line as the master sees it (requests sent, replies taken,
    // what it drops: bad CRC, skipped bytes, replies after their time-out, replies of
    // other slaves, and the time-outs themselves), for the line monitor. Only while
    // set does the master keep track of the bytes it does not take.
    std::function<void(const TLineFrame& frame)> OnFrame;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace sdv
