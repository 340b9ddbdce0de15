#include "sim/DemoLine.h"

#include "device/RegisterMap.h"

#include <algorithm>

namespace sdv {

void AddDemoDetectors(SimBus& bus)
{
    auto add = [&bus](SimModel model, std::uint8_t address, int gasRow, bool oldFirmware = false) -> SimDetector& {
        SimDetectorSpec spec;
        spec.Model = model;
        spec.Address = address;
        spec.GasRow = gasRow;
        spec.OldFirmware = oldFirmware;
        spec.Serial = static_cast<std::uint32_t>(SimModelOf(model).SerialDefault) + address;
        return bus.Add(spec);
    };

    // Methane in %НКПР on current firmware: a little gas at the sensor.
    SimDetector& methane = add(SimModel::Sdv11, DemoAddress::Methane, SimGasIndex::Methane);
    methane.SetGasLevel(85);  // 8.5 %НКПР

    // Propane on older firmware: the older gas table and the older write rules.
    SimDetector& propane = add(SimModel::Sdv12, DemoAddress::OlderFirmware, SimGasIndex::Propane, true);
    propane.SetGasLevel(120);  // 12.0 %НКПР

    // Oxygen, left in the current-output setting mode at 4 mA.
    SimDetector& oxygen = add(SimModel::Sdv13, DemoAddress::CurrentSetup, SimGasIndex::Oxygen);
    oxygen.SetRegister(Reg::StateWord, static_cast<std::uint16_t>(oxygen.Register(Reg::StateWord) | StateBit::CurrentSetup));
    oxygen.SetRegister(Reg::Concentration, ConcCommand::Output4mA);
    oxygen.SetGasLevel(oxygen.GasLevel());

    // Carbon monoxide on a СДВ-10: its zero goes through the service mode.
    SimDetector& toxic = add(SimModel::Sdv10, DemoAddress::Toxic, SimGasIndex::CarbonMonoxide);
    toxic.SetGasLevel(14);  // 14 ppm

    // Hydrogen sulfide with its sensor missing: the detector reports a fault.
    SimDetector& fault = add(SimModel::Krt1D, DemoAddress::InFault, SimGasIndex::HydrogenSulfide);
    fault.SetRegister(Reg::StateWord, static_cast<std::uint16_t>(fault.Register(Reg::StateWord) | StateBit::Fault));
    fault.SetRegister(Reg::FaultWord, static_cast<std::uint16_t>(fault.Register(Reg::FaultWord) | FaultBit::SensorMissing));
    fault.SetGasLevel(0);

    // Carbon dioxide in %об.
    SimDetector& co2 = add(SimModel::Krt1, DemoAddress::CarbonDioxide, SimGasIndex::CarbonDioxide);
    co2.SetGasLevel(45);  // 0.45 %об.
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
