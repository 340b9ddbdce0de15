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
    TReading t;
    const std::int32_t serial = SerialFromRegisters(r[Reg::SerialHigh], r[Reg::SerialLow]);
    const int address = LineWord::Address(r[Reg::LineSettings]);
    t.Detector = TDetectorId{line, address, serial};
    t.Registers = r;
    if (const std::optional<TSerialFamily> f = FamilyOfSerial(serial))
        t.Family = f->Family;
    t.Model = SettingsFamilyName(serial);
    t.Firmware = r[Reg::FirmwareVersion];
    const TDecodedDetector decoded = DecodeDetector(address, r);
    t.Catalog = decoded.Reading.Catalog;
    t.GasRow = r[Reg::GasIndex];
    const GasEntry& g = *ShownGasRow(t.Catalog, t.GasRow);
    t.Gas = g.Name.toString();
    const int unitIndex = UnitIndexOf(r[Reg::FaultWord]);
    t.UnitCode = g.UnitCodeFor(unitIndex);
    const QString unit = UnitName(t.UnitCode);
    const double k = ThresholdScale(g, t.UnitCode, r[Reg::RangeHigh]);
    const auto q = [&](double v) { return TQuantity{v, unit, g.Digits}; };
    t.Range = q(RangeScale(g, t.UnitCode, unitIndex, r[Reg::RangeHigh], DeviceUnitFactor(g, r[Reg::RangeHigh])).Value);
    t.Threshold1 = q(r[Reg::Threshold1] * k);
    t.Threshold2 = q(r[Reg::Threshold2] * k);
    t.MagnetConc = q(r[Reg::MagnetConc] * k);
    t.Hysteresis = q(r[Reg::Hysteresis] * k);
    t.ZeroZone = q(r[Reg::ZeroZone] * k);
    t.StateWord = r[Reg::StateWord];
    t.FaultWord = r[Reg::FaultWord];
    t.InFault = (t.StateWord & StateBit::Fault) != 0;
    t.BlockReadings = (t.StateWord & StateBit::BlockReadings) != 0;
    t.BlockRelay1 = (t.FaultWord & FaultBit::BlockRelay1) != 0;
    t.BlockRelay2 = (t.FaultWord & FaultBit::BlockRelay2) != 0;
    t.Relay1Mode = (t.StateWord & StateBit::Relay1Closed) ? 1 : 0;
    t.Relay2Mode = (t.StateWord & StateBit::Relay2Closed) ? 1 : 0;
    t.RelayDMode = (t.StateWord & StateBit::RelayDClosed) ? 1 : 0;
    const std::uint16_t line0 = r[Reg::LineSettings];
    t.Line.Address = address;
    if (LineWord::BaudIndex(line0) >= 0)
        t.Line.Baud = BaudRates[static_cast<std::size_t>(LineWord::BaudIndex(line0))];
    if (LineWord::ParityIndex(line0) >= 0)
        t.Line.ParityIndex = LineWord::ParityIndex(line0);
    if (LineWord::StopBitsIndex(line0) >= 0)
        t.Line.StopBits = LineWord::StopBitsIndex(line0) + 1;
    return t;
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
