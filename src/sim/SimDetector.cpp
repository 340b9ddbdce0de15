#include "sim/SimDetector.h"

#include "link/Bytes.h"
#include "link/Crc16.h"
#include "service/core/ServiceCommands.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace sdv {

namespace {

// How the detector takes a function-06 write of each register.
enum class WriteRule : std::uint8_t {
    ReadOnly,      // refused: illegal data address
    Masked,        // the bits of the mask are taken, the others stay the detector's
    LineSettings,  // address and line settings; checked, applied after the echo
    GasRow,        // a row of the gas table in use
    Range,         // any range but 0
    StateWord,     // options and the current-output mode (masked)
    Command,       // register 6: zero, span, reset, unit, held current level
    LoopTrim,      // register 18: the measured loop current
};

struct RegisterInfo {
    const char* Name;
    WriteRule Rule;
    std::uint16_t Mask;
};

constexpr std::array<RegisterInfo, RegisterCount> kRegisters{{
    {"LineSettings", WriteRule::LineSettings, 0xFFFF},
    {"SerialHigh", WriteRule::ReadOnly, 0},
    {"SerialLow", WriteRule::ReadOnly, 0},
    {"GasIndex", WriteRule::GasRow, 0xFFFF},
    // Status bits 0-4 and 7 are the detector's own; options, relay modes and
    // the current-output mode can be written.
    {"StateWord", WriteRule::StateWord, 0xFF60},
    // Fault bits 0-9 are the detector's own; blockings, row 1 and the unit can be written.
    {"FaultWord", WriteRule::Masked, 0xFC00},
    {"Concentration", WriteRule::Command, 0xFFFF},
    {"Temperature", WriteRule::ReadOnly, 0},
    {"RangeHigh", WriteRule::Range, 0xFFFF},
    {"Threshold1", WriteRule::Masked, 0xFFFF},
    {"Threshold2", WriteRule::Masked, 0xFFFF},
    {"MagnetConc", WriteRule::Masked, 0xFFFF},
    {"Hysteresis", WriteRule::Masked, 0xFFFF},
    {"ZeroZone", WriteRule::Masked, 0xFFFF},
    {"Reserved14", WriteRule::ReadOnly, 0},
    {"Reserved15", WriteRule::ReadOnly, 0},
    {"FirmwareVersion", WriteRule::ReadOnly, 0},
    {"Reserved17", WriteRule::ReadOnly, 0},
    {"LoopCurrent", WriteRule::LoopTrim, 0xFFFF},
}};

constexpr std::size_t kLogLimit = 1024;      // requests and writes kept for inspection
constexpr qsizetype kMaxModbusFrame = 256;   // longer input is garbage
constexpr qsizetype kMaxServiceText = 4096;

std::uint16_t Clamp16(double v)
{
    return static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 0xFFFFL));
}

double Pow10(int d) { return std::pow(10.0, d); }

// Silence that ends a frame: 3.5 characters, 1.75 ms above 19200 baud.
std::int64_t SilenceUs(const TLineSettings& line)
{
    return line.BaudRate > 19200 ? 1750 : (line.LineTimeUs(7) + 1) / 2;
}

// Nominal loop current (0.01 mA) of the level register 6 selects in the current-output mode.
int HeldLevelMa(std::uint16_t selector)
{
    return selector == ConcCommand::Output4mA ? 4 : selector == ConcCommand::Output1mA ? 1 : 20;
}

template <typename T>
void PushCapped(std::deque<T>& log, T item)
{
    log.push_back(std::move(item));
    if (log.size() > kLogLimit)
        log.pop_front();
}

}  // namespace

// ---------------------------------------------------------------- line settings

