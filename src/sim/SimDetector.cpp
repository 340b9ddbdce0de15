// The detector's state: its line settings in register 0, identity, registers,
// the switch between Modbus and the service mode, what it keeps of what it heard,
// and the measurement that works out its reading, alarms and loop current. What
// it answers is in SimDetectorModbus.cpp and SimDetectorService.cpp, how it hears
// the line in SimDetectorInput.cpp.
#include "sim/SimDetector.h"

#include "sim/SimDetectorParts.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace sdv {

using simdetector::HeldLevelMa;

namespace {

std::uint16_t Clamp16(double v)
{
    // Rounds first, then limits: 65535.6 becomes 65535 and -3.2 becomes 0, where a bare cast would
    // wrap round.
    return static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 0xFFFFL));
}

}  // namespace

// ---------------------------------------------------------------- line settings

std::uint16_t SimLineRegister(std::uint8_t address, const TLineSettings& line)
{
    // The position in BaudRates is the code stored in the register, so reordering that list
    // changes what existing register values mean.
    const auto it = std::find(BaudRates.begin(), BaudRates.end(), line.BaudRate);
    if (it == BaudRates.end())
        throw std::invalid_argument("baud rate without a register-0 code");
    int parity = 0;
    switch (line.Parity) {
    case TParity::pNone: parity = 0; break;
    case TParity::pOdd: parity = 1; break;
    case TParity::pEven: parity = 2; break;
    default: throw std::invalid_argument("parity without a register-0 code");
    }
    int stop = 0;
    switch (line.StopBits) {
    case TStopBits::sbOne: stop = 0; break;
    case TStopBits::sbTwo: stop = 1; break;
    default: throw std::invalid_argument("stop bits without a register-0 code");
    }
    return LineWord::Make(address, static_cast<int>(it - BaudRates.begin()), parity, stop);
}

bool SimLineFromRegister(std::uint16_t value, TLineSettings* line)
{
    const std::optional<TLineSettings> settings = LineWord::PortSettings(value);
    if (settings && line)
        *line = *settings;
    return settings.has_value();
}

bool SimSameLine(const TLineSettings& a, const TLineSettings& b, bool parityOnLine)
{
    // A baud rate of 0 matches nothing, not even another 0. Line() relies on this to make a
    // detector with invalid line codes deaf.
    return a.BaudRate != 0 && a.BaudRate == b.BaudRate && a.ByteSize == b.ByteSize && a.StopBits == b.StopBits &&
           (!parityOnLine || a.Parity == b.Parity);
}

// ---------------------------------------------------------------- SimDetector

SimDetector::SimDetector(const SimDetectorSpec& spec) : model_(spec.Model)
{
    const SimModelInfo& info = SimModelOf(spec.Model);
    if (spec.Address < 1 || spec.Address > 247)
        throw std::invalid_argument("Modbus address outside 1..247");
    regs_[Reg::LineSettings] = SimLineRegister(spec.Address, spec.Line);
    // Zero in the spec means "not given": the serial number then comes from the model, and so does
    // the firmware word. An explicit firmware word wins over the OldFirmware flag.
    SetSerial(spec.Serial ? spec.Serial : static_cast<std::uint32_t>(info.SerialDefault));
    regs_[Reg::FirmwareVersion] = spec.Firmware ? spec.Firmware : spec.OldFirmware ? info.FirmwareOld : info.FirmwareNew;
    if (spec.GasRow < 0 || spec.GasRow >= GasRowCount())
        throw std::invalid_argument("gas row outside the detector's gas table");
    regs_[Reg::GasIndex] = static_cast<std::uint16_t>(spec.GasRow);

    // Factory settings: the full range of the gas, alarms at 20 % and 40 % (of the
    // range, or %НКПР), oxygen alarms below 19.5 %об. and above 23.5 %об. in clean air.
    const GasEntry& g = Gas();
    regs_[Reg::Temperature] = 2350;  // 23.50 °C
    regs_[Reg::RangeHigh] = g.FullScale;
    regs_[Reg::Threshold1] = 200;
    regs_[Reg::Threshold2] = 400;
    regs_[Reg::MagnetConc] = 500;
    regs_[Reg::Hysteresis] = 20;
    regs_[Reg::ZeroZone] = 30;
    if (spec.GasRow == SimGasIndex::Oxygen) {
        // 650 thousandths of 30.00 are 19.50 and 783 are 23.49. Clean air at 20.90 gives about
        // 697, between the two, so a new oxygen detector starts without an alarm.
        regs_[Reg::Threshold1] = 650;  // thousandths of 30.00 %об.
        regs_[Reg::Threshold2] = 783;
        regs_[Reg::MagnetConc] = 697;
        gasLevel_ = 2090;                 // 20.90 %об.
    }
    // The settings above went straight into the registers; this fills in the concentration, the
    // alarm bits and the loop current that follow from them.
    Refresh();

    // What the service mode shows: a short event log and the toxic sensor's block.
    eventLog_ = {{1, 0}, {4, 0}, {13, UnitCode::Ppm}, {15, 20}, {14, 40}, {2, 0}, {1, 0}};
    LogHeader = {'L', 'O', 'G', ' ', 0, 0, 0, spec.Address};
    TToxicParams t;
    t.ParamWord1 = 0x0102;
    t.ParamWord2 = 0x0304;
    t.Value1 = 1.5f;
    t.Value2 = -0.25f;
    t.ZeroOffset = 0.0f;
    t.Value4 = 100.0f;
    t.Value5 = 3.0e-3f;
    t.Table1 = {0.0f, 10.0f, 20.0f, 30.0f};
    t.Table2 = {1.0f, 1.01f, 0.99f, 1.02f};
    t.Table3 = {-40.0f, -10.0f, 25.0f, 60.0f};
    SetToxicParams(t);
}

