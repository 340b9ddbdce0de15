#pragma once
// The commands of sdvtool-cli: the program run on its arguments, and what the commands
// share (the output, a detector's read decoded and its texts).

#include "cli/CliLink.h"
#include "cli/CliOptions.h"
#include "device/Decode.h"
#include "device/Device.h"
#include "device/Reading.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace sdv::cli {

// Where the program writes: data to standard output, messages to standard error
// (each call one line, without its line break).
struct TCliIo {
    std::function<void(const QString& line)> Out;
    std::function<void(const QString& line)> Err;
    // Why standard output could not be written (a closed pipe), empty while it can;
    // null: it always can.
    std::function<QString()> OutFailure;
};

// Runs the program with its arguments (without the program name); the exit status.
int RunCli(const QStringList& args, IClock& clock, const TCliIo& io);
// The commands RunCli runs, in the order of its table.
QStringList DispatchedCommands();

// The master's pause after every reply before the next request: pauseMs in all when
// given, else the main window's DelayPoll and DelayWrite as the link sets them.
void SetMasterPause(TModbus& master, std::optional<int> pauseMs);

// ----- a read of registers 0..18 decoded into typed values
struct TDetectorState {
    int Address = 0;
    TRegisterSnapshot Registers{};
    TReading Reading;
    TDeviceTable Devices;  // the detector's record at Address, as the read leaves it

    const TDevice& Device() const { return *Devices[Address]; }
};
// Decodes a reply of registers 0..18 of the detector at address, read on line, into
// state (its record made anew from the serial number the registers hold).
void DecodeDetectorState(const QString& line, int address, const TRegisterSnapshot& registers, TDetectorState& state);

// The lines of `read` (tag: the plan's, after the node's text), `read --raw`, and the
// JSON of `read --json`.
QStringList StateLines(const TDetectorState& state, const QString& tag = QString());
QStringList RawLines(const TRegisterSnapshot& registers);

// How a run over the line's addresses stopped before its end, if it did.
struct TCliStop {
    enum class TKind : std::uint8_t {
        None,         // it ran to its end
        Interrupted,  // the user's signal
        PortLost,     // the port failed: no other address answers either
    };
    TKind Kind = TKind::None;
    QString Error;  // the port's error

    static TCliStop Interrupted() { return {TKind::Interrupted, {}}; }
    static TCliStop PortLost(const QString& error) { return {TKind::PortLost, error}; }
    explicit operator bool() const { return Kind != TKind::None; }
    // What the user is told.
    QString Text() const { return Kind == TKind::Interrupted ? QStringLiteral("interrupted") : Error; }
};

// The plan's scan (CliPlan.cpp, until it runs on the plan's own runs): addresses
// from..to asked in turn for count registers from first (the serial number among them),
// "Поиск: N" told before each. found gets the address and the registers of each
// detector of a family of the program. How it stopped short, if it did.
TCliStop ScanAddresses(TCliLink& link, const TCliIo& io, int from, int to, std::uint16_t first, int count,
                       const std::function<void(int address, const TModbusRegisterList& registers)>& found);
QJsonObject StateJson(const TDetectorState& state);
QJsonObject RawJson(int address, const TRegisterSnapshot& registers);

}  // namespace sdv::cli