std::uint16_t SimLineRegister(std::uint8_t address, const TLineSettings& line)
{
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
    const int baud = LineWord::BaudIndex(value);
    const int parity = LineWord::ParityIndex(value);
    const int stop = LineWord::StopBitsIndex(value);
    if (baud < 0 || parity < 0 || stop < 0)
        return false;
    if (line) {
        line->BaudRate = BaudRates[static_cast<std::size_t>(baud)];
        line->ByteSize = 8;
        line->Parity = parity == 0 ? TParity::pNone : parity == 1 ? TParity::pOdd : TParity::pEven;
        line->StopBits = stop == 0 ? TStopBits::sbOne : TStopBits::sbTwo;
    }
    return true;
}

bool SimSameLine(const TLineSettings& a, const TLineSettings& b, bool parityOnLine)
{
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
        regs_[Reg::Threshold1] = 650;  // thousandths of 30.00 %об.
        regs_[Reg::Threshold2] = 783;
        regs_[Reg::MagnetConc] = 697;
        gasLevel_ = 2090;                 // 20.90 %об.
    }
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
    return (reg >= 0 && reg < RegisterCount) ? regs_[static_cast<std::size_t>(reg)] : 0;
}

void SimDetector::SetRegister(int reg, std::uint16_t value)
{
    if (reg < 0 || reg >= RegisterCount)
        throw std::out_of_range("holding register outside 0..18");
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
    regs_[Reg::StateWord] &= static_cast<std::uint16_t>(~StateBit::CurrentSetup);
    Refresh();
}

