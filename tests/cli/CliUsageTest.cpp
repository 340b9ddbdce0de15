// The program's help and its usage errors: exit status 0 for help, 2 for a command
// line it cannot take, with the reason and the usage on standard error and nothing
// done on any line.

#include "CliFixture.h"

#include "cli/CliCommands.h"
#include "cli/CliOptions.h"

namespace sdv::test {
namespace {

// Drives the two help tests below: a name added here must appear both in the program's list of
// commands and in a help text of its own.
const QStringList Commands{"ports", "scan", "read", "watch", "write", "log", "log-erase", "zero"};

TEST(CliUsage, ProgramHelpListsEveryCommandAndTheExitStatus)
{
    for (const QStringList& args : {QStringList{"--help"}, QStringList{"-h"}, QStringList{"help"}}) {
        const CliRun run = RunCliProgram(args);
        EXPECT_EQ(run.Code, 0) << args.join(' ').toStdString();
        EXPECT_TRUE(run.Out.startsWith("usage: sdvtool-cli COMMAND")) << run.Out.toStdString();
        // The line break and indent in front tie the match to the start of an entry, and the space
        // behind ends the name, so "log" is not satisfied by the line of "log-erase".
        for (const QString& c : Commands)
            EXPECT_TRUE(run.Out.contains("\n  " + c + ' ')) << c.toStdString();
        for (const char* option : {"--port", "--baud", "--parity", "--stop-bits", "--timeout", "--pause"})
            EXPECT_TRUE(run.Out.contains(option)) << option;
        EXPECT_TRUE(run.Out.contains("Exit status: 0 success; 1 a detector did not answer"));
        // Help that was asked for goes to standard output alone; the usage printed after an error
        // goes to standard error instead.
        EXPECT_TRUE(run.Err.isEmpty());
    }
}

TEST(CliUsage, EachCommandHasItsHelp)
{
    for (const QString& c : Commands) {
        // "CMD --help", "help CMD", and help before anything else it is given
        for (const QStringList& args : {QStringList{c, "--help"}, QStringList{"help", c},
                                        QStringList{"-h", c, "5", "--port", "/nonexistent"}}) {
            // In the third form the port does not exist, so status 0 also shows that help is
            // answered without opening the line.
            const CliRun run = RunCliProgram(args);
            EXPECT_EQ(run.Code, 0) << args.join(' ').toStdString();
            EXPECT_TRUE(run.Out.startsWith("usage: sdvtool-cli " + c + ' ')) << run.Out.toStdString();
            EXPECT_TRUE(run.Out.contains("Common options:"));
        }
    }
}

// A command the help names that the program does not run, or the other way round,
// is a command the user cannot reach.
TEST(CliUsage, EveryCommandOfTheHelpIsRunAndNoOther)
{
    QStringList helped = cli::CommandNames();
    QStringList run = cli::DispatchedCommands();
    // The two lists may be in different orders, so both are sorted first. They stay lists rather
    // than sets, which lets a name entered twice in one of them show up as a difference.
    helped.sort();
    run.sort();
    EXPECT_EQ(run, helped);  // each once
}

TEST(CliUsage, UsageErrorsExitWithTwoAndSayWhy)
{
    struct Case {
        QStringList args;
        QString says;
    };
    // Limits are tried one step outside the range: 0 and 248 for addresses 1..247, 19 for
    // registers 0..18, 65536 for values 0..65535. The "-1" entries also fix that a negative number
    // is read as a value, since the expected complaint is about its range and not about an unknown
    // option.
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"read"}, "read: missing arguments"},
        {{"read", "5", "6"}, "read: too many arguments"},
        {{"read", "0"}, "read: \"0\" is not an address 1..247"},
        {{"read", "248"}, "not an address 1..247"},
        {{"read", "five"}, "not an address"},
        {{"read", "5", "--bogus"}, "unknown option --bogus"},
        {{"read", "5", "--from", "3"}, "read does not take --from"},
        {{"scan", "--raw"}, "scan does not take --raw"},
        {{"scan", "--from", "9", "--to", "3"}, "--from is past --to"},
        {{"scan", "--from", "300"}, "--from: \"300\" is not an address"},
        {{"write", "5", "8"}, "write: missing arguments"},
        {{"write", "5", "19", "1"}, "is not a register 0..18"},
        {{"write", "5", "8", "65536"}, "is not a value 0..65535"},
        {{"write", "5", "8", "-1"}, "is not a value 0..65535"},
        {{"log", "5"}, "log: --out FILE is missing"},
        {{"watch", "5", "--interval", "-1"}, "--interval: \"-1\" is not 0..86400 seconds"},
        {{"watch", "5", "--format", "xml"}, "--format: tsv, csv or jsonl"},
        {{"watch", "0-3"}, "watch: \"0-3\" is not an address 1..247 or a range"},
        {{"watch", "1,,3"}, "watch: \"\" is not an address"},
        {{"watch", "6-1"}, "watch: the range \"6-1\" runs backwards"},
        {{"watch", "1-248"}, "watch: \"1-248\" is not an address"},
        {{"read", "5", "--format", "csv"}, "read does not take --format"},
        {{"read", "5", "--pause", "-1"}, "--pause: \"-1\" is not 0..1000 ms"},
        {{"read", "5", "--pause", "1001"}, "--pause"},
        {{"read", "5", "--parity", "mark"}, "--parity: none, odd or even"},
        {{"read", "5", "--stop-bits", "3"}, "--stop-bits"},
        {{"read", "5", "--baud", "fast"}, "--baud"},
        {{"read", "5", "--timeout", "0"}, "--timeout"},
        {{"read", "5", "--port"}, "option --port needs a value"},
        {{"discover", "5"}, "discover: too many arguments"},
        {{"discover", "--allowance", "2001"}, "--allowance: \"2001\" is not 0..2000 ms"},
        {{"discover", "--listen", "x"}, "--listen: \"x\" is not 0..60000 ms"},
        {{"scan", "--all"}, "scan does not take --all"},
    };
    // The checks are expectations, so one failing case does not hide those after it, and each
    // message names the arguments that caused it.
    for (const Case& c : cases) {
        const CliRun run = RunCliProgram(c.args);
        EXPECT_EQ(run.Code, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.Err.contains(c.says)) << c.args.join(' ').toStdString() << ": " << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains("usage: sdvtool-cli")) << run.Err.toStdString();
        // Standard output stays empty on a usage error, so a script that collects it never takes
        // the usage text for data.
        EXPECT_TRUE(run.Out.isEmpty());
    }
}

