// sdvtool-cli's plan commands against sdv-sim serving the demo line (and a detector at
// #20 that its plan does not name), a line of its own for each test: the check of the
// demo plan's two differences, a silent row and a detector not in the plan, each tag
// tied to its serial number in the journal; the plan of the line as read, which checks
// as planned; plans refused by row and column with nothing read; the commissioning
// report; and the plan's differences written, exactly those reaching the detectors.

#include "CliFixture.h"

#include "operations/core/journal/SqlJournal.h"
#include "operations/core/plan/LinePlan.h"
#include "support/CiSkip.h"
#include "support/PdfText.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace sdv::test {
namespace {

// Runs the command line program as a separate process against a simulator process and judges it
// from outside: by exit code, by the two output streams, by the files and journal it leaves, and
// by what the simulator says was written to its detectors. The fixture starts the simulator and
// adds the same port and journal options to the commands that use the line. Results go to standard
// output, progress and messages to standard error, and the tests keep the two apart. Several tests
// run commands in sequence, so a later one sees the detectors and journal as the earlier ones left
// them.
const QString DemoPlan = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../src/sim/examples/demo-plan.csv");

// One line per plan row, in the plan's order; in a difference the value read stands left of the
// arrow and the planned one right. The scan test replaces index 1, which is ГЗ-2, so the order
// matters there too.
const QStringList DemoLines{
    "ГЗ-1 (#1): отличается: Порог №1: 20.0 %НКПР → 25.0 %НКПР",
    "ГЗ-2 (#2): как в плане",
    "ГЗ-3 (#3): как в плане",
    "ГЗ-4 (#4): как в плане",
    "ГЗ-5 (#5): как в плане",
    "ГЗ-6 (#6): отличается: Реле №1: Нормально разомкнутое → Нормально замкнутое",
    "ГЗ-7 (#7): как в плане",
    "ГЗ-8 (#8): как в плане",
    "ГЗ-9 (#9): как в плане",
    "ГЗ-10 (#10): как в плане",
};

// gtest builds a new fixture for each test, so settings written by an apply cannot reach another
// test, and neither can the journal in the temporary directory.
class CliPlanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The detector at 20 is added after the demo ones so that the line holds one that the demo
        // plan has no row for.
        path_ = sim_.Start({QStringLiteral("--no-drift"), QStringLiteral("-v"), QStringLiteral("--demo"),
                            QStringLiteral("-d"), QStringLiteral("address=20,serial=9400121")});
        if (path_.isEmpty())
            SDV_SKIP_OR_FAIL("sdv-sim did not start: " << sim_.Errors().toStdString());
    }

    QString JournalPath() const { return dir_.filePath(QStringLiteral("journal.sqlite")); }
    QString File(const QString& name) const { return dir_.filePath(name); }

    // Parity is given because the program takes even unless told otherwise. The journal path keeps
    // the records in the test's own directory, and the engineer's name is the one looked for in
    // the PDF report.
    QStringList Line() const
    {
        return {QStringLiteral("--port"), path_, QStringLiteral("--parity"), QStringLiteral("none"),
                QStringLiteral("--journal"), JournalPath(), QStringLiteral("--engineer"), QStringLiteral("Петров П. П.")};
    }
    // The line's options go after the command's own, so a test gives just the command and what is
    // special to it.
    CliRun Cli(QStringList args, int limitMs = 30000) const { return RunCliProgram(args << Line(), limitMs); }

    // The program run with its standard input given (a question answered).
    CliRun CliWithInput(QStringList args, const QByteArray& input) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without the inherited variable, the environment of whoever runs the tests cannot supply
        // a name; the one in Line() is given as an argument.
        env.remove(QStringLiteral("SDV_ENGINEER"));
        p.setProcessEnvironment(env);
        p.start(CliProgram(), args << Line());
        // QProcess buffers the bytes until the process takes them, and closing the channel
        // afterwards still lets them through. The program then meets the end of its input, so a
        // second question would not wait for an answer.
        p.write(input);
        p.closeWriteChannel();
        CliRun run;
        // The exit code is taken on a normal exit alone. After a crash or 30 seconds without an
        // end, Code keeps its initial value and the process is killed.
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit)
            run.Code = p.exitCode();
        else
            p.kill();
        // Gives a killed process time to end, so that what it had printed can still be collected
        // for the failure message.
        p.waitForFinished(2000);
        run.Out = QString::fromUtf8(p.readAllStandardOutput());
        run.Err = QString::fromUtf8(p.readAllStandardError());
        return run;
    }

    // What the simulated detectors took: "#1 (9400102): register 9 = 250 (was 200)", in order.
    QStringList Taken()
    {
        // the simulator tells what it saw in its own time
        clock_.RunUntil([] { return false; }, 300);
        QStringList out;
        // The simulator reports a settings write as ": register " and a change of line settings as
        // ": address ". Both are needed, or a write to register 0 would go unnoticed where a test
        // expects nothing sent. The output is searched from the simulator's start, so the list
        // grows over the commands of one test.
        for (const QString& line : sim_.Output().split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral(": register ")) || line.contains(QStringLiteral(": address ")))
                out << line.trimmed();
        return out;
    }

    // The demo plan changed by edit, written as the program writes a plan.
    QString PlanFile(const QString& name, const std::function<void(TLinePlan&)>& edit) const
    {
        // The demo plan itself is left unchanged: the edit works on a copy in memory, which is
        // saved under another name in the test's directory.
        const TPlanRead read = ReadLinePlan(DemoPlan);
        EXPECT_TRUE(read.Ok);
        TLinePlan plan = read.Plan;
        edit(plan);
        const QString file = File(name);
        EXPECT_TRUE(SaveLinePlan(file, plan).Ok);
        return file;
    }

    // The clock is declared before the simulator because sim_ is constructed from it, and members
    // are built in the order of declaration.
    QtClock clock_;
    SimProcess sim_{clock_};
    QString path_;
    QTemporaryDir dir_;
};

