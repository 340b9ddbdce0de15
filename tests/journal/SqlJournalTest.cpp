// The journal's SQLite file: records kept whole and found newest first by every
// filter, the schema made and migrated forward, the program's settings, and the clear
// reason for a file that cannot be the journal (corrupt, another database, a newer
// program's, held by another program), with the record then lost rather than half
// written; the program's mark, and the journal of the release before it marked; a
// damaged journal read whole or not at all. Two journals on one file (a second running
// program) both write.

#include "operations/core/journal/JournalModel.h"
#include "operations/core/journal/JournalRecorder.h"
#include "operations/core/journal/JournalText.h"
#include "operations/core/journal/SqlJournal.h"
#include "device/RegisterMap.h"
#include "operations/core/report/ReportData.h"
#include "support/DamagedJournal.h"
#include "support/JournalReads.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace sdv::test {
namespace {

// Exercises TSqlJournal against real SQLite files in a temporary folder, from a single record's
// round trip to damaged, foreign, locked and shared files. The fixture gives every test its own
// folder and a maker of sample records; a test opens a journal, adds records, and reads them back
// through the journal, the table model or a certificate. Where the file itself matters, helpers
// open it over a separate connection, to seed it beforehand or to inspect what the journal left.
// One test works on the process-wide program journal instead and clears it at its end.
class SqlJournalTest : public ::testing::Test {
protected:
    // Only builds the name; no file exists there until a journal or a helper creates it, so a test
    // may put its own file in place first.
    QString Path() const { return dir.filePath(QStringLiteral("journal.sqlite")); }

    // A record of a detector at a time (minutes after a fixed start).
    static TJournalRecord Record(std::int32_t serial, int address, TJournalAction action, int minute)
    {
        TJournalRecord r;
        // The fixed UTC start keeps the records independent of the clock and time zone of the
        // machine. Minute 10 gives 08:10, so a larger minute is always a later record.
        r.At = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC).addSecs(60LL * minute);
        r.Engineer = QStringLiteral("Иванов И.И.");
        r.Port = QStringLiteral("/dev/ttyUSB0");
        r.Address = address;
        r.Serial = serial;
        r.Model = QStringLiteral("СДВ-11");
        r.Action = action;
        return r;
    }

    // Made anew for each test and removed with its contents afterwards, so no test sees another's
    // journal.
    QTemporaryDir dir;
};

