// The journal's SQLite file: records kept whole and found newest first by every
// filter, the schema made and migrated forward, the program's settings, and the clear
// reason for a file that cannot be the journal (corrupt, another database, a newer
// program's, held by another program), with the record then lost rather than half
// written. Two journals on one file (a second running program) both write.

#include "operations/core/journal/JournalModel.h"
#include "operations/core/journal/JournalRecorder.h"
#include "operations/core/journal/JournalText.h"
#include "operations/core/journal/SqlJournal.h"
#include "device/RegisterMap.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace sdv::test {
namespace {

class SqlJournalTest : public ::testing::Test {
protected:
    QString Path() const { return dir.filePath(QStringLiteral("journal.sqlite")); }

    // A record of a detector at a time (minutes after a fixed start).
    static TJournalRecord Record(std::int32_t serial, int address, TJournalAction action, int minute)
    {
        TJournalRecord r;
        r.At = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC).addSecs(60LL * minute);
        r.Engineer = QStringLiteral("Иванов И.И.");
        r.Port = QStringLiteral("/dev/ttyUSB0");
        r.Address = address;
        r.Serial = serial;
        r.Model = QStringLiteral("СДВ-11");
        r.Action = action;
        return r;
    }

    QTemporaryDir dir;
};

TEST_F(SqlJournalTest, ARecordComesBackWhole)
{
    TSqlJournal j;
    QString error;
    ASSERT_TRUE(j.Open(Path(), &error)) << error.toStdString();
    TJournalRecord r = Record(9400101, 5, TJournalAction::Span, 0);
    r.Firmware = QStringLiteral("v0A.15");
    r.Gas = QStringLiteral("Метан (CH4)");
    r.Range = QStringLiteral("0-100.0 %НКПР");
    r.Threshold1 = QStringLiteral("20.0 %НКПР");
    r.Threshold2 = QStringLiteral("40.0 %НКПР");
    r.Result = TJournalResult::Refused;
    r.Message = QStringLiteral("Ошибка записи!\nвторая строка");
    r.CalibrationGas = QStringLiteral("50 %НКПР");
    r.AsFound = {r.At.addSecs(-5), 8.5, QStringLiteral("8.5 %НКПР")};
    r.Changes.push_back({6, 85, 500, QStringLiteral("Концентрация / команда"), QStringLiteral("8.5 %НКПР"),
                         QStringLiteral("500")});
    r.Changes.push_back({9, 200, 123, QStringLiteral("Порог №1"), QStringLiteral("20.0 %НКПР"),
                         QStringLiteral("12.3 %НКПР")});
    ASSERT_TRUE(j.Add(r, &error)) << error.toStdString();
    EXPECT_GT(r.Id, 0);

    const std::vector<TJournalRecord> found = j.Find({});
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
    EXPECT_EQ(f.AsFound.Value, 8.5);
    EXPECT_EQ(f.AsFound.Text, r.AsFound.Text);
    EXPECT_FALSE(f.AsLeft.Valid());
    ASSERT_EQ(f.Changes.size(), 2u);
    EXPECT_EQ(f.Changes[1].Register, 9);
    EXPECT_EQ(f.Changes[1].Before, 200);
    EXPECT_EQ(f.Changes[1].After, 123);
    EXPECT_EQ(f.Changes[1].AfterText, QStringLiteral("12.3 %НКПР"));

    const TJournalReading left{r.At.addSecs(30), 50.1, QStringLiteral("50.1 %НКПР")};
    ASSERT_TRUE(j.SetAsLeft(r.Id, left, &error));
    EXPECT_EQ(j.Find({}).front().AsLeft.Text, left.Text);
    EXPECT_FALSE(j.SetAsLeft(r.Id + 100, left, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(SqlJournalTest, FiltersFindTheirRecordsNewestFirst)
{
    TSqlJournal j;
    ASSERT_TRUE(j.Open(Path(), nullptr));
    int minute = 0;
    for (int i = 0; i < 30; ++i) {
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
    byDates.Since = Record(0, 0, TJournalAction::Zero, 10).At;
    byDates.Until = Record(0, 0, TJournalAction::Zero, 19).At;
    TJournalFilter all;
    all.Serial = 9400102;
    all.Address = 4;  // i = 23 only... and i = 8
    const Case cases[] = {
        {"serial", bySerial, [](const TJournalRecord& r) { return r.Serial == 9400101; }},
        {"address", byAddress, [](const TJournalRecord& r) { return r.Address == 3; }},
        {"action", byAction, [](const TJournalRecord& r) { return r.Action == TJournalAction::Zero; }},
        {"dates", byDates, [&](const TJournalRecord& r) { return r.At >= byDates.Since && r.At <= byDates.Until; }},
        {"serial and address", all, [](const TJournalRecord& r) { return r.Serial == 9400102 && r.Address == 4; }},
    };
    const std::vector<TJournalRecord> everything = j.Find({});
    ASSERT_EQ(everything.size(), 30u);
    for (const Case& c : cases) {
        const std::vector<TJournalRecord> found = j.Find(c.filter);
        std::vector<std::int64_t> want;
        for (const TJournalRecord& r : everything)
            if (c.matches(r))
                want.push_back(r.Id);
        std::vector<std::int64_t> got;
        for (const TJournalRecord& r : found)
            got.push_back(r.Id);
        EXPECT_FALSE(want.empty()) << c.name;
        EXPECT_EQ(got, want) << c.name;
        EXPECT_EQ(j.Count(c.filter), static_cast<std::int64_t>(want.size())) << c.name;
        EXPECT_TRUE(std::is_sorted(got.rbegin(), got.rend())) << c.name << ": newest first";
    }
    TJournalFilter page;
    page.Limit = 7;
    page.BeforeId = everything[5].Id;
    const std::vector<TJournalRecord> next = j.Find(page);
    ASSERT_EQ(next.size(), 7u);
    EXPECT_EQ(next.front().Id, everything[6].Id);
}

TEST_F(SqlJournalTest, TheModelTakesPagesAsTheViewAsks)
{
    TSqlJournal j;
    ASSERT_TRUE(j.Open(Path(), nullptr));
    const int n = TJournalModel::PageSize * 2 + 17;
    for (int i = 0; i < n; ++i) {
        TJournalRecord r = Record(i % 2 == 0 ? 111 : 222, 1, TJournalAction::Zero, i);
        ASSERT_TRUE(j.Add(r, nullptr));
    }
    TJournalModel m;
    m.SetJournal(&j);
    EXPECT_EQ(m.rowCount(), TJournalModel::PageSize);
    ASSERT_TRUE(m.canFetchMore({}));
    m.fetchMore({});
    m.fetchMore({});
    EXPECT_EQ(m.rowCount(), n);
    EXPECT_FALSE(m.canFetchMore({}));
    for (int row = 1; row < m.rowCount(); ++row)
        ASSERT_GT(m.Record(row - 1)->Id, m.Record(row)->Id);
    TJournalFilter f;
    f.Serial = 222;
    m.SetFilter(f);
    EXPECT_EQ(m.rowCount(), TJournalModel::PageSize);
    m.fetchMore({});
    EXPECT_EQ(m.rowCount(), n / 2);
    EXPECT_EQ(m.AllRecords().size(), static_cast<std::size_t>(n / 2));
    EXPECT_EQ(m.data(m.index(0, 4)).toString(), QStringLiteral("0222"));
    EXPECT_EQ(m.data(m.index(0, 1)).toString(), JournalActionName(TJournalAction::Zero));
}

TEST_F(SqlJournalTest, SettingsAreKeptWithTheJournal)
{
    {
        TSqlJournal j;
        ASSERT_TRUE(j.Open(Path(), nullptr));
        EXPECT_TRUE(j.Setting(QStringLiteral("engineer")).isEmpty());
        EXPECT_EQ(CalibrationIntervalMonths(j), 6);
        ASSERT_TRUE(j.SetSetting(QStringLiteral("engineer"), QStringLiteral("Петров"), nullptr));
        ASSERT_TRUE(j.SetSetting(QStringLiteral("engineer"), QStringLiteral("Сидоров"), nullptr));
        ASSERT_TRUE(j.SetSetting(QStringLiteral("calibration_interval_months"), QStringLiteral("12"), nullptr));
    }
    TSqlJournal again;
    ASSERT_TRUE(again.Open(Path(), nullptr));
    EXPECT_EQ(again.Setting(QStringLiteral("engineer")), QStringLiteral("Сидоров"));
    EXPECT_EQ(CalibrationIntervalMonths(again), 12);
}

// ------------------------------------------------------------------ the file

int UserVersion(const QString& path)
{
    int v = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next())
                v = q.value(0).toInt();
            q.finish();
            QSqlQuery m(db);
            if (m.exec(QStringLiteral("PRAGMA journal_mode")) && m.next() && m.value(0).toString() != QLatin1String("wal"))
                v = -2;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return v;
}

TEST_F(SqlJournalTest, ANewFileGetsTheSchemaInWriteAheadLogging)
{
    {
        TSqlJournal j;
        ASSERT_TRUE(j.Open(dir.filePath(QStringLiteral("a/b/journal.sqlite")), nullptr)) << "its folder made";
    }
    EXPECT_EQ(UserVersion(dir.filePath(QStringLiteral("a/b/journal.sqlite"))), TSqlJournal::SchemaVersion);
}

TEST_F(SqlJournalTest, FilesThatCannotBeTheJournalAreRefusedWithTheirReason)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> make;
        const char* says;
    };
    const auto sql = [](const QString& path, const QString& statement) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
            db.setDatabaseName(path);
            db.open();
            QSqlQuery(db).exec(statement);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("maker"));
    };
    const Case cases[] = {
        {"garbage", [](const QString& p) {
             QFile f(p);
             f.open(QIODevice::WriteOnly);
             f.write(QByteArray(8192, 'x'));
         }, "повреждён"},
        {"another database", [&](const QString& p) { sql(p, QStringLiteral("CREATE TABLE t (x)")); },
         "не является журналом"},
        {"a newer program's", [&](const QString& p) { sql(p, QStringLiteral("PRAGMA user_version=99")); },
         "более новой версией"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".sqlite"));
        c.make(path);
        const QByteArray before = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        TSqlJournal j;
        QString error;
        EXPECT_FALSE(j.Open(path, &error)) << c.name;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << c.name << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(path))) << c.name << ": the file is named";
        EXPECT_FALSE(j.IsOpen());
        TJournalRecord r = Record(1, 1, TJournalAction::Zero, 0);
        EXPECT_FALSE(j.Add(r, &error)) << c.name;
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        EXPECT_EQ(f.readAll(), before) << c.name << ": the file is left as it was";
    }
}

