#include "sim/DemoLine.h"

#include "device/Catalog.h"
#include "device/RegisterMap.h"

#include <algorithm>

namespace sdv {

namespace {

// A demo detector on the bus, its serial number the model's default plus its address.
SimDetector& AddDemo(SimBus& bus, SimModel model, std::uint8_t address, int gasRow, bool oldFirmware = false)
{
    SimDetectorSpec spec;
    spec.Model = model;
    spec.Address = address;
    spec.GasRow = gasRow;
    spec.OldFirmware = oldFirmware;
    spec.Serial = static_cast<std::uint32_t>(SimModelOf(model).SerialDefault) + address;
    return bus.Add(spec);
}

// A long history over two blocks of the log: two months of shifts.
QList<TEventRecord> TwoMonthsOfShifts()
{
    QList<TEventRecord> history{{1, 0}, {11, SimGasIndex::CarbonDioxide}, {13, UnitCode::VolumePercent}};
    for (int day = 0; day < 60; ++day) {
        history.append({1, 0});
        if (day % 3 == 0)
            history.append({8, static_cast<std::uint8_t>(20 + day)});
        if (day % 7 == 0)
            history.append({4, 0});
        if (day % 10 == 9)
            history.append({2, 0});
        history.append({7, 0});
    }
    return history;
}

// The gas test: methane in clean air, test gas now and then.
void AddGasTestDetector(SimBus& bus, std::uint8_t address, double tau, double sensitivity, bool slow)
{
    SimDetector& d = AddDemo(bus, SimModel::Sdv11, address, SimGasIndex::Methane);
    SimGasSchedule schedule;
    schedule.Exposures = {{DemoGasOnS, DemoGasLevel, tau, slow ? DemoSlowGasOffS : DemoGasOffS}};
    schedule.RepeatS = slow ? DemoSlowGasPeriodS : DemoGasPeriodS;
    schedule.Sensitivity = sensitivity;
    schedule.NoiseLevel = 3;  // 0.3 %НКПР
    d.GasSchedule = schedule;
    d.SetGasLevel(0);
    d.SetEventLog({{1, 0}, {4, 0}, {6, 50}, {1, 0}});
}

}  // namespace

void AddDemoDetectors(SimBus& bus)
{

    // Event codes as the event-log window names them: 1 switched on, 2 restart,
    // 3 fault (argument: fault bits), 4 zero, 5/6 span (% of the range), 7 reset,
    // 8/9 threshold 1/2 exceeded, 10 range exceeded, 11 gas, 12 range, 13 unit,
    // 14/15 threshold 2/1 set, 16 zero zone, 17 hysteresis, 18 magnetic
    // calibration, 19 address, 20 line settings, 21 current output, 22 relays.

    // Methane in %НКПР on current firmware: a little gas at the sensor.
    SimDetector& methane = AddDemo(bus, SimModel::Sdv11, DemoAddress::Methane, SimGasIndex::Methane);
    methane.SetGasLevel(85);  // 8.5 %НКПР
    methane.SetEventLog({{1, 0}, {11, SimGasIndex::Methane}, {13, UnitCode::Lel}, {15, 20}, {14, 40}, {4, 0},
                         {6, 50}, {8, 25}, {7, 0}, {2, 0}, {1, 0}});

    // Propane on older firmware: the older gas table and the older write rules.
    SimDetector& propane = AddDemo(bus, SimModel::Sdv12, DemoAddress::OlderFirmware, SimGasIndex::Propane, true);
    propane.SetGasLevel(120);  // 12.0 %НКПР
    propane.SetEventLog({{1, 0}, {11, SimGasIndex::Propane}, {19, DemoAddress::OlderFirmware}, {20, 0x65}, {22, 0x05},
                         {8, 30}, {9, 45}, {10, 100}, {1, 0}});

    // Oxygen, left in the current-output setting mode at 4 mA.
    SimDetector& oxygen = AddDemo(bus, SimModel::Sdv13, DemoAddress::CurrentSetup, SimGasIndex::Oxygen);
    oxygen.SetRegister(Reg::StateWord, static_cast<std::uint16_t>(oxygen.Register(Reg::StateWord) | StateBit::CurrentSetup));
    oxygen.SetRegister(Reg::Concentration, ConcCommand::Output4mA);
    oxygen.SetGasLevel(oxygen.GasLevel());
    oxygen.SetEventLog({{1, 0}, {11, OxygenRow}, {18, 70}, {16, 5}, {17, 2}, {21, 0}});

    // Carbon monoxide on a СДВ-10: its zero goes through the service mode.
    SimDetector& toxic = AddDemo(bus, SimModel::Sdv10, DemoAddress::Toxic, SimGasIndex::CarbonMonoxide);
    toxic.SetGasLevel(14);  // 14 ppm
    toxic.SetEventLog({{1, 0}, {11, SimGasIndex::CarbonMonoxide}, {12, 50}, {3, FaultBit::Contaminated}, {4, 0},
                       {5, 30}, {1, 0}});

    // Hydrogen sulfide with its sensor missing: the detector reports a fault.
    SimDetector& fault = AddDemo(bus, SimModel::Krt1D, DemoAddress::InFault, SimGasIndex::HydrogenSulfide);
    fault.SetRegister(Reg::StateWord, static_cast<std::uint16_t>(fault.Register(Reg::StateWord) | StateBit::Fault));
    fault.SetRegister(Reg::FaultWord, static_cast<std::uint16_t>(fault.Register(Reg::FaultWord) | FaultBit::SensorMissing));
    fault.SetGasLevel(0);
    fault.SetEventLog({{1, 0}, {3, FaultBit::SupplyLow}, {2, 0}, {1, 0}, {3, FaultBit::SensorMissing}});

    // Carbon dioxide in %об.
    SimDetector& co2 = AddDemo(bus, SimModel::Krt1, DemoAddress::CarbonDioxide, SimGasIndex::CarbonDioxide);
    co2.SetGasLevel(45);  // 0.45 %об.
    co2.SetEventLog(TwoMonthsOfShifts());

    AddGasTestDetector(bus, DemoAddress::GasTest, 8, 1.0, false);
    AddGasTestDetector(bus, DemoAddress::GasTestSlow, 60, 1.0, true);
    AddGasTestDetector(bus, DemoAddress::GasTestDead, 8, 0.0, false);
    AddGasTestDetector(bus, DemoAddress::GasTestLow, 8, 0.6, false);
}

// ---------------------------------------------------------------- SimGasDrift

SimGasDrift::SimGasDrift(IClock& clock, SimBus& bus) : bus_(bus), timer_(clock, StepMs)
{
    timer_.OnTimer = [this] { Step(); };
}

void SimGasDrift::Step()
{
    ++step_;
    std::vector<Base> kept;
    kept.reserve(bus_.Detectors().size());
    for (const auto& d : bus_.Detectors()) {
        const auto it = std::find_if(bases_.cbegin(), bases_.cend(), [&](const Base& b) { return b.Detector == d.get(); });
        const Base base = it != bases_.cend() ? *it : Base{d.get(), d->GasLevel()};
        kept.push_back(base);
        if (d->Register(Reg::StateWord) & StateBit::Fault)
            continue;  // a detector in fault reads nothing new

        // A bounded walk: each detector takes its own step from one shared
        // generator (a linear congruential one, so that runs repeat).
        seed_ = seed_ * 1664525u + 1013904223u;
        const int amplitude = std::max(2, base.Level / 25);
        const int stride = std::max(1, amplitude / 4);
        const int move = static_cast<int>((seed_ >> 16) % 3) - 1;
        const int offset = std::clamp(static_cast<int>(d->GasLevel()) - base.Level + move * stride, -amplitude, amplitude);
        d->SetGasLevel(static_cast<std::uint16_t>(std::clamp(base.Level + offset, 0, 0xFFFF)));
    }
    bases_ = std::move(kept);
}

// ---------------------------------------------------------------- DemoLine

DemoLine::DemoLine(IClock& clock) : ports_(clock), bus_(ports_.Add(DemoPortName)), drift_(clock, bus_)
{
    AddDemoDetectors(bus_);
    drift_.SetEnabled(true);
}

ChannelFactory DemoLine::Factory(ChannelFactory others) const
{
    ChannelFactory demo = ports_.Factory();
    return [demo = std::move(demo), others = std::move(others)](const QString& portName) -> std::unique_ptr<IByteChannel> {
        if (portName == DemoPortName)
            return demo(portName);
        return others ? others(portName) : nullptr;
    };
}

QList<QPair<QString, QString>> DemoLine::PortEntries()
{
    return {{DemoLineText, DemoPortName}};
}

}  // namespace sdv
