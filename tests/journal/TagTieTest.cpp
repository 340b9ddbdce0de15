// The tie of a plan's tags to the serial numbers found at their addresses, kept in the
// journal's file: stored and found by serial number and by tag, newest first, brought up
// to date when found again, both ties left when a detector moves; a journal of the
// previous version gets the table with its records untouched.

#include "operations/core/journal/SqlJournal.h"

#include "support/JournalReads.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace sdv::test {
namespace {

// The moment the given number of minutes after 08:00 UTC on the test day: At(10) is 08:10. A fixed
// base makes the order and the printed times the same on each run.
QDateTime At(int minute)
{
    return QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC).addSecs(60LL * minute);
}

// Filled by position, so the values must stay in the order of the struct's fields. The first-found
// time is left null and only the last one is set: whatever FirstAt a test reads back was worked
// out by the journal.
TTagTie Tie(const QString& tag, std::int32_t serial, int address, int minute)
{
    return {tag, QStringLiteral("компрессорная"), address, serial, QStringLiteral("/dev/ttyUSB0"),
            QStringLiteral("/home/user/plan.csv"), QDateTime(), At(minute)};
}

// One line per tie, in the order returned, so comparing lists checks the newest-first order too.
// The 0 before %3 is literal text: serial 9400102 prints as 09400102. Place, line, plan and
// FirstAt are not shown and need checks of their own.
QStringList Texts(const TTagTiesFound& found)
{
    QStringList out;
    for (const TTagTie& t : found.Ties)
        out << QStringLiteral("%1 #%2 0%3 %4").arg(t.Tag).arg(t.Address).arg(t.Serial).arg(t.At.toString("HH:mm"));
    return out;
}

TEST(TagTie, KeptFoundBySerialAndByTagAndBroughtUpToDate)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    {
        // This journal lives only in the inner block, so it is gone before the second one opens
        // the same path; what is found below has to come from the file.
        TSqlJournal j;
        QString error;
        ASSERT_TRUE(j.Open(path, &error)) << error.toStdString();
        for (const TTagTie& t : {Tie("ГЗ-1", 9400102, 1, 0), Tie("ГЗ-2", 9400103, 2, 1)})
            ASSERT_TRUE(j.Tie(t, &error)) << error.toStdString();
        // the same pair found again, at another address: one tie, its address and time new
        TTagTie again = Tie("ГЗ-1", 9400102, 7, 10);
        // The place changes along with the address, to show that a repeated tie refreshes its
        // descriptive fields too.
        again.Place = QStringLiteral("компрессорная, ввод 2");
        ASSERT_TRUE(j.Tie(again, &error)) << error.toStdString();
        // another detector put in at ГЗ-2; the old one taken to ГЗ-9
        ASSERT_TRUE(j.Tie(Tie("ГЗ-2", 9400200, 2, 20), &error));
        // Five calls have now named four different pairs of tag and serial, since ГЗ-1 with
        // 9400102 came twice.
        ASSERT_TRUE(j.Tie(Tie("ГЗ-9", 9400103, 9, 30), &error));
    }
    TSqlJournal j;
    QString error;
    ASSERT_TRUE(j.Open(path, &error)) << error.toStdString();
    // A query is a serial number, then a tag; one left unset does not narrow the search.
    const TTagTiesFound one = j.Ties({9400102, {}});
    ASSERT_TRUE(one.Ok()) << one.Error.toStdString();
    // Stops the test here on a wrong count, because the next line indexes the first element.
    ASSERT_EQ(one.Ties.size(), 1u);
    const TTagTie& t = one.Ties[0];
    EXPECT_EQ(t.Tag, "ГЗ-1");
    EXPECT_EQ(t.Place, "компрессорная, ввод 2");
    EXPECT_EQ(t.Address, 7);
    EXPECT_EQ(t.Line, "/dev/ttyUSB0");
    EXPECT_EQ(t.Plan, "/home/user/plan.csv");
    // The time of the first call survives the second, which moved only At to 08:10.
    EXPECT_EQ(t.FirstAt, At(0));
    EXPECT_EQ(t.At, At(10));

    // ГЗ-2 has had two detectors: 9400200 from minute 20 comes before 9400103 from minute 1.
    EXPECT_EQ(Texts(j.Ties({std::nullopt, QStringLiteral("ГЗ-2")})),
              (QStringList{"ГЗ-2 #2 09400200 08:20", "ГЗ-2 #2 09400103 08:01"}));
    EXPECT_EQ(Texts(j.Ties({9400103, {}})), (QStringList{"ГЗ-9 #9 09400103 08:30", "ГЗ-2 #2 09400103 08:01"}));
    // With both given, both must match: the serial alone finds two ties and the tag narrows them
    // to one.
    EXPECT_EQ(Texts(j.Ties({9400103, QStringLiteral("ГЗ-9")})), QStringList{"ГЗ-9 #9 09400103 08:30"});
    EXPECT_EQ(j.Ties({}).Ties.size(), 4u);
    EXPECT_TRUE(j.Ties({12345, {}}).Ties.empty());
    // A serial number never tied is an empty answer, not an error.
    EXPECT_TRUE(j.Ties({12345, {}}).Ok());
}

