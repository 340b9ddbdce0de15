#pragma once
// TComm: the serial port component of the main window. It owns the byte channel
// of the chosen port, keeps the line settings (applied at once to an open port),
// hands received chunks to its data processor (the Modbus master) on the
// user-interface thread, and offers the raw operations of the service mode.

#include "link/ByteChannel.h"
#include "link/Clock.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace sdv {

// Receives the port's bytes (the Modbus master).
class IDataProcessor {
public:
    virtual ~IDataProcessor() = default;
    virtual void DataReceive(const QByteArray& chunk) = 0;
    virtual void MediumOpened() {}
    virtual void MediumClosed() {}
    // Bytes written earlier have only now left for the line (a network channel holds
    // them while it connects or while the server confirms the line settings).
    virtual void DataSent() {}
};

// What a data processor sends through.
class IByteDevice {
public:
    virtual ~IByteDevice() = default;
    // Sends one block, flushed. False when the port could not take it.
    virtual bool SendBlock(const QByteArray& block) = 0;
    // Line time of one character at the present settings, in microseconds (0: unknown).
    virtual int ByteTimeUs() const { return 0; }
    // The request sent last has ended: what of it has not left yet never does.
    // True when it never reached the line because the port's far end had not
    // confirmed the line settings: the port fails with that reason, which ends the
    // request (see IByteChannel::DropHeld).
    virtual bool DropUnsent() { return false; }
};

class TComm final : public IByteDevice {
public:
    TComm(IClock& clock, ChannelFactory factory);
    int ByteTimeUs() const override;
    ~TComm() override;
    TComm(const TComm&) = delete;
    TComm& operator=(const TComm&) = delete;

    // ----- port and opening
    QString Port() const { return port_; }
    // Switching the port of an open port closes it, switches and opens it again;
    // false (with the open error) when the new port cannot be opened: the port
    // then stays closed on the new name.
    bool SetPort(const QString& name, QString* error = nullptr);
    bool Active() const;
    // Opening: on failure *error is "Device \"<port>\" Open Error !!!\r<reason>" and
    // the port stays closed.
    bool SetActive(bool on, QString* error = nullptr);

    // ----- line settings (applied at once when open; a refused setting is kept as it was)
    const TLineSettings& Settings() const { return settings_; }
    bool SetSettings(const TLineSettings& s, QString* error = nullptr);
    std::uint32_t BaudRate() const { return settings_.BaudRate; }
    bool SetBaudRate(std::uint32_t baud, QString* error = nullptr);
    TParity Parity() const { return settings_.Parity; }
    bool SetParity(TParity p, QString* error = nullptr);
    TStopBits StopBits() const { return settings_.StopBits; }
    bool SetStopBits(TStopBits s, QString* error = nullptr);
    // 4..8; any other value is taken as 8.
    int ByteSize() const { return settings_.ByteSize; }
    bool SetByteSize(int bits, QString* error = nullptr);

    int TimeoutRead() const { return timeoutRead_; }
    int TimeoutWrite() const { return timeoutWrite_; }
    void SetTimeoutRead(int ms);
    void SetTimeoutWrite(int ms);

    // ----- binding to the data processor
    IDataProcessor* DataProcessor() const { return processor_; }
    // None: received bytes stay in the input queue for ReadAll. Attaching a
    // processor hands it what is waiting in the queue.
    void SetDataProcessor(IDataProcessor* p);

    // ----- raw operations
    bool SendBlock(const QByteArray& block) override;
    bool DropUnsent() override;
    void SendString(const QByteArray& text);
    void SendData(const char* data, int count);
    void ClearDeviceBuffers();
    // True as soon as the input queue holds at least count bytes; false after
    // limitMs, or at once when the port is closed. Events run while it waits.
    bool WaitForBytes(int count, int limitMs);
    // Moves every byte of the input queue into buf (from its start); returns the count.
    int ReadAll(QByteArray& buf);
    qint64 BytesAvailable() const;

    IClock& Clock() const { return clock_; }

    // The raw bytes of the service exchange (SendString, SendData, ReadAll) for the
    // line monitor: sent is true for bytes written. Only called while set.
    std::function<void(bool sent, const QByteArray& bytes)> OnServiceData;
    // The port was closed (by the program or because it failed).
    std::function<void()> OnClose;
    // The port failed while open (adapter unplugged, ...): the reason, after it
    // closed. Reported once per failure.
    std::function<void(const QString& reason)> OnFailure;

private:
    void HandleReadyRead();
    void HandleFailure(const QString& reason);
    bool ApplyOrRevert(const TLineSettings& wanted, QString* error);
    void CloseChannel();

    IClock& clock_;
    ChannelFactory factory_;
    std::unique_ptr<IByteChannel> channel_;
    // Closed channels, freed from the event loop (one may be closed from inside
    // one of its own callbacks).
    std::vector<std::unique_ptr<IByteChannel>> retired_;
    std::uint64_t generation_ = 0;  // counts openings; stale callbacks compare it
    bool failing_ = false;
    QString port_;
    TLineSettings settings_;
    int timeoutRead_ = 0;
    int timeoutWrite_ = 0;
    IDataProcessor* processor_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sdv