// Empty parts are skipped because the line break ending the last line would otherwise add an empty
// entry and spoil the comparison with a list.
QStringList OutLines(const CliRun& run) { return run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

TEST_F(CliPlanTest, CheckNamesTheDemoPlansDifferencesAndTiesEachTagToItsSerialNumber)
{
    const CliRun run = Cli({"plan", "check", DemoPlan});
    // Exit code 1 tells of differences; the check itself has worked.
    EXPECT_EQ(run.Code, 1) << run.Err.toStdString();
    EXPECT_EQ(OutLines(run), DemoLines) << run.Out.toStdString();
    // The 8 and 2 make up the 10 rows. The detector at 20 is on the line, yet the count not in the
    // plan is 0, since without --scan nobody asks at that address.
    EXPECT_TRUE(run.Err.contains("plan check: 10 rows: 8 as planned, 2 differ, 0 not answering, 0 another detector; "
                                 "0 not in the plan"))
        << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains("Поиск")) << "only the planned addresses are read";
    EXPECT_TRUE(Taken().isEmpty()) << "a check writes nothing";

    TSqlJournal journal;
    QString error;
    ASSERT_TRUE(journal.Open(JournalPath(), &error)) << error.toStdString();
    const TTagTiesFound ties = journal.Ties({});
    ASSERT_TRUE(ties.Ok()) << ties.Error.toStdString();
    QStringList tied;
    // The serial is held as a number and loses its leading zero, so the format puts it back:
    // 9400102 becomes 09400102.
    for (const TTagTie& t : ties.Ties)
        tied << QStringLiteral("%1;%2;%3;0%4").arg(t.Tag, t.Place).arg(t.Address).arg(t.Serial);
    // Both lists are sorted as text, which puts ГЗ-10 before ГЗ-1 because "0" sorts before ";".
    // The planned list below can so be written in the plan's order.
    tied.sort();
    QStringList planned{"ГЗ-1;компрессорная;1;09400102", "ГЗ-2;насосная;2;09500103",
                                 "ГЗ-3;щитовая; ввод 2;3;09600104", "ГЗ-4;котельная;4;08200105",
                                 "ГЗ-5;очистные сооружения;5;08500106", "ГЗ-6;склад баллонов;6;08600107",
                                 "ГЗ-7;насосная №1;7;09400108", "ГЗ-8;насосная №2;8;09400109",
                                 "ГЗ-9;узел учёта газа;9;09400110", "ГЗ-10;склад ГСМ;10;09400111"};
    planned.sort();
    EXPECT_EQ(tied, planned);
    EXPECT_EQ(ties.Ties.front().Line, path_);
    // The plan is recorded by its absolute path, whatever form it was given in.
    EXPECT_EQ(ties.Ties.front().Plan, QFileInfo(DemoPlan).absoluteFilePath());
}

