// The service journal of sdvtool-cli: each command that changes or checks a detector
// leaves exactly its record (the detector's identity, the engineer, what was written,
// the result and the message it said), a refusal and a silence recorded as such, the
// engineer from --engineer or SDV_ENGINEER, the `journal` command and its formats; a
// journal file that is held by another program or corrupt loses the record with a
// word on standard error while the command on the detector still completes.

#include "CliFixture.h"

#include "operations/core/journal/JournalText.h"
#include "operations/core/journal/SqlJournal.h"
#include "support/CaseName.h"
#include "support/DamagedJournal.h"
#include "support/JournalReads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <unistd.h>

namespace sdv::test {
namespace {

// Runs the command-line program against simulated detectors and checks it from two sides: the exit
// code and streams of the run, and the journal file, reopened here with TSqlJournal once the
// program has ended. Where a command changes a register, a further `read --raw` asks the detector
// itself, so the record is compared with what is really held. Journals lie in a temporary
// directory made anew for each test, which is why exact record counts can be asserted. Records
// come newest first, so index 0 is the latest command and higher indices go back in time.
std::vector<TJournalRecord> RecordsOf(const QString& path)
{
    TSqlJournal j;
    // A journal that does not open gives an empty list, so the size assertion in the calling test
    // fails before an element is touched.
    if (!j.Open(path, nullptr))
        return {};
    return RecordsFound(j);
}

// Takes what follows the first tab of each row as the value, so "9<tab>250" gives 250. The
// register number itself is not compared with the row's position, and text that is not a number
// becomes 0. Tests that index the list with [] therefore assert its size of 19 first.
QList<int> Raw(const CliRun& run)
{
    QList<int> regs;
    for (const QString& line : run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        regs << line.section(QLatin1Char('\t'), 1).toInt();
    return regs;
}

// One command and the record it must leave. Args[1] has to be the detector's address, because the
// test takes the expected address from there. The text DIR inside an argument stands for the
// test's temporary directory, which does not exist yet when the table is built.
struct CommandCase {
    const char* Name;
    QStringList Args;
    TJournalAction Action;
    TJournalResult Result;
    int Register;  // the register the detector must hold the recorded value of (-1: none)
    bool Identified = true;  // the detector answers reads: the record names it
};

class CliJournalTest : public CliTest, public ::testing::WithParamInterface<CommandCase> {
protected:
    // The fixture object is new for each row, so the journal starts out absent and a count of one
    // record means this command wrote it.
    QTemporaryDir dir;
    QString Journal() const { return dir.filePath(QStringLiteral("journal.sqlite")); }
};

// Runs the row's command with a journal and an engineer, then checks the record in three steps:
// its identity fields, its message against standard error, and its change against the registers
// read back from the detector.
TEST_P(CliJournalTest, LeavesExactlyItsRecord)
{
    const CommandCase& c = GetParam();
    // GetParam gives a const row, so the DIR replacement works on a copy: "DIR/log.csv" becomes a
    // file beside the journal.
    QStringList args = c.Args;
    for (QString& a : args)
        a.replace(QStringLiteral("DIR"), dir.path());
    const CliRun run = Cli(args << "--journal" << Journal() << "--engineer" << "Иванов И.И.", 30000);
    // Refused and Failed share exit code 1; the two are told apart by the record's Result alone.
    EXPECT_EQ(run.Code, c.Result == TJournalResult::Done ? 0 : 1) << run.Err.toStdString();
    // The exit code cannot show a lost record, since a command that worked on the detector exits 0
    // even then. The warning has to be looked for in the text.
    EXPECT_FALSE(run.Err.contains(QStringLiteral("потеряна"))) << run.Err.toStdString();

    const std::vector<TJournalRecord> records = RecordsOf(Journal());
    // Must be an assertion that stops the test: front() below is undefined on an empty vector.
    ASSERT_EQ(records.size(), 1u) << c.Name << ": " << run.Err.toStdString();
    const TJournalRecord& r = records.front();
    const int address = c.Args[1].toInt();
    EXPECT_EQ(r.Action, c.Action);
    EXPECT_EQ(r.Result, c.Result);
    EXPECT_EQ(r.Address, address);
    EXPECT_EQ(r.Engineer, QStringLiteral("Иванов И.И."));
    // Line() is the list of connection arguments appended to a run; its second element is what the
    // record has to name as the port.
    EXPECT_EQ(r.Port, Line()[1]);
    // A detector that refuses or ignores reads cannot give its serial number, model or gas, so
    // those rows skip these checks. A refusal in fault is different: that detector still answers
    // reads and must be named.
    if (c.Identified) {
        EXPECT_GT(r.Serial, 0) << "the detector was read for its record";
        EXPECT_FALSE(r.Model.isEmpty());
        EXPECT_FALSE(r.Gas.isEmpty());
    }
    // the message said is the record's; what the detector refused is named after it
    for (const QString& line : r.Message.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QStringLiteral("Не принято прибором:"))) {
            // The text up to the first colon is what gets compared, or the whole line if it has
            // none. Details after the colon may therefore differ between the record and standard
            // error.
            EXPECT_TRUE(run.Err.contains(line.section(QLatin1Char(':'), 0, 0))) << line.toStdString();
        }
    // For the row write 3 8 250 the expected text is "регистр 8 = 250 (250)": %1 is the register,
    // and %2 is used twice for the value.
    if (c.Result == TJournalResult::Refused && c.Args[0] == QLatin1String("write")) {
        EXPECT_TRUE(r.Message.contains(QStringLiteral("Не принято прибором: регистр %1 = %2 (%2): Illegal data address (02h)")
                                           .arg(c.Args[2], c.Args[3])))
            << r.Message.toStdString();
    }
    // Register 0 is a valid number, so -1 is the mark for "no change expected" and the test is >=
    // 0.
    if (c.Register >= 0) {
        ASSERT_EQ(r.Changes.size(), 1u);
        EXPECT_EQ(r.Changes[0].Register, c.Register);
        // A second run of the program reads the detector afresh, so the recorded value is checked
        // against the device and not against the command's own words.
        const QList<int> regs = Raw(Cli({"read", QString::number(address), "--raw"}));
        ASSERT_EQ(regs.size(), 19);
        EXPECT_EQ(regs[c.Register], r.Changes[0].After) << "the detector holds what the record says";
        EXPECT_FALSE(r.Changes[0].BeforeText.isEmpty());
        EXPECT_FALSE(r.Changes[0].AfterText.isEmpty());
    }
}

// The two rows that write to detectors 3 and 2 need --force. Without it a write to a range or
// threshold register first reads the detector for its check, that read would fail, and the write
// itself would not be tried.
const CommandCase CommandCases[] = {
    {"threshold", {"write", "30", "9", "250"}, TJournalAction::Options, TJournalResult::Done, 9},
    {"range", {"write", "30", "8", "500"}, TJournalAction::GasRange, TJournalResult::Done, 8},
    {"zero", {"zero", "31"}, TJournalAction::Zero, TJournalResult::Done, -1},
    {"toxic zero", {"zero", "34"}, TJournalAction::ToxicZero, TJournalResult::Done, -1},
    {"log", {"log", "32", "--out", "DIR/log.csv"}, TJournalAction::LogRead, TJournalResult::Done, -1},
    {"log erase", {"log-erase", "33"}, TJournalAction::LogErase, TJournalResult::Done, -1},
    {"settings saved", {"settings-save", "35", "--out", "DIR/s.json"}, TJournalAction::SettingsSaved,
     TJournalResult::Done, -1},
    {"refused by the detector", {"write", "3", "8", "250", "--force"}, TJournalAction::GasRange, TJournalResult::Refused, -1,
     false},
    {"refused in fault", {"zero", "10"}, TJournalAction::Zero, TJournalResult::Refused, -1},
    {"silent detector", {"write", "2", "9", "250", "--force"}, TJournalAction::Options, TJournalResult::Failed, -1, false},
};
INSTANTIATE_TEST_SUITE_P(Table, CliJournalTest, ::testing::ValuesIn(CommandCases), CaseName<CommandCase>);

// Same journal path as the table's fixture but without a parameter, for tests that run several
// commands into one journal or prepare the file beforehand.
class CliJournalFileTest : public CliTest {
protected:
    QTemporaryDir dir;
    QString Journal() const { return dir.filePath(QStringLiteral("journal.sqlite")); }
};

TEST_F(CliJournalFileTest, ZeroKeepsItsReadingsAsFoundAndAsLeft)
{
    const CliRun run = Cli({"zero", "38", "--journal", Journal()});
    // Later lines index the records of this run, so a failed command ends the test here.
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    std::vector<TJournalRecord> records = RecordsOf(Journal());
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].AsFound.Valid());
    EXPECT_EQ(records[0].AsFound.Text, QStringLiteral("8.5 %НКПР"));
    // the detector read once more after the zero: its reading is the as-left one
    ASSERT_TRUE(records[0].AsLeft.Valid());
    EXPECT_EQ(records[0].AsLeft.Text, QStringLiteral("0.0 %НКПР"));
    // Equal times are accepted, as two quick reads may carry the same time stamp.
    EXPECT_GE(records[0].AsLeft.At, records[0].AsFound.At);

