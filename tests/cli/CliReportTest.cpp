// sdvtool-cli's reports against sdv-sim: the line report of a scan as a PDF whose text
// holds every detector found, the certificate refused without a journal's calibration,
// and a file that cannot be written refused before the line is asked, leaving nothing.

#include "CliFixture.h"

#include "cli/CliCommands.h"
#include "operations/core/report/ReportData.h"
#include "support/MemoryJournal.h"
#include "support/CiSkip.h"
#include "support/PdfText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace sdv::test {
namespace {

// Runs the report and certificate commands and judges them by exit code, standard error and the
// file left at --out. Where a PDF is expected, its bytes go through FileBytes and PdfText, and the
// text is searched for what the run or the journal record should have put there. Where the command
// must refuse, the tests require that no file exists afterwards. Most tests go through the
// fixture's helpers, while those needing a prepared journal use RunInProcess, which installs it
// for the length of one command.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty array as an empty one, so callers assert
    // the exit code before reading.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(CliTest, ReportScansTheLineAndWritesEveryDetectorFound)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("line.pdf");
    // 8: methane (zeroed by another test, maybe), 9: a toxic-gas sensor, 10: in fault
    const CliRun run = Cli({"report", "--from", "8", "--to", "10", "--out", file, "--engineer", "Петров П. П."});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    const QStringList lines = run.Out.split('\n', Qt::SkipEmptyParts);
    // One line of output per detector at addresses 8 to 10; the one in fault is counted too.
    ASSERT_EQ(lines.size(), 3) << run.Out.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("3 detectors, 1 in fault"))) << run.Err.toStdString();

    QString why;
    const QString text = PdfText(FileBytes(file), &why);
    if (text.isEmpty())
        SDV_SKIP_OR_FAIL(why.toStdString());
    // Texts due in any run: title, a model, both gases, the fault, the port settings (19200 baud,
    // even parity, 1 stop bit), the port and the engineer given on the command line.
    QStringList expected{QStringLiteral("Протокол проверки линии"), QStringLiteral("СДВ-10"), QStringLiteral("Оксид углерода (CO)"),
                         QStringLiteral("Метан (CH4)"), QStringLiteral("Отсутствует датчик"),
                         QStringLiteral("19200, Чет, 1"), path, QStringLiteral("Петров П. П.")};
    // Fields are tab-separated and counted from 0, so 2 is the serial number and 3 the reading.
    // Taking them from this run's output keeps the test independent of what other tests did to the
    // detectors.
    for (const QString& line : lines)  // the serial number and the reading, as the report prints them
        expected << line.section('\t', 2, 2) << line.section('\t', 3, 3);
    // The run names no journal, so whether one opens depends on the machine. If it does not, the
    // report is still written with exit code 0, but has to say so.
    if (run.Err.contains(QStringLiteral("journal unavailable")))
        expected << QStringLiteral("журнал недоступен");
    for (const QString& e : expected)
        EXPECT_TRUE(text.contains(e)) << e.toStdString() << " not in:\n" << text.toStdString();
}

TEST_F(CliTest, ReportOfAnEmptyStretchOfTheLineWritesNoFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("line.pdf");
    // Nothing answers at 13 and 14, which counts as a failure and not as a report with no rows.
    const CliRun run = Cli({"report", "--from", "13", "--to", "14", "--out", file});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("no detector answered at addresses 13..14"))) << run.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(CliTest, ReportsRefuseAFileThatCannotBeWrittenBeforeAnythingElse)
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath("blocker");  // a file where a folder should be
    {
        // The inner scope closes the file before the commands run. With a regular file in the
        // place of a folder, no path below it can be created, whatever rights the user has.
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString file = blocker + "/out.pdf";
    for (const QStringList& args : {QStringList{"report", "--from", "8", "--to", "8", "--out", file},
                                    QStringList{"certificate", "9400101", "--out", file}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun run = Cli(args);
        EXPECT_EQ(run.Code, 1);
        EXPECT_TRUE(run.Err.contains(QStringLiteral("sdvtool-cli: "))) << run.Err.toStdString();
        // This word starts the scan's progress lines, so its absence shows that no address was
        // probed.
        EXPECT_FALSE(run.Err.contains(QStringLiteral("Поиск"))) << "the line was asked: " << run.Err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(file));
    }
    // Hidden entries are listed too, so a leftover temporary file would also fail the comparison.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              QStringList{"blocker"});
}

TEST_F(CliTest, CertificateWithoutACalibrationInTheJournalWritesNoFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("cert.pdf");
    // needs no line: no port given
    const CliRun run = RunCliProgram({"certificate", "1234567", "--out", file});
    EXPECT_EQ(run.Code, 1);
    // Either message is right, depending on whether this machine has a journal. The serial number
    // is printed padded to eight digits: 1234567 becomes 01234567.
    EXPECT_TRUE(run.Err.contains(QStringLiteral("journal unavailable"))
                || run.Err.contains(QStringLiteral("нет градуировок прибора с заводским номером 01234567")))
        << run.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
}

