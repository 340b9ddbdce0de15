#pragma once
// What a command of sdvtool-cli runs on: its options, the line it opens and where it
// writes, with the helpers the commands share (a failure told, a detector read, the
// journal's before-reading). The commands, one file each by subject: CliRead.cpp (read,
// watch), CliScan.cpp (ports, scan, discover), CliService.cpp (log, log-erase, zero),
// CliWrite.cpp (write), CliJournal.cpp (journal); the rest in CliSettings, CliGasTest,
// CliCalibrate, CliReports and CliPlan. CliCommands.cpp dispatches them from one table.

#include "cli/CliCommands.h"
#include "cli/CliLink.h"
#include "cli/CliOptions.h"
#include "operations/core/plan/LinePlan.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <utility>

namespace sdv::cli {

class TCliRun {
public:
    TCliRun(const TCliOptions& options, IClock& clock, const TCliIo& io);
    TCliRun(const TCliRun&) = delete;
    TCliRun& operator=(const TCliRun&) = delete;

    // The line, opened with the port options the command asks for; its failure told.
    bool Open();
    // The service journal for a command that changes or checks a detector (its
    // failure told; the command goes on, its record then said to be lost).
    void OpenJournal();

    // The line's plan given with --plan, read before the line is opened: its messages
    // told, false when it is refused. From then on each tagged row is tied in the
    // journal to the serial number read at its address, once per pair.
    bool OpenPlan();
    // The tag the plan gives the detector at address (empty: none, or no plan).
    QString TagAt(int address) const;

    // The detector the command names (its first argument).
    int Address() const { return static_cast<int>(*ParseNumber(Options.Arguments[0], 1, 247)); }
    // A message on standard error after the program's name.
    void Err(const QString& text) const { Io.Err(QStringLiteral("sdvtool-cli: ") + text); }
    // The failure told; the exit status of a failed command.
    int Failed(const QString& text) const;
    // ... with why the run failed, after message when there is one.
    int Failed(const QString& message, const TRunResult& r) const;

    // Registers 0..18 of a detector read (the window's read) and decoded into state.
    TRunResult ReadStateOf(int address, TDetectorState& state);
    TRunResult ReadState(TDetectorState& state) { return ReadStateOf(Address(), state); }
    // The detector read once before a command that reads nothing itself, so that its
    // journal record names it (and once after a calibration: its as-left reading);
    // whatever the read gets, the command goes on. The registers read, if any.
    std::optional<TRegisterSnapshot> ReadForJournal();

    // Registers 0..18 of the detector at address on link, decoded into state.
    static TRunResult ReadStateOf(TCliLink& link, int address, TDetectorState& state);

    const TCliOptions& Options;
    TCliLink Link;
    TCliIo Io;

private:
    // The plan's row at address tied to serial in the journal, told when it cannot be.
    void Tie(int address, std::int32_t serial);

    std::optional<TLinePlan> plan_;
    std::set<std::pair<int, std::int32_t>> tied_;
    bool untiedTold_ = false;
};

class TCliHost;

// What an operation said, on standard error in order: the message it told a failed
// request with (its refusal, its silence) is followed by why that request failed, by
// the failure's kind; a failure it told nothing of is told with its reason.
void TellOutcome(const TCliRun& run, const TCliHost& host, const TRunResult& r);

// A line of tab-separated cells (a tab or line break inside a cell becomes a blank).
QString TabLine(const QStringList& cells);
// A line of comma-separated cells, quoted where needed.
QString CommaLine(const QStringList& cells);

// ----- the commands, each on its run; the exit status
int RunRead(TCliRun& run);
int RunWatch(TCliRun& run);
int RunPorts(TCliRun& run);
int RunScan(TCliRun& run);
int RunDiscover(TCliRun& run);
int RunLog(TCliRun& run);
int RunLogErase(TCliRun& run);
int RunZero(TCliRun& run);
int RunWrite(TCliRun& run);
int RunJournal(TCliRun& run);

}  // namespace sdv::cli
