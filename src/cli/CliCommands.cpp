#include "cli/CliCommands.h"

#include "cli/CliCalibrate.h"
#include "cli/CliGasTest.h"
#include "cli/CliPlan.h"
#include "cli/CliReports.h"
#include "cli/CliRun.h"
#include "cli/CliSettings.h"

#include <algorithm>
#include <array>

namespace sdv::cli {

namespace {

// What a command needs before it runs.
enum class TNeeds : std::uint8_t {
    Nothing,         // neither the journal nor the line
    Line,            // the line only: it changes nothing a journal records
    Journal,         // the journal only
    JournalAndLine,  // the journal, then the line
};

struct TCommandEntry {
    const char* Name;
    TNeeds Needs;
    int (*Run)(TCliRun& run);
};

// The commands that were parsed with their own options into run.Options.
int Settings(TCliRun& run) { return RunSettingsCommand(run.Options, run.Link, run.Io); }
int GasTest(TCliRun& run) { return RunGasTestCommand(run.Options, run.Link, run.Io); }
int Calibrate(TCliRun& run) { return RunCalibrateCommand(run.Options, run.Link, run.Io); }
int Certificate(TCliRun& run) { return RunCertificateCommand(run.Options, run.Io); }
int Report(TCliRun& run) { return RunReportCommand(run.Options, run.Link, run.Io); }
int Plan(TCliRun& run) { return RunPlanCommand(run.Options, run.Link, run.Io); }

// Every command of the program, as the help names them.
constexpr std::array Commands{
    TCommandEntry{"ports", TNeeds::Nothing, RunPorts},
    TCommandEntry{"journal", TNeeds::Nothing, RunJournal},
    TCommandEntry{"certificate", TNeeds::Journal, Certificate},
    TCommandEntry{"scan", TNeeds::Line, RunScan},
    TCommandEntry{"read", TNeeds::Line, RunRead},
    TCommandEntry{"watch", TNeeds::Line, RunWatch},
    TCommandEntry{"discover", TNeeds::JournalAndLine, RunDiscover},
    TCommandEntry{"write", TNeeds::JournalAndLine, RunWrite},
    TCommandEntry{"log", TNeeds::JournalAndLine, RunLog},
    TCommandEntry{"log-erase", TNeeds::JournalAndLine, RunLogErase},
    TCommandEntry{"zero", TNeeds::JournalAndLine, RunZero},
    TCommandEntry{"settings-save", TNeeds::JournalAndLine, Settings},
    TCommandEntry{"settings-load", TNeeds::JournalAndLine, Settings},
    TCommandEntry{"test", TNeeds::JournalAndLine, GasTest},
    TCommandEntry{"span", TNeeds::JournalAndLine, Calibrate},
    TCommandEntry{"reset", TNeeds::JournalAndLine, Calibrate},
    TCommandEntry{"output", TNeeds::JournalAndLine, Calibrate},
    TCommandEntry{"trim", TNeeds::JournalAndLine, Calibrate},
    TCommandEntry{"report", TNeeds::JournalAndLine, Report},
    TCommandEntry{"plan", TNeeds::JournalAndLine, Plan},
};

// The command options name, run with what it needs; an unknown one is refused.
int RunCommand(const TCliOptions& options, IClock& clock, const TCliIo& io)
{
    const auto entry = std::find_if(Commands.begin(), Commands.end(), [&](const TCommandEntry& e) {
        return options.Command == QLatin1String(e.Name);
    });
    TCliRun run(options, clock, io);
    if (entry == Commands.end()) {
        run.Err(QStringLiteral("unknown command ") + options.Command);
        return ExitUsage;
    }
    const bool line = entry->Needs == TNeeds::Line || entry->Needs == TNeeds::JournalAndLine;
    const bool plan = !options.PlanFile.isEmpty();
    if (plan && (!line || options.Command == QLatin1String("plan"))) {
        run.Err(QStringLiteral("--plan: not for %1 (a command that reads the line takes it)").arg(options.Command));
        return ExitUsage;
    }
    // a plan that is refused is refused before anything is sent
    if (plan && !run.OpenPlan())
        return ExitFailed;
    // the plan's tags are tied in the journal
    if (entry->Needs == TNeeds::Journal || entry->Needs == TNeeds::JournalAndLine || plan)
        run.OpenJournal();
    if (line && !run.Open())
        return ExitFailed;
    return entry->Run(run);
}

}  // namespace

QStringList DispatchedCommands()
{
    QStringList names;
    for (const TCommandEntry& e : Commands)
        names << QLatin1String(e.Name);
    return names;
}

// ------------------------------------------------------------------ the master

void SetMasterPause(TModbus& master, std::optional<int> pauseMs)
{
    // No value leaves the master's own pauses as they are, which differs from a value of 0: that
    // sets both pauses to zero.
    if (!pauseMs)
        return;
    // the whole pause follows the reply; a request that ends otherwise (by its
    // time-out) is followed by none
    master.SetDelayPoll(*pauseMs);
    master.SetDelayWrite(0);
}

int RunCli(const QStringList& args, IClock& clock, const TCliIo& io)
{
    TCliOptions options;
    QString error;
    const auto usage = [&](const QString& text) {
        io.Err(QStringLiteral("sdvtool-cli: ") + text);
        io.Err(options.Command.isEmpty() || CommandHelp(options.Command).isEmpty()
                   ? QStringLiteral("usage: sdvtool-cli COMMAND [arguments] [options]; sdvtool-cli --help tells more")
                   : CommandUsage(options.Command));
        return ExitUsage;
    };
    if (!ParseCliArguments(args, &options, &error))
        return usage(error);
    if (options.Help) {
        QString text = options.Command.isEmpty() ? ProgramHelp() : CommandHelp(options.Command);
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        for (const QString& line : text.split(QLatin1Char('\n')))
            io.Out(line);
        return ExitOk;
    }
    if (options.Command.isEmpty())
        return usage(QStringLiteral("no command given"));
    if (!CheckCommandArguments(options, &error))
        return usage(error);
    return RunCommand(options, clock, io);
}

}  // namespace sdv::cli
