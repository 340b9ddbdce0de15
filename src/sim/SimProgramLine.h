#pragma once
// How sdv-sim serves its line besides a pseudo-terminal (PtyLine): on a serial
// device, through a byte channel (the program's SerialChannel), and what it
// reports about the detectors while it runs.
//
// A serial device runs at one set of settings at a time, while every detector
// listens at its own. The device follows the line: when a detector takes new
// line settings, or enters or leaves its service mode (9600 8N1), the device
// switches to them once the detector's replies have gone out, so the master
// that switched with it reaches the detector; detectors at other settings hear
// garbage and keep quiet, as on a real line.

#include "link/ByteChannel.h"
#include "link/Clock.h"
#include "sim/SimBus.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace sdv {

class SimSerialLine {
public:
    SimSerialLine(IClock& clock, SimBus& bus, std::unique_ptr<IByteChannel> channel);
    ~SimSerialLine();
    SimSerialLine(const SimSerialLine&) = delete;
    SimSerialLine& operator=(const SimSerialLine&) = delete;

    // Opens the device at the settings. False with the reason.
    bool Open(const QString& device, const TLineSettings& settings, QString* error);
    void Close();
    bool IsOpen() const { return channel_ && channel_->IsOpen(); }
    // The settings the device runs at now.
    const TLineSettings& Settings() const { return settings_; }

    // The device went away (unplugged): the reason. The line is closed then.
    std::function<void(const QString& reason)> OnFailure;
    // The device switched to new settings (text for the user).
    std::function<void(const QString& text)> OnSettingsChanged;

private:
    struct Heard {
        bool Service = false;
        TLineSettings Line;
    };
    void ReadChannel();
    void Deliver(const SimChunk& chunk);
    void SwitchWhenQuiet();
    std::map<const SimDetector*, Heard> Listening() const;

    IClock& clock_;
    SimBus& bus_;
    std::unique_ptr<IByteChannel> channel_;
    SimDelivery delivery_;
    std::uint64_t listener_ = 0;  // on the bus while open: what another master sends
    TLineSettings settings_;
    TLineSettings wanted_;
    TimerId switchTimer_ = 0;
};

// Watches the detectors of a bus and tells what changed in them: address and line
// settings, service mode, the settings the program writes, the current-output
// mode, an erased event log, a toxic block written. Looks every IntervalMs on the
// clock.
class SimLineReporter {
public:
    static constexpr int IntervalMs = 200;

    SimLineReporter(IClock& clock, SimBus& bus, std::function<void(const QString&)> report);
    SimLineReporter(const SimLineReporter&) = delete;
    SimLineReporter& operator=(const SimLineReporter&) = delete;

    // Compares now (what the timer does).
    void Check();

private:
    struct Seen {
        const SimDetector* Detector = nullptr;
        std::vector<std::uint16_t> Regs;
        bool Service = false;
        qsizetype Events = 0;
        int ToxicWrites = 0;
    };
    static Seen Snapshot(const SimDetector& d);

    SimBus& bus_;
    std::function<void(const QString&)> report_;
    TTimer timer_;
    std::vector<Seen> seen_;
};

}  // namespace sdv