TEST_F(SqlJournalTest, ARecordComesBackWhole)
{
    TSqlJournal j;
    QString error;
    ASSERT_TRUE(j.Open(Path(), &error)) << error.toStdString();
    // Nearly every field gets a value of its own, so that two columns swapped on writing or
    // reading would show up in the comparison below.
    TJournalRecord r = Record(9400101, 5, TJournalAction::Span, 0);
    r.Firmware = QStringLiteral("v0A.15");
    r.Gas = QStringLiteral("Метан (CH4)");
    r.Range = QStringLiteral("0-100.0 %НКПР");
    r.Threshold1 = QStringLiteral("20.0 %НКПР");
    r.Threshold2 = QStringLiteral("40.0 %НКПР");
    r.Result = TJournalResult::Refused;
    // The line break has to survive storage, since the message is compared whole.
    r.Message = QStringLiteral("Ошибка записи!\nвторая строка");
    r.CalibrationGas = QStringLiteral("50 %НКПР");
    r.AsFound = {r.At.addSecs(-5), 8.5, QStringLiteral("8.5 %НКПР")};
    r.Changes.push_back({6, 85, 500, QStringLiteral("Концентрация / команда"), QStringLiteral("8.5 %НКПР"),
                         QStringLiteral("500")});
    r.Changes.push_back({9, 200, 123, QStringLiteral("Порог №1"), QStringLiteral("20.0 %НКПР"),
                         QStringLiteral("12.3 %НКПР")});
    // Add writes the new row's key back into r, which is why r is not const and why r.Id can be
    // used afterwards to find the record and to complete it.
    ASSERT_TRUE(j.Add(r, &error)) << error.toStdString();
    EXPECT_GT(r.Id, 0);

    const std::vector<TJournalRecord> found = RecordsFound(j);
    ASSERT_EQ(found.size(), 1u);
    const TJournalRecord& f = found.front();
    EXPECT_EQ(f.Id, r.Id);
    EXPECT_EQ(f.At, r.At);
    for (const auto& [got, want] : {std::pair{f.Engineer, r.Engineer}, {f.Port, r.Port}, {f.Model, r.Model},
                                    {f.Firmware, r.Firmware}, {f.Gas, r.Gas}, {f.Range, r.Range},
                                    {f.Threshold1, r.Threshold1}, {f.Threshold2, r.Threshold2},
                                    {f.Message, r.Message}, {f.CalibrationGas, r.CalibrationGas}})
        EXPECT_EQ(got, want);
    EXPECT_EQ(f.Address, 5);
    EXPECT_EQ(f.Serial, 9400101);
    EXPECT_EQ(f.Action, TJournalAction::Span);
    EXPECT_EQ(f.Result, TJournalResult::Refused);
    EXPECT_EQ(f.AsFound.At, r.AsFound.At);
    // Exact comparison is sound here: 8.5 has an exact binary form, and SQLite stores a REAL as
    // the same 8-byte double.
    EXPECT_EQ(f.AsFound.Value, 8.5);
    EXPECT_EQ(f.AsFound.Text, r.AsFound.Text);
    // No as-left reading was given, and it must come back as absent rather than as a reading of
    // zero.
    EXPECT_FALSE(f.AsLeft.Valid());
    ASSERT_EQ(f.Changes.size(), 2u);
    // The changes keep the order they were added in, so index 1 is the threshold and not the
    // concentration command.
    EXPECT_EQ(f.Changes[1].Register, 9);
    EXPECT_EQ(f.Changes[1].Before, 200);
    EXPECT_EQ(f.Changes[1].After, 123);
    EXPECT_EQ(f.Changes[1].AfterText, QStringLiteral("12.3 %НКПР"));

    // The as-left reading is attached to a record already stored, by its Id. An Id that matches no
    // row must be reported as a failure with a reason, not pass as an update of nothing.
    const TJournalReading left{r.At.addSecs(30), 50.1, QStringLiteral("50.1 %НКПР")};
    ASSERT_TRUE(j.SetAsLeft(r.Id, left, &error));
    EXPECT_EQ(RecordsFound(j).front().AsLeft.Text, left.Text);
    EXPECT_FALSE(j.SetAsLeft(r.Id + 100, left, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(SqlJournalTest, FiltersFindTheirRecordsNewestFirst)
{
    TSqlJournal j;
    ASSERT_TRUE(j.Open(Path(), nullptr));
    int minute = 0;
    for (int i = 0; i < 30; ++i) {
        // The remainders by 3, 5 and 2 spread serials, addresses and actions differently over the
        // 30 records: 10 have serial 9400101, 6 have address 3 and 15 are Zero. Each filter
        // therefore picks a different subset.
        TJournalRecord r = Record(9400100 + i % 3, 1 + i % 5, i % 2 == 0 ? TJournalAction::Zero : TJournalAction::Options,
                                  minute++);
        ASSERT_TRUE(j.Add(r, nullptr));
    }
    struct Case {
        const char* name;
        TJournalFilter filter;
        std::function<bool(const TJournalRecord&)> matches;
    };
    TJournalFilter bySerial;
    bySerial.Serial = 9400101;
    TJournalFilter byAddress;
    byAddress.Address = 3;
    TJournalFilter byAction;
    byAction.Action = TJournalAction::Zero;
    TJournalFilter byDates;
    // The sample records serve only for their times here. Both ends are inclusive, so minutes 10
    // to 19 give 10 records.
    byDates.Since = Record(0, 0, TJournalAction::Zero, 10).At;
    byDates.Until = Record(0, 0, TJournalAction::Zero, 19).At;
    TJournalFilter all;
    all.Serial = 9400102;
    all.Address = 4;  // i = 23 only... and i = 8
    // Each filter is paired with a predicate that states the same condition in plain C++, so the
    // SQL is checked against an independent answer. Fields left unset in a filter do not restrict
    // it.
    const Case cases[] = {
        {"serial", bySerial, [](const TJournalRecord& r) { return r.Serial == 9400101; }},
        {"address", byAddress, [](const TJournalRecord& r) { return r.Address == 3; }},
        {"action", byAction, [](const TJournalRecord& r) { return r.Action == TJournalAction::Zero; }},
        {"dates", byDates, [&](const TJournalRecord& r) { return r.At >= byDates.Since && r.At <= byDates.Until; }},
        {"serial and address", all, [](const TJournalRecord& r) { return r.Serial == 9400102 && r.Address == 4; }},
    };
    // The unfiltered read is the reference for all cases: picking from it with the predicate keeps
    // its order, so comparing the Ids below checks the order as well as the membership.
    const std::vector<TJournalRecord> everything = RecordsFound(j);
    ASSERT_EQ(everything.size(), 30u);
    for (const Case& c : cases) {
        const std::vector<TJournalRecord> found = RecordsFound(j, c.filter);
        std::vector<std::int64_t> want;
        for (const TJournalRecord& r : everything)
            if (c.matches(r))
                want.push_back(r.Id);
        std::vector<std::int64_t> got;
        for (const TJournalRecord& r : found)
            got.push_back(r.Id);
        // Without this, a predicate that matched nothing would agree with a filter that found
        // nothing, and the case would prove nothing.
        EXPECT_FALSE(want.empty()) << c.name;
        EXPECT_EQ(got, want) << c.name;
        EXPECT_EQ(j.Count(c.filter), static_cast<std::int64_t>(want.size())) << c.name;
        // Walking the Ids backwards must give ascending values, which means that they descend as
        // found.
        EXPECT_TRUE(std::is_sorted(got.rbegin(), got.rend())) << c.name << ": newest first";
    }
    // BeforeId is exclusive: with the Id of the sixth record as the bound, the page starts at the
    // seventh and its seven records are everything[6] to everything[12].
    TJournalFilter page;
    page.Limit = 7;
    page.BeforeId = everything[5].Id;
    const std::vector<TJournalRecord> next = RecordsFound(j, page);
    ASSERT_EQ(next.size(), 7u);
    EXPECT_EQ(next.front().Id, everything[6].Id);
}

TEST_F(SqlJournalTest, TheModelTakesPagesAsTheViewAsks)
{
    TSqlJournal j;
    ASSERT_TRUE(j.Open(Path(), nullptr));
    // Two full pages and a partial one, so the last fetch has to stop short. The total is odd for
    // any page size, which matters for the halves counted below.
    const int n = TJournalModel::PageSize * 2 + 17;
    for (int i = 0; i < n; ++i) {
        TJournalRecord r = Record(i % 2 == 0 ? 111 : 222, 1, TJournalAction::Zero, i);
        ASSERT_TRUE(j.Add(r, nullptr));
    }
    TJournalModel m;
    // Setting the journal already loads the first page; the two fetches below then bring the
    // second page and the last 17 rows.
    m.SetJournal(&j);
    EXPECT_EQ(m.rowCount(), TJournalModel::PageSize);
    ASSERT_TRUE(m.canFetchMore({}));
    m.fetchMore({});
    m.fetchMore({});
    EXPECT_EQ(m.rowCount(), n);
    EXPECT_FALSE(m.canFetchMore({}));
    // Strictly falling Ids across all rows show that no record is repeated or out of order where
    // two pages meet.
    for (int row = 1; row < m.rowCount(); ++row)
        ASSERT_GT(m.Record(row - 1)->Id, m.Record(row)->Id);
    TJournalFilter f;
    f.Serial = 222;
    // A new filter starts over from its first page. Serial 222 belongs to the odd i, n / 2 records
    // or PageSize + 8, so a single further fetch completes them.
    m.SetFilter(f);
    EXPECT_EQ(m.rowCount(), TJournalModel::PageSize);
    m.fetchMore({});
    EXPECT_EQ(m.rowCount(), n / 2);
    EXPECT_EQ(m.AllRecords().Records.size(), static_cast<std::size_t>(n / 2));
    // The serial is shown padded to four digits, so 222 becomes 0222.
    EXPECT_EQ(m.data(m.index(0, 4)).toString(), QStringLiteral("0222"));
    EXPECT_EQ(m.data(m.index(0, 1)).toString(), JournalActionName(TJournalAction::Zero));
}

TEST_F(SqlJournalTest, SettingsAreKeptWithTheJournal)
{
    {
        TSqlJournal j;
        ASSERT_TRUE(j.Open(Path(), nullptr));
        // A setting never written reads as an empty string, and the calibration interval then
        // falls back to 6 months.
        EXPECT_EQ(j.Setting(QStringLiteral("engineer"), nullptr), QString());
        EXPECT_EQ(CalibrationIntervalMonths(j, nullptr), 6);
        ASSERT_TRUE(j.SetSetting(QStringLiteral("engineer"), QStringLiteral("Петров"), nullptr));
        // The second write of the same key must replace the first value rather than fail on the
        // duplicate key.
        ASSERT_TRUE(j.SetSetting(QStringLiteral("engineer"), QStringLiteral("Сидоров"), nullptr));
        ASSERT_TRUE(j.SetSetting(QStringLiteral("calibration_interval_months"), QStringLiteral("12"), nullptr));
    }
    // The first journal has gone out of scope by now, so these values can only come from the file.
    TSqlJournal again;
    ASSERT_TRUE(again.Open(Path(), nullptr));
    EXPECT_EQ(again.Setting(QStringLiteral("engineer"), nullptr), QStringLiteral("Сидоров"));
    EXPECT_EQ(CalibrationIntervalMonths(again, nullptr), 12);
}

// ------------------------------------------------------------------ the file

int UserVersion(const QString& path)
{
    // Carries two checks in one number: the schema version, -1 when it cannot be read, or -2 when
    // the file is not in write-ahead logging. A test that compares it with a version thus checks
    // the logging mode too.
    int v = -1;
    WithDatabase(path, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next())
            v = q.value(0).toInt();
        // Ends the first read before the next statement runs on the same connection.
        q.finish();
        QSqlQuery m(db);
        if (m.exec(QStringLiteral("PRAGMA journal_mode")) && m.next() && m.value(0).toString() != QLatin1String("wal"))
            v = -2;
    });
    return v;
}

// The program's mark in the file's header (PRAGMA application_id); -1 when it cannot be read.
qint64 ApplicationIdOf(const QString& path)
{
    // A database whose mark was never set gives 0, so -1 stays distinct as a failed read.
    qint64 id = -1;
    WithDatabase(path, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA application_id")) && q.next())
            id = q.value(0).toLongLong();
    });
    return id;
}

