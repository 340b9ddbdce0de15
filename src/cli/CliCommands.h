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

QJsonObject StateJson(const TDetectorState& state);
QJsonObject RawJson(int address, const TRegisterSnapshot& registers);

}  // namespace sdv::cli