TEST(CliUsage, PauseIsTheWindowsUnlessGiven)
{
    VirtualClock clock;
    struct Case {
        QStringList args;
        int delayPoll;
        int delayWrite;
    };
    // Without --pause the delays are 20 before a poll and 5 before a write. A given pause becomes
    // the poll delay and sets the write delay to 0: "--pause=7" gives 7 and 0. That entry also
    // covers the form with an equals sign.
    const Case cases[] = {
        {{"read", "5"}, 20, 5},
        {{"read", "5", "--pause", "0"}, 0, 0},
        {{"watch", "1-3", "--pause=7"}, 7, 0},
        {{"scan", "--pause", "1000"}, 1000, 0},
    };
    for (const Case& c : cases) {
        cli::TCliOptions options;
        QString error;
        // Asserted because the options are used right after; after a failed parse the delays would
        // say nothing about the pause.
        ASSERT_TRUE(cli::ParseCliArguments(c.args, &options, &error)) << error.toStdString();
        // Made anew for each case, like the options above, so a delay set by one case cannot carry
        // over into the next.
        cli::TCliLink link(clock);
        cli::SetMasterPause(link.Master(), options.PauseMs);
        EXPECT_EQ(link.Master().DelayPoll(), c.delayPoll) << c.args.join(' ').toStdString();
        EXPECT_EQ(link.Master().DelayWrite(), c.delayWrite) << c.args.join(' ').toStdString();
    }
}

TEST(CliUsage, AddressListsAreTakenInTheirOrderEachOnce)
{
    QString error;
    EXPECT_EQ(cli::ParseAddressList("1-6,9", &error), (QList<int>{1, 2, 3, 4, 5, 6, 9}));
    // 12 stays first as typed, "3-4" adds 3 and 4, the second 3 is dropped as already present, and
    // 0x10 is read as hexadecimal 16.
    EXPECT_EQ(cli::ParseAddressList("12,3-4,3,0x10", &error), (QList<int>{12, 3, 4, 16}));
    EXPECT_EQ(cli::ParseAddressList("247", &error), (QList<int>{247}));
    // Both ends of a range belong to it, so 1-247 gives 247 addresses.
    EXPECT_EQ(cli::ParseAddressList("1-247", &error).size(), 247);
}

// The command line itself is well formed here, so the status is 1 and not 2, and the message has
// to name the port that failed.
TEST(CliUsage, APortThatCannotBeOpenedIsAFailureNotAUsageError)
{
    const CliRun run = RunCliProgram({"read", "5", "--port", "/dev/sdvtool-no-such-port"});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains("/dev/sdvtool-no-such-port")) << run.Err.toStdString();
}

TEST(CliUsage, PortsListsWhatThereIs)
{
    const CliRun run = RunCliProgram({"ports"});
    EXPECT_EQ(run.Code, 0);
    // The ports depend on the machine running the test, so only the form of each line is checked,
    // and a machine without ports passes.
    for (const QString& line : run.Out.split('\n', Qt::SkipEmptyParts))
        EXPECT_EQ(line.count('\t'), 1) << line.toStdString();  // device, tab, name
}

}  // namespace
}  // namespace sdv::test
