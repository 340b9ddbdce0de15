#pragma once
// One simulated gas detector: its Modbus address and line settings (register 0),
// serial number, the 19 holding registers, firmware version, the way it answers
// functions 03 and 06 and takes each write, its plain-text service mode, and the
// faults it can be given. It knows nothing of time sources or transports: it is
// fed the bytes of the line with their times (SimBus) and says what it answers.
// Its code: SimDetector.cpp (state and measurement), SimDetectorModbus.cpp
// (functions 03 and 06, the register map), SimDetectorService.cpp (the service
// mode) and SimDetectorInput.cpp (how it hears the line).

#include "link/ByteChannel.h"
#include "device/RegisterMap.h"
#include "service/core/EventLog.h"
#include "service/core/ToxicParams.h"
#include "sim/SimCatalog.h"
#include "sim/SimGas.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>

namespace sdv {

// Modbus exception codes the detector answers with.
namespace SimException {
constexpr std::uint8_t IllegalFunction = 0x01;
constexpr std::uint8_t IllegalAddress = 0x02;
constexpr std::uint8_t IllegalValue = 0x03;
constexpr std::uint8_t DeviceFailure = 0x04;
}  // namespace SimException

// Register 0 for an address and line settings (8 data bits). Throws
// std::invalid_argument for a baud rate, parity or stop bits register 0 cannot hold.
std::uint16_t SimLineRegister(std::uint8_t address, const TLineSettings& line);
// The line settings register 0 holds; false when a field is outside its list.
bool SimLineFromRegister(std::uint16_t value, TLineSettings* line);
// Whether a receiver at settings `a` makes sense of bytes sent at `b`. Parity is
// left out on a line that cannot carry it (a pseudo-terminal).
bool SimSameLine(const TLineSettings& a, const TLineSettings& b, bool parityOnLine = true);

// Faults a detector can be given; all can be changed at any time.
struct SimFaults {
    bool Silent = false;               // hears everything (and takes writes) but never answers
    std::int64_t TurnaroundUs = 3000;  // from the end of a request to the first byte of the reply
    std::int64_t DelayUs = 0;          // further delay of every reply (a reply past the time-out)
    QByteArray Noise;                  // bytes sent just before every reply
    bool BadCrc = false;               // Modbus replies go out with a wrong CRC
    int Chunks = 1;                    // the reply reaches the master in this many pieces
    // Register -> exception code: reads that cover the register and writes to it
    // are refused with that code.
    std::map<std::uint16_t, std::uint8_t> Exceptions;
    // Register -> value: a write to the register is not taken and is echoed with this
    // value instead of the one written (a detector that keeps its own value).
    std::map<std::uint16_t, std::uint16_t> EchoValues;
    // Registers whose writes are echoed as written but not kept (a detector that
    // forgets a setting it confirmed).
    std::set<std::uint16_t> Ignored;
};

// Faults of the plain-text service mode; all can be changed at any time. The
// faults of SimFaults (silence, delay, noise, pieces) apply to service replies too.
struct SimServiceFaults {
    int SilentBlock = -1;             // the request for this event-log block (0..3) is not answered
    bool EraseSilent = false;         // "#xxWRLOG\r" is not acknowledged (and the log stays)
    std::int64_t EraseAckDelayUs = 0; // the log is erased, the acknowledgement comes this late
    bool ModbusSilent = false;        // "MODBUS\r" is not answered: the detector stays in the service mode
    bool ToxicReadSilent = false;     // "RDTOXIC\r" is not answered
    bool ConcSilent = false;          // "CONC?\r" is not answered
    bool WriteToxicSilent = false;    // the "WRTOXIC" frame is not answered (and not taken)
    bool BadToxicChecksum = false;    // the parameter block goes out with a wrong checksum
    QByteArray ConcText;              // when not empty: bytes 36..40 of the reply to "CONC?\r" (cut or padded with zero bytes)
    // The switch into the service mode takes this long after the end of the
    // register-99 write; the detector hears nothing (Modbus or service) until then.
    std::int64_t SwitchDelayUs = 0;
    int ShortBlock = -1;              // the reply to this event-log block is cut to ShortBlockBytes
    int ShortBlockBytes = 200;
    // The second half of this event-log block's reply comes LateTailUs after the
    // first; the detector, busy sending, hears nothing until the tail is out.
    int LateTailBlock = -1;
    std::int64_t LateTailUs = 500'000;
    int ModbusIgnored = 0;            // this many "MODBUS\r" are heard and ignored (counted down) before one is obeyed
};

// What a detector says in answer to one request, before faults and timing.
struct SimReply {
    QByteArray Bytes;
    std::int64_t ReadyUs = 0;  // end of the last byte of the request it answers
    TLineSettings Line;        // the settings it answers at
    bool Modbus = true;        // a Modbus frame (false: service-mode text)
};

// How a detector is made. Zero fields take the model's defaults.
struct SimDetectorSpec {
    SimModel Model = SimModel::Sdv11;
    std::uint8_t Address = 1;
    std::uint32_t Serial = 0;     // 0: the model's default serial number
    std::uint16_t Firmware = 0;   // 0: the model's new (or, with OldFirmware, old) firmware
    bool OldFirmware = false;
    int GasRow = SimGasIndex::Methane;
    TLineSettings Line{};         // 19200 baud, 8 data bits, even parity, one stop bit
};

class SimDetector {
public:
    explicit SimDetector(const SimDetectorSpec& spec = {});
    virtual ~SimDetector() = default;
    SimDetector(const SimDetector&) = default;
    SimDetector& operator=(const SimDetector&) = default;