void SimDetector::ClearLog()
{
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

void SimDetector::LogRequest(const QByteArray& frame)
{
    ++requestCount_;
    PushCapped(requests_, frame);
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
            v = c1 / Pow10(SimDigitsIn(g, g.Unit1)) * g.UnitFactor * Pow10(SimDigitsIn(g, g.Unit2));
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

// ---------------------------------------------------------------- Modbus

int SimDetector::RequestLength(const QByteArray& rx)
{
    if (rx.size() < 2)
        return 0;
    switch (static_cast<std::uint8_t>(rx[1])) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06:
        return 8;
    case 0x0F: case 0x10:  // address, function, start, count, byte count, data, CRC
        return rx.size() < 7 ? 0 : 9 + static_cast<std::uint8_t>(rx[6]);
    default:
        return -1;
    }
}

std::uint8_t SimDetector::RefusalFor(std::uint16_t first, std::uint16_t count) const
{
    for (const auto& [reg, code] : Faults.Exceptions)
        if (reg >= first && reg - first < count)
            return code;
    return 0;
}

QByteArray SimDetector::ReadReply(std::uint8_t addr, std::uint16_t start, std::uint16_t count) const
{
    QByteArray r;
    r.append(static_cast<char>(addr));
    r.append(static_cast<char>(0x03));
    r.append(static_cast<char>(count * 2));
    for (int i = 0; i < count; ++i)
        PutBe16(r, regs_[static_cast<std::size_t>(start + i)]);
    AppendCrc16(r);
    return r;
}

QByteArray SimDetector::HandleFrame(const QByteArray& frame)
{
    if (frame.size() < 4 || !HasValidCrc16(frame))
        return {};
    const auto addr = static_cast<std::uint8_t>(frame[0]);
    const auto fn = static_cast<std::uint8_t>(frame[1]);
    if (addr != 0 && addr != Address())
        return {};
    if ((fn == 0x03 || fn == 0x06) && frame.size() != 8)
        return {};  // not a frame of these functions
    LogRequest(frame);
    const bool broadcast = addr == 0;
    auto exception = [&](std::uint8_t code) {
        if (broadcast)
            return QByteArray();
        QByteArray r;
        r.append(static_cast<char>(addr));
        r.append(static_cast<char>(fn | 0x80));
        r.append(static_cast<char>(code));
        AppendCrc16(r);
        return r;
    };

    switch (fn) {
    case 0x03: {
        if (broadcast)
            return {};
        const std::uint16_t start = Be16(frame, 2);
        const std::uint16_t count = Be16(frame, 4);
        if (count < 1 || count > 125)
            return exception(SimException::IllegalValue);
        if (start >= RegisterCount || count > RegisterCount - start)
            return exception(SimException::IllegalAddress);
        if (const std::uint8_t code = RefusalFor(start, count))
            return exception(code);
        return ReadReply(addr, start, count);
    }
    case 0x06: {
        const std::uint16_t reg = Be16(frame, 2);
        const std::uint16_t value = Be16(frame, 4);
        if (const std::uint8_t code = RefusalFor(reg, 1))
            return exception(code);
        if (const auto other = Faults.EchoValues.find(reg); other != Faults.EchoValues.end()) {
            if (broadcast)
                return {};
            QByteArray echo = frame.left(4);
            PutBe16(echo, other->second);
            AppendCrc16(echo);
            return echo;
        }
        if (Faults.Ignored.count(reg) != 0)
            return broadcast ? QByteArray() : frame.left(8);  // confirmed, not kept
        if (const std::uint8_t code = ApplyWrite(reg, value))
            return exception(code);
        return broadcast ? QByteArray() : frame.left(8);  // the echo
    }
    default:
        return exception(SimException::IllegalFunction);
    }
}

std::uint8_t SimDetector::ApplyWrite(std::uint16_t reg, std::uint16_t value)
{
    if (reg == Reg::Command) {
        if (value != ServiceModeCommand)
            return SimException::IllegalValue;
        EnterServiceMode();
        switchTaken_ = true;
        PushCapped(writes_, std::pair{reg, value});
        return 0;
    }
    if (reg >= RegisterCount)
        return SimException::IllegalAddress;

    const RegisterInfo& info = kRegisters[reg];
    std::uint16_t& r = regs_[reg];
    switch (info.Rule) {
    case WriteRule::ReadOnly:
        return SimException::IllegalAddress;
    case WriteRule::Masked:
        r = static_cast<std::uint16_t>((r & ~info.Mask) | (value & info.Mask));
        break;
    case WriteRule::LineSettings: {
        const int address = value >> 8;
        if (!SimLineFromRegister(value, nullptr) || address < 1 || address > 247)
            return SimException::IllegalValue;
        r = value;  // the echo still goes out at the old address and settings
        rx_.clear();
        break;
    }
    case WriteRule::GasRow:
        if (value >= GasRowCount())
            return SimException::IllegalValue;
        r = value;
        break;
    case WriteRule::Range:
        if (value == 0)
            return SimException::IllegalValue;
        r = value;
        break;
    case WriteRule::StateWord: {
        const bool wasHeld = (r & StateBit::CurrentSetup) != 0;
        r = static_cast<std::uint16_t>((r & ~info.Mask) | (value & info.Mask));
        if (!wasHeld && (r & StateBit::CurrentSetup))
            regs_[Reg::Concentration] = ConcCommand::Output4mA;  // the mode starts at 4 mA
        break;
    }
    case WriteRule::Command:
        if (const std::uint8_t code = ApplyCommand(value))
            return code;
        break;
    case WriteRule::LoopTrim:
        if (regs_[Reg::StateWord] & StateBit::CurrentSetup) {
            const int level = HeldLevelMa(regs_[Reg::Concentration]);
            loopTrim_[level] += level * 100 - value;
        }
        break;
    }
    Refresh();
    PushCapped(writes_, std::pair{reg, value});
    return 0;
}

std::uint8_t SimDetector::ApplyCommand(std::uint16_t value)
{
    std::uint16_t& conc = regs_[Reg::Concentration];
    if (regs_[Reg::StateWord] & StateBit::CurrentSetup) {
        conc = value;  // 0: 4 mA, 0xF111: 1 mA, anything else: 20 mA
        return 0;
    }
    const GasEntry& g = Gas();
    if (value == ConcCommand::SetZero) {
        zeroOffset_ = static_cast<int>(std::lround(SensorLevel())) - ZeroError;
    } else if (value == ConcCommand::ResetCalibration) {
        zeroOffset_ = 0;
        spanGain_ = 1.0;
    } else if ((value & 0xFF00) == ConcCommand::SelectUnit) {
        const int unit = value & 0xFF;
        if (unit > 1)
            return SimException::IllegalValue;
        std::uint16_t& faults = regs_[Reg::FaultWord];
        faults = static_cast<std::uint16_t>(unit ? (faults | FaultBit::SecondUnit) : (faults & ~FaultBit::SecondUnit));
    } else {
        // Span: the gas at the sensor is `value`, given in the selected unit.
        double target = value;
        if (UnitTwo() && g.Unit2 != g.Unit1 && g.UnitFactor != 0)
            target = value / Pow10(SimDigitsIn(g, g.Unit2)) / g.UnitFactor * Pow10(SimDigitsIn(g, g.Unit1));
        const double seen = SensorLevel() - zeroOffset_;
        if (seen >= 1)
            spanGain_ = target / seen * SpanError;  // no gas at the sensor: nothing to calibrate against
    }
    return 0;
}

// ---------------------------------------------------------------- line input

std::vector<SimReply> SimDetector::Receive(const QByteArray& bytes, std::int64_t startUs, const TLineSettings& line,
                                           bool parityOnLine)
{
    std::vector<SimReply> out;
    if (!rx_.isEmpty() && startUs - rxEndUs_ > SilenceUs(line))
        rx_.clear();  // the silence ended whatever came before

    auto answer = [&](QByteArray reply, std::int64_t endUs, const TLineSettings& at, bool modbus) {
        if (!reply.isEmpty())
            out.push_back(SimReply{std::move(reply), endUs, at, modbus});
    };

    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const std::int64_t endUs = startUs + line.LineTimeUs(i + 1);
        if (endUs <= deafUntilUs_) {
            // switching into the service mode, or busy sending: nothing is heard
            rx_.clear();
            serviceRx_.clear();
            continue;
        }
        const TLineSettings listening = ListeningLine();
        if (!SimSameLine(listening, line, parityOnLine)) {
            // Framing errors and wrong bits: nothing the detector can use.
            rx_.clear();
            serviceRx_.clear();
            continue;
        }
        if (serviceMode_) {
            serviceRx_.append(bytes[i]);
            for (;;) {
                const qsizetype len = ServiceFrameLength(serviceRx_);
                if (len <= 0 || len > serviceRx_.size())
                    break;
                const QByteArray command = serviceRx_.left(len);
                serviceRx_.remove(0, len);
                PushCapped(serviceCommands_, command);
                ServiceReplyDelayUs = 0;
                ServiceReplyTail.clear();
                QByteArray reply = ServiceCommand(command);
                const std::int64_t readyUs = endUs + std::max<std::int64_t>(0, std::exchange(ServiceReplyDelayUs, 0));
                const std::int64_t headUs = listening.LineTimeUs(reply.size());
                answer(std::move(reply), readyUs, listening, false);
                if (!ServiceReplyTail.isEmpty()) {
                    const std::int64_t tailReadyUs =
                        readyUs + headUs + std::max<std::int64_t>(0, std::exchange(ServiceTailDelayUs, 0));
                    const std::int64_t tailSentUs = tailReadyUs + std::max<std::int64_t>(0, Faults.TurnaroundUs)
                                                    + std::max<std::int64_t>(0, Faults.DelayUs)
                                                    + listening.LineTimeUs(ServiceReplyTail.size());
                    deafUntilUs_ = std::max(deafUntilUs_, tailSentUs);
                    answer(std::exchange(ServiceReplyTail, QByteArray()), tailReadyUs, listening, false);
                    serviceRx_.clear();
                    break;  // the rest of what came is not heard
                }
                if (!serviceMode_)
                    break;
            }
            if (!serviceMode_ && !serviceRx_.isEmpty())
                serviceRx_.clear();
            if (serviceRx_.size() > kMaxServiceText)
                serviceRx_.clear();
            continue;
        }
        rx_.append(bytes[i]);
        const int len = RequestLength(rx_);
        if (len > 0 && rx_.size() >= len) {
            const QByteArray frame = rx_;
            rx_.clear();
            if (!GasSchedule.Empty())
                SetTime(endUs);
            answer(HandleFrame(frame), endUs, listening, true);
            if (std::exchange(switchTaken_, false))
                deafUntilUs_ = endUs + std::max<std::int64_t>(0, ServiceFaults.SwitchDelayUs);
        } else if (rx_.size() > kMaxModbusFrame) {
            rx_.clear();
        }
    }
    const std::int64_t endUs = startUs + line.LineTimeUs(bytes.size());
    if (!rx_.isEmpty() && RequestLength(rx_) < 0) {
        // A function of no known length: the silence after the block ends it.
        const QByteArray frame = rx_;
        rx_.clear();
        const TLineSettings listening = ListeningLine();
        answer(HandleFrame(frame), endUs, listening, true);
    }
    rxEndUs_ = endUs;
    return out;
}

