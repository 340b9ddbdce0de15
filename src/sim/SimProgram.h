#pragma once
// The logic of sdv-sim, the detector simulator as a program of its own: its
// command line and the text of --help. The detectors it is given are described
// as SimDetectorConfig tells (sim/SimDetectorConfig.h). Serving the line is
// PtyLine (a new pseudo-terminal) or SimSerialLine (a serial device); the
// program itself is src/sim/tool/main.cpp.

#include "sim/SimBus.h"
#include "sim/SimDetectorConfig.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace sdv {

// ---------------------------------------------------------------- the program's options

struct SimProgramOptions {
    bool Help = false;
    bool ListGases = false;
    bool Demo = false;              // the demo line's detectors (also when none is given)
    bool Drift = true;              // the gas at the sensors wanders
    bool Verbose = false;           // report what the detectors do
    QString Device;                 // serve on this serial device; empty: a new pseudo-terminal
    TLineSettings Line{};           // the serial device's settings at start
    QString LinkPath;               // a symbolic link to the pseudo-terminal
    std::vector<SimDetectorConfig> Detectors;
    std::optional<SimPollerSpec> OtherMaster;  // a second master polling the line
};

// A second master as --other-master gives it: "SETTINGS:ADDRESSES[:PERIOD_MS]",
// e.g. "9600 8N1:1,2,5:250". False with the reason.
bool ParseOtherMaster(const QString& text, SimPollerSpec* spec, QString* error);

// Parses the arguments (without the program name). Files named by --file are
// read here. False with the reason in *error.
bool ParseSimProgramArguments(const QStringList& args, SimProgramOptions* options, QString* error);
// The text of --help.
QString SimProgramHelp();
// The gas table as --list-gases prints it.
QString SimGasTableText();

}  // namespace sdv