// Runs statements (separated by ";") on a file as another program would.
void RunSql(const QString& path, const QString& statements)
{
    // The split is by plain text, so no statement passed here may hold a semicolon inside a quoted
    // value. Results of the statements are not returned; a caller that depends on them checks the
    // file afterwards.
    WithDatabase(path, [&](QSqlDatabase& db) {
        for (const QString& statement : statements.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!statement.trimmed().isEmpty())
                QSqlQuery(db).exec(statement);
    });
}

// The journal as the release before the program's mark made it: these tables, their
// columns, user_version 1 and no application_id.
const QString UnmarkedJournalSql = QStringLiteral(
    "CREATE TABLE records ( id INTEGER PRIMARY KEY, at INTEGER NOT NULL, engineer TEXT, port TEXT,"
    " address INTEGER NOT NULL, serial INTEGER NOT NULL, model TEXT, firmware TEXT, gas TEXT, range TEXT,"
    " threshold1 TEXT, threshold2 TEXT, action TEXT NOT NULL, result TEXT NOT NULL, message TEXT,"
    " calibration_gas TEXT, as_found_at INTEGER, as_found_value REAL, as_found_text TEXT,"
    " as_left_at INTEGER, as_left_value REAL, as_left_text TEXT);"
    "CREATE TABLE changes ( record_id INTEGER NOT NULL REFERENCES records(id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL, register INTEGER NOT NULL, before INTEGER NOT NULL, after INTEGER NOT NULL,"
    " name TEXT, before_text TEXT, after_text TEXT, PRIMARY KEY (record_id, position)) WITHOUT ROWID;"
    "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
    "CREATE INDEX records_serial ON records (serial, id);"
    "CREATE INDEX records_address ON records (address, id);"
    "CREATE INDEX records_action ON records (action, id);"
    "CREATE INDEX records_at ON records (at);"
    "PRAGMA user_version=1;");