    // the toxic-sensor zero through the service mode too
    const CliRun toxic = Cli({"zero", "34", "--journal", Journal()});
    ASSERT_EQ(toxic.Code, 0) << toxic.Err.toStdString();
    records = RecordsOf(Journal());
    // The second command appends to the same file: two records now, with the toxic zero at index 0
    // and the first zero moved to index 1.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Action, TJournalAction::ToxicZero);
    EXPECT_TRUE(records[0].AsFound.Valid());
    EXPECT_TRUE(records[0].AsLeft.Valid());
}

// A reader gone before the settings came (settings-save ADDR --out - | nothing): the
// command fails, and the journal says the save was not done.
TEST_F(CliJournalFileTest, SettingsSavedIntoAClosedPipeAreNotJournaledAsSaved)
{
    // The reading end is closed before the program starts, so its very first write to standard
    // output meets a broken pipe, whatever the timing.
    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);  // nobody reads
    QProcess p;
    const int writer = fds[1];
    // Runs in the child between fork and exec. It puts the pipe in place of standard output, while
    // standard error stays connected to QProcess and can still be read below. The original
    // descriptor is closed there, as the copy is enough.
    p.setChildProcessModifier([writer] { ::dup2(writer, STDOUT_FILENO); ::close(writer); });
    p.start(CliProgram(), QStringList{"settings-save", "35", "--out", "-", "--journal", Journal()} << Line());
    ASSERT_TRUE(p.waitForFinished(20000));
    ::close(writer);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // A write to a closed pipe raises SIGPIPE, which by default kills the process. A normal exit
    // shows that the program lived on to report the failure and journal it.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("standard output cannot be written (Broken pipe)"))) << err.toStdString();
    const std::vector<TJournalRecord> records = RecordsOf(Journal());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Action, TJournalAction::SettingsSaved);
    EXPECT_EQ(records[0].Result, TJournalResult::Failed);
    EXPECT_TRUE(records[0].Message.contains(QStringLiteral("standard output cannot be written")))
        << records[0].Message.toStdString();
    EXPECT_GT(records[0].Serial, 0) << "the detector read for the save";
}

