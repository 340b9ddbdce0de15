// sdvtool-cli's command line read: the table of options and their handlers, the
// arguments taken in order, each option checked against the command given, and the
// command's arguments checked for their number and values.

#include "cli/CliOptions.h"

#include "cli/CliCommandTable.h"
#include "cli/CliOptionValues.h"
#include "cli/CliPlan.h"

#include "device/Family.h"
#include "operations/core/journal/JournalRecord.h"
#include "operations/core/journal/JournalText.h"
#include "operations/core/ops/DiscoverOp.h"

namespace sdv::cli {

namespace {

// What the gas test and the calibrations must be given.
bool CheckCalibrationArguments(const TCliOptions& o, QString* error)
{
    // ParseCalibrationOption stores only a gas value above 0, so an unset Gas can only mean that
    // the option was not given.
    if ((o.Command == QLatin1String("test") || o.Command == QLatin1String("span")) && !o.Gas)
        return Fail(error, QStringLiteral("%1: --gas VALUE is missing").arg(o.Command));
    if (o.Command == QLatin1String("trim") && !o.MeasuredMa)
        return Fail(error, QStringLiteral("trim: --measured MA is missing"));
    // value(1) yields an empty text when the argument is absent, which then fails the list instead
    // of reading past the end. Case is ignored for the comparison only: "OFF" passes and stays
    // "OFF" in Arguments, so later code must not expect lower case.
    if (o.Command == QLatin1String("output")
        && !QStringList{QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("20"), QStringLiteral("off")}.contains(
            o.Arguments.value(1).toLower()))
        return Fail(error, QStringLiteral("output: 1, 4, 20 or off, not \"%1\"").arg(o.Arguments.value(1)));
    return true;
}

struct TOptionEntry {
    const char* Name;    // as a command's option list names it
    const char* Alias;   // its short form, or null
    OptionHandler Handle;
    bool OfCommand;      // a command's own option (checked against the command), not a common one
};

// A new row marked as a command's own must also have its Name in the option list of a command in
// Commands(), or CheckCommandOptions refuses it everywhere. The OptCalibration rows must stay
// without an alias: ParseCalibrationOption compares the name as typed, and a short form would fall
// into its --measured branch.
constexpr TOptionEntry kOptions[] = {
    {"--help", "-h", SetFlag<&TCliOptions::Help>, false},
    {"--port", "-p", OptPort, false},
    {"--baud", nullptr, OptBaud, false},
    {"--parity", nullptr, OptParity, false},
    {"--stop-bits", nullptr, OptStopBits, false},
    {"--timeout", nullptr, OptTimeout, false},
    {"--pause", nullptr, OptPause, false},
    {"--engineer", nullptr, OptText<&TCliOptions::Engineer>, false},
    {"--journal", nullptr, OptText<&TCliOptions::Journal>, false},
    {"--plan", nullptr, OptText<&TCliOptions::PlanFile>, false},
    {"--from", nullptr, OptAddress<&TCliOptions::From>, true},
    {"--to", nullptr, OptAddress<&TCliOptions::To>, true},
    {"--raw", nullptr, SetFlag<&TCliOptions::Raw>, true},
    {"--json", nullptr, SetFlag<&TCliOptions::Json>, true},
    {"--interval", nullptr, OptInterval, true},
    {"--count", nullptr, OptCount, true},
    {"--format", nullptr, OptFormat, true},
    {"--all", nullptr, SetFlag<&TCliOptions::All>, true},
    {"--insist", nullptr, SetFlag<&TCliOptions::Insist>, true},
    {"--force", nullptr, SetFlag<&TCliOptions::Force>, true},
    {"--allowance", nullptr, OptMs<&TCliOptions::AllowanceMs, 2000>, true},
    {"--listen", nullptr, OptMs<&TCliOptions::ListenMs, TDiscoverOptions::MaxListenMs>, true},
    {"--scan", nullptr, SetFlag<&TCliOptions::Scan>, true},
    {"--with-line", nullptr, SetFlag<&TCliOptions::WithLine>, true},
    {"--yes", "-y", SetFlag<&TCliOptions::Yes>, true},
    {"--serial", nullptr, OptSerial, true},
    {"--address", nullptr, OptAddress<&TCliOptions::JournalAddress>, true},
    {"--since", nullptr, OptSince, true},
    {"--gas", nullptr, OptCalibration, true},
    {"--tolerance", nullptr, OptCalibration, true},
    {"--limit", nullptr, OptCalibration, true},
    {"--measured", nullptr, OptCalibration, true},
    {"--out", "-o", OptOut, true},
};

// Matches the long name or the alias exactly, case included. The pointer leads into the constant
// table, so it stays valid and nobody frees it; null means an unknown option.
const TOptionEntry* FindOption(const QString& name)
{
    for (const TOptionEntry& e : kOptions)
        if (name == QLatin1String(e.Name) || (e.Alias && name == QLatin1String(e.Alias)))
            return &e;
    return nullptr;
}

// A command or one of its arguments rather than an option: "-" and negative
// numbers are arguments too.
bool IsArgument(const QString& a)
{
    // "-5" is an argument, so it gets a range message later rather than "unknown option"; "-p" is
    // an option. The size is tested before a[1] is read. "--" is not an argument here and is left
    // to the caller.
    return !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-") || (a.size() > 1 && a[1].isDigit());
}

// "help CMD" is "CMD --help"; then the command must be known and take every
// command option given (by the names its option list uses).
bool CheckCommandOptions(TCliOptions* o, const QStringList& given, QString* error)
{
    if (o->Command == QLatin1String("help")) {
        o->Help = true;
        // "help scan" becomes the command "scan" with Help set, and "scan" leaves the arguments. A
        // bare "help" leaves the command empty.
        o->Command = o->Arguments.isEmpty() ? QString() : o->Arguments.takeFirst();
    }
    // No command is not an error at this point: bare options such as "--help" pass, and the caller
    // has to look at Help and Command.
    if (o->Command.isEmpty())
        return true;
    const auto c = Commands().constFind(o->Command);
    if (c == Commands().constEnd())
        return Fail(error, QStringLiteral("unknown command \"%1\"").arg(o->Command));
    // The list holds table names and not what was typed, so "-y" is looked up as "--yes".
    for (const QString& g : given)
        if (!c->Options.contains(g))
            return Fail(error, QStringLiteral("%1 does not take %2").arg(o->Command, g));
    return true;
}

}  // namespace

// Fills o while it reads, so after a failure o holds whatever was accepted up to then and should
// not be used. Options may stand before or after the command, which is why those of a command are
// gathered and checked at the end.
bool ParseCliArguments(const QStringList& args, TCliOptions* o, QString* error)
{
    QStringList given;  // command options given, checked against the command at the end
    bool onlyArguments = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (onlyArguments || IsArgument(a)) {
            // The first plain argument is the command and the later ones are its arguments. After
            // "--" everything goes to Arguments, even if no command has been seen.
            if (o->Command.isEmpty() && !onlyArguments)
                o->Command = a;
            else
                o->Arguments << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            onlyArguments = true;
            continue;
        }
        // opt keeps a reference to i. For "--baud 9600 scan" the handler moves i from 0 to 1, and
        // the loop's own step then reaches "scan" at 2.
        TGivenOption opt(args, i);
        const TOptionEntry* entry = FindOption(opt.Name);
        if (!entry)
            return Fail(error, QStringLiteral("unknown option %1").arg(opt.Name));
        // The handler has already put the reason into error.
        if (!entry->Handle(opt, o, error))
            return false;
        // Common options are not gathered, so they are accepted with every command.
        if (entry->OfCommand)
            given << QString::fromLatin1(entry->Name);
    }
    return CheckCommandOptions(o, given, error);
}