TEST_F(SqlJournalTest, ANewFileGetsTheSchemaInWriteAheadLoggingAndTheProgramsMark)
{
    {
        TSqlJournal j;
        // Neither a nor b exists yet: Open has to create the whole path of folders and not just
        // the last one.
        ASSERT_TRUE(j.Open(dir.filePath(QStringLiteral("a/b/journal.sqlite")), nullptr)) << "its folder made";
    }
    EXPECT_EQ(UserVersion(dir.filePath(QStringLiteral("a/b/journal.sqlite"))), TSqlJournal::SchemaVersion);
    // The same number as the decimal 1396987476 used in the refusal cases further down; the two
    // must be changed together.
    EXPECT_EQ(ApplicationIdOf(dir.filePath(QStringLiteral("a/b/journal.sqlite"))), 0x53445654);
    // an empty file is made a journal too
    QFile empty(Path());
    // SQLite takes a file of zero bytes for a new database, so it has no tables and no mark, and
    // is set up like a missing one.
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    {
        TSqlJournal j;
        QString error;
        ASSERT_TRUE(j.Open(Path(), &error)) << error.toStdString();
    }
    EXPECT_EQ(ApplicationIdOf(Path()), 0x53445654);
}

TEST_F(SqlJournalTest, AJournalOfTheReleaseBeforeTheMarkIsKnownByItsTablesAndMarked)
{
    // Seeds the file without TSqlJournal: one record with a change and two settings. The interval
    // is 12 because the default of 6 would look the same if the settings were lost.
    RunSql(Path(), UnmarkedJournalSql + QStringLiteral(
        "PRAGMA journal_mode=WAL;"
        "INSERT INTO records (id, at, engineer, port, address, serial, model, action, result, message, "
        " as_found_at, as_found_value, as_found_text) VALUES (7, 1772960400000, 'Петров П.П.', 'COM3', 5, 9400101,"
        " 'СДВ-11', 'zero', 'done', 'Ноль установлен', 1772960395000, 1.5, '1.5 %НКПР');"
        "INSERT INTO changes VALUES (7, 0, 6, 15, 0, 'Концентрация / команда', '1.5 %НКПР', '0');"
        "INSERT INTO settings VALUES ('engineer', 'Петров П.П.');"
        "INSERT INTO settings VALUES ('calibration_interval_months', '12')"));
    // Confirms the starting point, since RunSql reports no failure. A result of 1 also shows that
    // WAL took effect, as UserVersion would otherwise give -2.
    ASSERT_EQ(UserVersion(Path()), 1);
    ASSERT_EQ(ApplicationIdOf(Path()), 0);
    {
        TSqlJournal j;
        QString error;
        ASSERT_TRUE(j.Open(Path(), &error)) << error.toStdString();
        const std::vector<TJournalRecord> found = RecordsFound(j);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].Id, 7);
        EXPECT_EQ(found[0].Serial, 9400101);
        // The file holds the action and the result as the words 'zero' and 'done', so these words
        // are part of the file format: renaming them would make older records unreadable.
        EXPECT_EQ(found[0].Action, TJournalAction::Zero);
        EXPECT_EQ(found[0].Result, TJournalResult::Done);
        EXPECT_EQ(found[0].Engineer, QStringLiteral("Петров П.П."));
        EXPECT_EQ(found[0].AsFound.Text, QStringLiteral("1.5 %НКПР"));
        ASSERT_EQ(found[0].Changes.size(), 1u);
        EXPECT_EQ(found[0].Changes[0].Register, 6);
        EXPECT_EQ(CalibrationIntervalMonths(j, nullptr), 12);
        // A journal brought forward must also accept new records, not only show the old ones.
        TJournalRecord next = Record(9400101, 5, TJournalAction::Span, 10);
        ASSERT_TRUE(j.Add(next, &error)) << error.toStdString();
    }
    EXPECT_EQ(ApplicationIdOf(Path()), 0x53445654) << "marked as the program's journal";
    EXPECT_EQ(UserVersion(Path()), TSqlJournal::SchemaVersion) << "and brought forward";
    // This time the file is opened by its mark and current version, no longer recognised by its
    // tables; both the seeded and the added record must be there.
    TSqlJournal again;
    QString error;
    ASSERT_TRUE(again.Open(Path(), &error)) << error.toStdString();
    EXPECT_EQ(RecordsFound(again).size(), 2u);
}

