#pragma once
// The demo line: a handful of simulated detectors that the program offers as one
// more entry of its port list, so that a newcomer without detectors or an adapter
// can scan, read, write, calibrate and download event logs. The same detectors
// are what sdv-sim serves when it is given no others.
//
// The line holds a detector of every model (so every family of the device tree),
// one in fault, one with older firmware (the older gas table), a toxic-gas sensor
// whose zero goes through the service mode, one in the current-output setting
// mode; each keeps an event log. The gas at the sensors wanders a little, so that
// automatic reading shows a living line.

#include "link/ByteChannel.h"
#include "link/Clock.h"
#include "sim/SimBus.h"
#include "sim/SimLine.h"

#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <vector>

namespace sdv {

// The entry of the port list and the port name behind it (a name no serial port has).
inline const QString DemoLineText = QStringLiteral("Демонстрационная линия");
inline const QString DemoPortName = QStringLiteral("sdv-demo-line");

// The demo detectors by Modbus address.
namespace DemoAddress {
constexpr std::uint8_t Methane = 1;        // СДВ-11, current firmware
constexpr std::uint8_t OlderFirmware = 2;  // СДВ-12, older firmware and gas table
constexpr std::uint8_t CurrentSetup = 3;   // СДВ-13, oxygen, current-output setting mode
constexpr std::uint8_t Toxic = 4;          // СДВ-10, carbon monoxide, zero through the service mode
constexpr std::uint8_t InFault = 5;        // KRT-1D, hydrogen sulfide, sensor missing
constexpr std::uint8_t CarbonDioxide = 6;  // KRT-1, carbon dioxide
// Four СДВ-11 on methane that get test gas now and then (DemoGasSchedule): one that
// responds as it should, one that responds slowly, one that does not respond, and
// one that reads low.
constexpr std::uint8_t GasTest = 7;
constexpr std::uint8_t GasTestSlow = 8;
constexpr std::uint8_t GasTestDead = 9;
constexpr std::uint8_t GasTestLow = 10;
constexpr std::uint8_t Last = 10;
}  // namespace DemoAddress

// Puts the demo detectors on a bus (next to whatever it holds).
void AddDemoDetectors(SimBus& bus);

// When the demo line's gas-test detectors get their test gas: 50 %НКПР of methane
// from second DemoGasOnS to DemoGasOffS of every DemoGasPeriodS of the line's clock
// (the slow one from DemoGasOnS to DemoSlowGasOffS of every DemoSlowGasPeriodS).
inline constexpr double DemoGasPeriodS = 150;
inline constexpr double DemoGasOnS = 30;
inline constexpr double DemoGasOffS = 90;
inline constexpr double DemoSlowGasPeriodS = 300;
inline constexpr double DemoSlowGasOffS = 220;
inline constexpr double DemoGasLevel = 500;  // raw: 50.0 %НКПР

// Lets the gas at the sensors of a bus's detectors wander around the level each
// had when the drift began (a slow deterministic walk of a few per cent of the
// range), one step every StepMs on the clock.
class SimGasDrift {
public:
    static constexpr int StepMs = 1000;

    SimGasDrift(IClock& clock, SimBus& bus);
    SimGasDrift(const SimGasDrift&) = delete;
    SimGasDrift& operator=(const SimGasDrift&) = delete;

    void SetEnabled(bool on) { timer_.SetEnabled(on); }
    bool Enabled() const { return timer_.Enabled(); }
    // One step now (what the timer does).
    void Step();

private:
    struct Base {
        const SimDetector* Detector;
        std::uint16_t Level;
    };
    SimBus& bus_;
    TTimer timer_;
    std::vector<Base> bases_;
    std::uint32_t seed_ = 0x5EED;
    std::uint64_t step_ = 0;
};

// The demo line inside the program: a named simulated port on the program's
// clock with the demo detectors and their drift.
class DemoLine {
public:
    explicit DemoLine(IClock& clock);
    DemoLine(const DemoLine&) = delete;
    DemoLine& operator=(const DemoLine&) = delete;

    // The factory of the program's port component: the demo port opens the
    // simulated line, every other name goes to `others` (the serial ports).
    ChannelFactory Factory(ChannelFactory others) const;
    // The extra entry of the port list (TDeviceBox::SetExtraEntries).
    static QList<QPair<QString, QString>> PortEntries();

    SimBus& Bus() const { return bus_; }
    SimPorts& Ports() { return ports_; }
    // The line while the program has the demo port open, else none.
    SimLine* OpenLine() const { return ports_.OpenLine(DemoPortName); }
    SimGasDrift& Drift() { return drift_; }

private:
    SimPorts ports_;
    SimBus& bus_;
    SimGasDrift drift_;
};

}  // namespace sdv