    // The settings of the plain-text service mode: 9600 baud, 8N1.
    static TLineSettings ServiceLine();
    // What the detector answers "MODBUS\r" with.
    static QByteArray ModbusReturnReply() { return QByteArrayLiteral("OK\r"); }
    // What it answers an accepted "WRTOXIC" frame with, and one whose checksum is wrong
    // (5 bytes each), and the erase of its event log (2 bytes).
    static QByteArray WriteToxicReply() { return QByteArrayLiteral("WR OK"); }
    static QByteArray WriteToxicRefusal() { return QByteArrayLiteral("WR ER"); }
    static QByteArray EraseLogReply() { return QByteArrayLiteral("OK"); }

    // ----- identity
    SimModel Model() const { return model_; }
    int Family() const { return SimModelOf(model_).Family; }
    std::uint8_t Address() const { return static_cast<std::uint8_t>(regs_[Reg::LineSettings] >> 8); }
    void SetAddress(std::uint8_t address);
    // Modbus line settings (register 0).
    TLineSettings Line() const;
    void SetLine(const TLineSettings& line);
    std::uint32_t Serial() const;
    void SetSerial(std::uint32_t serial);
    std::uint16_t Firmware() const { return regs_[Reg::FirmwareVersion]; }
    void SetFirmware(std::uint16_t version);
    // The gas table the firmware works with (older firmware: the 64-row table).
    bool LegacyGasTable() const { return SimUsesLegacyGasTable(Family(), Firmware()); }
    const GasEntry& Gas() const { return SimGas(regs_[Reg::GasIndex], LegacyGasTable()); }
    int GasRowCount() const { return LegacyGasTable() ? LegacyGasCatalogRows : GasCatalogRows; }

    // ----- registers
    std::uint16_t Register(int reg) const;
    // Sets a register as it is (no checks). The measured values (concentration,
    // alarm bits of register 4, loop current) are worked out again only when the
    // gas level changes or a write arrives over the line.
    void SetRegister(int reg, std::uint16_t value);
    const std::array<std::uint16_t, RegisterCount>& Registers() const { return regs_; }

    // ----- measurement
    // The gas at the sensor, as a raw concentration in the gas's first unit. The
    // reading is this value through the zero and span calibration.
    void SetGasLevel(std::uint16_t raw);
    std::uint16_t GasLevel() const { return gasLevel_; }
    // Test gas applied by a schedule, over the gas level: the sensor follows it in
    // time (the time of the request being answered; SetTime for a detector off a bus).
    SimGasSchedule GasSchedule;
    // A detector that calibrates badly: a zero leaves the reading at ZeroError (raw,
    // first unit), a span leaves it at SpanError times the gas.
    int ZeroError = 0;
    double SpanError = 1.0;
    void SetTime(std::int64_t us);
    // The gas the sensor sees now (raw, first unit): the level and the schedule's response.
    double SensorLevel() const;
    // Loop-current corrections taken in the current-output mode, in 0.01 mA, per held level (1, 4, 20 mA).
    int LoopTrim(int levelMa) const;

    // ----- service mode
    bool InServiceMode() const { return serviceMode_; }
    void EnterServiceMode();
    void LeaveServiceMode();
    // Power cycle: back to Modbus, partial input dropped.
    void Restart();

    // The event log, oldest first: at most 512 records (more are dropped), read out
    // in four blocks of 128 records behind an 8-byte header. "#xxWRLOG\r" empties it.
    const QList<TEventRecord>& EventLog() const { return eventLog_; }
    void SetEventLog(const QList<TEventRecord>& records);
    std::array<std::uint8_t, LogHeaderSize> LogHeader{};
    // The four blocks as the detector sends them.
    TLogBlocks LogBlocks() const { return BuildLogBlocks(eventLog_, LogHeader); }

    // The toxic sensor's parameter block. It always goes out with its checksum
    // worked out anew (unless BadToxicChecksum); an accepted "WRTOXIC" frame
    // replaces it. The concentration "CONC?\r" reports is the reading (in the first
    // unit's steps, as register 6 shows it when no unit is chosen).
    const TToxicParams& ToxicParams() const { return toxic_; }
    void SetToxicParams(const TToxicParams& params);
    // How many "WRTOXIC" frames it has accepted.
    int ToxicWrites() const { return toxicWrites_; }