TLineSettings SimDetector::ServiceLine()
{
    TLineSettings s;
    s.BaudRate = 9600;
    s.ByteSize = 8;
    s.Parity = TParity::pNone;
    s.StopBits = TStopBits::sbOne;
    return s;
}

void SimDetector::SetAddress(std::uint8_t address)
{
    // Replaces the high byte and keeps the line codes in the low byte. The address is not
    // range-checked here, unlike in the constructor and in a register-0 write.
    regs_[Reg::LineSettings] = static_cast<std::uint16_t>((address << 8) | (regs_[Reg::LineSettings] & 0xFF));
}

TLineSettings SimDetector::Line() const
{
    TLineSettings s;
    if (!SimLineFromRegister(regs_[Reg::LineSettings], &s))
        s.BaudRate = 0;  // a register 0 set by hand to codes outside the lists: hears nothing
    return s;
}

void SimDetector::SetLine(const TLineSettings& line)
{
    regs_[Reg::LineSettings] = SimLineRegister(Address(), line);
}

std::uint32_t SimDetector::Serial() const
{
    return (static_cast<std::uint32_t>(regs_[Reg::SerialHigh]) << 16) | regs_[Reg::SerialLow];
}

void SimDetector::SetSerial(std::uint32_t serial)
{
    // High word first: serial number 9400101 is stored as 0x008F and 0x6F25.
    regs_[Reg::SerialHigh] = static_cast<std::uint16_t>(serial >> 16);
    regs_[Reg::SerialLow] = static_cast<std::uint16_t>(serial & 0xFFFF);
}

void SimDetector::SetFirmware(std::uint16_t version)
{
    regs_[Reg::FirmwareVersion] = version;
    Refresh();
}

std::uint16_t SimDetector::Register(int reg) const
{
    // A register outside the map reads as 0, while SetRegister throws for one.
    return (reg >= 0 && reg < RegisterCount) ? regs_[static_cast<std::size_t>(reg)] : 0;
}

void SimDetector::SetRegister(int reg, std::uint16_t value)
{
    if (reg < 0 || reg >= RegisterCount)
        throw std::out_of_range("holding register outside 0..18");
    // Stores the raw value past the write rules and without a Refresh. Alarm bits and loop current
    // keep their old state until the next Refresh, which also overwrites values set here in the
    // registers it derives.
    regs_[static_cast<std::size_t>(reg)] = value;
}

void SimDetector::SetGasLevel(std::uint16_t raw)
{
    gasLevel_ = raw;
    Refresh();
}

int SimDetector::LoopTrim(int levelMa) const
{
    const auto it = loopTrim_.find(levelMa);
    return it == loopTrim_.end() ? 0 : it->second;
}

void SimDetector::EnterServiceMode()
{
    // Both input buffers are emptied on a change of mode, so that half a Modbus frame is not taken
    // for the start of a service command, or the other way round.
    serviceMode_ = true;
    serviceRx_.clear();
    rx_.clear();
}

