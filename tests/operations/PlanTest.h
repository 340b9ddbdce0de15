#pragma once
// What the plan's tests share: a detector's typed reading made by hand from its
// registers (each field as the device panel shows it), and the demo line's detectors.

#include "device/Catalog.h"
#include "device/Decode.h"
#include "device/Family.h"
#include "device/Reading.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"
#include "operations/core/SettingsFile.h"
#include "sim/DemoLine.h"
#include "sim/SimBus.h"
#include "sim/SimDetector.h"

#include <vector>

namespace sdv::test {

inline TReading PlanReadingOf(const TRegisterSnapshot& r, const QString& line = QStringLiteral("Демо"))
{
    return DecodeReading(line, LineWord::Address(r[Reg::LineSettings]), r);
}

// A detector's registers at an address (19200 8E1) with its serial number, gas row,
// range and firmware; the thresholds and the rest 0.
inline TRegisterSnapshot PlanDetectorRegisters(int address, std::int32_t serial, std::uint16_t gas, std::uint16_t range,
                                               std::uint16_t firmware)
{
    TRegisterSnapshot r{};
    r[Reg::LineSettings] = LineWord::Make(address, 4, 2, 0);
    r[Reg::SerialHigh] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(serial) >> 16);
    r[Reg::SerialLow] = static_cast<std::uint16_t>(serial & 0xFFFF);
    r[Reg::GasIndex] = gas;
    r[Reg::RangeHigh] = range;
    r[Reg::FirmwareVersion] = firmware;
    return r;
}

// The registers of the demo line's six detectors, as a read of them finds them.
inline std::vector<TRegisterSnapshot> DemoLineRegisters()
{
    SimBus bus;
    AddDemoDetectors(bus);
    std::vector<TRegisterSnapshot> out;
    for (const auto& d : bus.Detectors()) {
        TRegisterSnapshot r{};
        for (int i = 0; i < RegisterCount; ++i)
            r[static_cast<std::size_t>(i)] = d->Register(i);
        out.push_back(r);
    }
    return out;
}

inline std::vector<TReading> DemoLineReadings()
{
    std::vector<TReading> out;
    for (const TRegisterSnapshot& r : DemoLineRegisters())
        out.push_back(PlanReadingOf(r));
    return out;
}

}  // namespace sdv::test