    // The service-mode commands it heard in full (answered or not), in order.
    const std::deque<QByteArray>& ServiceCommands() const { return serviceCommands_; }

    SimServiceFaults ServiceFaults;

    // ----- what it heard
    // Request frames it took as its own (its address or broadcast), the latest last.
    const std::deque<QByteArray>& Requests() const { return requests_; }
    std::uint64_t RequestCount() const { return requestCount_; }
    // Registers written and accepted, with their values, in order.
    const std::deque<std::pair<std::uint16_t, std::uint16_t>>& Writes() const { return writes_; }
    void ClearLog();

    SimFaults Faults;

    // ----- line input
    // Takes bytes the master sent at `line`, the first beginning at startUs, and
    // returns what the detector answers (untimed, before faults). Bytes sent at
    // other settings than the detector listens at are garbage to it.
    std::vector<SimReply> Receive(const QByteArray& bytes, std::int64_t startUs, const TLineSettings& line,
                                  bool parityOnLine = true);
    // One whole Modbus request frame (CRC included) -> the reply frame, or empty
    // when the detector keeps quiet (wrong CRC, other address, broadcast).
    QByteArray HandleFrame(const QByteArray& frame);

    // Length of the request frame at the start of rx: 0 = not known yet, -1 = a
    // function the length of which only the silence after it tells.
    static int RequestLength(const QByteArray& rx);

protected:
    // Service-mode text protocol. ServiceFrameLength says how long the first whole
    // command in `pending` is (0: none complete yet); ServiceCommand answers one
    // command (empty: no answer) and may set ServiceReplyDelayUs to hold its answer
    // back that much longer. The base knows "MODBUS\r", which sends the detector
    // back to Modbus, "RDTOXIC\r", "CONC?\r", the 85-byte "WRTOXIC" frame (counted by
    // its length: its data may hold carriage returns), "#xxRDLOGn\r" and
    // "#xxWRLOG\r" (its own address only, each in its own encoding), and ignores
    // every other line.
    virtual qsizetype ServiceFrameLength(const QByteArray& pending) const;
    virtual QByteArray ServiceCommand(const QByteArray& command);
    std::int64_t ServiceReplyDelayUs = 0;
    // A second part of the answer that goes out ServiceTailDelayUs after the first
    // has left the line; the detector hears nothing until it has sent it.
    QByteArray ServiceReplyTail;
    std::int64_t ServiceTailDelayUs = 0;

private:
    std::uint8_t ApplyWrite(std::uint16_t reg, std::uint16_t value);
    std::uint8_t ApplyCommand(std::uint16_t value);
    QByteArray ReadReply(std::uint8_t addr, std::uint16_t start, std::uint16_t count) const;
    std::uint8_t RefusalFor(std::uint16_t first, std::uint16_t count) const;
    void Refresh();
    bool UnitTwo() const { return (regs_[Reg::FaultWord] & FaultBit::SecondUnit) != 0; }
    int Reading() const;  // the calibrated reading in the first unit
    TLineSettings ListeningLine() const { return serviceMode_ ? ServiceLine() : Line(); }
    void LogRequest(const QByteArray& frame);
    // Receive's steps for one byte heard at the settings it listens at, ending at endUs.
    void HearModbusByte(char byte, std::int64_t endUs, const TLineSettings& listening, std::vector<SimReply>& out);
    void HearServiceByte(char byte, std::int64_t endUs, const TLineSettings& listening, std::vector<SimReply>& out);
    // Answers one whole service command; false when its answer has a tail still to
    // send, so that the rest of what came is not heard.
    bool AnswerServiceCommand(const QByteArray& command, std::int64_t endUs, const TLineSettings& listening,
                              std::vector<SimReply>& out);

    SimModel model_;
    std::array<std::uint16_t, RegisterCount> regs_{};
    std::uint16_t gasLevel_ = 0;
    std::int64_t nowUs_ = 0;
    int zeroOffset_ = 0;     // raw, first unit
    double spanGain_ = 1.0;
    std::map<int, int> loopTrim_;
    bool serviceMode_ = false;
    bool switchTaken_ = false;     // the register-99 write just taken: deaf for the switch's time
    std::int64_t deafUntilUs_ = 0; // bytes ending before this are not heard

    QByteArray rx_;          // Modbus bytes of a frame not yet complete
    std::int64_t rxEndUs_ = 0;
    QByteArray serviceRx_;   // service-mode text not yet a whole command
    QList<TEventRecord> eventLog_;
    TToxicParams toxic_;
    int toxicWrites_ = 0;
    std::deque<QByteArray> serviceCommands_;

    std::deque<QByteArray> requests_;
    std::uint64_t requestCount_ = 0;
    std::deque<std::pair<std::uint16_t, std::uint16_t>> writes_;
};

}  // namespace sdv