TEST_F(SqlJournalTest, ARecordThatFindsTheFileHeldIsLostWholeAndToldSo)
{
    TSqlJournal j;
    ASSERT_TRUE(j.Open(Path(), nullptr));
    TJournalRecord first = Record(1, 1, TJournalAction::Zero, 0);
    ASSERT_TRUE(j.Add(first, nullptr));
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        other.setDatabaseName(Path());
        ASSERT_TRUE(other.open());
        QSqlQuery hold(other);
        ASSERT_TRUE(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        TJournalRecord r = Record(2, 2, TJournalAction::Options, 1);
        r.Changes.push_back({9, 1, 2, {}, {}, {}});
        QString error;
        EXPECT_FALSE(j.Add(r, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("занят другой программой"))) << error.toStdString();
        EXPECT_EQ(r.Id, 0);
        EXPECT_FALSE(j.SetSetting(QStringLiteral("engineer"), QStringLiteral("x"), &error));
        hold.exec(QStringLiteral("ROLLBACK"));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    // nothing of it was written, and the journal takes the next one
    EXPECT_EQ(j.Find({}).size(), 1u);
    TJournalRecord next = Record(3, 3, TJournalAction::Reset, 2);
    EXPECT_TRUE(j.Add(next, nullptr));
    EXPECT_EQ(j.Find({}).size(), 2u);
}

TEST_F(SqlJournalTest, TwoProgramsOnOneFileBothWrite)
{
    TSqlJournal a, b;
    ASSERT_TRUE(a.Open(Path(), nullptr));
    ASSERT_TRUE(b.Open(Path(), nullptr));
    for (int i = 0; i < 10; ++i) {
        TJournalRecord ra = Record(1, 1, TJournalAction::Zero, i);
        TJournalRecord rb = Record(2, 2, TJournalAction::Zero, i);
        ASSERT_TRUE(a.Add(ra, nullptr));
        ASSERT_TRUE(b.Add(rb, nullptr));
    }
    EXPECT_EQ(a.Find({}).size(), 20u);
    EXPECT_EQ(b.Find({}).size(), 20u);
}

TEST_F(SqlJournalTest, TheProgramsJournalAndItsFailure)
{
    ASSERT_TRUE(OpenProgramJournal(Path(), nullptr));
    ASSERT_NE(ProgramJournal(), nullptr);
    EXPECT_TRUE(ProgramJournalFailure().isEmpty());
    QFile f(dir.filePath(QStringLiteral("bad.sqlite")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, '\x01'));
    f.close();
    QString error;
    EXPECT_FALSE(OpenProgramJournal(f.fileName(), &error));
    EXPECT_EQ(ProgramJournal(), nullptr);
    EXPECT_EQ(ProgramJournalFailure(), error);

    // a recorder without a journal says each record is lost
    TJournalRecorder recorder;
    QStringList lost;
    recorder.OnLost = [&](const QString& text) { lost << text; };
    recorder.Refused(5, TJournalAction::Zero, QStringLiteral("Прибор неработоспособен!"));
    ASSERT_EQ(lost.size(), 1);
    EXPECT_TRUE(lost[0].contains(QStringLiteral("Запись журнала потеряна (Установка нуля, прибор #5)")));
    EXPECT_TRUE(lost[0].contains(error));
    SetProgramJournal(nullptr);
}

// ------------------------------------------------------------------ decoded changes

TEST_F(SqlJournalTest, ChangesAreDecodedAsThePanelShowsThem)
{
    // a methane detector (%НКПР, range 100.0), as the simulator's defaults hold it
    TRegisterSnapshot regs{};
    regs[Reg::LineSettings] = static_cast<std::uint16_t>(5 << 8 | 0x45);
    regs[Reg::SerialHigh] = 0x8F;
    regs[Reg::SerialLow] = 0x6FA5;
    regs[Reg::GasIndex] = 1;
    regs[Reg::RangeHigh] = 1000;
    regs[Reg::Threshold1] = 200;
    regs[Reg::FirmwareVersion] = 0x0A15;
    const TJournalChange t = JournalChangeOf(5, regs, Reg::Threshold1, 123);
    EXPECT_EQ(t.Name, QStringLiteral("Порог №1"));
    EXPECT_EQ(t.Before, 200);
    EXPECT_EQ(t.After, 123);
    EXPECT_EQ(t.BeforeText, QStringLiteral("20.0 %НКПР"));
    EXPECT_EQ(t.AfterText, QStringLiteral("12.3 %НКПР"));
    const TJournalChange line = JournalChangeOf(5, regs, Reg::LineSettings, static_cast<std::uint16_t>(7 << 8 | 0x45));
    EXPECT_TRUE(line.BeforeText.contains(QStringLiteral("Адрес: 5"))) << line.BeforeText.toStdString();
    EXPECT_TRUE(line.AfterText.contains(QStringLiteral("Адрес: 7"))) << line.AfterText.toStdString();
    EXPECT_FALSE(line.AfterText.contains(QStringLiteral("Скорость"))) << "only what changed";
    const TJournalChange zero = JournalChangeOf(5, regs, Reg::Concentration, ConcCommand::SetZero);
    EXPECT_EQ(zero.AfterText, QStringLiteral("установка нуля"));
}

}  // namespace
}  // namespace sdv::test
