#include "cli/CliOptions.h"

#include "cli/CliPlan.h"

#include "device/Family.h"
#include "operations/core/journal/JournalRecord.h"
#include "operations/core/journal/JournalText.h"
#include "operations/core/ops/DiscoverOp.h"

#include <QHash>

#include <cmath>

namespace sdv::cli {

namespace {

struct TCommandInfo {
    QString Synopsis;      // after the command name
    QStringList Options;   // the command's own options (besides the common ones)
    int MinArgs;
    int MaxArgs;
    QString Text;          // what it does
};

const QHash<QString, TCommandInfo>& Commands()
{
    static const QHash<QString, TCommandInfo> commands{
        {QStringLiteral("ports"),
         {QString(), {}, 0, 0,
          QStringLiteral("Lists the serial ports present, one a line: the device to give to --port,\n"
                         "a tab, and the name with the adapter's description.")}},
        {QStringLiteral("scan"),
         {QStringLiteral("[--from A] [--to B] [--allowance MS]"),
          {QStringLiteral("--from"), QStringLiteral("--to"), QStringLiteral("--allowance")}, 0, 0,
          QStringLiteral("Asks every address from A to B (1 and 247 by default) for its serial number\n"
                         "and prints a line for each detector that answers: address, family name,\n"
                         "serial number, separated by tabs. The progress goes to standard error.\n"
                         "Each address waits the line time of the request and its reply at the\n"
                         "port's settings plus the allowance (60 ms at 19200 baud, even parity),\n"
                         "or the time-out --timeout gives.\n"
                         "  --allowance MS   the detector's turnaround allowed, 0..2000 (50);\n"
                         "                   a detector slower to answer is not found: give it\n"
                         "                   more than its turnaround\n"
                         "Exit status 1 when no detector answered.")}},
        {QStringLiteral("discover"),
         {QStringLiteral("[--all] [--allowance MS] [--listen MS] [--insist]"),
          {QStringLiteral("--all"), QStringLiteral("--allowance"), QStringLiteral("--listen"), QStringLiteral("--insist")},
          0, 0,
          QStringLiteral("Finds a detector whose address and line settings are not known. First it\n"
                         "listens, sending nothing, for frames of another master (6 s at the first\n"
                         "setting, enough for a master that polls every 5 s; a line that carries\n"
                         "anything is listened to at every setting, each until it hears a burst it\n"
                         "makes no frame of): a line another master polls (one frame is enough) is\n"
                         "named with its settings and the addresses seen, and nothing is sent; nor\n"
                         "on a line whose bytes no setting makes a frame of. Then it asks every address for its serial\n"
                         "number at the 8 baud rates and 3 parities, the factory setting (19200,\n"
                         "even) first, then the other even-parity speeds, then no parity, then odd;\n"
                         "each probe waits the line time of the probe and its reply plus the\n"
                         "allowance. It stops at the first detector found, prints a line per\n"
                         "detector (address, family name, serial number, line settings, separated\n"
                         "by tabs) and leaves the port at its settings; settings the port refuses\n"
                         "(parity on a pseudo-terminal) are named and skipped, and a port that\n"
                         "refuses --baud/--parity opens at the first it takes. Stop bits stay as\n"
                         "given: a receiver checks the first stop bit only. Progress goes to\n"
                         "standard error.\n"
                         "  --all            every setting to the end, every detector found\n"
                         "  --allowance MS   the detector's turnaround allowed, 0..2000 (50)\n"
                         "  --listen MS      listening at a setting, 0..60000 (6000; 0: none)\n"
                         "  --insist         probe even though another master (or bytes) was heard\n"
                         "Exit status 1 when no detector answered or another master polls.")}},
        {QStringLiteral("read"),
         {QStringLiteral("ADDR [--raw] [--json]"), {QStringLiteral("--raw"), QStringLiteral("--json")}, 1, 1,
          QStringLiteral("Reads holding registers 0..18 of the detector at ADDR and prints its state as\n"
                         "the main window shows it: gas, concentration with its unit, measuring range,\n"
                         "thresholds, hysteresis, zero zone, temperature, loop current, relays,\n"
                         "blockings, line settings, operating state or fault, firmware version.\n"
                         "  --raw    the 19 registers instead, one a line: number, a tab, value\n"
                         "  --json   the same as a JSON object (with --raw: the registers only)")}},
        {QStringLiteral("watch"),
         {QStringLiteral("ADDRS [--interval S] [--count N] [--format F]"),
          {QStringLiteral("--interval"), QStringLiteral("--count"), QStringLiteral("--format")}, 1, 1,
          QStringLiteral("Reads the detectors at ADDRS (an address, or a list of addresses and ranges\n"
                         "such as 1-6,9) in turn, every S seconds (2 by default; 0: one round after\n"
                         "the other, as fast as the line allows), and prints one line per read: local\n"
                         "time, address, concentration, unit and operating state. A detector that\n"
                         "does not answer gets one line with \"Timeout!\" or the exception in place of\n"
                         "its state when it stops answering; it is asked again every round, and its\n"
                         "lines go on when it answers again. Runs until Ctrl+C or after N rounds.\n"
                         "  --format tsv    tab-separated cells (the default)\n"
                         "  --format csv    comma-separated cells, quoted where needed, after a\n"
                         "                  header line\n"
                         "  --format jsonl  a JSON object per line: time, address, concentration\n"
                         "                  (null when not shown), unit, state, fault; \"error\"\n"
                         "                  instead for a read not answered\n"
                         "Exit status 1 when no read was answered.")}},
        {QStringLiteral("write"),
         {QStringLiteral("ADDR REG VALUE [--force]"), {QStringLiteral("--force")}, 3, 3,
          QStringLiteral("Writes VALUE (0..65535, decimal or 0x hexadecimal) into holding register REG\n"
                         "(0..18) of the detector at ADDR with function 06 and waits for the detector's\n"
                         "echo, which must repeat register and value. A range (register 8) or a\n"
                         "threshold (9, 10) that would leave a threshold at or above the range, its\n"
                         "alarm never reached, is refused (the detector is read first to tell).\n"
                         "  --force   write it all the same")}},
        {QStringLiteral("log"),
         {QStringLiteral("ADDR --out FILE"), {QStringLiteral("--out")}, 1, 1,
          QStringLiteral("Switches the detector at ADDR into its service mode, downloads its event log\n"
                         "(four blocks) and sends it back to Modbus, then writes the log to FILE as the\n"
                         "event-log window saves it (\";\"-separated, UTF-8); FILE \"-\" is standard\n"
                         "output. A FILE that cannot be written is refused before the detector is\n"
                         "switched; a download that fails leaves FILE as it was.")}},
        {QStringLiteral("log-erase"),
         {QStringLiteral("ADDR"), {}, 1, 1,
          QStringLiteral("Switches the detector at ADDR into its service mode, erases its event log and\n"
                         "sends it back to Modbus.")}},
        {QStringLiteral("zero"),
         {QStringLiteral("ADDR"), {}, 1, 1,
          QStringLiteral("Sets the reading of the detector at ADDR to zero as the main window's zero\n"
                         "button does: refused for a detector in fault; a toxic-gas sensor on older\n"
                         "firmware is zeroed through the service mode, every other detector by the\n"
                         "zero command in register 6. No question is asked.")}},
        {QStringLiteral("test"),
         {QStringLiteral("ADDR --gas VALUE [--tolerance PCT] [--limit S] [--format F]"),
          {QStringLiteral("--gas"), QStringLiteral("--tolerance"), QStringLiteral("--limit"), QStringLiteral("--format")},
          1, 1,
          QStringLiteral("The gas test (\"Проверка газом\") of the detector at ADDR: it reads the detector\n"
                         "as fast as the line allows and prints each step (apply the gas, the reading\n"
                         "rises, it is stable, \"Снимите газ\", recovery), then the reading before the\n"
                         "gas, T50 and T90, the stable reading and its deviation from VALUE, when\n"
                         "threshold 1 and 2 were first seen, the recovery (T10, back in the zero\n"
                         "zone) and the verdict \"Годен\" or \"Не годен\" with its reasons. Nothing is\n"
                         "written to the detector; what makes the test meaningless (a fault, warm-up,\n"
                         "the current-output setting mode, the special mode, a relay blocked) is told\n"
                         "first. The test goes into the journal with its curve.\n"
                         "  --gas VALUE      the test gas, in the detector's unit, within its range\n"
                         "  --tolerance PCT  ± of VALUE the stable reading may be off, 1..50 (the\n"
                         "                   journal's setting, 20 by default)\n"
                         "  --limit S        seconds for the gas to come, the reading to settle and to\n"
                         "                   recover, each, 10..600 (120)\n"
                         "  --format jsonl   JSON lines: each read, each step and the result\n"
                         "Exit status 0 \"Годен\", 1 \"Не годен\" or no test made.")}},
        {QStringLiteral("span"),
         {QStringLiteral("ADDR --gas VALUE"), {QStringLiteral("--gas")}, 1, 1,
          QStringLiteral("Calibrates the detector at ADDR against the calibration gas VALUE (in the\n"
                         "detector's unit) as the main window's calibration-gas dialog does: VALUE\n"
                         "within the dialog's limits (%НКПР: 1 to the gas's maximum, other units: 5 %\n"
                         "of the range to the range), the span command in register 6 confirmed by\n"
                         "its echo, a detector in fault or reading 0 warned of. Recorded with the\n"
                         "readings as found and as left.")}},
        {QStringLiteral("reset"),
         {QStringLiteral("ADDR [--yes]"), {QStringLiteral("--yes")}, 1, 1,
          QStringLiteral("Resets the calibration of the detector at ADDR to the factory's, as the main\n"
                         "window does: refused for a detector in fault, asked once (\"Сбросить\n"
                         "градуировку?\") unless --yes is given.")}},
        {QStringLiteral("output"),
         {QStringLiteral("ADDR 1|4|20|off"), {}, 2, 2,
          QStringLiteral("Holds the current output of the detector at ADDR at 1, 4 or 20 mA in its\n"
                         "setting mode (switched on first where it is off: it starts at 4 mA), or\n"
                         "with off lets it follow the reading again; each write confirmed by its echo.")}},
        {QStringLiteral("trim"),
         {QStringLiteral("ADDR --measured MA"), {QStringLiteral("--measured")}, 1, 1,
          QStringLiteral("Corrects the current output of the detector at ADDR, held by output, with the\n"
                         "current MA measured in the loop (the held level ± 0.3 mA, or 0.01), as the\n"
                         "main window's correction does (20 mA on older firmware as its chain of\n"
                         "writes).")}},
        {QStringLiteral("settings-save"),
         {QStringLiteral("ADDR --out FILE"), {QStringLiteral("--out")}, 1, 1,
          QStringLiteral("Reads the detector at ADDR and writes its settings to FILE as the main window's\n"
                         "\"Сохранить настройки…\" does: a JSON file with the detector's family, serial\n"
                         "number, firmware and the date, and every register the device panel writes\n"
                         "(options and relays, thresholds, magnetic-calibration concentration,\n"
                         "hysteresis, zero zone, gas, unit, range, address and line settings) with the\n"
                         "value the panel shows beside it. FILE \"-\" is standard output. A FILE that\n"
                         "cannot be written is refused before the detector is read; a read that fails\n"
                         "leaves FILE as it was.")}},
        {QStringLiteral("settings-load"),
         {QStringLiteral("ADDR FILE [--with-line] [--yes]"), {QStringLiteral("--with-line"), QStringLiteral("--yes")}, 2,
          2,
          QStringLiteral("Writes the settings of FILE (made by settings-save or the main window) to the\n"
                         "detector at ADDR as the main window's \"Записать настройки из файла…\" does:\n"
                         "the detector is read, the differences are printed (now → to be written) and\n"
                         "asked for once; then only what differs is written, in the order of the\n"
                         "panel's writes, each write confirmed by the detector's echo, and the detector\n"
                         "is read again and every register compared with the file. A refusal, a lost\n"
                         "echo or a difference stops it and is named by register.\n"
                         "A file of another family, a gas the detector's catalogue does not hold, a\n"
                         "value beyond the panel's limits or a file that is not a settings file is\n"
                         "refused with nothing written.\n"
                         "  --with-line  the address and line settings too, written last\n"
                         "  -y, --yes    write without asking")}},
        {QStringLiteral("plan"),
         {QStringLiteral("check|save|report|apply|address FILE [--scan] [--from A --to B] [--out FILE.pdf] [--with-line] [--yes]"),
          {QStringLiteral("--scan"), QStringLiteral("--from"), QStringLiteral("--to"), QStringLiteral("--out"),
           QStringLiteral("--with-line"), QStringLiteral("--yes")},
          2, 2,
          QStringLiteral("The line against its plan: a \";\"-separated table of its detectors (tag, place,\n"
                         "address, model, serial number and the settings in the device panel's words;\n"
                         "Windows-1251 or UTF-8). A plan with a bad cell is refused (exit status 2),\n"
                         "each fault named by row and column, and nothing is written from it.\n"
                         "  plan check FILE   reads every planned address (registers 0..18) and prints\n"
                         "                    a line per row: as planned, differs (each setting now ->\n"
                         "                    planned), not answering, another model, gas catalogue or\n"
                         "                    serial number; the journal ties each tag to the serial\n"
                         "                    number found at its address. Exit status 0 only when the\n"
                         "                    whole line is as planned.\n"
                         "  plan save FILE    scans --from..--to (1..247) and writes the plan of the\n"
                         "                    line as read, tags and places empty.\n"
                         "  plan report FILE --out FILE.pdf\n"
                         "                    checks the line and writes the commissioning report\n"
                         "                    (\"Протокол пусконаладки\"): per tag the planned settings,\n"
                         "                    what was found and the final check.\n"
                         "  plan apply FILE   checks the line, prints every detector's differences and\n"
                         "                    asks once; then writes each detector as settings-load\n"
                         "                    does (only what differs, each write confirmed, then a\n"
                         "                    read-back) and tells per tag what was written or why not.\n"
                         "  plan address FILE scans --from..--to (1..247; nothing found there: the\n"
                         "                    search for the line's settings) and gives each detector\n"
                         "                    that no tag holds yet the address and line settings of\n"
                         "                    the next row without a serial number (of its model),\n"
                         "                    reads it back there and ties it to the row's tag in the\n"
                         "                    journal; a detector tied already is named and left alone.\n"
                         "  --scan            check, report: every address --from..--to asked too, so\n"
                         "                    that detectors the plan does not name are found\n"
                         "  --with-line       apply: the address and line settings too, written last\n"
                         "  -y, --yes         apply, address: write without asking")}},
        {QStringLiteral("certificate"),
         {QStringLiteral("SERIAL --out FILE"), {QStringLiteral("--out")}, 1, 1,
          QStringLiteral("Writes the calibration certificate (\"Протокол градуировки\") of the detector\n"
                         "with serial number SERIAL to FILE, an A4 PDF made from the journal: the\n"
                         "detector as it was calibrated, each calibration of its last visit (the\n"
                         "journal's calibrations of that detector on the day of its last one) with\n"
                         "the calibration gas, the readings before and after and the result, the next\n"
                         "calibration due and a line for the signature. Needs no port or display.\n"
                         "Exit status 1 when the journal is unavailable or holds no calibration of\n"
                         "the detector, or FILE cannot be written (nothing is left of it then).")}},
        {QStringLiteral("report"),
         {QStringLiteral("--out FILE [--from A] [--to B]"),
          {QStringLiteral("--out"), QStringLiteral("--from"), QStringLiteral("--to")}, 0, 0,
          QStringLiteral("Scans the line (addresses A to B, 1 and 247 by default, asking each for its\n"
                         "registers 0..18) and writes the line report (\"Протокол проверки линии\")\n"
                         "to FILE, an A4 PDF: every detector found with its address, serial number,\n"
                         "model, firmware, gas, range, thresholds, state, reading, line settings, its\n"
                         "last calibration from the journal and the next due, those in fault or\n"
                         "overdue marked. A line per detector goes to standard output as it is\n"
                         "found. Without a journal the report is written without the calibrations.\n"
                         "The time-out per address is 500 ms unless --timeout is given.\n"
                         "Exit status 1 when no detector answered or FILE cannot be written.")}},
        {QStringLiteral("journal"),
         {QStringLiteral("[--serial N] [--address A] [--since DATE] [--format F]"),
          {QStringLiteral("--serial"), QStringLiteral("--address"), QStringLiteral("--since"), QStringLiteral("--format")},
          0, 0,
          QStringLiteral("Prints the service journal, newest first: one record per action that changed\n"
                         "or checked a detector, from the main window or from this program (time,\n"
                         "engineer, port, address, serial number, model, firmware, gas, range,\n"
                         "thresholds, action, result, message, the registers written, calibration gas,\n"
                         "as-found and as-left readings). The line is not opened.\n"
                         "  --serial N      the records of the detector with serial number N\n"
                         "  --address A     the records of the detector at address A\n"
                         "  --since DATE    from DATE on (2026-03-01, \"2026-03-01 14:30\", local time)\n"
                         "  --format tsv    tab-separated cells after a header line (the default)\n"
                         "  --format csv    comma-separated cells, quoted where needed\n"
                         "  --format jsonl  a JSON object per record")}},
    };
    return commands;
}

const QString CommonOptions = QStringLiteral(
    "Common options:\n"
    "  -p, --port PORT        serial port (/dev/ttyUSB0, COM3, a pseudo-terminal),\n"
    "                         or a line behind a serial device server:\n"
    "                         rfc2217://HOST:PORT (line settings switched by the\n"
    "                         server) or tcp://HOST:PORT (raw bytes, the server's\n"
    "                         settings; no service mode); the first port present\n"
    "                         by default\n"
    "      --baud N           baud rate (19200)\n"
    "      --parity P         none, odd or even (even)\n"
    "      --stop-bits N      1, 1.5 or 2 (1)\n"
    "      --timeout MS       the master's time-out in milliseconds (1000; scan: the\n"
    "                         line time of request and reply plus --allowance)\n"
    "      --pause MS         the master's pause after every reply before the next\n"
    "                         request, 0..1000 (20 + 5 ms, as the main window).\n"
    "                         0 sends the next request as soon as a reply is in;\n"
    "                         a detector that has just answered needs the line\n"
    "                         quiet for 3.5 characters before it listens again\n"
    "                         (2 ms at 19200 baud, 4 ms at 9600, 32 ms at 1200), so\n"
    "                         give at least that if reads fail with a short pause\n"
    "      --engineer NAME    the engineer named in the journal's records (else the\n"
    "                         environment variable SDV_ENGINEER, else the name the\n"
    "                         main window keeps)\n"
    "      --journal FILE     the service journal's file (else the environment\n"
    "                         variable SDV_JOURNAL, else the user's own)\n"
    "      --plan FILE        the line's plan (as plan check reads it): scan and read\n"
    "                         name each detector's tag, and the journal ties the tag\n"
    "                         to the serial number read at its address; a plan with\n"
    "                         a fault is refused before anything is sent\n"
    "  -h, --help             help\n");

const QString ExitStatus = QStringLiteral(
    "Exit status: 0 success; 1 a detector did not answer or refused (the message\n"
    "on standard error says which and why), the port could not be opened, or a\n"
    "file could not be written; 2 a usage error.\n");

// Longer gaps between reads are what watch's --interval is for.
constexpr int MaxPauseMs = 1000;

bool Fail(QString* error, const QString& text)
{
    *error = text;
    return false;
}

// --gas, --tolerance, --limit and --measured.
bool ParseCalibrationOption(const QString& name, const QString& v, TCliOptions* o, QString* error)
{
    QString t = v.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double x = t.toDouble(&ok);
    if (!ok || !std::isfinite(x))
        return Fail(error, QStringLiteral("%1: \"%2\" is not a number").arg(name, v));
    if (name == QLatin1String("--gas")) {
        if (x <= 0)
            return Fail(error, QStringLiteral("--gas: \"%1\" is not a concentration above 0").arg(v));
        o->Gas = x;
    } else if (name == QLatin1String("--tolerance")) {
        if (x < 1 || x > 50)
            return Fail(error, QStringLiteral("--tolerance: \"%1\" is not 1..50 %").arg(v));
        o->TolerancePct = x;
    } else if (name == QLatin1String("--limit")) {
        if (x < 10 || x > 600 || x != std::floor(x))
            return Fail(error, QStringLiteral("--limit: \"%1\" is not 10..600 seconds").arg(v));
        o->LimitS = static_cast<int>(x);
    } else {
        if (x <= 0 || x > 30)
            return Fail(error, QStringLiteral("--measured: \"%1\" is not a current in mA above 0").arg(v));
        o->MeasuredMa = x;
    }
    return true;
}

// What the gas test and the calibrations must be given.
bool CheckCalibrationArguments(const TCliOptions& o, QString* error)
{
    if ((o.Command == QLatin1String("test") || o.Command == QLatin1String("span")) && !o.Gas)
        return Fail(error, QStringLiteral("%1: --gas VALUE is missing").arg(o.Command));
    if (o.Command == QLatin1String("trim") && !o.MeasuredMa)
        return Fail(error, QStringLiteral("trim: --measured MA is missing"));
    if (o.Command == QLatin1String("output")
        && !QStringList{QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("20"), QStringLiteral("off")}.contains(
            o.Arguments.value(1).toLower()))
        return Fail(error, QStringLiteral("output: 1, 4, 20 or off, not \"%1\"").arg(o.Arguments.value(1)));
    return true;
}

// The value of an option: "--opt value" or "--opt=value".
bool TakeValue(const QStringList& args, int& i, const QString& inlineValue, bool hasInline, QString* value,
               QString* error)
{
    if (hasInline) {
        *value = inlineValue;
        return true;
    }
    if (i + 1 >= args.size())
        return Fail(error, QStringLiteral("option %1 needs a value").arg(args[i]));
    *value = args[++i];
    return true;
}

}  // namespace

const QStringList& CommandNames()
{
    static const QStringList names{QStringLiteral("ports"), QStringLiteral("scan"),  QStringLiteral("discover"),
                                   QStringLiteral("read"),
                                   QStringLiteral("watch"), QStringLiteral("write"), QStringLiteral("log"),
                                   QStringLiteral("log-erase"), QStringLiteral("zero"), QStringLiteral("span"),
                                   QStringLiteral("reset"), QStringLiteral("output"), QStringLiteral("trim"),
                                   QStringLiteral("test"),
                                   QStringLiteral("settings-save"), QStringLiteral("settings-load"),
                                   QStringLiteral("plan"), QStringLiteral("certificate"), QStringLiteral("report"),
                                   QStringLiteral("journal")};
    return names;
}

std::optional<long long> ParseNumber(const QString& text, long long low, long long high)
{
    bool ok = false;
    const QString t = text.trimmed();
    const long long v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
                                                                              : t.toLongLong(&ok, 10);
    if (!ok || v < low || v > high)
        return std::nullopt;
    return v;
}

QList<int> ParseAddressList(const QString& text, QString* error)
{
    QList<int> addresses;
    const auto address = [](const QString& t) { return ParseNumber(t, ScanFirstAddress, ScanLastAddress); };
    for (const QString& item : text.split(QLatin1Char(','))) {
        const qsizetype dash = item.indexOf(QLatin1Char('-'), 1);
        const std::optional<long long> first = address(dash < 0 ? item : item.left(dash));
        const std::optional<long long> last = dash < 0 ? first : address(item.mid(dash + 1));
        if (!first || !last) {
            Fail(error, QStringLiteral("\"%1\" is not an address 1..247 or a range such as 1-6").arg(item));
            return {};
        }
        if (*first > *last) {
            Fail(error, QStringLiteral("the range \"%1\" runs backwards").arg(item));
            return {};
        }
        for (long long a = *first; a <= *last; ++a)
            if (!addresses.contains(static_cast<int>(a)))
                addresses << static_cast<int>(a);
    }
    return addresses;
}

// ---------------------------------------------------------------- the options

namespace {

// An option as it stands on the command line: "--opt value" or "--opt=value"
// ("-x" takes its value from the next argument only).
class TGivenOption {
public:
    TGivenOption(const QStringList& args, int& i)
        : Args(args), I(i)
    {
        const QString& a = args[i];
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        HasInline = a.startsWith(QLatin1String("--")) && eq > 0;
        Name = HasInline ? a.left(eq) : a;
        Inline = HasInline ? a.mid(eq + 1) : QString();
    }