TEST_F(SqlJournalTest, ADamagedJournalIsReadWholeOrNotAtAll)
{
    const TDamagedJournal damaged = MakeDamagedJournal(Path());
    ASSERT_TRUE(damaged.Error.isEmpty()) << damaged.Error.toStdString();
    ASSERT_EQ(damaged.Records, 3000);
    // Taken before the journal touches the file, to show later that a refused Open wrote nothing
    // to it.
    const QByteArray bytes = FileBytesOf(Path());
    QString error;
    {
        // a file of this size is checked whole when it is opened, and refused with the reason
        TSqlJournal j;
        EXPECT_FALSE(j.Open(Path(), &error));
        EXPECT_TRUE(error.contains(QStringLiteral("повреждён"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(Path()))) << error.toStdString();
        EXPECT_FALSE(j.IsOpen());
    }
    EXPECT_EQ(FileBytesOf(Path()), bytes) << "left as it was";

    // one too big to be checked whole is opened; every read that meets the damage fails whole
    TSqlJournal j(0);
    ASSERT_TRUE(j.Open(Path(), &error)) << error.toStdString();
    TJournalFilter all;
    TJournalFilter bySerial;
    bySerial.Serial = damaged.Serial;
    TJournalFilter byAction;
    byAction.Action = TJournalAction::Zero;
    // The filters differ so that the damage is met on different queries. In each case the records
    // read before the failure must be dropped: a partial list would look just like a complete one.
    for (const TJournalFilter& f : {all, bySerial, byAction}) {
        const TJournalFound found = j.Find(f);
        EXPECT_FALSE(found.Ok());
        EXPECT_TRUE(found.Records.empty()) << found.Records.size() << " of 3000 records passed off as all";
        EXPECT_TRUE(found.Error.contains(QStringLiteral("повреждён"))) << found.Error.toStdString();
    }
    // the newest records, before the damage, are read as they are
    TJournalFilter newest;
    // The limit ends the read before it reaches the damaged part, so a failure elsewhere in the
    // file does not spoil this result.
    newest.Limit = 10;
    EXPECT_EQ(RecordsFound(j, newest).size(), 10u);

    // the journal window's model shows the pages before the damage, then none and why
    TJournalModel m;
    QStringList told;
    // Set before the journal is, so that an error on the very first page would be heard too.
    m.OnError = [&](const QString& e) { told << e; };
    m.SetJournal(&j);
    EXPECT_EQ(m.rowCount(), TJournalModel::PageSize);
    EXPECT_TRUE(told.isEmpty());
    // Ends when the model, having failed, offers no more rows; the bound of 20 keeps a model that
    // goes on offering them from looping forever.
    for (int i = 0; i < 20 && m.canFetchMore({}); ++i)
        m.fetchMore({});
    // The failed fetch also takes away the pages already shown, and the reason is told once, not
    // again for each later attempt.
    EXPECT_EQ(m.rowCount(), 0);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("повреждён"))) << told[0].toStdString();
    EXPECT_EQ(m.Error(), told[0]);
    EXPECT_FALSE(m.AllRecords().Ok()) << "the export gets none either";

    // nor is a certificate made of a part of the visit
    QString why;
    // The certificate fails as a whole, and its reason puts its own opening words before the
    // journal's error, so both parts are checked.
    EXPECT_FALSE(MakeCertificate(j, damaged.Serial, QDateTime::currentDateTime(), &why));
    EXPECT_TRUE(why.startsWith(QStringLiteral("Журнал работ не прочитан: "))) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("повреждён"))) << why.toStdString();
}

