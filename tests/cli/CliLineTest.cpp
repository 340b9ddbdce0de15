// Every command against sdv-sim on a pseudo-terminal: what it prints, its exit
// status, and what the detector did; a silent address and an exception reply for the
// Modbus commands, a failing block for the log download, and Ctrl+C in the middle of
// a download, after which the detector answers Modbus again.

#include "CliFixture.h"

#include "service/UnitLog.h"
#include "service/core/EventLog.h"
#include "service/core/EventLogFile.h"
#include "support/TestDialogs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>

namespace sdv::test {
namespace {

// Runs the program once per command, turns the printed text back into registers, JSON objects or
// watch lines with the helpers below, and compares them with what the simulated detector is set up
// to hold. After a command that writes, a further run reads the detector again, so the effect is
// seen on the device as well as in the messages. Detectors keep what was written to them, so a
// test that changes one either uses an address whose changed value the other tests do not read, or
// puts the value back. Address 2 stays silent and address 3 answers some requests with an
// exception, which gives the failure cases.
QStringList Lines(const QString& text) { return text.split('\n', Qt::SkipEmptyParts); }

// The registers `read --raw` printed, or an empty list.
QList<int> RawRegisters(const CliRun& run)
{
    QList<int> regs;
    const QStringList lines = Lines(run.Out);
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split('\t');
        // Row i must read "i<tab>value"; a missing, extra or misplaced row gives an empty list,
        // which fails the callers' check for 19 registers instead of shifting the values
        // unnoticed.
        if (cells.size() != 2 || cells[0].toInt() != i)
            return {};
        regs << cells[1].toInt();
    }
    return regs;
}

// Text that does not match the pattern, milliseconds included, gives an invalid QDateTime, which
// the tests check with isValid().
QDateTime WatchTime(const QString& text) { return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss.zzz"); }

// One line of watch, whatever its format.
struct WatchLine {
    int Address = 0;
    // Kept as text so that the printed digits themselves are compared: "8.5" and "8.50" would be
    // different.
    QString Concentration;
    QString Unit;
    QString State;
    QString Error;  // a read not answered
    QDateTime Time;
};

// The cells of a line of comma-separated values, with quotes where needed.
QStringList CsvCells(const QString& line)
{
    // Starts with one empty cell, and a comma outside quotes opens the next one, so four such
    // commas make five cells and empty cells at the end are kept.
    QStringList cells{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Two quotes inside a quoted cell stand for one: "a""b" in quotes reads as a"b. This has
        // to be tested before the single quote below, which would toggle twice and lose the
        // character.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            cells.last() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            // A comma counts as a separator outside quotes; inside them it falls through and is
            // kept as text.
            cells << QString();
        } else {
            cells.last() += c;
        }
    }
    return cells;
}

// watch's output read back; a line it cannot read fails the test.
QList<WatchLine> ParseWatch(const QString& out, const QString& format)
{
    QList<WatchLine> lines;
    QStringList text = Lines(out);
    if (format == "csv") {
        EXPECT_EQ(text.value(0), "time,address,concentration,unit,state");
        text.removeFirst();
    }
    for (const QString& t : text) {
        WatchLine l;
        if (format == "jsonl") {
            QJsonParseError error{};
            const QJsonObject o = QJsonDocument::fromJson(t.toUtf8(), &error).object();
            EXPECT_EQ(error.error, QJsonParseError::NoError) << t.toStdString();
            l.Time = WatchTime(o["time"].toString());
            l.Address = o["address"].toInt();
            // A line with an error has no reading, so the other fields stay empty, just as the
            // text formats leave those cells.
            if (o.contains("error")) {
                l.Error = o["error"].toString();
            } else {
                EXPECT_TRUE(o["concentration"].isDouble()) << t.toStdString();
                // Back to the shortest text, 8.5 to "8.5", so that jsonl can be compared with the
                // same expected strings as tsv and csv.
                l.Concentration = QString::number(o["concentration"].toDouble());
                l.Unit = o["unit"].toString();
                l.State = o["state"].toString();
                EXPECT_FALSE(o["fault"].toBool()) << t.toStdString();
            }
        } else {
            const QStringList cells = format == "csv" ? CsvCells(t) : t.split('\t');
            EXPECT_EQ(cells.size(), 5) << t.toStdString();
            l.Time = WatchTime(cells.value(0));
            l.Address = cells.value(1).toInt();
            // An empty third cell marks a read that was not answered. The fifth cell then holds
            // the error, and the state otherwise; jsonl uses two separate keys for this.
            l.Concentration = cells.value(2);
            l.Unit = cells.value(3);
            (l.Concentration.isEmpty() ? l.Error : l.State) = cells.value(4);
        }
        lines << l;
    }
    return lines;
}

// Output that is not a JSON object gives an empty one, whose lookups yield 0, false or empty text.
QJsonObject Json(const CliRun& run) { return QJsonDocument::fromJson(run.Out.toUtf8()).object(); }

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray FileBytes(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file the event-log window saves ("Сохранить") after downloading a log of these
// records.
QByteArray LogFileOf(const QList<TEventRecord>& records)
{
    // Declared before the window, which keeps using it, so that it is destroyed after the window.
    TestDialogs dialogs;
    TFormLog window(nullptr, &dialogs);
    // The records are encoded into blocks and decoded by the window, so the expected bytes come
    // from the window's own path and not from a copy of the format in this test.
    window.DecodeEventLog(BuildLogBlocks(records));
    QTemporaryDir dir;
    // The name has to be queued before BtSaveClick, which takes it as the answer to its file
    // dialog.
    dialogs.saveNames.push_back(dir.filePath("saved.csv"));
    window.BtSaveClick();
    return FileBytes(dir.filePath("saved.csv"));
}

TEST_F(CliTest, ReadShowsTheDecodedStateAsThePanelDoes)
{
    const CliRun run = Cli({"read", "1"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    // The list is searched for whole lines, so "Адрес: 1" does not match a line such as "Адрес:
    // 12".
    const QStringList lines = Lines(run.Out);
    for (const char* expected :
         {"Прибор: #1 : 09400101  СДВ-11", "Газ: Метан (CH4)", "Концентрация: 8.5 %НКПР",
          "Единица измерения: %НКПР", "Диапазон измерения: 100.0 %НКПР", "Порог №1: 20.0 %НКПР",
          "Порог №2: 40.0 %НКПР", "Гистерезис: 2.0 %НКПР", "Нулевая зона: 3.0 %НКПР", "Температура: 23.5 С",
          "Реле №1: Нормально разомкнутое", "Блокировать реле порога №1: нет", "Скорость: 19200",
          "Четность: Чет", "Адрес: 1", "Состояние: Рабочий режим", "Версия: v0A.15"})
        EXPECT_TRUE(lines.contains(expected)) << expected << "\n" << run.Out.toStdString();
    // The output current is checked by its label alone; its value is not fixed here.
    EXPECT_TRUE(run.Out.contains("I токового выхода: ")) << run.Out.toStdString();
}

TEST_F(CliTest, ReadRawAndJsonGiveTheSameRegisters)
{
    const CliRun raw = Cli({"read", "1", "--raw"});
    ASSERT_EQ(raw.Code, 0) << raw.Err.toStdString();
    const QList<int> regs = RawRegisters(raw);
    ASSERT_EQ(regs.size(), 19) << raw.Out.toStdString();
    EXPECT_EQ(regs[3], 1);   // methane
    EXPECT_EQ(regs[6], 85);  // 8.5 %НКПР with one decimal

    const CliRun rawJson = Cli({"read", "1", "--raw", "--json"});
    ASSERT_EQ(rawJson.Code, 0);
    QList<int> fromJson;
    // The two forms come from two separate reads, so this relies on the detector's values holding
    // still in between.
    for (const QJsonValue& v : Json(rawJson)["registers"].toArray())
        fromJson << v.toInt();
    EXPECT_EQ(fromJson, regs);

    const QJsonObject state = Json(Cli({"read", "1", "--json"}));
    EXPECT_EQ(state["address"].toInt(), 1);
    // A number in JSON, so the leading zero of the panel's 09400101 is gone.
    EXPECT_EQ(state["serial"].toInt(), 9400101);
    EXPECT_EQ(state["family"].toString(), "СДВ-11");
    EXPECT_EQ(state["gas"].toString(), "Метан");
    EXPECT_EQ(state["unit"].toString(), "%НКПР");
    EXPECT_DOUBLE_EQ(state["concentration"].toDouble(), 8.5);
    EXPECT_DOUBLE_EQ(state["range"].toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(state["threshold1"].toDouble(), 20.0);
    EXPECT_DOUBLE_EQ(state["temperature"].toDouble(), 23.5);
    EXPECT_EQ(state["state"].toString(), "Рабочий режим");
    EXPECT_FALSE(state["fault"].toBool());
    EXPECT_EQ(state["line"].toObject()["baud"].toInt(), 19200);
    EXPECT_TRUE(state["blockings"].toObject().contains("relay1"));
}

// The register's exact value scaled, whatever the panel rounds it to: 12345 of a CO
// detector of range 20000 (the panel says "1,235E4"), 12.5 %НКПР of methane at 125.
TEST_F(CliTest, ReadAndWatchGiveTheRegistersExactValue)
{
    struct Case {
        const char* Address;
        int Raw;
        double Value;
        const char* Text;
        const char* Unit;
    };
    // The two cases scale differently: 12345 has no decimals and stays 12345, while 125 has one
    // and becomes 12.5.
    for (const Case& c : {Case{"40", 12345, 12345.0, "12345", "млн-1"}, Case{"41", 125, 12.5, "12.5", "%НКПР"}}) {
        SCOPED_TRACE(c.Address);
        const QList<int> regs = RawRegisters(Cli({"read", c.Address, "--raw"}));
        ASSERT_EQ(regs.size(), 19);
        // The raw register is checked first, so that a later mismatch points to the scaling or the
        // printing and not to the simulated value.
        EXPECT_EQ(regs[6], c.Raw) << "what the detector holds";

        const QJsonObject json = Json(Cli({"read", c.Address, "--json"}));
        // An exact comparison of doubles is meant here: a value rounded as the panel does, 12350
        // for 12345, must fail.
        EXPECT_EQ(json["concentration"].toDouble(), c.Value);
        EXPECT_EQ(json["unit"].toString(), QString::fromUtf8(c.Unit));

        const CliRun read = Cli({"read", c.Address});
        ASSERT_EQ(read.Code, 0) << read.Err.toStdString();
        EXPECT_TRUE(Lines(read.Out).contains(QStringLiteral("Концентрация: %1 %2").arg(c.Text, c.Unit)))
            << read.Out.toStdString();

        const CliRun jsonl = Cli({"watch", c.Address, "--count", "1", "--format", "jsonl"});
        ASSERT_EQ(jsonl.Code, 0) << jsonl.Err.toStdString();
        const QJsonObject line = QJsonDocument::fromJson(jsonl.Out.trimmed().toUtf8()).object();
        EXPECT_EQ(line["concentration"].toDouble(), c.Value) << jsonl.Out.toStdString();
        EXPECT_EQ(line["unit"].toString(), QString::fromUtf8(c.Unit));

        for (const char* format : {"tsv", "csv"}) {
            const CliRun run = Cli({"watch", c.Address, "--count", "1", "--format", format});
            ASSERT_EQ(run.Code, 0) << format << ": " << run.Err.toStdString();
            const QList<WatchLine> lines = ParseWatch(run.Out, format);
            ASSERT_EQ(lines.size(), 1) << format << ": " << run.Out.toStdString();
            // Compares the printed text, so rounding or a decimal comma would show.
            EXPECT_EQ(lines[0].Concentration, QString::fromUtf8(c.Text)) << format;
            EXPECT_EQ(lines[0].Unit, QString::fromUtf8(c.Unit)) << format;
        }
    }
    const QJsonObject co = Json(Cli({"read", "40", "--json"}));
    // The range of 20000 is what makes the panel switch to its short form for this detector.
    EXPECT_EQ(co["range"].toDouble(), 20000.0);
    EXPECT_EQ(co["gas"].toString(), "Оксид углерода");
}

TEST_F(CliTest, ModbusCommandsSaySilenceAndRefusalWithExitOne)
{
    struct Case {
        QStringList args;
        QString says;
    };
    QTemporaryDir dir;
    const QString neverWritten = dir.filePath("never-written.csv");
    // Each row has the arguments and a part of the text expected on standard error. With --force a
    // write goes out without the check, so the message is that of the write itself; without it,
    // the failed read for the check is what stops the command.
    const Case cases[] = {
        {{"read", "2"}, "detector 2 did not answer (Timeout!)"},
        {{"read", "3"}, "detector 3 refused: Illegal data address (02h)"},
        {{"read", "2", "--raw"}, "detector 2 did not answer"},
        {{"write", "2", "9", "250", "--force"}, "Ошибка записи параметров! detector 2 did not answer (Timeout!)"},
        {{"write", "3", "8", "250", "--force"}, "Ошибка записи! detector 3 refused: Illegal data address (02h)"},
        // a threshold or range is checked on a read first: without it nothing is written
        {{"write", "2", "9", "250"},
         "not written: the detector was not read to check its thresholds; detector 2 did not answer (Timeout!)"},
        {{"zero", "2"}, "detector 2 did not answer"},
        {{"zero", "3"}, "detector 3 refused"},
        {{"log", "2", "--out", neverWritten}, "Ошибка градуировки! detector 2 did not answer"},
        {{"log-erase", "2"}, "Ошибка градуировки! detector 2 did not answer"},
        {{"watch", "2", "--count", "2", "--interval", "0.1"}, "detector 2 answered no read"},
    };
    for (const Case& c : cases) {
        // The cases need no order among themselves: none of them gets as far as changing a
        // detector.
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.Code, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.Err.contains(c.says)) << c.args.join(' ').toStdString() << ": " << run.Err.toStdString();
    }
    // A download that failed must not leave a file behind, not even an empty one.
    EXPECT_FALSE(QFile::exists(neverWritten));
}

TEST_F(CliTest, ScanListsTheDetectorsThatAnswerWithProgressOnStandardError)
{
    const CliRun run = Cli({"scan", "--from", "1", "--to", "4"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    // Address 2 is silent and appears in the progress below but not here: standard output carries
    // the results alone and can be piped on.
    EXPECT_EQ(Lines(run.Out), (QStringList{"1\tСДВ-11\t09400101", "3\tСДВ-11\t09400101", "4\tСДВ-11\t09400101"}));
    EXPECT_EQ(Lines(run.Err), (QStringList{"Поиск: 1", "Поиск: 2", "Поиск: 3", "Поиск: 4", "Поиск окончен"}));

    const CliRun none = Cli({"scan", "--from", "2", "--to", "2"});
    // Finding nobody counts as a failure, so a script can tell it from a scan that listed
    // detectors.
    EXPECT_EQ(none.Code, 1);
    EXPECT_TRUE(none.Out.isEmpty());
    EXPECT_TRUE(none.Err.contains("no detector answered at addresses 2..2")) << none.Err.toStdString();
}

TEST_F(CliTest, WriteIsConfirmedByTheEchoAndStaysWritten)
{
    // The value may be given in hexadecimal: 0x00FA is 15 * 16 + 10 = 250, and the confirmation
    // names it in decimal.
    const CliRun run = Cli({"write", "4", "9", "0x00FA"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("register 9 = 250 confirmed by detector 4"));
    // A new run reads the detector again, which shows that the value is held there and was not
    // just echoed.
    const QList<int> regs = RawRegisters(Cli({"read", "4", "--raw"}));
    ASSERT_EQ(regs.size(), 19);
    EXPECT_EQ(regs[9], 250);
}

TEST_F(CliTest, ARangeBelowAThresholdIsRefusedUnlessForced)
{
    // methane, thresholds 20.0 and 40.0 %НКПР: a range of 30.0 (register 8 := 132)
    const CliRun refused = Cli({"write", "7", "8", "132"});
    EXPECT_EQ(refused.Code, 1) << refused.Err.toStdString();
    EXPECT_TRUE(refused.Err.contains(
        "Порог №2 40.0 %НКПР не ниже нового диапазона 30.0 %НКПР: сигнализация не сработает. Not written (--force"))
        << refused.Err.toStdString();
    // The range register still holds 440, so the refusal came before anything was written.
    EXPECT_EQ(RawRegisters(Cli({"read", "7", "--raw"})).value(8), 440);
    // a threshold above the range likewise
    EXPECT_EQ(Cli({"write", "7", "10", "1000"}).Code, 1);
    // The thresholds count in tenths, 400 being 40.0 %НКПР, so the refused 1000 was 100.0 %НКПР.
    EXPECT_EQ(RawRegisters(Cli({"read", "7", "--raw"})).value(10), 400);
    const CliRun forced = Cli({"write", "7", "8", "132", "--force"});
    ASSERT_EQ(forced.Code, 0) << forced.Err.toStdString();
    // The same value that was refused above is now stored: --force skips the comparison with the
    // thresholds.
    EXPECT_EQ(RawRegisters(Cli({"read", "7", "--raw"})).value(8), 132);
    ASSERT_EQ(Cli({"write", "7", "8", "440"}).Code, 0);  // as it was, for the other tests
}

TEST_F(CliTest, WatchPrintsALinePerRead)
{
    const CliRun run = Cli({"watch", "12", "--count", "3", "--interval", "0.2"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    const QStringList lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 3) << run.Out.toStdString();
    for (const QString& line : lines) {
        const QStringList cells = line.split('\t');
        ASSERT_EQ(cells.size(), 5) << line.toStdString();
        EXPECT_TRUE(WatchTime(cells[0]).isValid()) << line.toStdString();
        // The time differs from run to run, so it is checked for validity above and left out of
        // the exact comparison.
        EXPECT_EQ(cells.mid(1), (QStringList{"12", "3.5", "%НКПР", "Рабочий режим"}));
    }
}

TEST_F(CliTest, WatchReadsAListInTurnAndReportsASilentDetectorOnceButAsksItEveryRound)
{
    QElapsedTimer elapsed;
    elapsed.start();
    const CliRun run = Cli({"watch", "1,2,12", "--count", "3", "--interval", "0", "--timeout", "400"});
    // Three rounds, each waiting 400 ms for the silent address 2, take at least 1200 ms; the last
    // check below relies on this.
    const qint64 ms = elapsed.elapsed();
    // One silent detector does not fail the command as long as others answer; a watch in which
    // nobody answers exits with 1.
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    const QList<WatchLine> lines = ParseWatch(run.Out, "tsv");
    QList<int> order;
    for (const WatchLine& l : lines)
        order << l.Address;
    // Seven lines and not nine: detector 2 has a line in the first round, and its repeated silence
    // in rounds two and three prints nothing.
    EXPECT_EQ(order, (QList<int>{1, 2, 12, 1, 12, 1, 12})) << run.Out.toStdString();
    for (const WatchLine& l : lines) {
        if (l.Address == 2) {
            EXPECT_EQ(l.Error, "Timeout!");
            EXPECT_TRUE(l.Concentration.isEmpty());
        } else {
            EXPECT_EQ(l.Concentration, l.Address == 1 ? "8.5" : "3.5");
            EXPECT_EQ(l.State, "Рабочий режим");
        }
    }
    // The message on standard error is given once as well, not once per round.
    EXPECT_EQ(run.Err.count("detector 2 did not answer"), 1) << run.Err.toStdString();
    // asked again in every round, not dropped: three time-outs
    EXPECT_GE(ms, 3 * 400);
}

TEST_F(CliTest, WatchFormatsParseBackToTheSameReads)
{
    // Two rounds over addresses 1 to 3 give four lines. The first round reports a reading, a
    // time-out and a refusal; in the second the two failures are unchanged and stay unprinted, so
    // detector 1 alone appears.
    const QList<WatchLine> expected{{1, "8.5", "%НКПР", "Рабочий режим", {}, {}},
                                    {2, {}, {}, {}, "Timeout!", {}},
                                    {3, {}, {}, {}, "Illegal data address (02h)", {}},
                                    {1, "8.5", "%НКПР", "Рабочий режим", {}, {}}};
    for (const char* format : {"tsv", "csv", "jsonl"}) {
        const CliRun run = Cli({"watch", "1-3", "--count", "2", "--interval", "0", "--timeout", "300", "--format",
                                format});
        ASSERT_EQ(run.Code, 0) << format << ": " << run.Err.toStdString();
        const QList<WatchLine> lines = ParseWatch(run.Out, format);
        ASSERT_EQ(lines.size(), expected.size()) << format << ": " << run.Out.toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const WatchLine& l = lines[i];
            const WatchLine& e = expected[i];
            EXPECT_TRUE(l.Time.isValid()) << format << " line " << i;
            EXPECT_EQ(l.Address, e.Address) << format << " line " << i;
            EXPECT_EQ(l.Concentration, e.Concentration) << format << " line " << i;
            EXPECT_EQ(l.Unit, e.Unit) << format << " line " << i;
            EXPECT_EQ(l.State, e.State) << format << " line " << i;
            // contains() is true for an empty expected text, so the comparison of emptiness is
            // what catches an error on a line that should have none.
            EXPECT_TRUE(l.Error.contains(e.Error) && l.Error.isEmpty() == e.Error.isEmpty())
                << format << " line " << i << ": " << l.Error.toStdString();
        }
        EXPECT_LE(lines[0].Time, lines[3].Time);
    }
}

TEST_F(CliTest, PauseZeroReadsTheSameRegistersAndTheRightDetector)
{
    const QList<int> regs = RawRegisters(Cli({"read", "1", "--raw"}));
    ASSERT_EQ(regs.size(), 19);
    // The first read used the default pause, this one none; dropping the pause must not change or
    // cut the reply.
    EXPECT_EQ(RawRegisters(Cli({"read", "1", "--raw", "--pause", "0"})), regs);

    // reads back to back at full speed: every reply is the one of the detector asked
    const CliRun run = Cli({"watch", "1,12", "--count", "15", "--interval", "0", "--pause", "0", "--format", "jsonl"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    const QList<WatchLine> lines = ParseWatch(run.Out, "jsonl");
    // Fifteen rounds of two detectors, with no line missing through an error.
    ASSERT_EQ(lines.size(), 30) << run.Out.toStdString() << run.Err.toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].Address, i % 2 == 0 ? 1 : 12);
        // The two detectors hold different readings, so a reply taken for the wrong request would
        // show as 3.5 under address 1 or 8.5 under address 12.
        EXPECT_EQ(lines[i].Concentration, i % 2 == 0 ? "8.5" : "3.5") << i;
        EXPECT_TRUE(lines[i].Error.isEmpty()) << lines[i].Error.toStdString();
    }
}

TEST_F(CliTest, ThePauseAfterAReplyKeepsTheNextRequestBack)
{
    // three reads, the times taken just before each, to the millisecond: each read
    // is 51 bytes at 19200 baud (26.6 ms), and a pause follows every reply. A pause
    // up to 100 ms holds the read that got the reply; a longer one runs on a timer
    // and holds the next request, so at least one whole pause lies between the
    // first and the third read.
    struct Case {
        QStringList pause;
        qint64 atLeastMs;
    };
    // The lower bounds in numbers: without --pause 2 * (26 + 25) = 102 ms, with a pause of 300 it
    // is 2 * 26 + 300 = 352 ms. The 26.6 ms of a read is rounded down, so that the bound stays a
    // true minimum.
    const Case cases[] = {{{}, 2 * (26 + 25)}, {{"--pause", "300"}, 2 * 26 + 300}};
    for (const Case& c : cases) {
        const CliRun run =
            Cli(QStringList{"watch", "1", "--count", "3", "--interval", "0", "--format", "jsonl"} << c.pause);
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
        const QList<WatchLine> lines = ParseWatch(run.Out, "jsonl");
        ASSERT_EQ(lines.size(), 3);
        // Three reads have two gaps between them, and the time of the first line is the start of
        // the first gap.
        EXPECT_GE(lines[0].Time.msecsTo(lines[2].Time), c.atLeastMs) << c.pause.join(' ').toStdString();
    }
}

TEST_F(CliTest, ScanPrintsEachDetectorWhenFoundAndTakesTheTimeoutGiven)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Started by hand instead of through Cli, because the output has to be looked at while the
    // program is still running.
    QProcess p;
    // 1 answers, 2 is silent for the whole time-out, 4 answers
    p.start(CliProgram(), QStringList{"scan", "--from", "1", "--to", "4", "--timeout", "2500"} << Line());
    QByteArray out;
    // Ends at the first complete line, or when nothing more comes within 5 s or the program has
    // ended.
    while (!out.contains('\n') && p.waitForReadyRead(5000))
        out += p.readAllStandardOutput();
    // Exactly one line: address 2 then holds the scan for 2.5 s, so the next detector cannot have
    // been printed yet. Output held back until the end would fail here.
    EXPECT_EQ(out, "1\tСДВ-11\t09400101\n");
    EXPECT_NE(p.state(), QProcess::NotRunning) << "the first detector is printed while the scan goes on";
    ASSERT_TRUE(p.waitForFinished(20000));
    // What came after the first line is appended, so that the whole list can be compared.
    out += p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(Lines(QString::fromUtf8(out)), (QStringList{"1\tСДВ-11\t09400101", "3\tСДВ-11\t09400101", "4\tСДВ-11\t09400101"}));
    EXPECT_GE(elapsed.elapsed(), 2500) << "address 2 waited for the time-out given";
}

TEST_F(CliTest, WatchRunsUntilCtrlC)
{
    QProcess p;
    p.start(CliProgram(), QStringList{"watch", "12", "--interval", "0.1"} << Line());
    QByteArray out;
    // Waits for two lines, so that the signal reaches a watch in progress and not a program still
    // starting.
    while (out.count('\n') < 2 && p.waitForReadyRead(5000))
        out += p.readAllStandardOutput();
    // Stops the test before the signal if the watch did not get going. processId() is 0 for a
    // process that is not running, and kill() with 0 signals the whole process group, the test
    // included.
    ASSERT_GE(out.count('\n'), 2) << out.toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(5000));
    out += p.readAllStandardOutput();
    // Without a handler SIGINT would end the process as a crash in QProcess's terms; a normal exit
    // with code 0 shows that the program caught it and finished by itself.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(out.endsWith("Рабочий режим\n")) << out.toStdString();  // no line cut short
}

TEST_F(CliTest, LogWritesTheEventLogWindowsFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("log5.csv");
    const CliRun run = Cli({"log", "5", "--out", file});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    const QByteArray saved = FileBytes(file);
    // The byte order mark of UTF-8 at the start of the file.
    EXPECT_TRUE(saved.startsWith("\xEF\xBB\xBF"));
    // Byte for byte the file the window would save; the four records are those the simulated
    // detector 5 has in its log.
    EXPECT_EQ(saved, LogFileOf({{1, 0}, {4, 0}, {8, 25}, {20, 0x44}}));
    // The whole exchange in order: into the service mode, blocks 0 to 3, and back to Modbus.
    EXPECT_EQ(Lines(run.Err), (QStringList{"> ASCII", "> Чтение блока №0", "> Чтение блока №1", "> Чтение блока №2",
                                           "> Чтение блока №3", "> MODBUS"}));
    // and the window opens it
    const TEventLogFileContent content = ReadEventLogFile(file);
    ASSERT_EQ(content.Status, TEventLogFileStatus::Ok);
    EXPECT_EQ(content.Lines[0], EventLogHeader());
    EXPECT_EQ(content.Lines[1].value(0), "1");
}

TEST_F(CliTest, ALogBlockThatFailsLeavesTheFileAsItWasAndTheDetectorInModbus)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("log6.csv");
    {
        // Its own block, so that the old file is closed and its bytes are on disk before the
        // program starts.
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old log\r\n");
    }
    const CliRun run = Cli({"log", "6", "--out", file});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains("Чтение лога. Ошибка чтения блока №2!")) << run.Err.toStdString();
    // The download stops at the block that failed; asking for block 3 would be of no use without
    // block 2.
    EXPECT_FALSE(run.Err.contains("Чтение блока №3"));
    EXPECT_TRUE(run.Err.contains("> MODBUS"));
    // The old content must survive, so the target may be replaced only once all the blocks have
    // come.
    EXPECT_EQ(FileBytes(file), QByteArray("old log\r\n"));
    EXPECT_EQ(Cli({"read", "6", "--raw"}).Code, 0);  // back in Modbus at the user's settings
}

TEST_F(CliTest, LogEraseEmptiesTheLog)
{
    const CliRun run = Cli({"log-erase", "7"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("> Удаление"));
    EXPECT_TRUE(run.Err.contains("Лог событий очищен."));

    QTemporaryDir dir;
    const QString file = dir.filePath("log7.csv");
    ASSERT_EQ(Cli({"log", "7", "--out", file}).Code, 0);
    // An erased log can still be downloaded and gives the file the window saves for no records.
    EXPECT_EQ(FileBytes(file), LogFileOf({}));
}

TEST_F(CliTest, ZeroByModbusThroughTheServiceModeOrRefusedInFault)
{
    // methane: the zero command in register 6
    CliRun run = Cli({"zero", "8"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("Установка 0 произведена"));
    // No switch to the service mode: this detector takes its zero through a Modbus write.
    EXPECT_FALSE(run.Err.contains("> ASCII"));
    EXPECT_DOUBLE_EQ(Json(Cli({"read", "8", "--json"}))["concentration"].toDouble(), 0.0);

    // carbon monoxide on older firmware: the sensor's block through the service mode
    run = Cli({"zero", "9"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    // The complete list of messages: the service mode is entered once and left again before
    // success is reported.
    EXPECT_EQ(Lines(run.Err), (QStringList{"> ASCII", "> MODBUS", "sdvtool-cli: Установка 0 произведена"}));
    // Asks the simulator's own report, since the program's messages cannot prove which block
    // reached the detector.
    EXPECT_TRUE(SimReports("toxic sensor block written, zero offset -14")) << SimReport().toStdString();
    EXPECT_EQ(Cli({"read", "9", "--raw"}).Code, 0);

    // in fault: refused, nothing written
    EXPECT_TRUE(Json(Cli({"read", "10", "--json"}))["fault"].toBool());
    run = Cli({"zero", "10"});
    // The read just above was answered, so this refusal comes from the fault state and not from
    // silence.
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains("Прибор неработоспособен!")) << run.Err.toStdString();
}

TEST_F(CliTest, CtrlCDuringTheDownloadSendsTheDetectorBackToModbus)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("log11.csv");
    // the steps of the exchange come on standard error
    const CliRun run = InterruptCliProgram(QStringList{"log", "11", "--out", file} << Line(), "> Чтение блока №1", 10000);
    const QString& err = run.Err;
    // Makes sure that the interrupt fell into the download; otherwise the checks below would say
    // nothing about it.
    ASSERT_TRUE(err.contains("> Чтение блока №1")) << err.toStdString();
    EXPECT_EQ(run.Code, 1);
    // Block 2 is not checked, as the program may already have asked for it when the signal came.
    // Block 3 must not be reached.
    EXPECT_FALSE(err.contains("> Чтение блока №3")) << err.toStdString();
    // The way back to Modbus has to be taken on an interrupt too, or the detector would stay in
    // the service mode and not answer the read below.
    EXPECT_TRUE(err.contains("> MODBUS")) << err.toStdString();
    EXPECT_TRUE(err.contains("interrupted")) << err.toStdString();
    // The part that was downloaded is dropped: there is no file rather than an incomplete log.
    EXPECT_FALSE(QFile::exists(file));
    // the detector answers Modbus at the user's settings again
    const CliRun read = Cli({"read", "11", "--raw"});
    EXPECT_EQ(read.Code, 0) << read.Err.toStdString();
}

}  // namespace
}  // namespace sdv::test