    QString Name;  // as given, without "=value"

    // The option's value; the next argument is taken for it unless it stood after "=".
    bool Value(QString* value, QString* error) { return TakeValue(Args, I, Inline, HasInline, value, error); }

private:
    const QStringList& Args;
    int& I;
    QString Inline;
    bool HasInline = false;
};

// What a field holds: an option that may be left out holds its value in an optional.
template <typename T>
struct TFieldValue {
    using Type = T;
};
template <typename T>
struct TFieldValue<std::optional<T>> {
    using Type = T;
};

// A whole-number option's value from low to high into its field; what such a value
// is, for the message.
template <typename T>
bool TakeNumber(TGivenOption& opt, long long low, long long high, const QString& what, T* out, QString* error)
{
    QString v;
    if (!opt.Value(&v, error))
        return false;
    const std::optional<long long> x = ParseNumber(v, low, high);
    if (!x)
        return Fail(error, QStringLiteral("%1: \"%2\" is not %3").arg(opt.Name, v, what));
    *out = static_cast<typename TFieldValue<T>::Type>(*x);
    return true;
}

// One option's handler: takes its value (if it has one) into the options.
using OptionHandler = bool (*)(TGivenOption& opt, TCliOptions* o, QString* error);

template <bool TCliOptions::*Flag>
bool SetFlag(TGivenOption&, TCliOptions* o, QString*)
{
    o->*Flag = true;
    return true;
}

// --port and --out: a name that is not empty; the failure when it is.
bool TakeName(TGivenOption& opt, const QString& failure, QString* out, QString* error)
{
    QString v;
    if (!opt.Value(&v, error))
        return false;
    if (v.isEmpty())
        return Fail(error, failure);
    *out = v;
    return true;
}

bool OptPort(TGivenOption& opt, TCliOptions* o, QString* error)
{
    return TakeName(opt, QStringLiteral("--port: no port given"), &o->Port.Port, error);
}

bool OptBaud(TGivenOption& opt, TCliOptions* o, QString* error)
{
    return TakeNumber(opt, 50, 4000000, QStringLiteral("a baud rate"), &o->Port.Line.BaudRate, error);
}

bool OptParity(TGivenOption& opt, TCliOptions* o, QString* error)
{
    QString v;
    if (!opt.Value(&v, error))
        return false;
    const QString p = v.toLower();
    if (p == QLatin1String("none") || p == QLatin1String("n"))
        o->Port.Line.Parity = TParity::pNone;
    else if (p == QLatin1String("odd") || p == QLatin1String("o"))
        o->Port.Line.Parity = TParity::pOdd;
    else if (p == QLatin1String("even") || p == QLatin1String("e"))
        o->Port.Line.Parity = TParity::pEven;
    else
        return Fail(error, QStringLiteral("--parity: none, odd or even, not \"%1\"").arg(v));
    return true;
}

bool OptStopBits(TGivenOption& opt, TCliOptions* o, QString* error)
{
    QString v;
    if (!opt.Value(&v, error))
        return false;
    if (v == QLatin1String("1"))
        o->Port.Line.StopBits = TStopBits::sbOne;
    else if (v == QLatin1String("1.5"))
        o->Port.Line.StopBits = TStopBits::sbOneAndHalf;
    else if (v == QLatin1String("2"))
        o->Port.Line.StopBits = TStopBits::sbTwo;
    else
        return Fail(error, QStringLiteral("--stop-bits: 1, 1.5 or 2, not \"%1\"").arg(v));
    return true;
}

bool OptTimeout(TGivenOption& opt, TCliOptions* o, QString* error)
{
    if (!TakeNumber(opt, 1, 60000, QStringLiteral("1..60000 ms"), &o->Port.TimeoutMs, error))
        return false;
    o->TimeoutGiven = true;
    return true;
}

bool OptPause(TGivenOption& opt, TCliOptions* o, QString* error)
{
    return TakeNumber(opt, 0, MaxPauseMs, QStringLiteral("0..%1 ms").arg(MaxPauseMs), &o->PauseMs, error);
}

// --from, --to and --address: an address on the line.
template <std::optional<int> TCliOptions::*Address>
bool OptAddress(TGivenOption& opt, TCliOptions* o, QString* error)
{
    return TakeNumber(opt, ScanFirstAddress, ScanLastAddress, QStringLiteral("an address 1..247"), &(o->*Address), error);
}

bool OptInterval(TGivenOption& opt, TCliOptions* o, QString* error)
{
    QString v;
    if (!opt.Value(&v, error))
        return false;
    bool ok = false;
    const double s = v.toDouble(&ok);
    if (!ok || !std::isfinite(s) || s < 0 || s > 86400)
        return Fail(error, QStringLiteral("--interval: \"%1\" is not 0..86400 seconds").arg(v));
    o->IntervalMs = static_cast<int>(std::lround(s * 1000));
    return true;
}

bool OptCount(TGivenOption& opt, TCliOptions* o, QString* error)
{
    return TakeNumber(opt, 1, 1000000000, QStringLiteral("a positive number"), &o->Count, error);
}

bool OptFormat(TGivenOption& opt, TCliOptions* o, QString* error)
{
    QString v;
    if (!opt.Value(&v, error))
        return false;
    const QString f = v.toLower();
    if (f == QLatin1String("tsv"))
        o->Format = TWatchFormat::Tsv;
    else if (f == QLatin1String("csv"))
        o->Format = TWatchFormat::Csv;
    else if (f == QLatin1String("jsonl"))
        o->Format = TWatchFormat::Jsonl;
    else
        return Fail(error, QStringLiteral("--format: tsv, csv or jsonl, not \"%1\"").arg(v));
    return true;
}

// --allowance and --listen: a time in ms up to `Most`.
template <std::optional<int> TCliOptions::*Ms, int Most>
bool OptMs(TGivenOption& opt, TCliOptions* o, QString* error)
{
    return TakeNumber(opt, 0, Most, QStringLiteral("0..%1 ms").arg(Most), &(o->*Ms), error);
}

// --engineer and --journal: a text that is not blank.
template <QString TCliOptions::*Text>
bool OptText(TGivenOption& opt, TCliOptions* o, QString* error)
{
    QString v;
    if (!opt.Value(&v, error))
        return false;
    if (v.trimmed().isEmpty())
        return Fail(error, QStringLiteral("%1: nothing given").arg(opt.Name));
    o->*Text = v.trimmed();
    return true;
}

bool OptSerial(TGivenOption& opt, TCliOptions* o, QString* error)
{
    return TakeNumber(opt, 0, 0x7FFFFFFF, QStringLiteral("a serial number"), &o->Serial, error);
}

bool OptSince(TGivenOption& opt, TCliOptions* o, QString* error)
{
    return opt.Value(&o->Since, error);
}

bool OptCalibration(TGivenOption& opt, TCliOptions* o, QString* error)
{
    QString v;
    return opt.Value(&v, error) && ParseCalibrationOption(opt.Name, v, o, error);
}

bool OptOut(TGivenOption& opt, TCliOptions* o, QString* error)
{
    return TakeName(opt, QStringLiteral("--out: no file given"), &o->Out, error);
}

struct TOptionEntry {
    const char* Name;    // as a command's option list names it
    const char* Alias;   // its short form, or null
    OptionHandler Handle;
    bool OfCommand;      // a command's own option (checked against the command), not a common one
};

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
    return !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-") || (a.size() > 1 && a[1].isDigit());
}

// "help CMD" is "CMD --help"; then the command must be known and take every
// command option given (by the names its option list uses).
bool CheckCommandOptions(TCliOptions* o, const QStringList& given, QString* error)
{
    if (o->Command == QLatin1String("help")) {
        o->Help = true;
        o->Command = o->Arguments.isEmpty() ? QString() : o->Arguments.takeFirst();
    }
    if (o->Command.isEmpty())
        return true;
    const auto c = Commands().constFind(o->Command);
    if (c == Commands().constEnd())
        return Fail(error, QStringLiteral("unknown command \"%1\"").arg(o->Command));
    for (const QString& g : given)
        if (!c->Options.contains(g))
            return Fail(error, QStringLiteral("%1 does not take %2").arg(o->Command, g));
    return true;
}

}  // namespace