TEST_F(CliJournalFileTest, TheEngineerComesFromTheEnvironmentUnlessGiven)
{
    // RunCliProgram is called directly because the environment variable has to be passed; the
    // connection arguments are then added by hand.
    CliRun run = RunCliProgram(QStringList{"write", "30", "11", "300", "--journal", Journal()} << Line(), 20000,
                               {QStringLiteral("SDV_ENGINEER=Сидоров С.С.")});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    // Both sources are given here with different names, so the record shows which of them wins.
    run = RunCliProgram(QStringList{"write", "30", "11", "310", "--journal", Journal(), "--engineer", "Петров"} << Line(),
                        20000, {QStringLiteral("SDV_ENGINEER=Сидоров С.С.")});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    const std::vector<TJournalRecord> records = RecordsOf(Journal());
    ASSERT_EQ(records.size(), 2u);
    // Newest first: index 1 is the first run, with the variable alone, and index 0 the second,
    // with --engineer.
    EXPECT_EQ(records[1].Engineer, QStringLiteral("Сидоров С.С."));
    EXPECT_EQ(records[0].Engineer, QStringLiteral("Петров"));
}

TEST_F(CliJournalFileTest, JournalPrintsTheRecordsOfItsFilterInEachFormat)
{
    ASSERT_EQ(Cli({"write", "30", "12", "20", "--journal", Journal()}).Code, 0);
    ASSERT_EQ(Cli({"zero", "31", "--journal", Journal()}).Code, 0);
    const std::vector<TJournalRecord> records = RecordsOf(Journal());
    ASSERT_EQ(records.size(), 2u);

    // The journal command gets no connection arguments: it works on the file alone and needs no
    // detector.
    CliRun run = RunCliProgram({"journal", "--journal", Journal()});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    QStringList lines = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A header and two records.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], JournalColumns().join(QLatin1Char('\t')));
    EXPECT_TRUE(lines[1].contains(JournalActionName(TJournalAction::Zero))) << "newest first";
    EXPECT_TRUE(lines[2].contains(QStringLiteral("Гистерезис (регистр 12)")));

    run = RunCliProgram({"journal", "--journal", Journal(), "--address", "30", "--format", "jsonl"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    lines = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The address filter leaves the write to detector 30 out of the two records, and jsonl has no
    // header line, hence one line.
    ASSERT_EQ(lines.size(), 1);
    const QJsonObject o = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_EQ(o["action"].toString(), QStringLiteral("options"));
    EXPECT_EQ(o["result"].toString(), QStringLiteral("done"));
    EXPECT_EQ(o["address"].toInt(), 30);
    EXPECT_EQ(o["changes"].toArray().at(0).toObject()["after"].toInt(), 20);

    // Confirms that the older record, the write to detector 30, has this serial number before the
    // number is used as a filter below.
    EXPECT_EQ(records[1].Serial, 9400330);
    run = RunCliProgram({"journal", "--journal", Journal(), "--serial", "9400330", "--format", "csv"});
    ASSERT_EQ(run.Code, 0);
    lines = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The header and the one record with that serial number.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Дата и время,Действие,Результат,")));

    // A start date far in the future filters out both records, yet the header is still printed.
    run = RunCliProgram({"journal", "--journal", Journal(), "--since", "2999-01-01"});
    EXPECT_EQ(run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 1) << "the header alone";
    run = RunCliProgram({"journal", "--since", "yesterday"});
    // A date that cannot be read is an error in the arguments, with exit code 2, unlike the 1 of a
    // command that failed.
    EXPECT_EQ(run.Code, 2);
    EXPECT_TRUE(run.Err.contains("--since")) << run.Err.toStdString();
}

TEST_F(CliJournalFileTest, SettingsLoadedKeepTheirChanges)
{
    const QString file = dir.filePath(QStringLiteral("s.json"));
    ASSERT_EQ(Cli({"settings-save", "35", "--out", file, "--journal", Journal()}).Code, 0);
    // The threshold as saved in the file, read before it is overwritten. It has to differ from 77,
    // or loading the file would change nothing and the record would hold no change.
    const int threshold = Raw(Cli({"read", "35", "--raw"})).value(10);
    ASSERT_EQ(Cli({"write", "35", "10", "77", "--journal", Journal()}).Code, 0);
    const CliRun run = Cli({"settings-load", "35", file, "--yes", "--journal", Journal()});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_EQ(Raw(Cli({"read", "35", "--raw"})).value(10), threshold) << "the file's threshold is back";

    const std::vector<TJournalRecord> records = RecordsOf(Journal());
    // Saving is journaled too, so there are three records: the load at 0, the write at 1 and the
    // save at 2.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].Action, TJournalAction::SettingsSaved);
    EXPECT_EQ(records[1].Action, TJournalAction::Options);
    const TJournalRecord& r = records[0];
    EXPECT_EQ(r.Action, TJournalAction::SettingsWritten);
    EXPECT_EQ(r.Result, TJournalResult::Done) << r.Message.toStdString();
    // The file was saved from this same detector and one register was written since, so just that
    // register counts as changed: from 77 back to the saved threshold.
    ASSERT_EQ(r.Changes.size(), 1u) << JournalChangesText(r).toStdString();
    EXPECT_EQ(r.Changes[0].Register, 10);
    EXPECT_EQ(r.Changes[0].Before, 77);
    EXPECT_EQ(r.Changes[0].After, threshold);
}

TEST_F(CliJournalFileTest, AHeldJournalLosesTheRecordAndTheWriteIsStillDone)
{
    // Creates the journal before it is locked, so the program meets an existing journal that is
    // busy and not a missing one.
    TSqlJournal made;
    ASSERT_TRUE(made.Open(Journal(), nullptr));
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        other.setDatabaseName(Journal());
        ASSERT_TRUE(other.open());
        QSqlQuery hold(other);
        // BEGIN EXCLUSIVE takes the lock at once, without a write. It is held during the whole
        // run, so the program cannot store its record.
        ASSERT_TRUE(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        const CliRun run = Cli({"write", "36", "9", "260", "--journal", Journal()});
        EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains("register 9 = 260 confirmed by detector 36"));
        EXPECT_TRUE(run.Err.contains(QStringLiteral("Запись журнала потеряна (Запись параметров, прибор #36)")))
            << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(QStringLiteral("занят другой программой")));
        hold.exec(QStringLiteral("ROLLBACK"));
        // The connection is closed and the block left before removeDatabase, because Qt requires
        // that no QSqlDatabase or QSqlQuery still uses a connection being removed.
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    const QList<int> regs = Raw(Cli({"read", "36", "--raw"}));
    ASSERT_EQ(regs.size(), 19);
    EXPECT_EQ(regs[9], 260);
    // Read through the connection opened at the start, after the lock is gone: the lost record was
    // not added later either.
    EXPECT_TRUE(RecordsFound(made).empty());
}