void SimDetector::LeaveServiceMode()
{
    serviceMode_ = false;
    serviceRx_.clear();
    rx_.clear();
}

void SimDetector::Restart()
{
    LeaveServiceMode();
    switchTaken_ = false;
    deafUntilUs_ = 0;
    // The held-current mode does not survive a restart, but settings and calibration do. With the
    // bit gone, Refresh puts the gas reading back into register 6 in place of the level selector.
    regs_[Reg::StateWord] &= static_cast<std::uint16_t>(~StateBit::CurrentSetup);
    Refresh();
}

void SimDetector::ClearLog()
{
    // Empties the records kept for inspection; the detector's own event log in eventLog_ is
    // untouched.
    requests_.clear();
    writes_.clear();
    serviceCommands_.clear();
    requestCount_ = 0;
}

void SimDetector::SetEventLog(const QList<TEventRecord>& records)
{
    eventLog_ = records.mid(0, LogRecordCount);
}

void SimDetector::SetToxicParams(const TToxicParams& params)
{
    toxic_ = params;
    SealToxicParams(toxic_);
}

// ---------------------------------------------------------------- measurement

void SimDetector::SetTime(std::int64_t us)
{
    nowUs_ = us;
    if (!GasSchedule.Empty())
        Refresh();
}

double SimDetector::SensorLevel() const
{
    if (GasSchedule.Empty())
        return gasLevel_;
    return gasLevel_ + SimGasResponse(GasSchedule, static_cast<double>(nowUs_) / 1e6);
}

int SimDetector::Reading() const
{
    const double r = (SensorLevel() - zeroOffset_) * spanGain_;
    return std::max(0, static_cast<int>(std::lround(r)));
}

void SimDetector::Refresh()
{
    const GasEntry& g = Gas();
    const int c1 = Reading();
    const int range = regs_[Reg::RangeHigh];
    std::uint16_t& state = regs_[Reg::StateWord];

    // Register 6 shows the reading in the selected unit, or the held level's selector.
    if (!(state & StateBit::CurrentSetup)) {
        double v = c1;
        if (UnitTwo() && g.Unit2 != g.Unit1)
            v = simdetector::FirstToSecondUnit(g, c1);
        regs_[Reg::Concentration] = Clamp16(v);
    }

    // Alarm levels: %НКПР gases count tenths of %НКПР, the others thousandths of
    // the range (of the full scale when a %об. range is below it).
    double level = 0;
    double rangeLevel = 0;
    if (g.Unit1 == UnitCode::Lel) {
        level = c1;
        rangeLevel = g.FullScale ? range * 1000.0 / g.FullScale : 0;
    } else {
        const int base = (g.Unit1 == UnitCode::VolumePercent && g.FullScale > range) ? g.FullScale : range;
        level = base ? c1 * 1000.0 / base : 0;
        rangeLevel = base ? range * 1000.0 / base : 0;
    }
    // An alarm once set stays until the level is back past its threshold by the
    // hysteresis (register 12, on the thresholds' scale).
    const bool was1 = (state & StateBit::Threshold1) != 0;
    const bool was2 = (state & StateBit::Threshold2) != 0;
    const double t1 = regs_[Reg::Threshold1];
    const double t2 = regs_[Reg::Threshold2];
    const double hysteresis = regs_[Reg::Hysteresis];
    state &= static_cast<std::uint16_t>(~(StateBit::Threshold1 | StateBit::Threshold2 | StateBit::RangeExceeded));
    const bool oxygen = regs_[Reg::GasIndex] == SimGasIndex::Oxygen;
    const bool alarm1 = oxygen ? level < (was1 ? t1 + hysteresis : t1) : level >= (was1 ? t1 - hysteresis : t1);
    if (alarm1)
        state |= StateBit::Threshold1;
    if (level >= (was2 ? t2 - hysteresis : t2))
        state |= StateBit::Threshold2;
    if (level > rangeLevel)
        state |= StateBit::RangeExceeded;

    // Loop current: 4..20 mA over the range, or the held level.
    if (state & StateBit::CurrentSetup) {
        regs_[Reg::LoopCurrent] = static_cast<std::uint16_t>(HeldLevelMa(regs_[Reg::Concentration]) * 100);
    } else {
        const double frac = rangeLevel > 0 ? std::clamp(level / rangeLevel, 0.0, 1.0) : 0.0;
        regs_[Reg::LoopCurrent] = Clamp16(400 + 1600 * frac);
    }
}

}  // namespace sdv