TEST(TagTie, AJournalNotOpenKeepsNoneAndSaysSo)
{
    TSqlJournal j;
    QString error;
    EXPECT_FALSE(j.Tie(Tie("ГЗ-1", 9400102, 1, 0), &error));
    EXPECT_EQ(error, "журнал не открыт");
    EXPECT_EQ(j.Ties({}).Error, "журнал не открыт");
}

TEST(TagTie, AJournalOfThePreviousVersionGetsTheTableItsRecordsUntouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    {
        // the previous version's journal: its tables, its mark, user_version 1
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tie-v1"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        for (const char* sql : {
                 "CREATE TABLE records (id INTEGER PRIMARY KEY, at INTEGER NOT NULL, engineer TEXT, port TEXT,"
                 " address INTEGER NOT NULL, serial INTEGER NOT NULL, model TEXT, firmware TEXT, gas TEXT, range TEXT,"
                 " threshold1 TEXT, threshold2 TEXT, action TEXT NOT NULL, result TEXT NOT NULL, message TEXT,"
                 " calibration_gas TEXT, as_found_at INTEGER, as_found_value REAL, as_found_text TEXT,"
                 " as_left_at INTEGER, as_left_value REAL, as_left_text TEXT)",
                 "CREATE TABLE changes (record_id INTEGER NOT NULL REFERENCES records(id) ON DELETE CASCADE,"
                 " position INTEGER NOT NULL, register INTEGER NOT NULL, before INTEGER NOT NULL,"
                 " after INTEGER NOT NULL, name TEXT, before_text TEXT, after_text TEXT,"
                 " PRIMARY KEY (record_id, position)) WITHOUT ROWID",
                 "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID",
                 "CREATE INDEX records_serial ON records (serial, id)",
                 "CREATE INDEX records_address ON records (address, id)",
                 "CREATE INDEX records_action ON records (action, id)", "CREATE INDEX records_at ON records (at)",
                 "INSERT INTO records (id, at, address, serial, model, action, result) VALUES "
                 "(3, 1772960400000, 5, 9400101, 'СДВ-11', 'zero', 'done')",
                 "PRAGMA application_id=1396987476", "PRAGMA user_version=1"})
            ASSERT_TRUE(QSqlQuery(db).exec(QString::fromUtf8(sql))) << sql;
        db.close();
    }
    // Done after the block, when the db handle is destroyed: Qt warns about a connection removed
    // while still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("tie-v1"));
    TSqlJournal j;
    QString error;
    ASSERT_TRUE(j.Open(path, &error)) << error.toStdString();
    const std::vector<TJournalRecord> records = RecordsFound(j);
    ASSERT_EQ(records.size(), 1u);
    // The row was inserted with id 3, not 1, so a copy that numbered the records afresh would show
    // here.
    EXPECT_EQ(records[0].Id, 3);
    EXPECT_EQ(records[0].Serial, 9400101);
    // The statements above create no table for ties, so this succeeds only if the journal has
    // added one to the old file.
    ASSERT_TRUE(j.Tie(Tie("ГЗ-5", 9400101, 5, 0), &error)) << error.toStdString();
    EXPECT_EQ(Texts(j.Ties({9400101, {}})), QStringList{"ГЗ-5 #5 09400101 08:00"});
}

}  // namespace
}  // namespace sdv::test