TEST_F(CliJournalFileTest, ACorruptJournalIsToldAndTheZeroIsStillDone)
{
    QFile f(Journal());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // An SQLite database begins with a fixed header text, so a file of nothing but x cannot be
    // taken for one.
    f.write(QByteArray(8192, 'x'));
    f.close();
    const CliRun run = Cli({"write", "37", "10", "350", "--journal", Journal()});
    EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
    // Three things must be told: the journal was not opened, it is damaged, and which command on
    // which detector lost its record.
    EXPECT_TRUE(run.Err.contains(QStringLiteral("журнал не открыт"))) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("повреждён")));
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Запись журнала потеряна (Запись параметров, прибор #37)")));
    const QList<int> regs = Raw(Cli({"read", "37", "--raw"}));
    ASSERT_EQ(regs.size(), 19);
    EXPECT_EQ(regs[10], 350);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(8192, 'x')) << "the file is left for the user to look at";
}

// The journal's commands on a file that is not a journal to be trusted: no listing on
// standard output, no certificate, the reason on standard error, exit 1, and the file
// left as it was.
TEST(CliJournalStrict, ADamagedJournalListsNothingAndMakesNoCertificate)
{
    QTemporaryDir dir;
    const TDamagedJournal damaged = MakeDamagedJournal(dir.filePath(QStringLiteral("journal.sqlite")));
    ASSERT_TRUE(damaged.Error.isEmpty()) << damaged.Error.toStdString();
    // Taken once before the first run and compared after each one, so a change made by any of the
    // three commands is noticed.
    const QByteArray bytes = FileBytesOf(damaged.Path);
    const QString pdf = dir.filePath(QStringLiteral("certificate.pdf"));
    for (const QStringList& args :
         {QStringList{"journal"}, QStringList{"journal", "--serial", "9400101", "--format", "jsonl"},
          QStringList{"certificate", "09400101", "--out", pdf}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun run = RunCliProgram(QStringList(args) << "--journal" << damaged.Path);
        EXPECT_EQ(run.Code, 1) << run.Err.toStdString();
        // Not even the header line may appear, since a script reading standard output could take
        // it for an empty journal.
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.count('\n') << " lines listed";
        EXPECT_TRUE(run.Err.contains(QStringLiteral("повреждён"))) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(damaged.Path)) << run.Err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(pdf));
        EXPECT_EQ(FileBytesOf(damaged.Path), bytes);
    }
}

TEST(CliJournalStrict, AnotherProgramsDatabaseIsRefusedAndLeftAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.sqlite"));
    // A sound SQLite file with a foreign table. It also carries a nonzero user_version, so that
    // number alone must not make it pass for a journal.
    WithDatabase(path, [](QSqlDatabase& db) {
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)"));
        QSqlQuery(db).exec(QStringLiteral("INSERT INTO notes (text) VALUES ('не журнал')"));
        QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version=1"));
    });
    const QByteArray bytes = FileBytesOf(path);
    // FileBytesOf must have read something, or comparing the bytes before and after would prove
    // nothing.
    ASSERT_FALSE(bytes.isEmpty());
    const CliRun run = RunCliProgram({"journal", "--journal", path});
    EXPECT_EQ(run.Code, 1) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("не является журналом программы"))) << run.Err.toStdString();
    EXPECT_EQ(FileBytesOf(path), bytes);
    // Hidden files are listed as well: the refusal must leave no SQLite side file, copy or renamed
    // file next to the database.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("notes.sqlite")});
}

}  // namespace
}  // namespace sdv::test