qsizetype SimDetector::ServiceFrameLength(const QByteArray& pending) const
{
    // "#", two address characters, "WRTOXIC": a frame of fixed length whose data may
    // hold any byte, carriage returns included.
    constexpr qsizetype NameEnd = 3 + 7;
    if (pending.size() >= NameEnd && pending[0] == '#' && pending.sliced(3, 7) == "WRTOXIC")
        return WriteToxicFrameBytes;
    const qsizetype cr = pending.indexOf('\r');
    return cr < 0 ? 0 : cr + 1;
}

QByteArray SimDetector::ServiceCommand(const QByteArray& command)
{
    const SimServiceFaults& f = ServiceFaults;
    if (command == ModbusCommand()) {
        if (f.ModbusSilent)
            return {};
        if (ServiceFaults.ModbusIgnored > 0) {
            --ServiceFaults.ModbusIgnored;
            return {};
        }
        LeaveServiceMode();
        return ModbusReturnReply();
    }
    if (command == ReadToxicCommand()) {
        if (f.ToxicReadSilent)
            return {};
        TToxicParams sent = toxic_;
        if (f.BadToxicChecksum)
            sent.Checksum = static_cast<std::uint16_t>(sent.Checksum ^ 0x0101);
        return BuildReadToxicReply(sent);
    }
    if (command == ConcQueryCommand()) {
        if (f.ConcSilent)
            return {};
        QByteArray reply = BuildConcReply(Reading());
        if (reply.isEmpty())
            reply = BuildConcReply(99999);  // the sensor is off its scale
        if (!f.ConcText.isEmpty()) {
            QByteArray text = f.ConcText.left(ConcTextBytes);
            text.append(ConcTextBytes - text.size(), '\0');
            reply.replace(ConcTextOffset, ConcTextBytes, text);
        }
        return reply;
    }
    if (command.size() == WriteToxicFrameBytes) {
        const std::optional<TWriteToxicFrame> frame = ParseWriteToxicFrame(command);
        if (!frame || frame->Address != Address() || f.WriteToxicSilent)
            return {};
        if (!frame->ChecksumOk)
            return WriteToxicRefusal();
        toxic_ = frame->Params;
        ++toxicWrites_;
        return WriteToxicReply();
    }
    if (const std::optional<TReadLogRequest> read = ParseReadLogCommand(command)) {
        if (read->Address != Address() || read->Block < 0 || read->Block >= LogBlockCount
            || read->Block == f.SilentBlock)
            return {};
        QByteArray block = LogBlocks().BlockBytes(read->Block).toByteArray();
        if (read->Block == f.ShortBlock)
            block.truncate(std::clamp(f.ShortBlockBytes, 0, LogBlockSize - 1));
        if (read->Block == f.LateTailBlock) {
            ServiceReplyTail = block.sliced(block.size() / 2);
            ServiceTailDelayUs = f.LateTailUs;
            block.truncate(block.size() / 2);
        }
        return block;
    }
    if (const std::optional<std::uint8_t> erase = ParseEraseLogCommand(command)) {
        if (*erase != Address() || f.EraseSilent)
            return {};
        eventLog_.clear();
        ServiceReplyDelayUs = f.EraseAckDelayUs;
        return EraseLogReply();
    }
    return {};  // unknown text is ignored
}

}  // namespace sdv
