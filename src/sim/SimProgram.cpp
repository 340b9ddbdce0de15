// sdv-sim's command line: its options, each read through the table of option and
// handler below, the second master --other-master adds, and the gas table
// --list-gases prints.
#include "sim/SimProgram.h"

#include "device/Catalog.h"
#include "sim/SimKeyValues.h"

#include <QFile>

#include <algorithm>
#include <iterator>
#include <utility>

namespace sdv {

using simkeys::Fail;

// Turns the argument list into a SimProgramOptions and formats the gas table.
// ParseSimProgramArguments walks the arguments, finds each one's row in kOptions through
// FindOption and calls the handler there, which writes to the caller's options through the shared
// OptionsRead. The first failure stops the walk with its reason in the error string, and what
// earlier arguments set stays in the options. Whether to fall back on the demo line is decided
// after the walk, once all detectors have been read. SimGasTableText stands apart and reads just
// the two gas catalogs.
bool ParseOtherMaster(const QString& text, SimPollerSpec* spec, QString* error)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    const QString usage = QStringLiteral("--other-master \"%1\": SETTINGS:ADDRESSES[:PERIOD_MS], "
                                         "e.g. \"9600 8N1:1,2:250\"")
                              .arg(text);
    // split keeps empty parts, so "9600 8N1:" still counts as two and is refused further on, when
    // its empty address fails to convert.
    if (parts.size() < 2 || parts.size() > 3)
        return Fail(error, usage);
    // Filled locally and moved to *spec at the very end, so a refused text leaves the caller's
    // spec as it was.
    SimPollerSpec s;
    QString why;
    if (!ParseLineSettings(parts[0].trimmed(), &s.Line, &why))
        return Fail(error, QStringLiteral("--other-master \"%1\": %2").arg(text, why));
    // Drops whatever addresses a new spec may start with, so the list holds those named in the
    // text and no others.
    s.Addresses.clear();
    for (const QString& a : parts[1].split(QLatin1Char(','))) {
        bool ok = false;
        const int n = a.trimmed().toInt(&ok);
        // The range is checked on the int, before the cast to 8 bits could wrap it: 257 would
        // otherwise become 1. An empty item, as in "1,,2", fails through ok.
        if (!ok || n < 1 || n > 247)
            return Fail(error, QStringLiteral("--other-master \"%1\": address \"%2\" is not 1..247").arg(text, a.trimmed()));
        // Order and repeats are kept: "1,2,1" gives three entries.
        s.Addresses.push_back(static_cast<std::uint8_t>(n));
    }
    // Without a third part the period stays at the spec's own default.
    if (parts.size() == 3) {
        bool ok = false;
        const int ms = parts[2].trimmed().toInt(&ok);
        if (!ok || ms < 10 || ms > 60000)
            return Fail(error, QStringLiteral("--other-master \"%1\": the period is 10..60000 ms").arg(text));
        s.PeriodMs = ms;
    }
    *spec = std::move(s);
    return true;
}

namespace {

// What the options are read into, and the count of --detector options so far
// (each description's origin names its number).
struct OptionsRead {
    SimProgramOptions& Options;
    QString* Error;
    // Raised before each --detector is parsed; detectors that come from --file do not count here.
    int DetectorOptions = 0;
};

// An option's handler: its value (empty for an option without one). False with
// the reason in *Error.
using OptionHandler = bool (*)(OptionsRead& read, const QString& value);

struct ProgramOption {
    // FindOption tests this for nullptr before comparing.
    const char* Short;  // "-h", or nullptr
    const char* Long;   // "--help"
    // Decides whether the parser consumes the following argument, so a wrong value here would
    // shift the reading of everything after it.
    bool TakesValue;
    OptionHandler Apply;
};

bool OptionHelp(OptionsRead& r, const QString&)
{
    // Sets a flag and lets parsing go on, so a bad option after --help still fails the whole
    // command line.
    r.Options.Help = true;
    return true;
}

bool OptionListGases(OptionsRead& r, const QString&)
{
    r.Options.ListGases = true;
    return true;
}

bool OptionDemo(OptionsRead& r, const QString&)
{
    r.Options.Demo = true;
    return true;
}

bool OptionNoDrift(OptionsRead& r, const QString&)
{
    r.Options.Drift = false;
    return true;
}

bool OptionVerbose(OptionsRead& r, const QString&)
{
    r.Options.Verbose = true;
    return true;
}

bool OptionPort(OptionsRead& r, const QString& value)
{
    // An empty value, as "--port=" gives, leaves Device empty, which the program takes as a
    // request for a pseudo-terminal.
    r.Options.Device = value;
    return true;
}

bool OptionLine(OptionsRead& r, const QString& value)
{
    return ParseLineSettings(value, &r.Options.Line, r.Error);
}

bool OptionLink(OptionsRead& r, const QString& value)
{
    r.Options.LinkPath = value;
    return true;
}

bool OptionOtherMaster(OptionsRead& r, const QString& value)
{
    SimPollerSpec spec;
    if (!ParseOtherMaster(value, &spec, r.Error))
        return false;
    // A repeated --other-master replaces the earlier one; there is at most one second master.
    r.Options.OtherMaster = std::move(spec);
    return true;
}

bool OptionDetector(OptionsRead& r, const QString& value)
{
    SimDetectorConfig c;
    // The second --detector gets the origin "--detector 2", whatever files were named between the
    // two.
    c.Origin = QStringLiteral("--detector %1").arg(++r.DetectorOptions);
    QString why;
    if (!ParseDetectorOption(value, &c, &why))
        return Fail(r.Error, QStringLiteral("--detector \"%1\": %2").arg(value, why));
    r.Options.Detectors.push_back(std::move(c));
    return true;
}

bool OptionFile(OptionsRead& r, const QString& value)
{
    QFile f(value);
    if (!f.open(QIODevice::ReadOnly))
        return Fail(r.Error, QStringLiteral("%1: %2").arg(value, f.errorString()));
    constexpr qint64 kMaxFile = 4 * 1024 * 1024;
    // A file of exactly 4194304 bytes passes. The read below is capped at the same figure, so it
    // stays bounded even if the file grows after this check.
    if (f.size() > kMaxFile)
        return Fail(r.Error, QStringLiteral("%1: larger than a detector file can be (4 MiB)").arg(value));
    return ParseDetectorFile(f.read(kMaxFile), value, &r.Options.Detectors, r.Error);
}

// Every option of the program (--help tells of each).
constexpr ProgramOption kOptions[] = {
    {"-h", "--help", false, OptionHelp},
    {nullptr, "--list-gases", false, OptionListGases},
    {nullptr, "--demo", false, OptionDemo},
    {nullptr, "--no-drift", false, OptionNoDrift},
    {"-v", "--verbose", false, OptionVerbose},
    {"-p", "--port", true, OptionPort},
    {nullptr, "--line", true, OptionLine},
    {nullptr, "--link", true, OptionLink},
    {nullptr, "--other-master", true, OptionOtherMaster},
    {"-d", "--detector", true, OptionDetector},
    {"-f", "--file", true, OptionFile},
};

// Matches the whole name exactly: no abbreviations, and no value glued to a short name, so "-d5"
// is not found. The pointer returned leads into the static table and needs no freeing; nullptr
// means there is no such option.
const ProgramOption* FindOption(const QString& name)
{
    const auto it = std::find_if(std::begin(kOptions), std::end(kOptions), [&](const ProgramOption& o) {
        return (o.Short && name == QLatin1String(o.Short)) || name == QLatin1String(o.Long);
    });
    return it == std::end(kOptions) ? nullptr : it;
}

}  // namespace