bool ParseCliArguments(const QStringList& args, TCliOptions* o, QString* error)
{
    QStringList given;  // command options given, checked against the command at the end
    bool onlyArguments = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (onlyArguments || IsArgument(a)) {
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
        TGivenOption opt(args, i);
        const TOptionEntry* entry = FindOption(opt.Name);
        if (!entry)
            return Fail(error, QStringLiteral("unknown option %1").arg(opt.Name));
        if (!entry->Handle(opt, o, error))
            return false;
        if (entry->OfCommand)
            given << QString::fromLatin1(entry->Name);
    }
    return CheckCommandOptions(o, given, error);
}

bool CheckCommandArguments(const TCliOptions& o, QString* error)
{
    const TCommandInfo& c = Commands()[o.Command];
    if (o.Arguments.size() < c.MinArgs)
        return Fail(error, QStringLiteral("%1: missing arguments").arg(o.Command));
    if (o.Arguments.size() > c.MaxArgs)
        return Fail(error, QStringLiteral("%1: too many arguments (\"%2\")").arg(o.Command, o.Arguments[c.MaxArgs]));
    if (o.Command == QLatin1String("watch")) {
        QString why;
        if (ParseAddressList(o.Arguments[0], &why).isEmpty())
            return Fail(error, QStringLiteral("watch: %1").arg(why));
    } else if (IsPlanCommand(o.Command)) {
        if (!CheckPlanArguments(o, error))
            return false;
    } else if (o.Command == QLatin1String("certificate")) {
        if (!ParseNumber(o.Arguments[0], 1, 0x7FFFFFFF))
            return Fail(error, QStringLiteral("certificate: \"%1\" is not a serial number").arg(o.Arguments[0]));
    } else if (c.MinArgs >= 1 && !ParseNumber(o.Arguments[0], ScanFirstAddress, ScanLastAddress))
        return Fail(error, QStringLiteral("%1: \"%2\" is not an address 1..247").arg(o.Command, o.Arguments[0]));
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
    if (o.Command == QLatin1String("report") && o.From.value_or(ScanFirstAddress) > o.To.value_or(ScanLastAddress))
        return Fail(error, QStringLiteral("report: --from is past --to"));
    if (o.Command == QLatin1String("scan") && o.From.value_or(ScanFirstAddress) > o.To.value_or(ScanLastAddress))
        return Fail(error, QStringLiteral("scan: --from is past --to"));
    if (!CheckCalibrationArguments(o, error))
        return false;
    if (o.Command == QLatin1String("journal") && !o.Since.isEmpty() && !ParseJournalTime(o.Since).isValid())
        return Fail(error, QStringLiteral("journal: --since: \"%1\" is not a date such as 2026-03-01").arg(o.Since));
    return true;
}