TEST_F(SqlJournalTest, FilesThatCannotBeTheJournalAreRefusedWithTheirReason)
{
    struct Case {
        const char* name;
        // Builds the file to be refused at the given path; says is a fragment that the reason must
        // contain, which tells the kinds of refusal apart.
        std::function<void(const QString& path)> make;
        const char* says;
    };
    const auto sql = [](const QString& path, const QString& statements) { RunSql(path, statements); };
    // The cut text includes the leading space and the trailing comma, so the CREATE TABLE stays
    // valid and the file differs from a real unmarked journal by that one column only.
    QString withoutAColumn = UnmarkedJournalSql;
    withoutAColumn.replace(QStringLiteral(" calibration_gas TEXT,"), QString());
    // A mark of another program refuses the file even when its tables fit. Without a mark, the
    // tables and version 1 must both fit. With the journal's own mark, a newer version or missing
    // tables are reported as such. Where UnmarkedJournalSql is followed by a second user_version,
    // the later one stands.
    const Case cases[] = {
        {"garbage", [](const QString& p) {
             QFile f(p);
             f.open(QIODevice::WriteOnly);
             f.write(QByteArray(8192, 'x'));
         }, "повреждён"},
        {"another database", [&](const QString& p) { sql(p, QStringLiteral("CREATE TABLE t (x)")); },
         "не является журналом"},
        {"another program's with user_version 1",
         [&](const QString& p) { sql(p, QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT);"
                                                       "PRAGMA user_version=1")); },
         "не является журналом"},
        {"another program's, empty but for its mark",
         [&](const QString& p) { sql(p, QStringLiteral("PRAGMA application_id=1234")); }, "другой программы"},
        {"another program's, the journal's tables but its own mark",
         [&](const QString& p) { sql(p, UnmarkedJournalSql + QStringLiteral("PRAGMA application_id=1234")); },
         "другой программы"},
        {"the journal's tables but one column, unmarked", [&](const QString& p) { sql(p, withoutAColumn); },
         "не является журналом"},
        {"the journal's tables at version 0, unmarked",
         [&](const QString& p) { sql(p, UnmarkedJournalSql + QStringLiteral("PRAGMA user_version=0")); },
         "не является журналом"},
        {"marked, a table missing",
         [&](const QString& p) {
             // The number is the journal's own mark, so the file is known as a journal and the
             // missing tables mean damage, not a foreign database.
             sql(p, QStringLiteral("PRAGMA application_id=1396987476;PRAGMA user_version=1;"
                                   "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID"));
         },
         "повреждён"},
        {"a newer program's",
         [&](const QString& p) { sql(p, QStringLiteral("PRAGMA application_id=1396987476;PRAGMA user_version=99")); },
         "более новой версией"},
        {"unmarked at a version this program never wrote",
         [&](const QString& p) { sql(p, QStringLiteral("PRAGMA user_version=99")); }, "не является журналом"},
    };
    for (const Case& c : cases) {
        // The case's name becomes the file name, so names must be unique and free of path
        // separators.
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".sqlite"));
        c.make(path);
        const QByteArray before = FileBytesOf(path);
        TSqlJournal j;
        QString error;
        EXPECT_FALSE(j.Open(path, &error)) << c.name;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << c.name << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(path))) << c.name << ": the file is named";
        EXPECT_FALSE(j.IsOpen());
        TJournalRecord r = Record(1, 1, TJournalAction::Zero, 0);
        // A journal whose Open failed must refuse records as well, rather than write to the file
        // it has just rejected.
        EXPECT_FALSE(j.Add(r, &error)) << c.name;
        EXPECT_EQ(FileBytesOf(path), before) << c.name << ": the file is left as it was";
        // Equal bytes in the main file would not reveal a log started beside it, so the side file
        // is looked for separately.
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal"))) << c.name;
    }
}

