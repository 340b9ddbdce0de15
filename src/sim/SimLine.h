#pragma once
// SimLine: a simulated serial line inside the process, on an IClock. What the
// master writes goes to a SimBus; the detectors' replies arrive in the input
// queue after their line time at the line's settings (each chunk after its own
// line time) and every arrival calls OnReadyRead. SimPorts names such lines so
// that the serial port component can open them by port name (ChannelFactory).

#include "link/ByteChannel.h"
#include "link/Clock.h"
#include "sim/SimBus.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace sdv {

// The system's reasons a port does not open.
namespace SimPortError {
inline const QString Missing = QStringLiteral("No such file or directory");
inline const QString Busy = QStringLiteral("Device or resource busy");
inline const QString Denied = QStringLiteral("Permission denied");
inline const QString Vanished = QStringLiteral("Input/output error");
}  // namespace SimPortError

struct SimPortState;

class SimLine final : public IByteChannel {
public:
    // A line on `bus` that opens under any port name.
    SimLine(IClock& clock, SimBus& bus);
    // A line of a named port (made by SimPorts).
    SimLine(IClock& clock, std::shared_ptr<SimPortState> port);
    ~SimLine() override;
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    bool Open(const QString& portName, const TLineSettings& settings, QString* error) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    bool Apply(const TLineSettings& settings, QString* error) override;
    void SetTimeouts(int readMs, int writeMs) override;
    bool Write(const QByteArray& block) override;
    qint64 BytesAvailable() const override { return input_.size(); }
    QByteArray ReadAll() override;
    void Clear() override { input_.clear(); }

    // ----- for tests and the demo line
    SimBus& Bus() const;
    QString PortName() const { return portName_; }
    const TLineSettings& Settings() const { return settings_; }
    int ReadTimeout() const { return readTimeoutMs_; }
    int WriteTimeout() const { return writeTimeoutMs_; }
    // The blocks written while open, in order (the latest 4096).
    const std::deque<QByteArray>& Written() const { return written_; }
    void ClearWritten() { written_.clear(); }
    // Reply chunks still on their way.
    std::size_t InFlight() const { return delivery_.Pending(); }

    // Opening fails with this reason while it is not empty (see SimPortError).
    void SetOpenError(const QString& reason) { openError_ = reason; }
    // Settings the port refuses: returns the reason, or an empty text to take them
    // (when not set: the port's own, SimPorts::SetRefuseSettings).
    std::function<QString(const TLineSettings&)> RefuseSettings;
    // The port goes away under the open line (adapter unplugged): the line closes,
    // replies on their way are lost, then OnFailure(reason) is called. Later opens
    // fail with SimPortError::Missing until Replug().
    void Vanish(const QString& reason = SimPortError::Vanished);
    void Replug();

private:
    QString Refused(const TLineSettings& settings) const;
    void Arrive(const SimChunk& chunk);
    void Shut();

    IClock& clock_;
    std::shared_ptr<SimPortState> port_;
    SimDelivery delivery_;
    bool open_ = false;
    QString portName_;
    QString openError_;
    TLineSettings settings_;
    int readTimeoutMs_ = 0;
    int writeTimeoutMs_ = 0;
    QByteArray input_;
    std::deque<QByteArray> written_;
    std::uint64_t listener_ = 0;  // on the bus while open: what another master sends
};

// Named simulated ports, each with a bus of its own. A port is open on one line
// at a time: a second open is refused as busy.
class SimPorts {
public:
    explicit SimPorts(IClock& clock);
    ~SimPorts();
    SimPorts(const SimPorts&) = delete;
    SimPorts& operator=(const SimPorts&) = delete;

    // Adds a port (or returns the bus of an existing one).
    SimBus& Add(const QString& name);
    SimBus* Bus(const QString& name) const;
    QStringList Names() const;
    // Opening the port fails with this reason while it is not empty; a port
    // not added fails with SimPortError::Missing.
    void SetOpenError(const QString& name, const QString& reason);
    // Settings every line opened on the port refuses, at the opening too (a
    // pseudo-terminal's parity): the reason, or an empty text to take them.
    void SetRefuseSettings(const QString& name, std::function<QString(const TLineSettings&)> refuse);
    // The line now open on the port, or none.
    SimLine* OpenLine(const QString& name) const;
    // The port goes away: a line open on it fails (SimLine::Vanish); later opens
    // fail as missing until Plug.
    void Unplug(const QString& name);
    void Plug(const QString& name);
    // Makes lines for port names, for the serial port component. The factory
    // keeps the ports' state alive; the clock must outlive every line it makes.
    ChannelFactory Factory() const;

private:
    IClock& clock_;
    std::shared_ptr<std::map<QString, std::shared_ptr<SimPortState>>> ports_;
};

}  // namespace sdv
