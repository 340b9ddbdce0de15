#pragma once
// TModbus: the Modbus RTU master. Turns request calls into RTU frames, keeps one
// request on the line at a time, finds the reply among the received bytes,
// decodes it and reports it through OnModbusReply, or OnTimeout when the line
// stays silent for Timeout ms.
//
// NOTE: public interface fixed for the rest of the program; the implementation
// (and any further private members) is being written.

#include "link/Clock.h"
#include "link/Comm.h"

#include <QByteArray>
#include <QString>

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
    std::uint16_t Crc() const;
    void AssignData(const std::uint8_t* src, int len);  // throws EModbusError("Length too long")
    void RecalcCrc();
    bool IsCrcOK() const;
    QByteArray Bytes() const { return QByteArray(reinterpret_cast<const char*>(data), dataLength); }
};

// Register number in the high 16 bits, value in the low 16 bits; one entry per number.
class TModbusRegisterList {
public:
    void Add(std::uint16_t reg, std::uint16_t val);
    void Put(std::uint16_t reg, std::uint16_t val) { Add(reg, val); }
    std::uint16_t Get(std::uint16_t reg) const;
    std::uint16_t Register(std::uint16_t reg) const { return Get(reg); }
    int IndexOfRegister(std::uint16_t reg) const;
    std::uint16_t GetRegNumber(int index) const;
    std::uint16_t GetRegValue(int index) const;
    int Count() const { return static_cast<int>(items_.size()); }
    void Clear() { items_.clear(); }

private:
    std::vector<std::uint32_t> items_;
};

class TModbusCoilList {
public:
    void Add(std::uint16_t coil, bool on);
    void Put(std::uint16_t coil, bool on) { Add(coil, on); }
    bool Get(std::uint16_t coil) const;
    bool Coil(std::uint16_t coil) const { return Get(coil); }
    int IndexOfCoil(std::uint16_t coil) const;
    std::uint16_t GetCoilNumber(int index) const;
    int GetCoilValue(int index) const;
    int Count() const { return static_cast<int>(items_.size()); }
    void Clear() { items_.clear(); }

private:
    std::vector<std::uint32_t> items_;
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

    // Requests (throw EModbusError "Modbus is not Active" when inactive).
    void ReadRegisters(std::uint16_t regBase, int count, std::uint8_t addr, bool poll);
    void WriteRegister(std::uint16_t reg, std::uint16_t val, std::uint8_t addr);

    void StopPolling();
    const TModbusPacket* GetCurrentRequest() const;
    bool IsConnectedDevice(std::uint8_t id) const;
    void Reset();

    // IDataProcessor
    void DataReceive(const QByteArray& chunk) override;
    void MediumOpened() override;
    void MediumClosed() override;

    ReplyHandler OnModbusReply;
    TimeoutHandler OnTimeout;
    std::function<void(TModbus* sender, std::uint8_t id, bool connected)> OnDeviceState;
    // Fatal errors (code, text); when unset the text goes to OnError of the program.
    std::function<void(const QString& text)> OnFatalError;
    // Diagnostic log lines ("Modbus: CRC WRONG! ", "Medium Opened", ...); optional.
    std::function<void(const QString& line)> OnDiagnostic;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace sdv