bool ParseSimProgramArguments(const QStringList& args, SimProgramOptions* o, QString* error)
{
    OptionsRead read{*o, error};
    for (int i = 0; i < args.size(); ++i) {
        // "--name=value" gives a long option its value in the same argument
        QString arg = args[i];
        std::optional<QString> inlineValue;
        // Short options are not split, so "-p=/dev/ttyUSB1" is looked up whole and refused as
        // unknown.
        if (arg.startsWith(QLatin1String("--"))) {
            // Cuts at the first "=" only, as values hold more of them:
            // "--detector=address=5,gas=1" becomes "--detector" and "address=5,gas=1".
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            if (eq > 0) {
                // Taken before arg is shortened on the next line, which would lose the value.
                inlineValue = arg.mid(eq + 1);
                arg = arg.left(eq);
            }
        }
        const ProgramOption* option = FindOption(arg);
        if (!option)
            return Fail(error, QStringLiteral("unknown option \"%1\" (see --help)").arg(args[i]));
        QString value;
        if (!option->TakesValue) {
            // Tests that a value was given, not that it has text: "--demo=" is refused too.
            if (inlineValue)
                return Fail(error, QStringLiteral("%1 takes no value").arg(arg));
        } else if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // Takes the next argument whatever it looks like, so "--port --demo" makes "--demo"
            // the device. The increment keeps the loop from reading the value as an option.
            value = args[++i];
        } else {
            return Fail(error, QStringLiteral("%1 needs a value (see --help)").arg(arg));
        }
        // The handler has already put its reason in *error, so nothing is added here.
        if (!option->Apply(read, value))
            return false;
    }
    // Keeps the line from being empty. An explicit --demo together with detectors keeps both.
    if (o->Detectors.empty())
        o->Demo = true;
    return true;
}

// Pairs the two catalogs by row number, since the same number can mean one gas in the current
// table and another in the older one.
QString SimGasTableText()
{
    QString text = QStringLiteral("Row  Gas (current table)              Formula       Units          | older table\n");
    for (int row = 0; row < GasCatalogRows; ++row) {
        const GasEntry& g = GasCatalog[static_cast<std::size_t>(row)];
        QString units = UnitName(g.Unit1);
        // A gas whose two units are the same shows the unit once instead of "X/X".
        if (g.Unit2 != g.Unit1)
            units += QLatin1Char('/') + UnitName(g.Unit2);
        QString older;
        // Guards the index into the older catalog, which has its own row count; rows past its end
        // print nothing after the bar.
        if (row < LegacyGasCatalogRows) {
            const GasEntry& l = LegacyGasCatalog[static_cast<std::size_t>(row)];
            older = l.Name.toString() + QLatin1Char(' ') + l.Formula.toString();
        }
        // A positive width aligns right and a negative one left, so row 7 prints as "  7" and
        // names are padded to 32 characters. Widths are minimums: a longer name is not cut but
        // pushes its line out of step. They have to match the spacing of the header above.
        text += QStringLiteral("%1  %2 %3 %4 | %5\n")
                    .arg(row, 3)
                    .arg(g.Name.toString(), -32)
                    .arg(g.Formula.toString(), -13)
                    .arg(units, -14)
                    .arg(older);
    }
    return text;
}

}  // namespace sdv