TEST_F(CliPlanTest, CheckNamesASilentRowAnotherSerialNumberAndWithScanADetectorNotInThePlan)
{
    // The added row is a copy of the last one, moved to address 19, where no simulated detector
    // answers.
    const QString file = PlanFile("silent.csv", [](TLinePlan& plan) {
        TPlanRow silent = plan.Rows.back();
        silent.Tag = QStringLiteral("ГЗ-19");
        silent.Address = 19;
        silent.Serial = 9400120;
        plan.Rows.push_back(silent);
        // Just the planned serial changes. The row is then reported as another detector, with both
        // numbers, and not as one whose settings differ.
        plan.Rows[1].Serial = 9500999;  // ГЗ-2: another detector than the plan's
    });
    // The range to 20 takes in both the silent row at 19 and the detector outside the plan. The
    // short timeout keeps the wait at the unanswered addresses small.
    const CliRun run = Cli({"plan", "check", file, "--scan", "--to", "20", "--timeout", "150"});
    EXPECT_EQ(run.Code, 1) << run.Err.toStdString();
    QStringList expected = DemoLines;
    expected[1] = "ГЗ-2 (#2): другой заводской номер (заводской номер 09500103, по плану 09500999)";
    expected << "ГЗ-19 (#19): не отвечает"
             << "#20 : 09400121 (СДВ-11): нет в плане";
    EXPECT_EQ(OutLines(run), expected) << run.Out.toStdString();
    EXPECT_TRUE(run.Err.contains("Поиск: 20")) << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains("Чтение: 19")) << "the scan asked #19 already: " << run.Err.toStdString();
}

TEST_F(CliPlanTest, ThePlanOfTheLineAsReadChecksAsPlanned)
{
    const QString file = File("line.csv");
    // The range ends at 8, so the plan gets eight rows although more detectors are on the line.
    const CliRun save = Cli({"plan", "save", file, "--to", "8", "--timeout", "150"});
    ASSERT_EQ(save.Code, 0) << save.Err.toStdString();
    EXPECT_EQ(OutLines(save).size(), 8) << save.Out.toStdString();
    EXPECT_TRUE(save.Err.contains(QStringLiteral("Сохранить план линии…: %1 (8 detectors)").arg(file))) << save.Err.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes.count("\r\n"), 9);  // the header and a row per detector, CR LF
    const TPlanRead read = ReadLinePlan(file);
    ASSERT_TRUE(read.Ok) << read.Messages().join('\n').toStdString();
    EXPECT_FALSE(read.Utf8) << "Windows-1251";
    ASSERT_EQ(read.Plan.Rows.size(), 8u);
    // A detector does not hold its tag, so the saved rows have none, and the check below names
    // them as "#1" where the demo plan gives "ГЗ-1 (#1)".
    EXPECT_TRUE(read.Plan.Rows[0].Tag.isEmpty());
    // This is the value read from detector 1, not the 25.0 that the demo plan wants for it.
    EXPECT_EQ(PlanCellText(read.Plan.Rows[0], TPlanColumn::Threshold1), "20.0 %НКПР");
    EXPECT_EQ(PlanCellText(read.Plan.Rows[6], TPlanColumn::Serial), "09400108");

    const CliRun check = Cli({"plan", "check", file});
    // Exit code 0 means that every row matched, so the values survive being read, saved, loaded
    // and compared again.
    EXPECT_EQ(check.Code, 0) << check.Out.toStdString() << check.Err.toStdString();
    EXPECT_EQ(OutLines(check), (QStringList{"#1: как в плане", "#2: как в плане", "#3: как в плане", "#4: как в плане",
                                            "#5: как в плане", "#6: как в плане", "#7: как в плане", "#8: как в плане"}));
}

