/*
 * Carries bytes between an open line and its bus in the clock's time. Write hands a block to the
 * bus, and the reply chunks wait in the delivery queue until Arrive puts them into the input and
 * calls the reader. Lines and SimPorts share each port's state, which records the open line so
 * that a second one is refused as busy. Shut is the common way back to the closed state, for
 * Close, reopening, Vanish and the destructor.
 */
#include "sim/SimLine.h"

#include <utility>

namespace sdv {

// A port as the lines see it.
struct SimPortState {
    // Set only for ports that own their bus. For a line built on a given bus it stays empty, and
    // that bus must outlive the line.
    std::unique_ptr<SimBus> OwnBus;
    SimBus* Bus = nullptr;
    bool Present = true;
    QString OpenError;
    std::function<QString(const TLineSettings&)> RefuseSettings;  // of every line opened on it
    // Not owned. Open sets it and Shut, which the destructor also calls, clears it, so it does not
    // outlast the line.
    SimLine* OpenLine = nullptr;
};

namespace {

constexpr std::size_t kWrittenLimit = 4096;

std::shared_ptr<SimPortState> PortOn(SimBus& bus)
{
    auto port = std::make_shared<SimPortState>();
    port->Bus = &bus;
    return port;
}

std::shared_ptr<SimPortState> PortWithBus(bool present)
{
    auto port = std::make_shared<SimPortState>();
    port->OwnBus = std::make_unique<SimBus>();
    port->Bus = port->OwnBus.get();
    port->Present = present;
    return port;
}

}  // namespace

// ---------------------------------------------------------------- SimLine

SimLine::SimLine(IClock& clock, SimBus& bus) : SimLine(clock, PortOn(bus)) {}

SimLine::SimLine(IClock& clock, std::shared_ptr<SimPortState> port)
    : clock_(clock), port_(std::move(port)), delivery_(clock, [this](const SimChunk& c) { Arrive(c); })
{
}

SimLine::~SimLine() { Shut(); }

SimBus& SimLine::Bus() const { return *port_->Bus; }

bool SimLine::Open(const QString& portName, const TLineSettings& settings, QString* error)
{
    // Closing comes before the checks, so a reopening that fails leaves the line closed.
    if (open_)
        Shut();
    // The first reason found wins: the line's own error, a missing port, the port's error, another
    // line holding it, then refused settings.
    QString reason = openError_;
    if (reason.isEmpty() && !port_->Present)
        reason = SimPortError::Missing;
    if (reason.isEmpty())
        reason = port_->OpenError;
    if (reason.isEmpty() && port_->OpenLine && port_->OpenLine != this)
        reason = SimPortError::Busy;
    if (reason.isEmpty())
        reason = Refused(settings);
    if (!reason.isEmpty()) {
        if (error)
            *error = reason;
        return false;
    }
    open_ = true;
    portName_ = portName;
    settings_ = settings;
    input_.clear();
    port_->OpenLine = this;
    listener_ = Bus().AddListener([this](const std::vector<SimChunk>& chunks) { delivery_.Schedule(chunks); });
    return true;
}

void SimLine::Shut()
{
    // The exchange zeroes the id, so Shut may run again, as when a vanished line is later
    // destroyed.
    if (listener_ != 0)
        Bus().RemoveListener(std::exchange(listener_, 0));
    delivery_.CancelAll();
    input_.clear();
    open_ = false;
    if (port_->OpenLine == this)
        port_->OpenLine = nullptr;
}

void SimLine::Close() { Shut(); }

bool SimLine::Apply(const TLineSettings& settings, QString* error)
{
    QString reason;
    if (!open_)
        reason = QStringLiteral("Port is not open");
    else
        reason = Refused(settings);
    if (!reason.isEmpty()) {
        if (error)
            *error = reason;
        return false;
    }
    settings_ = settings;
    return true;
}

void SimLine::SetTimeouts(int readMs, int writeMs)
{
    readTimeoutMs_ = readMs;
    writeTimeoutMs_ = writeMs;
}

bool SimLine::Write(const QByteArray& block)
{
    if (!open_)
        return false;
    if (block.isEmpty())
        return true;
    written_.push_back(block);
    if (written_.size() > kWrittenLimit)
        written_.pop_front();
    // The bus takes microseconds, hence the factor of 1000.
    delivery_.Schedule(Bus().Transmit(block, clock_.NowMs() * 1000, settings_));
    return true;
}

QByteArray SimLine::ReadAll()
{
    QByteArray all;
    all.swap(input_);
    return all;
}

void SimLine::Arrive(const SimChunk& chunk)
{
    if (!open_)
        return;
    // The settings in force on arrival count, so an Apply made while a chunk is on its way affects
    // how it is received.
    input_.append(SimBus::Deliver(chunk, settings_));
    const auto ready = OnReadyRead;  // the reader may close and destroy the line
    if (ready)
        ready();
}

void SimLine::Vanish(const QString& reason)
{
    // Marked even when the line is closed, so the next Open fails as missing.
    port_->Present = false;
    if (!open_)
        return;
    // Shutting first lets the handler find the line closed. The callback is copied because the
    // handler may replace it or destroy the line.
    Shut();
    const auto failure = OnFailure;
    if (failure)
        failure(reason);
}

void SimLine::Replug() { port_->Present = true; }

// ---------------------------------------------------------------- SimPorts

SimPorts::SimPorts(IClock& clock)
    : clock_(clock), ports_(std::make_shared<std::map<QString, std::shared_ptr<SimPortState>>>())
{
}

SimPorts::~SimPorts() = default;

SimBus& SimPorts::Add(const QString& name)
{
    // The lookup inserts an empty pointer for a new name, filled in just below; an existing port
    // keeps its bus and state.
    auto& port = (*ports_)[name];
    if (!port)
        port = PortWithBus(true);
    return *port->Bus;
}

SimBus* SimPorts::Bus(const QString& name) const
{
    const auto it = ports_->find(name);
    return it == ports_->end() ? nullptr : it->second->Bus;
}

QStringList SimPorts::Names() const
{
    QStringList names;
    for (const auto& [name, port] : *ports_)
        names.append(name);
    return names;
}

QString SimLine::Refused(const TLineSettings& settings) const
{
    // The line's own check replaces the port's entirely, even when it accepts the settings.
    if (RefuseSettings)
        return RefuseSettings(settings);
    return port_->RefuseSettings ? port_->RefuseSettings(settings) : QString();
}

void SimPorts::SetRefuseSettings(const QString& name, std::function<QString(const TLineSettings&)> refuse)
{
    const auto it = ports_->find(name);
    if (it != ports_->end())
        it->second->RefuseSettings = std::move(refuse);
}

void SimPorts::SetOpenError(const QString& name, const QString& reason)
{
    const auto it = ports_->find(name);
    if (it != ports_->end())
        it->second->OpenError = reason;
}

SimLine* SimPorts::OpenLine(const QString& name) const
{
    const auto it = ports_->find(name);
    return it == ports_->end() ? nullptr : it->second->OpenLine;
}

void SimPorts::Unplug(const QString& name)
{
    const auto it = ports_->find(name);
    if (it == ports_->end())
        return;
    // Needed for a port with no open line, where Vanish is not called.
    it->second->Present = false;
    if (SimLine* line = it->second->OpenLine)
        line->Vanish();
}

void SimPorts::Plug(const QString& name)
{
    const auto it = ports_->find(name);
    if (it != ports_->end())
        it->second->Present = true;
}

ChannelFactory SimPorts::Factory() const
{
    // The map is shared, not copied, so ports added after the factory was made are found too.
    return [ports = ports_, clock = &clock_](const QString& name) -> std::unique_ptr<IByteChannel> {
        const auto it = ports->find(name);
        // An unknown name gets a private, absent port, so the failure comes at Open and not here.
        // It does not enter the map, and a later Add of that name does not reach this line.
        auto port = it != ports->end() ? it->second : PortWithBus(false);
        return std::make_unique<SimLine>(*clock, std::move(port));
    };
}

}  // namespace sdv
