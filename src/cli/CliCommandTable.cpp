// The table of sdvtool-cli's commands: for each its synopsis, its own options, the
// number of its arguments and the text its help gives; and the order the help lists
// them in.

#include "cli/CliCommandTable.h"

#include "cli/CliOptions.h"

namespace sdv::cli {

// Looks commands up by the name typed on the command line. The table is built on the first call
// and then shared, and it cannot be changed through the reference returned. A command called here
// must also stand in CommandNames(), because a hash keeps no order that a help listing could
// follow. The names are matched again where the commands are run: TCalibrate compares with "span",
// "reset" and "output" and takes the rest as a trim, so renaming an entry here means changing the
// name there as well.
const QHash<QString, TCommandInfo>& Commands()
{
    // Each entry gives, by position, the synopsis, the option names, two argument counts and the
    // help text. The counts cover plain arguments and leave out options and their values: "log
    // ADDR --out FILE" counts 1, "write ADDR REG VALUE" counts 3, and "plan check FILE" counts 2
    // because the word check is an argument. The options are bare names; that --gas takes a value
    // shows only in the synopsis, so a new option goes into both. Options such as --port and
    // --timeout, which the texts mention, stand in no entry's list. Of two entries with the same
    // name, the later would win.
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
                         "                    Each address of its scan waits the line time of the\n"
                         "                    read and its reply plus 50 ms, or --timeout.\n"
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
    // The reference stays good until the program ends, so callers need no copy. Ask contains() or
    // find() for a name the user typed: value() answers an unknown name with a default-built
    // entry, which looks like a command without options or help. The numbers in the help texts are
    // plain words, tied to no constant. The ± 0.3 mA of trim, for one, repeats the limits set in
    // TCalibrate::Trim, and a change there leaves the text behind unless it is edited too.
    return commands;
}

// Gives the command names in a fixed order, which the hash of Commands() cannot. It holds the same
// twenty names as the table, but nothing checks that the two agree: a command added only to the
// table would be absent from this list, and a name added only here would have no entry to show.
// Add, rename or remove a command in both places. Like the table, the list is built on the first
// call and shared from then on.
const QStringList& CommandNames()
{
    // The order runs by the work done: finding ports and detectors, reading, writing and the event
    // log, then zero, calibration and current output, the gas test, settings files, the plan, and
    // last the PDF documents and the journal. It is independent of the order in the table, where
    // test comes right after zero, while here it follows trim. Moving a name changes only its
    // place in the list, not what the command does.
    static const QStringList names{QStringLiteral("ports"), QStringLiteral("scan"),  QStringLiteral("discover"),
                                   QStringLiteral("read"),
                                   QStringLiteral("watch"), QStringLiteral("write"), QStringLiteral("log"),
                                   QStringLiteral("log-erase"), QStringLiteral("zero"), QStringLiteral("span"),
                                   QStringLiteral("reset"), QStringLiteral("output"), QStringLiteral("trim"),
                                   QStringLiteral("test"),
                                   QStringLiteral("settings-save"), QStringLiteral("settings-load"),
                                   QStringLiteral("plan"), QStringLiteral("certificate"), QStringLiteral("report"),
                                   QStringLiteral("journal")};
    // Returned by reference to the one shared list, so a caller may keep the reference or iterate
    // over it at any time. The spelling must equal the table's key exactly, hyphens and lower case
    // included, as "log-erase" is a different key from "log" and the hash compares case.
    return names;
}

}  // namespace sdv::cli