TEST_F(CliPlanTest, APlanWithFaultsIsRefusedByRowAndColumnWithNothingRead)
{
    // The header counts as row 1, so the first detector is in row 2 and a clash between the two
    // detectors is told as rows 2 and 3. The threshold fails as 140.0 on a range of 100.0. The
    // tags ГЗ-1 and гз-1 clash because letter case is ignored.
    const struct {
        const char* Name;
        QByteArray Text;
        const char* Says;
    } cases[] = {
        {"a threshold beyond the range", "Позиция;Адрес;Модель;Газ;Единица;Диапазон;Порог №2\r\nГЗ-1;1;СДВ-11;Метан (CH4);%НКПР;100.0 %НКПР;140.0 %НКПР\r\n",
         "строка 2, столбец «Порог №2»"},
        {"two rows at one address", "Позиция;Адрес\r\nГЗ-1;1\r\nГЗ-2;1\r\n", "строки 2 и 3"},
        {"two rows with one tag", "Позиция;Адрес\r\nГЗ-1;1\r\nгз-1;2\r\n", "строки 2 и 3"},
        {"no address", "Позиция;Место\r\nГЗ-1;насосная\r\n", "Адрес"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = File(QStringLiteral("bad.csv"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.Text);
        f.close();
        for (const char* action : {"check", "apply", "report"}) {
            // Apply gets --yes so that it has no question to stop at: the refusal must come from
            // the plan. Check does not take that option, so the list is built anew for the other
            // actions.
            QStringList args{"plan", action, file, "--yes"};
            if (QByteArray(action) != "apply")
                args = QStringList{"plan", action, file};
            // A report without --out is a usage error that also ends with 2, which would hide
            // whether the plan's fault was found.
            if (QByteArray(action) == "report")
                args << "--out" << File("c.pdf");
            const CliRun run = Cli(args);
            // A plan that is refused ends with 2, unlike a sound plan that the line differs from,
            // which ends with 1.
            EXPECT_EQ(run.Code, 2) << action << run.Err.toStdString();
            EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.Says))) << run.Err.toStdString();
            EXPECT_EQ(run.Err.count("План не принят, по нему ничего не будет записано."), 1) << run.Err.toStdString();
            EXPECT_FALSE(run.Err.contains("Чтение")) << "the line was read: " << run.Err.toStdString();
            EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
        }
        EXPECT_FALSE(QFile::exists(File("c.pdf")));
    }
    // Asked once after all the runs: the simulator's output is kept from its start, so a write by
    // any of them would show here.
    EXPECT_TRUE(Taken().isEmpty());
}

