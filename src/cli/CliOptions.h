#pragma once
// The command line of sdvtool-cli: commands, their arguments and options, and the
// help texts.

#include "cli/CliLink.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace sdv::cli {

// Exit status.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;  // a detector did not answer or refused, a file could not be written
inline constexpr int ExitUsage = 2;

// How watch writes its lines.
enum class TWatchFormat { Tsv, Csv, Jsonl };

struct TCliOptions {
    QString Command;          // empty: none given
    QStringList Arguments;    // the command's own arguments, in order
    bool Help = false;
    TPortOptions Port;
    bool TimeoutGiven = false;
    bool Raw = false;
    bool Json = false;
    std::optional<int> From;
    std::optional<int> To;
    int IntervalMs = 2000;
    int Count = 0;            // watch: rounds before it ends by itself (0: until interrupted)
    TWatchFormat Format = TWatchFormat::Tsv;
    std::optional<int> PauseMs;  // the master's pause after a reply; none: the main window's
    QString Out;
    bool WithLine = false;    // settings-load, plan apply: the address and line settings too
    bool Scan = false;        // plan check, plan report: the whole line (--from..--to) asked too
    bool Yes = false;         // settings-load: the question answered in advance
    bool Force = false;       // write: a range or threshold that leaves an alarm unreachable
    bool All = false;         // discover: every setting to the end
    bool Insist = false;      // discover: probe even though another master polls
    std::optional<int> AllowanceMs;  // discover, scan: the detector's turnaround allowed
    std::optional<int> ListenMs;     // discover: listening per setting
    QString Engineer;         // --engineer (else SDV_ENGINEER, else the journal's setting)
    QString Journal;          // --journal: the journal's file (else SDV_JOURNAL, else the user's)
    QString PlanFile;         // --plan: the line's plan whose tags the commands name and tie
    std::optional<std::int32_t> Serial;  // journal: --serial
    std::optional<int> JournalAddress;   // journal: --address
    QString Since;                       // journal: --since, as given
    std::optional<double> Gas;           // test, span: --gas, in the detector's unit
    std::optional<double> TolerancePct;  // test: --tolerance
    std::optional<int> LimitS;           // test: --limit
    std::optional<double> MeasuredMa;    // trim: --measured
};

// The commands, in the order the help lists them.
const QStringList& CommandNames();

// Parses the arguments (without the program name). False with the reason.
bool ParseCliArguments(const QStringList& args, TCliOptions* options, QString* error);
// Checks the arguments of the command given (their number and values). False with
// the reason.
bool CheckCommandArguments(const TCliOptions& options, QString* error);

// The program's help, or a command's (empty for an unknown command).
QString ProgramHelp();
QString CommandHelp(const QString& command);
// "usage: sdvtool-cli read ADDR [--raw] [--json] [options]"
QString CommandUsage(const QString& command);

// "1-6,9": addresses and ranges of addresses 1..247, in the order given, each once.
// Empty with the reason for a list it cannot take.
QList<int> ParseAddressList(const QString& text, QString* error);

// A number in decimal or with 0x in hexadecimal, within [low, high].
std::optional<long long> ParseNumber(const QString& text, long long low, long long high);

// The time-out of each address of `scan`: --timeout when given, else the line time of
// the request and its reply at the port's settings plus --allowance (50 ms by default).
int ScanProbeTimeoutMs(const TCliOptions& o);

// The engineer the journal's records and the reports name: --engineer, else the
// environment variable SDV_ENGINEER, else the name kept in the program's journal.
QString EngineerName(const TCliOptions& o);

}  // namespace sdv::cli
