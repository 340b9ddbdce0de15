// The service journal at the size years of service make it: a journal of a million
// records opens and shows one detector's records (the journal window's model
// filtered by serial number) well within 200 ms, and one record is committed within
// 5 ms.
//
// The journal of a million records is made once, in one transaction, and kept in the
// temporary folder for the next runs (sdv-bench-journal-1000000.sqlite).

#include "BenchMain.h"
#include "operations/core/journal/JournalModel.h"
#include "operations/core/journal/SqlJournal.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace sdv;

namespace {

constexpr int Records = 1'000'000;
constexpr int Detectors = 2'000;  // 500 records each
constexpr std::int32_t FirstSerial = 9'400'000;

QString BigJournalPath()
{
    return QDir::temp().filePath(QStringLiteral("sdv-bench-journal-%1-v%2.sqlite").arg(Records).arg(TSqlJournal::SchemaVersion));
}

TJournalRecord SampleRecord(std::int32_t serial, int address)
{
    TJournalRecord r;
    r.At = QDateTime::currentDateTimeUtc();
    r.Engineer = QStringLiteral("Иванов И.И.");
    r.Port = QStringLiteral("/dev/ttyUSB0");
    r.Address = address;
    r.Serial = serial;
    r.Model = QStringLiteral("СДВ-11");
    r.Firmware = QStringLiteral("v0A.15");
    r.Gas = QStringLiteral("Метан (CH4)");
    r.Range = QStringLiteral("0-100.0 %НКПР");
    r.Threshold1 = QStringLiteral("20.0 %НКПР");
    r.Threshold2 = QStringLiteral("40.0 %НКПР");
    r.Action = TJournalAction::Options;
    r.Message = QStringLiteral("Параметры изменены!");
    r.Changes.push_back({9, 200, 123, QStringLiteral("Порог №1"), QStringLiteral("20.0 %НКПР"),
                         QStringLiteral("12.3 %НКПР")});
    r.Changes.push_back({10, 400, 350, QStringLiteral("Порог №2"), QStringLiteral("40.0 %НКПР"),
                         QStringLiteral("35.0 %НКПР")});
    return r;
}

// Makes the big journal unless it is there already.
bool EnsureBigJournal(QString* error)
{
    const QString path = BigJournalPath();
    {
        TSqlJournal j;
        if (!j.Open(path, error))
            return false;
        TJournalFilter all;
        if (j.Count(all) >= Records)
            return true;
    }
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    TSqlJournal made;
    if (!made.Open(path, error))
        return false;
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-fill"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        ok = ok && q.exec(QStringLiteral("BEGIN"));
        QSqlQuery ins(db);
        ins.prepare(QStringLiteral("INSERT INTO records (id, at, engineer, port, address, serial, model, firmware, gas, "
                                   "range, threshold1, threshold2, action, result, message) "
                                   "VALUES (?, ?, 'Иванов И.И.', '/dev/ttyUSB0', ?, ?, 'СДВ-11', 'v0A.15', "
                                   "'Метан (CH4)', '0-100.0 %НКПР', '20.0 %НКПР', '40.0 %НКПР', ?, 'done', '')"));
        QSqlQuery ch(db);
        ch.prepare(QStringLiteral("INSERT INTO changes (record_id, position, register, before, after, name, "
                                  "before_text, after_text) VALUES (?, 0, 9, 200, 123, 'Порог №1', '20.0 %НКПР', "
                                  "'12.3 %НКПР')"));
        const qint64 start = QDateTime(QDate(2020, 1, 1), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch();
        static const char* const actions[] = {"options", "zero", "span", "range", "address", "log-read"};
        for (int i = 1; ok && i <= Records; ++i) {
            ins.addBindValue(i);
            ins.addBindValue(start + static_cast<qint64>(i) * 60'000);
            ins.addBindValue(1 + i % 247);
            ins.addBindValue(FirstSerial + i % Detectors);
            ins.addBindValue(QString::fromLatin1(actions[i % 6]));
            ok = ins.exec();
            if (ok && i % 6 == 0) {
                ch.addBindValue(i);
                ok = ch.exec();
            }
        }
        ok = ok && q.exec(QStringLiteral("COMMIT"));
        if (!ok && error)
            *error = ins.lastError().text() + ch.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-fill"));
    return ok;
}

// The big journal there for a benchmark: false (the benchmark skipped with the reason)
// when it could not be made.
bool BigJournalReady(benchmark::State& state)
{
    QString error;
    if (EnsureBigJournal(&error))
        return true;
    state.SkipWithError(error.toStdString().c_str());
    return false;
}

// The journal opened and the window's model shown, then filtered by one detector's
// serial number: the first page of its records there.
void OpenAndFilterBySerial(benchmark::State& state)
{
    if (!BigJournalReady(state))
        return;
    std::int32_t serial = FirstSerial;
    for (auto _ : state) {
        TSqlJournal j;
        j.Open(BigJournalPath(), nullptr);
        TJournalModel model;
        model.SetJournal(&j);
        TJournalFilter f;
        f.Serial = serial;
        model.SetFilter(f);
        if (model.rowCount() != TJournalModel::PageSize) {
            state.SkipWithError("the filter found too few records");
            return;
        }
        benchmark::DoNotOptimize(model.data(model.index(0, 0)));
        serial = FirstSerial + (serial - FirstSerial + 7) % Detectors;
    }
}
BENCHMARK(OpenAndFilterBySerial)->Unit(benchmark::kMillisecond);

// The next page as the list scrolls down, in the journal of a million records.
void FetchNextPage(benchmark::State& state)
{
    if (!BigJournalReady(state))
        return;
    TSqlJournal j;
    j.Open(BigJournalPath(), nullptr);
    TJournalModel model;
    model.SetJournal(&j);
    for (auto _ : state) {
        if (!model.canFetchMore({}))
            model.SetJournal(&j);
        model.fetchMore({});
    }
}
BENCHMARK(FetchNextPage)->Unit(benchmark::kMillisecond);

// One record with two changes committed into the journal of a million records (a
// copy of it: the big one stays as it is).
void CommitRecord(benchmark::State& state)
{
    if (!BigJournalReady(state))
        return;
    const QString copy = QDir::temp().filePath(QStringLiteral("sdv-bench-journal-commit.sqlite"));
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral("-wal"));
    QFile::remove(copy + QStringLiteral("-shm"));
    QString error;
    if (!QFile::copy(BigJournalPath(), copy)) {
        state.SkipWithError("the journal could not be copied");
        return;
    }
    {
        TSqlJournal j;
        if (!j.Open(copy, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        std::int32_t serial = FirstSerial;
        for (auto _ : state) {
            TJournalRecord r = SampleRecord(serial, 5);
            if (!j.Add(r, &error)) {
                state.SkipWithError(error.toStdString().c_str());
                break;
            }
            serial = FirstSerial + (serial - FirstSerial + 1) % Detectors;
        }
    }
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral("-wal"));
    QFile::remove(copy + QStringLiteral("-shm"));
}
BENCHMARK(CommitRecord)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return sdv::bench::RunOnQtCore(argc, argv); }