// The command in this process, on the journal given (none: the program has none).
CliRun RunInProcess(const QStringList& args, std::shared_ptr<IJournal> journal)
{
    // The journal is program-wide state, so it is taken out again after the command; otherwise the
    // next in-process run would start with it.
    SetProgramJournal(std::move(journal));
    CliRun run;
    QtClock clock;
    // Both callbacks append to run, one newline per line, so the result is searched just like that
    // of a separate process.
    const cli::TCliIo io{[&](const QString& line) { run.Out += line + '\n'; },
                         [&](const QString& line) { run.Err += line + '\n'; }, nullptr};
    run.Code = cli::RunCli(args, clock, io);
    SetProgramJournal(nullptr);
    return run;
}

TEST(CliCertificate, MadeOfTheJournalsLastVisitOfTheDetector)
{
    auto journal = std::make_shared<TMemoryJournal>();
    // Ten minutes ago, which keeps the whole visit in the past and in order: found 630 s ago,
    // zeroed 600 s ago, left 595 s ago.
    const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(-600);
    TJournalRecord zero;
    zero.At = at;
    zero.Engineer = QStringLiteral("Кузнецов К. К.");
    zero.Serial = 9400101;
    zero.Address = 8;
    zero.Model = QStringLiteral("СДВ-11");
    zero.Action = TJournalAction::Zero;
    zero.AsFound = {at.addSecs(-30), 0.7, QStringLiteral("0.7 %НКПР")};
    zero.AsLeft = {at.addSecs(5), 0.0, QStringLiteral("0.0 %НКПР")};
    journal->Add(zero, nullptr);

    QTemporaryDir dir;
    const QString file = dir.filePath("cert.pdf");
    // The leading zero is accepted and still names the record stored under the number 9400101.
    const CliRun run = RunInProcess({"certificate", "09400101", "--out", file}, journal);
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(file)) << run.Err.toStdString();
    QString why;
    const QString text = PdfText(FileBytes(file), &why);
    if (text.isEmpty())
        SDV_SKIP_OR_FAIL(why.toStdString());
    for (const QString& e : {QStringLiteral("Протокол градуировки"), QStringLiteral("09400101"), QStringLiteral("Кузнецов К. К."),
                             QStringLiteral("0.7 %НКПР"), QStringLiteral("Установка нуля")})
        EXPECT_TRUE(text.contains(e)) << e.toStdString() << " not in:\n" << text.toStdString();

    // without the journal (its file is not a journal): said so, and no file
    const QString none = dir.filePath("none.pdf");
    const QString broken = dir.filePath("broken.sqlite");
    {
        // Closed by the end of the scope, so all 4096 bytes are on disk before the command opens
        // the file. They lack the header of an SQLite database.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    // No journal is installed for this run, so the command has only the file named by --journal.
    const CliRun without = RunInProcess({"certificate", "09400101", "--out", none, "--journal", broken}, nullptr);
    EXPECT_EQ(without.Code, 1);
    EXPECT_TRUE(without.Err.contains("journal unavailable")) << without.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(none));
}

TEST_F(CliTest, AJournalThatCannotBeReadWritesNoLineReport)
{
    auto journal = std::make_shared<TMemoryJournal>();
    // Unlike a journal that is merely unavailable, which the line report notes and goes on, one
    // that fails while being read stops the report.
    journal->ReadFailsWith = QStringLiteral("файл журнала j.sqlite повреждён или не является журналом: "
                                            "database disk image is malformed");
    QTemporaryDir dir;
    const QString file = dir.filePath("line.pdf");
    // RunInProcess passes its arguments on unchanged, so the port settings have to be added here.
    const CliRun run = RunInProcess(QStringList{"report", "--from", "8", "--to", "8", "--out", file} + Line(), journal);
    EXPECT_EQ(run.Code, 1) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Журнал работ не прочитан: файл журнала j.sqlite повреждён")))
        << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(file + QStringLiteral(" not written"))) << run.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(CliTest, ReportUsageErrors)
{
    // Each row has one mistake: the bad serial number comes with --out, and the refused --from
    // comes with a serial number that is a number.
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"report"}, "report: --out FILE.pdf is missing"},
        {{"certificate", "1234567"}, "certificate: --out FILE.pdf is missing"},
        {{"certificate", "x12", "--out", "a.pdf"}, "certificate: \"x12\" is not a serial number"},
        {{"report", "--from", "9", "--to", "3", "--out", "a.pdf"}, "report: --from is past --to"},
        {{"certificate", "12", "--from", "3", "--out", "a.pdf"}, "certificate does not take --from"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun run = RunCliProgram(c.args);
        // Exit code 2 is for a command line that is refused; commands that were understood but
        // failed give 1 in the tests above.
        EXPECT_EQ(run.Code, 2);
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.message))) << run.Err.toStdString();
    }
}

}  // namespace
}  // namespace sdv::test