TEST_F(SqlJournalTest, ARecordThatFindsTheFileHeldIsLostWholeAndToldSo)
{
    TSqlJournal j;
    ASSERT_TRUE(j.Open(Path(), nullptr));
    TJournalRecord first = Record(1, 1, TJournalAction::Zero, 0);
    ASSERT_TRUE(j.Add(first, nullptr));
    {
        // A connection under its own name stands in for the other program. Its handle and query
        // live in this block because Qt wants them gone before removeDatabase is called on that
        // name.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        other.setDatabaseName(Path());
        ASSERT_TRUE(other.open());
        QSqlQuery hold(other);
        // Takes the write lock and keeps it until the ROLLBACK below, so each write of the journal
        // in between finds the file busy.
        ASSERT_TRUE(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        TJournalRecord r = Record(2, 2, TJournalAction::Options, 1);
        r.Changes.push_back({9, 1, 2, {}, {}, {}});
        QString error;
        EXPECT_FALSE(j.Add(r, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("занят другой программой"))) << error.toStdString();
        // The Id stays 0, so the caller cannot take the lost record for a stored one or attach an
        // as-left reading to it.
        EXPECT_EQ(r.Id, 0);
        // Settings are written to the same file and so fail under the same lock.
        EXPECT_FALSE(j.SetSetting(QStringLiteral("engineer"), QStringLiteral("x"), &error));
        hold.exec(QStringLiteral("ROLLBACK"));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    // nothing of it was written, and the journal takes the next one
    EXPECT_EQ(RecordsFound(j).size(), 1u);
    TJournalRecord next = Record(3, 3, TJournalAction::Reset, 2);
    EXPECT_TRUE(j.Add(next, nullptr));
    EXPECT_EQ(RecordsFound(j).size(), 2u);
}

// The record's row is in before its changes fail: the transaction is given up, so that
// neither this journal nor the next record sees any of it.
TEST_F(SqlJournalTest, ARecordWhoseChangesCannotBeWrittenLeavesNothingOfItself)
{
    TSqlJournal j;
    ASSERT_TRUE(j.Open(Path(), nullptr));
    TJournalRecord first = Record(1, 1, TJournalAction::Zero, 0);
    ASSERT_TRUE(j.Add(first, nullptr));
    bool dropped = false;
    // The table is dropped over a second connection while the journal stays open, so the insert
    // into records still works and only the insert into changes fails.
    WithDatabase(Path(), [&](QSqlDatabase& other) {
        dropped = QSqlQuery(other).exec(QStringLiteral("DROP TABLE changes"));
    });
    ASSERT_TRUE(dropped);
    TJournalRecord r = Record(2, 2, TJournalAction::Options, 1);
    // One change is needed to reach the missing table; the record further down has none and is
    // therefore accepted.
    r.Changes.push_back({9, 1, 2, {}, {}, {}});
    QString error;
    EXPECT_FALSE(j.Add(r, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("журнал ") + QDir::toNativeSeparators(Path()) + QStringLiteral(": ")))
        << error.toStdString();
    EXPECT_EQ(r.Id, 0);
    // a record without changes is taken next, and only it is found besides the first
    TJournalRecord next = Record(3, 3, TJournalAction::Reset, 2);
    QString nextError;
    EXPECT_TRUE(j.Add(next, &nextError)) << nextError.toStdString();
    TJournalFilter bySerial;
    bySerial.Serial = 2;
    // Counting needs only the records table, whereas a record read back carries its changes, whose
    // table is gone. The empty filter below counts first and next, which makes 2.
    EXPECT_EQ(j.Count(bySerial), 0);
    EXPECT_EQ(j.Count({}), 2);
}

TEST_F(SqlJournalTest, TwoProgramsOnOneFileBothWrite)
{
    TSqlJournal a, b;
    ASSERT_TRUE(a.Open(Path(), nullptr));
    ASSERT_TRUE(b.Open(Path(), nullptr));
    // The writes alternate, so each journal must release the file after its record or the other
    // could not write. Both then find 20 records, their own 10 and the other's 10.
    for (int i = 0; i < 10; ++i) {
        TJournalRecord ra = Record(1, 1, TJournalAction::Zero, i);
        TJournalRecord rb = Record(2, 2, TJournalAction::Zero, i);
        ASSERT_TRUE(a.Add(ra, nullptr));
        ASSERT_TRUE(b.Add(rb, nullptr));
    }
    EXPECT_EQ(RecordsFound(a).size(), 20u);
    EXPECT_EQ(RecordsFound(b).size(), 20u);
}

TEST_F(SqlJournalTest, TheProgramsJournalAndItsFailure)
{
    // A successful open installs the journal for the whole process and leaves the failure text
    // empty.
    ASSERT_TRUE(OpenProgramJournal(Path(), nullptr));
    ASSERT_NE(ProgramJournal(), nullptr);
    EXPECT_TRUE(ProgramJournalFailure().isEmpty());
    QFile f(dir.filePath(QStringLiteral("bad.sqlite")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, '\x01'));
    f.close();
    QString error;
    // A failed open does not leave the earlier journal in place: the pointer becomes null and the
    // reason is kept for those who later find no journal.
    EXPECT_FALSE(OpenProgramJournal(f.fileName(), &error));
    EXPECT_EQ(ProgramJournal(), nullptr);
    EXPECT_EQ(ProgramJournalFailure(), error);

    // a recorder without a journal says each record is lost
    TJournalRecorder recorder;
    QStringList lost;
    // The recorder has no return value to report through here, so the loss arrives by this
    // callback, naming the action and the address and giving the reason why the journal could not
    // be opened.
    recorder.OnLost = [&](const QString& text) { lost << text; };
    recorder.Refused(5, TJournalAction::Zero, QStringLiteral("Прибор неработоспособен!"));
    ASSERT_EQ(lost.size(), 1);
    EXPECT_TRUE(lost[0].contains(QStringLiteral("Запись журнала потеряна (Установка нуля, прибор #5)")));
    EXPECT_TRUE(lost[0].contains(error));
    // The program's journal is global state, so it is cleared for the tests that run after this
    // one in the same process.
    SetProgramJournal(nullptr);
}

// ------------------------------------------------------------------ decoded changes

TEST_F(SqlJournalTest, ChangesAreDecodedAsThePanelShowsThem)
{
    // a methane detector (%НКПР, range 100.0), as the simulator's defaults hold it
    TRegisterSnapshot regs{};
    // The address sits in the high byte and the other line settings in the low one: 5 << 8 | 0x45
    // is 0x0545. The shift yields an int, hence the cast back to the register's 16 bits.
    regs[Reg::LineSettings] = static_cast<std::uint16_t>(5 << 8 | 0x45);
    regs[Reg::SerialHigh] = 0x8F;
    regs[Reg::SerialLow] = 0x6FA5;
    regs[Reg::GasIndex] = 1;
    // Concentrations are held in tenths: 1000 is the range of 100.0, and the threshold 200 reads
    // as 20.0.
    regs[Reg::RangeHigh] = 1000;
    regs[Reg::Threshold1] = 200;
    regs[Reg::FirmwareVersion] = 0x0A15;
    // The value before comes from the snapshot and the value after from the argument; both are
    // turned into text by the gas and scale of the same snapshot, so 123 becomes 12.3 %НКПР.
    const TJournalChange t = JournalChangeOf(5, regs, Reg::Threshold1, 123);
    EXPECT_EQ(t.Name, QStringLiteral("Порог №1"));
    EXPECT_EQ(t.Before, 200);
    EXPECT_EQ(t.After, 123);
    EXPECT_EQ(t.BeforeText, QStringLiteral("20.0 %НКПР"));
    EXPECT_EQ(t.AfterText, QStringLiteral("12.3 %НКПР"));
    // Only the high byte differs, 0x0545 against 0x0745, so the text names the address and leaves
    // out the speed.
    const TJournalChange line = JournalChangeOf(5, regs, Reg::LineSettings, static_cast<std::uint16_t>(7 << 8 | 0x45));
    EXPECT_TRUE(line.BeforeText.contains(QStringLiteral("Адрес: 5"))) << line.BeforeText.toStdString();
    EXPECT_TRUE(line.AfterText.contains(QStringLiteral("Адрес: 7"))) << line.AfterText.toStdString();
    EXPECT_FALSE(line.AfterText.contains(QStringLiteral("Скорость"))) << "only what changed";
    // This register is read as a concentration but written as a command, so the text after the
    // change must name the command instead of showing its code as a reading.
    const TJournalChange zero = JournalChangeOf(5, regs, Reg::Concentration, ConcCommand::SetZero);
    EXPECT_EQ(zero.AfterText, QStringLiteral("установка нуля"));
}

}  // namespace
}  // namespace sdv::test