// Expects a command that ParseCliArguments has found in the table, not an empty one, because the
// lookup is not checked here. The steps run from the number of arguments to their values and then
// to the options a command cannot do without; the first failure is the one reported.
bool CheckCommandArguments(const TCliOptions& o, QString* error)
{
    const TCommandInfo& c = Commands()[o.Command];
    // The counts come first because the code below indexes Arguments directly. The commands that
    // read Arguments[0] to [2] rely on MinArgs in the table being high enough.
    if (o.Arguments.size() < c.MinArgs)
        return Fail(error, QStringLiteral("%1: missing arguments").arg(o.Command));
    // With more than MaxArgs arguments, index MaxArgs is the first one too many, and the message
    // shows it.
    if (o.Arguments.size() > c.MaxArgs)
        return Fail(error, QStringLiteral("%1: too many arguments (\"%2\")").arg(o.Command, o.Arguments[c.MaxArgs]));
    if (o.Command == QLatin1String("watch")) {
        QString why;
        // The parser's reason is caught in a text of its own so that the command's name can be put
        // before it. An empty list is its sign of failure.
        if (ParseAddressList(o.Arguments[0], &why).isEmpty())
            return Fail(error, QStringLiteral("watch: %1").arg(why));
    } else if (IsPlanCommand(o.Command)) {
        if (!CheckPlanArguments(o, error))
            return false;
    } else if (o.Command == QLatin1String("certificate")) {
        // This branch has to stand before the general address check, which would refuse a serial
        // number such as 12345 for being above 247.
        if (!ParseNumber(o.Arguments[0], 1, 0x7FFFFFFF))
            return Fail(error, QStringLiteral("certificate: \"%1\" is not a serial number").arg(o.Arguments[0]));
    } else if (c.MinArgs >= 1 && !ParseNumber(o.Arguments[0], ScanFirstAddress, ScanLastAddress))
        return Fail(error, QStringLiteral("%1: \"%2\" is not an address 1..247").arg(o.Command, o.Arguments[0]));
    // Kept out of the chain above, so that write's first argument goes through that chain as well
    // before its register and value are looked at.
    if (o.Command == QLatin1String("write")) {
        if (!ParseNumber(o.Arguments[1], 0, 18))
            return Fail(error, QStringLiteral("write: \"%1\" is not a register 0..18").arg(o.Arguments[1]));
        if (!ParseNumber(o.Arguments[2], 0, 0xFFFF))
            return Fail(error, QStringLiteral("write: \"%1\" is not a value 0..65535").arg(o.Arguments[2]));
    }
    if ((o.Command == QLatin1String("log") || o.Command == QLatin1String("settings-save")) && o.Out.isEmpty())
        return Fail(error, QStringLiteral("%1: --out FILE is missing").arg(o.Command));
    if ((o.Command == QLatin1String("certificate") || o.Command == QLatin1String("report")) && o.Out.isEmpty())
        return Fail(error, QStringLiteral("%1: --out FILE.pdf is missing").arg(o.Command));
    // A missing end counts as the end of the address range, so "--from 10" alone is compared with
    // 247 and passes. Equal ends are allowed and mean a single address.
    if ((o.Command == QLatin1String("report") || o.Command == QLatin1String("scan"))
        && o.From.value_or(ScanFirstAddress) > o.To.value_or(ScanLastAddress))
        return Fail(error, QStringLiteral("%1: --from is past --to").arg(o.Command));
    if (!CheckCalibrationArguments(o, error))
        return false;
    // An empty Since means no date was asked for. Refusing a bad date here keeps RunJournal from
    // filtering by an invalid time.
    if (o.Command == QLatin1String("journal") && !o.Since.isEmpty() && !ParseJournalTime(o.Since).isValid())
        return Fail(error, QStringLiteral("journal: --since: \"%1\" is not a date such as 2026-03-01").arg(o.Since));
    return true;
}

// The option wins over SDV_ENGINEER, and the name kept in the program's journal is the last
// resort. The variable is trimmed, so one holding only spaces counts as unset; OptText has already
// trimmed the option.
QString EngineerName(const TCliOptions& o)
{
    if (!o.Engineer.isEmpty())
        return o.Engineer;
    const QString fromEnvironment = qEnvironmentVariable("SDV_ENGINEER").trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return KeptEngineer(ProgramJournal());
}

int ScanProbeTimeoutMs(const TCliOptions& o)
{
    // A time-out the user gave is taken as it is, even when it equals the default. Otherwise the
    // wait is worked out from the line's settings and the allowance, so the default of 1000 ms is
    // not used for a scan.
    if (o.TimeoutGiven)
        return o.Port.TimeoutMs;
    // the scan's request and reply are the search's probe and its reply (registers 12 and 13)
    return TDiscoverOp::ProbeTimeoutMs(o.Port.Line, o.AllowanceMs.value_or(TDiscoverOptions::DefaultAllowanceMs));
}

}  // namespace sdv::cli
