#pragma once
// A simulated detector as sdv-sim's command line and detector files describe it:
// what a description can say (SimDetectorConfig), the reading of descriptions,
// and the making of the detector they tell of. Also the words a description and
// the program's output share: line settings, model names, the one line that
// describes a detector on the line.
//
// A detector is described by "key=value" pairs, the same in a --detector option
// (pairs separated by commas) and in a detector file (one pair a line, each
// detector opened by a "[detector]" line). SimProgramHelp() lists the keys.
//
// The keys and their parsers are SimDetectorKeys.cpp, the descriptions and the
// making of a detector SimDetectorConfig.cpp, the words SimDetectorText.cpp.

#include "link/ByteChannel.h"
#include "service/core/ToxicParams.h"
#include "sim/SimBus.h"
#include "sim/SimDetector.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace sdv {

// Everything a description can say about one detector.
struct SimDetectorConfig {
    SimDetectorSpec Spec;
    bool SerialGiven = false;
    // A gas given by formula or name, looked up in the gas table of the model and
    // firmware when the detector is made (empty: Spec.GasRow).
    QString GasName;
    // Registers set as given, after the detector is made (range, thresholds, ...).
    std::map<int, std::uint16_t> Registers;
    std::uint16_t StateBits = 0;   // set in register 4
    std::uint16_t FaultBits = 0;   // set in register 5
    std::optional<int> Unit;       // 0: the gas's first unit, 1: its second
    std::optional<double> Level;   // gas at the sensor, in the first unit as shown
    std::optional<int> HeldMa;     // current-output mode: the level held (1, 4 or 20)
    // Test gas: levels and noise in the gas's first unit as shown (scaled to raw
    // steps when the detector is made).
    SimGasSchedule Gas;
    double ZeroError = 0.0;        // as shown, first unit
    double SpanError = 1.0;
    SimFaults Faults;
    SimServiceFaults ServiceFaults;
    // Event log: (event code, argument) in record order.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> Events;
    bool EventsGiven = false;
    // Toxic sensor's parameter block: the values given, in block order (up to 19:
    // word 1, word 2, values 1, 2, zero offset, values 4, 5, tables 1-3).
    std::vector<double> ToxicValues;
    // Where it was described ("line 12 of FILE", "--detector 2").
    QString Origin;
};

// Parses one "key=value,key=value" description (a --detector option) into *config
// (which may hold defaults). False with the reason in *error.
bool ParseDetectorOption(const QString& text, SimDetectorConfig* config, QString* error);
// Parses a detector file: "[detector]" opens each detector, then one "key = value"
// a line; "#" and ";" begin comments; blank lines are ignored. False with the
// reason (and its line) in *error; nothing is added then.
bool ParseDetectorFile(const QByteArray& content, const QString& fileName, std::vector<SimDetectorConfig>* out,
                       QString* error);
// Applies one key (names are case-insensitive, "-" and "_" alike).
bool ApplyDetectorKey(SimDetectorConfig* config, const QString& key, const QString& value, QString* error);

// Makes the detector a description tells of and puts it on the bus. Throws
// std::invalid_argument for a description that cannot be made (a gas row
// outside the model's table, for one); ParseDetector* have checked the rest.
SimDetector& AddConfiguredDetector(SimBus& bus, const SimDetectorConfig& config);
// Checks that a description can be made; false with the reason.
bool CheckDetectorConfig(const SimDetectorConfig& config, QString* error);

// Line settings as written on the command line and in files: "19200", "9600 8N1",
// "19200-8E1", "115200/8O2". Data bits can only be 8.
bool ParseLineSettings(const QString& text, TLineSettings* line, QString* error);
QString LineSettingsText(const TLineSettings& line);  // "19200 8E1"

// The model a name stands for: "СДВ-11", "SDV-11", "sdv11", "KRT-1D", "КРТ-1Д", ...
std::optional<SimModel> SimModelByName(const QString& name);

// One line describing a detector on the line ("#5  СДВ-11  0009400105  Метан ...").
QString DescribeDetector(const SimDetector& detector);

}  // namespace sdv