TEST_F(CliPlanTest, TheReportOfTheCheckIsWrittenAsPdf)
{
    const QString pdf = File("commissioning.pdf");
    const CliRun run = Cli({"plan", "report", DemoPlan, "--out", pdf});
    // The report ends with 0 although two rows differ, where a check of the same plan ends with 1:
    // the exit code tells whether the file was written.
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_EQ(OutLines(run), DemoLines);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Протокол пусконаладки: ") + pdf)) << run.Err.toStdString();
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString why;
    const QString text = PdfText(f.readAll(), &why);
    // An empty text means that the PDF could not be turned into text, and why holds the reason.
    if (text.isEmpty())
        SDV_SKIP_OR_FAIL(why.toStdString());
    // In the report's table the planned value comes before the one read, 25.0 and then 20.0, the
    // reverse of the order in the printed lines.
    for (const QString& expected :
         {QStringLiteral("Протокол пусконаладки"), QStringLiteral("Петров П. П."), path_, QStringLiteral("Как в плане 8"),
          QStringLiteral("Отличаются от плана 2"), QStringLiteral("ГЗ-5 — очистные сооружения"),
          QStringLiteral("Порог №1 25.0 %НКПР 20.0 %НКПР"), QStringLiteral("Реле №1 Нормально замкнутое Нормально разомкнутое"),
          QStringLiteral("08600107"), QStringLiteral("подпись")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " not in:\n" << text.toStdString();

    // a file that cannot be written is refused before the line is read
    const CliRun refused = Cli({"plan", "report", DemoPlan, "--out", File("no/commissioning.pdf")});
    // The directory "no" does not exist, so the file cannot be created there.
    EXPECT_EQ(refused.Code, 1);
    EXPECT_FALSE(refused.Err.contains("Чтение")) << refused.Err.toStdString();
}

// Three commands in sequence on one line: a refused apply, an accepted one, and a check that must
// find nothing left. The differences are printed before the question, so the user sees what would
// be written.
TEST_F(CliPlanTest, ApplyWritesExactlyTheDifferencesAndTheLineIsThenAsPlanned)
{
    // asked and not answered yes: nothing sent
    const CliRun no = CliWithInput({"plan", "apply", DemoPlan}, "n\n");
    EXPECT_EQ(no.Code, 1);
    EXPECT_EQ(OutLines(no), DemoLines);
    EXPECT_TRUE(no.Err.contains(QStringLiteral("Записать по плану %1 (приборов: 2)? [y/N]").arg(DemoPlan)))
        << no.Err.toStdString();
    EXPECT_TRUE(no.Err.contains("Ничего не записано.")) << no.Err.toStdString();
    EXPECT_TRUE(Taken().isEmpty());

    const CliRun run = CliWithInput({"plan", "apply", DemoPlan}, "y\n");
    EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("ГЗ-1 (#1): Настройки прибора #1 записаны и проверены. Записано: Порог №1 (регистр 9)."))
        << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("ГЗ-6 (#6): Настройки прибора #6 записаны и проверены. Записано: Настройки реле (регистр 4)."))
        << run.Err.toStdString();
    // The threshold is sent in tenths: 25.0 goes out as 250 in place of 200, which was 20.0. One
    // write for each of the two differing rows shows that settings already as planned are not sent
    // again.
    EXPECT_EQ(Taken(), (QStringList{"#1 (9400102): register 9 = 250 (was 200)", "#6 (8600107): register 4 options = 0x0400"}));

    const CliRun check = Cli({"plan", "check", DemoPlan});
    EXPECT_EQ(check.Code, 0) << check.Out.toStdString();

    // each detector written is one record of the journal, with the tag as the user was told
    TSqlJournal journal;
    QString error;
    ASSERT_TRUE(journal.Open(JournalPath(), &error)) << error.toStdString();
    const TJournalFound found = journal.Find({});
    ASSERT_TRUE(found.Ok());
    // The declined apply and the check leave no record, so there are just the two detectors
    // written.
    ASSERT_EQ(found.Records.size(), 2u);
    // The newest record comes first: detector 6 was written after detector 1 and stands at index
    // 0.
    EXPECT_EQ(found.Records[0].Serial, 8600107);
    EXPECT_EQ(found.Records[1].Serial, 9400102);
    EXPECT_EQ(found.Records[1].Action, TJournalAction::SettingsWritten);
    EXPECT_EQ(found.Records[1].Message, "ГЗ-1 (#1): Настройки прибора #1 записаны и проверены. Записано: Порог №1 (регистр 9).");
    EXPECT_EQ(found.Records[0].Message,
              "ГЗ-6 (#6): Настройки прибора #6 записаны и проверены. Записано: Настройки реле (регистр 4).");
}

