// The help of sdvtool-cli: the program's, a command's, the usage line of a command,
// and the texts of the common options and of the exit status they end with.

#include "cli/CliCommandTable.h"
#include "cli/CliOptions.h"

#include <QHash>

namespace sdv::cli {

namespace {

// Shared by the help of a command and of the program, so an edit shows in both. The quiet times
// under --pause are 3.5 characters of 11 bits (start, 8 data, parity, stop), 38.5 bits in all:
// 38.5 / 19200 is 2.0 ms, at 9600 baud 4.0 ms, at 1200 baud 32.1 ms. The text ends with a line
// break, so the one its users append gives an empty line before the exit status.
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

// Has to stay in step with what RunCli and the commands return, since scripts depend on these
// numbers.
const QString ExitStatus = QStringLiteral(
    "Exit status: 0 success; 1 a detector did not answer or refused (the message\n"
    "on standard error says which and why), the port could not be opened, or a\n"
    "file could not be written; 2 a usage error.\n");

}  // namespace

// Builds one line without a line break, as RunCli hands it to Err whole. With a synopsis of ADDR,
// read gives "usage: sdvtool-cli read ADDR [common options]". An unknown name is not refused here:
// the lookup in the const hash yields an empty entry and the line comes out without a synopsis.
// Callers therefore test the name first, as RunCli and CommandHelp do.
QString CommandUsage(const QString& command)
{
    const TCommandInfo& c = Commands()[command];
    QString text = QStringLiteral("usage: sdvtool-cli ") + command;
    if (!c.Synopsis.isEmpty())
        text += QLatin1Char(' ') + c.Synopsis;
    return text + QStringLiteral(" [common options]");
}

// An empty result marks an unknown command, and RunCli relies on it to choose between the general
// usage line and the command's own. The line breaks at the end do no harm, because RunCli chops
// them before it prints line by line.
QString CommandHelp(const QString& command)
{
    if (!Commands().contains(command))
        return {};
    return CommandUsage(command) + QStringLiteral("\n\n") + Commands()[command].Text + QStringLiteral("\n\n")
           + CommonOptions + QLatin1Char('\n') + ExitStatus;
}

// Joins the command list, the common options and the exit status into one text. The synopses come
// from the command table, while the short summaries are kept here.
QString ProgramHelp()
{
    QString text = QStringLiteral(
        "usage: sdvtool-cli COMMAND [arguments] [options]\n"
        "\n"
        "SDV Tool on the command line: the gas detectors of an RS-485 line, over Modbus RTU\n"
        "and their plain-text service mode.\n"
        "\n"
        "Commands:\n");
    // Looked up by name only; the order of the lines comes from CommandNames(), as a hash has
    // none. A new command needs an entry here too: without one the lookup gives an empty string
    // and its line ends with no summary, with no error raised.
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
        // Summaries line up after the indent of 2 and a column of 40. "ports" with an empty
        // synopsis is 6 characters with its space and gets 34 more; a head of 39 still gets one.
        // From 40 on nothing is cut: two spaces part the head from its summary, which then starts
        // further right.
        text += QStringLiteral("  ") + (head.size() < 40 ? head.leftJustified(40) : head + QStringLiteral("  "))
                + summaries[name] + QLatin1Char('\n');
    }
    // help has no entry in the dispatch table, so its line is added by hand, padded to the same 40
    // columns. The second line break leaves an empty line before the common options.
    text += QStringLiteral("  ") + QStringLiteral("help COMMAND").leftJustified(40)
            + QStringLiteral("the help of a command (also COMMAND --help)\n\n");
    text += CommonOptions + QLatin1Char('\n') + ExitStatus;
    text += QStringLiteral(
        "\n"
        "Ctrl+C ends watch; during a service-mode command it stops the command, still\n"
        "sends the detector back to Modbus and gives the port its settings back.\n");
    return text;
}

}  // namespace sdv::cli
