#pragma once
// SerialChannel: the byte channel on a real serial port (QSerialPort), used by
// the program's port component. Every setting is checked when it is made and
// read back from the driver, so a setting the port refuses (a pseudo-terminal
// has no parity and always 8 data bits) is reported plainly and the port keeps
// what it had.
//
// Time-outs: reads are event-driven. Every chunk the driver has received is
// handed over as soon as the event loop runs, so a read-interval time-out is met
// by construction; the waits of the service mode are bounded by
// TComm::WaitForBytes on the clock. Writes go to the driver's output queue in
// one piece and never block the user-interface thread, so a total write
// time-out has nothing to cut short (cutting a frame would only garble it). Both
// values are kept and can be read back.

#include "link/ByteChannel.h"
#include "link/Clock.h"

#include <QSerialPort>
#include <QString>

#include <memory>

namespace sdv {

class SerialChannel final : public IByteChannel {
public:
    explicit SerialChannel(IClock& clock);
    ~SerialChannel() override;
    SerialChannel(const SerialChannel&) = delete;
    SerialChannel& operator=(const SerialChannel&) = delete;

    bool Open(const QString& portName, const TLineSettings& settings, QString* error) override;
    void Close() override;
    bool IsOpen() const override;
    bool Apply(const TLineSettings& settings, QString* error) override;
    void SetTimeouts(int readMs, int writeMs) override;
    bool Write(const QByteArray& block) override;
    qint64 BytesAvailable() const override;
    QByteArray ReadAll() override;
    void Clear() override;

    int TimeoutRead() const;
    int TimeoutWrite() const;
    // The settings the open port has (as set and confirmed by the driver).
    TLineSettings Applied() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The factory the program gives its port component.
ChannelFactory SerialChannelFactory(IClock& clock);

// The plain text for a port that could not be opened (without the device name,
// which the port component puts in front): what went wrong and, in brackets,
// the system's own message.
QString OpenFailureText(QSerialPort::SerialPortError error, bool deviceExists, bool deviceAccessible,
                        const QString& systemText);

// The plain text for a setting the port refused.
QString RefusedSettingText(const QString& what, const QString& location, const QString& systemText);

}  // namespace sdv