// A row that cannot be written does not stop the others: ГЗ-6 comes after both rows left alone and
// is still written. Exit code 1 then says that part of the plan was not carried out.
TEST_F(CliPlanTest, ApplyLeavesARowItCannotWriteAndTheLineWithoutWithLine)
{
    const QString file = PlanFile("apply.csv", [](TLinePlan& plan) {
        plan.Rows[1].Firmware.reset();   // ГЗ-2 on older firmware: its one blocking
        plan.Rows[1].BlockReadings.reset();
        plan.Rows[1].BlockRelay1 = true;  // a blocking it does not have
        plan.Rows[2].Baud = 9600;         // ГЗ-3: only its line differs
    });
    const CliRun run = Cli({"plan", "apply", file, "--yes"});
    EXPECT_EQ(run.Code, 1) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains("ГЗ-2 (#2): отличается: Блокировать реле порога №1: нет → да; не записать: "
                                 "Блокировать реле порога №1: прибор #2 не позволяет изменить этот параметр."))
        << run.Out.toStdString();
    // per tag in the plan's order
    const QRegularExpression order(
        "ГЗ-1 \\(#1\\): Настройки прибора #1 записаны и проверены\\..*\n"
        "ГЗ-2 \\(#2\\): не записано: Блокировать реле порога №1: прибор #2 не позволяет изменить этот параметр\\.\n"
        "ГЗ-3 \\(#3\\): не записано: адрес и настройки линии без --with-line\n"
        "ГЗ-6 \\(#6\\): Настройки прибора #6 записаны и проверены\\..*\n");
    // In a pattern the dot does not match a line break by default, so each ".*" stays within its
    // line and the four messages must follow one another directly. Rows already as planned get no
    // message between them.
    EXPECT_TRUE(order.match(run.Err).hasMatch()) << run.Err.toStdString();
    EXPECT_EQ(Taken(), (QStringList{"#1 (9400102): register 9 = 250 (was 200)", "#6 (8600107): register 4 options = 0x0400"}));

    // with the line: ГЗ-3's speed, last; ГЗ-2 still refused
    const CliRun line = Cli({"plan", "apply", file, "--yes", "--with-line"});
    // Still 1, because ГЗ-2 is refused again whatever options are given for the line.
    EXPECT_EQ(line.Code, 1) << line.Err.toStdString();
    EXPECT_TRUE(line.Err.contains("ГЗ-3 (#3): Настройки прибора #3 записаны и проверены, адрес и настройки связи "
                                  "подтверждены прибором. Записано: Адрес и настройки связи (регистр 0)."))
        << line.Err.toStdString();
    const QStringList taken = Taken();
    // Two entries are from the first apply and one is new, so ГЗ-1 and ГЗ-6, now as planned, were
    // not written again. The size is asserted because index 2 is read next.
    ASSERT_EQ(taken.size(), 3) << taken.join('\n').toStdString();
    EXPECT_TRUE(taken[2].startsWith("#3 (9600104): address 3, line settings 9600")) << taken[2].toStdString();
}

// These run without the fixture's line options: wrong usage must be refused with 2 from the
// arguments alone, and x.csv is not a file that the test creates. Asking for help is no error, so
// it ends with 0 and prints to standard output.
TEST_F(CliPlanTest, UsageErrors)
{
    const struct {
        QStringList Args;
        const char* Says;
    } cases[] = {
        {{"plan", "frob", "x.csv"}, "plan takes check, save, report, apply or address, not \"frob\""},
        {{"plan", "check"}, "plan: missing arguments"},
        {{"plan", "report", "x.csv"}, "plan report: --out FILE.pdf is missing"},
        {{"plan", "check", "x.csv", "--out", "a.pdf"}, "plan check does not take --out"},
        {{"plan", "save", "x.csv", "--scan"}, "plan save does not take --scan"},
        {{"plan", "check", "x.csv", "--yes"}, "plan check does not take --yes"},
        {{"plan", "check", "x.csv", "--to", "5"}, "plan check: --from and --to bound --scan"},
        {{"plan", "check", "x.csv", "--raw"}, "plan does not take --raw"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCliProgram(c.Args);
        EXPECT_EQ(run.Code, 2) << c.Args.join(' ').toStdString();
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.Says))) << run.Err.toStdString();
    }
    const CliRun help = RunCliProgram({"help", "plan"});
    EXPECT_EQ(help.Code, 0);
    EXPECT_TRUE(help.Out.startsWith("usage: sdvtool-cli plan check|save|report|apply|address FILE")) << help.Out.toStdString();
}

}  // namespace
}  // namespace sdv::test