QString CommandUsage(const QString& command)
{
    const TCommandInfo& c = Commands()[command];
    QString text = QStringLiteral("usage: sdvtool-cli ") + command;
    if (!c.Synopsis.isEmpty())
        text += QLatin1Char(' ') + c.Synopsis;
    return text + QStringLiteral(" [common options]");
}

QString CommandHelp(const QString& command)
{
    if (!Commands().contains(command))
        return {};
    return CommandUsage(command) + QStringLiteral("\n\n") + Commands()[command].Text + QStringLiteral("\n\n")
           + CommonOptions + QLatin1Char('\n') + ExitStatus;
}

QString ProgramHelp()
{
    QString text = QStringLiteral(
        "usage: sdvtool-cli COMMAND [arguments] [options]\n"
        "\n"
        "SDV Tool on the command line: the gas detectors of an RS-485 line, over Modbus RTU\n"
        "and their plain-text service mode.\n"
        "\n"
        "Commands:\n");
    static const QHash<QString, QString> summaries{
        {QStringLiteral("ports"), QStringLiteral("the serial ports present")},
        {QStringLiteral("scan"), QStringLiteral("the detectors on the line")},
        {QStringLiteral("discover"), QStringLiteral("a detector's unknown line settings")},
        {QStringLiteral("read"), QStringLiteral("a detector's state, or its registers")},
        {QStringLiteral("watch"), QStringLiteral("a line per read of one or more detectors")},
        {QStringLiteral("write"), QStringLiteral("one confirmed write of a register")},
        {QStringLiteral("log"), QStringLiteral("the event log into a file")},
        {QStringLiteral("log-erase"), QStringLiteral("erase the event log")},
        {QStringLiteral("zero"), QStringLiteral("set the reading to zero")},
        {QStringLiteral("span"), QStringLiteral("calibrate against a calibration gas")},
        {QStringLiteral("reset"), QStringLiteral("reset the calibration to the factory's")},
        {QStringLiteral("output"), QStringLiteral("hold the current output, or let it go")},
        {QStringLiteral("trim"), QStringLiteral("correct the current output")},
        {QStringLiteral("test"), QStringLiteral("the gas test of a detector")},
        {QStringLiteral("settings-save"), QStringLiteral("a detector's settings into a file")},
        {QStringLiteral("settings-load"), QStringLiteral("a settings file written to a detector")},
        {QStringLiteral("plan"), QStringLiteral("the line against its plan: check, save, report, apply, address")},
        {QStringLiteral("certificate"), QStringLiteral("a detector's calibration certificate (PDF)")},
        {QStringLiteral("report"), QStringLiteral("the line report of a scan (PDF)")},
        {QStringLiteral("journal"), QStringLiteral("the service journal's records")},
    };
    for (const QString& name : CommandNames()) {
        const TCommandInfo& c = Commands()[name];
        const QString head = name + QLatin1Char(' ') + c.Synopsis;
        text += QStringLiteral("  ") + (head.size() < 40 ? head.leftJustified(40) : head + QStringLiteral("  "))
                + summaries[name] + QLatin1Char('\n');
    }
    text += QStringLiteral("  ") + QStringLiteral("help COMMAND").leftJustified(40)
            + QStringLiteral("the help of a command (also COMMAND --help)\n\n");
    text += CommonOptions + QLatin1Char('\n') + ExitStatus;
    text += QStringLiteral(
        "\n"
        "Ctrl+C ends watch; during a service-mode command it stops the command, still\n"
        "sends the detector back to Modbus and gives the port its settings back.\n");
    return text;
}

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
    if (o.TimeoutGiven)
        return o.Port.TimeoutMs;
    // the scan's request and reply are the search's probe and its reply (registers 12 and 13)
    return TDiscoverOp::ProbeTimeoutMs(o.Port.Line, o.AllowanceMs.value_or(TDiscoverOptions::DefaultAllowanceMs));
}

}  // namespace sdv::cli
