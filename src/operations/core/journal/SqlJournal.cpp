#include "operations/core/journal/SqlJournal.h"

#include "operations/core/journal/GasTestJournal.h"

#include "operations/core/journal/JournalText.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimeZone>
#include <QVariant>

#include <atomic>
#include <unordered_map>

namespace sdv {

namespace {

// SQLite's primary result codes as the driver reports them (the extended code's low byte).
constexpr int SqliteBusy = 5;
constexpr int SqliteLocked = 6;
constexpr int SqliteReadOnly = 8;
constexpr int SqliteCorrupt = 11;
constexpr int SqliteCantOpen = 14;
constexpr int SqliteNotADatabase = 26;

int PrimaryCode(const QSqlError& e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xFF : -1;
}

// The reason of a failed statement in the user's words.
QString Reason(const QString& path, const QSqlError& e)
{
    const QString native = e.text().trimmed();
    switch (PrimaryCode(e)) {
    case SqliteBusy:
    case SqliteLocked:
        return QStringLiteral("файл журнала %1 занят другой программой (возможно, открыт второй экземпляр SDV Tool): %2")
            .arg(QDir::toNativeSeparators(path), native);
    case SqliteCorrupt:
    case SqliteNotADatabase:
        return QStringLiteral("файл журнала %1 повреждён или не является журналом: %2")
            .arg(QDir::toNativeSeparators(path), native);
    case SqliteReadOnly:
    case SqliteCantOpen:
        return QStringLiteral("файл журнала %1 нельзя записать: %2").arg(QDir::toNativeSeparators(path), native);
    default:
        return QStringLiteral("журнал %1: %2").arg(QDir::toNativeSeparators(path), native);
    }
}

QString NewConnectionName()
{
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("sdv-journal-%1").arg(++counter);
}

qint64 MsOf(const QDateTime& t) { return t.isValid() ? t.toMSecsSinceEpoch() : 0; }
QVariant TimeValue(const QDateTime& t)
{
    return t.isValid() ? QVariant(t.toMSecsSinceEpoch()) : QVariant(QMetaType(QMetaType::LongLong));
}
QDateTime TimeOf(const QVariant& v)
{
    return v.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(v.toLongLong(), Qt::UTC);
}

// Every step from a version to the next; the file's version is the count of those run.
const char* const Migrations[] = {
    // 0 -> 1
    "CREATE TABLE records ("
    " id INTEGER PRIMARY KEY,"
    " at INTEGER NOT NULL,"
    " engineer TEXT,"
    " port TEXT,"
    " address INTEGER NOT NULL,"
    " serial INTEGER NOT NULL,"
    " model TEXT,"
    " firmware TEXT,"
    " gas TEXT,"
    " range TEXT,"
    " threshold1 TEXT,"
    " threshold2 TEXT,"
    " action TEXT NOT NULL,"
    " result TEXT NOT NULL,"
    " message TEXT,"
    " calibration_gas TEXT,"
    " as_found_at INTEGER, as_found_value REAL, as_found_text TEXT,"
    " as_left_at INTEGER, as_left_value REAL, as_left_text TEXT);"
    "CREATE TABLE changes ("
    " record_id INTEGER NOT NULL REFERENCES records(id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL,"
    " register INTEGER NOT NULL,"
    " before INTEGER NOT NULL,"
    " after INTEGER NOT NULL,"
    " name TEXT,"
    " before_text TEXT,"
    " after_text TEXT,"
    " PRIMARY KEY (record_id, position)) WITHOUT ROWID;"
    "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
    "CREATE INDEX records_serial ON records (serial, id);"
    "CREATE INDEX records_address ON records (address, id);"
    "CREATE INDEX records_action ON records (action, id);"
    "CREATE INDEX records_at ON records (at);",
    // 1 -> 2: the gas tests' measurements and curves
    GasTestTablesMigration,
};
static_assert(std::size(Migrations) == TSqlJournal::SchemaVersion);

const QString RecordColumns = QStringLiteral(
    "id, at, engineer, port, address, serial, model, firmware, gas, range, threshold1, threshold2, action, result, "
    "message, calibration_gas, as_found_at, as_found_value, as_found_text, as_left_at, as_left_value, as_left_text");

// The WHERE clause of a filter and its values in order.
QString WhereOf(const TJournalFilter& f, QVariantList& values)
{
    QStringList terms;
    if (f.Serial) {
        terms << QStringLiteral("serial = ?");
        values << *f.Serial;
    }
    if (f.Address) {
        terms << QStringLiteral("address = ?");
        values << *f.Address;
    }
    if (f.Action) {
        terms << QStringLiteral("action = ?");
        values << JournalActionCode(*f.Action);
    }
    if (f.Since.isValid()) {
        terms << QStringLiteral("at >= ?");
        values << MsOf(f.Since);
    }
    if (f.Until.isValid()) {
        terms << QStringLiteral("at <= ?");
        values << MsOf(f.Until);
    }
    if (f.BeforeId > 0) {
        terms << QStringLiteral("id < ?");
        values << static_cast<qint64>(f.BeforeId);
    }
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

}  // namespace

struct TSqlJournal::TImpl {
    QString name;
    QSqlDatabase db;

    ~TImpl()
    {
        if (db.isValid())
            db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }

    bool Exec(const QString& sql, QSqlError* error)
    {
        QSqlQuery q(db);
        if (q.exec(sql))
            return true;
        if (error)
            *error = q.lastError();
        return false;
    }

    void Rollback()
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("ROLLBACK"));
    }
};

TSqlJournal::TSqlJournal() = default;
TSqlJournal::~TSqlJournal() = default;

bool TSqlJournal::IsOpen() const { return d_ != nullptr; }

bool TSqlJournal::Open(const QString& path, QString* error)
{
    d_.reset();
    path_ = path;
    const auto fail = [&](const QString& text) {
        d_.reset();
        if (error)
            *error = text;
        return false;
    };
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QStringLiteral("папку журнала %1 нельзя создать").arg(QDir::toNativeSeparators(info.absolutePath())));
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return fail(QStringLiteral("нет драйвера SQLite библиотеки Qt (пакет libqt6sql6-sqlite)"));

    auto impl = std::make_unique<TImpl>();
    impl->name = NewConnectionName();
    impl->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), impl->name);
    impl->db.setDatabaseName(path);
    impl->db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    d_ = std::move(impl);
    if (!d_->db.open())
        return fail(Reason(path, d_->db.lastError()));

    QSqlError e;
    // the first statement reads the file: a file that is no database fails here
    QSqlQuery version(d_->db);
    if (!version.exec(QStringLiteral("PRAGMA user_version")) || !version.next())
        return fail(Reason(path, version.lastError()));
    int v = version.value(0).toInt();
    version.finish();
    if (v > SchemaVersion)
        return fail(QStringLiteral("журнал %1 записан более новой версией программы (версия %2, эта программа знает %3)")
                        .arg(QDir::toNativeSeparators(path))
                        .arg(v)
                        .arg(SchemaVersion));
    if (v == 0) {
        // a database that is not a journal is left as it is, its tables to itself
        QSqlQuery tables(d_->db);
        if (!tables.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !tables.next())
            return fail(Reason(path, tables.lastError()));
        const int count = tables.value(0).toInt();
        tables.finish();
        if (count > 0)
            return fail(QStringLiteral("файл %1 не является журналом программы").arg(QDir::toNativeSeparators(path)));
    }
    if (!d_->Exec(QStringLiteral("PRAGMA journal_mode=WAL"), &e) || !d_->Exec(QStringLiteral("PRAGMA synchronous=FULL"), &e)
        || !d_->Exec(QStringLiteral("PRAGMA foreign_keys=ON"), &e))
        return fail(Reason(path, e));
    // migrated forward one step at a time, each step with its version in one transaction
    while (v < SchemaVersion) {
        if (!d_->Exec(QStringLiteral("BEGIN IMMEDIATE"), &e))
            return fail(Reason(path, e));
        bool ok = true;
        for (const QString& statement :
             QString::fromUtf8(Migrations[v]).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!d_->Exec(statement, &e)) {
                ok = false;
                break;
            }
        ok = ok && d_->Exec(QStringLiteral("PRAGMA user_version=%1").arg(v + 1), &e)
             && d_->Exec(QStringLiteral("COMMIT"), &e);
        if (!ok) {
            d_->Rollback();
            return fail(Reason(path, e));
        }
        ++v;
    }
    return true;
}

bool TSqlJournal::Add(TJournalRecord& r, QString* error)
{
    const auto fail = [&](const QSqlError& e) {
        if (d_)
            d_->Rollback();
        if (error)
            *error = Reason(path_, e);
        return false;
    };
    if (!d_) {
        if (error)
            *error = QStringLiteral("журнал не открыт");
        return false;
    }
    QSqlError e;
    if (!d_->Exec(QStringLiteral("BEGIN IMMEDIATE"), &e)) {
        if (error)
            *error = Reason(path_, e);
        return false;
    }
    QSqlQuery q(d_->db);
    q.prepare(QStringLiteral("INSERT INTO records (at, engineer, port, address, serial, model, firmware, gas, range, "
                             "threshold1, threshold2, action, result, message, calibration_gas, as_found_at, "
                             "as_found_value, as_found_text, as_left_at, as_left_value, as_left_text) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const QDateTime at = r.At.isValid() ? r.At : QDateTime::currentDateTimeUtc();
    q.addBindValue(MsOf(at));
    for (const QString* s : {&r.Engineer, &r.Port})
        q.addBindValue(*s);
    q.addBindValue(r.Address);
    q.addBindValue(r.Serial);
    for (const QString* s : {&r.Model, &r.Firmware, &r.Gas, &r.Range, &r.Threshold1, &r.Threshold2})
        q.addBindValue(*s);
    q.addBindValue(JournalActionCode(r.Action));
    q.addBindValue(JournalResultCode(r.Result));
    q.addBindValue(r.Message);
    q.addBindValue(r.CalibrationGas);
    for (const TJournalReading* reading : {&r.AsFound, &r.AsLeft}) {
        q.addBindValue(TimeValue(reading->At));
        q.addBindValue(reading->Valid() ? QVariant(reading->Value) : QVariant(QMetaType(QMetaType::Double)));
        q.addBindValue(reading->Valid() ? QVariant(reading->Text) : QVariant(QMetaType(QMetaType::QString)));
    }
    if (!q.exec())
        return fail(q.lastError());
    const qint64 id = q.lastInsertId().toLongLong();
    if (!r.Changes.empty()) {
        QSqlQuery c(d_->db);
        c.prepare(QStringLiteral("INSERT INTO changes (record_id, position, register, before, after, name, before_text, "
                                 "after_text) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        int position = 0;
        for (const TJournalChange& change : r.Changes) {
            c.addBindValue(id);
            c.addBindValue(position++);
            c.addBindValue(change.Register);
            c.addBindValue(change.Before);
            c.addBindValue(change.After);
            c.addBindValue(change.Name);
            c.addBindValue(change.BeforeText);
            c.addBindValue(change.AfterText);
            if (!c.exec())
                return fail(c.lastError());
        }
    }
    if (r.GasTest && !WriteGasTest(d_->db, id, *r.GasTest, &e))
        return fail(e);
    if (!d_->Exec(QStringLiteral("COMMIT"), &e))
        return fail(e);
    r.Id = id;
    r.At = at;
    return true;
}

namespace {

// One record's columns set (set: "a = ?, b = ?"), the values in order.
bool UpdateRecord(QSqlDatabase& db, const QString& path, std::int64_t id, const QString& set,
                  const QVariantList& values, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE records SET ") + set + QStringLiteral(" WHERE id = ?"));
    for (const QVariant& v : values)
        q.addBindValue(v);
    q.addBindValue(static_cast<qint64>(id));
    if (!q.exec()) {
        if (error)
            *error = Reason(path, q.lastError());
        return false;
    }
    if (q.numRowsAffected() != 1) {
        if (error)
            *error = QStringLiteral("в журнале нет записи %1").arg(id);
        return false;
    }
    return true;
}

}  // namespace

bool TSqlJournal::SetAsLeft(std::int64_t id, const TJournalReading& reading, QString* error)
{
    if (!d_) {
        if (error)
            *error = QStringLiteral("журнал не открыт");
        return false;
    }
    return UpdateRecord(d_->db, path_, id, QStringLiteral("as_left_at = ?, as_left_value = ?, as_left_text = ?"),
                        {TimeValue(reading.At), reading.Value, reading.Text}, error);
}

bool TSqlJournal::SetResult(std::int64_t id, TJournalResult result, QString* error)
{
    if (!d_) {
        if (error)
            *error = QStringLiteral("журнал не открыт");
        return false;
    }
    return UpdateRecord(d_->db, path_, id, QStringLiteral("result = ?"), {JournalResultCode(result)}, error);
}

std::vector<TJournalRecord> TSqlJournal::Find(const TJournalFilter& f) const
{
    std::vector<TJournalRecord> out;
    if (!d_)
        return out;
    QVariantList values;
    QString sql = QStringLiteral("SELECT ") + RecordColumns + QStringLiteral(" FROM records") + WhereOf(f, values)
                  + QStringLiteral(" ORDER BY id DESC");
    if (f.Limit > 0)
        sql += QStringLiteral(" LIMIT ") + QString::number(f.Limit);
    QSqlQuery q(d_->db);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        return out;
    std::unordered_map<qint64, std::size_t> index;
    while (q.next()) {
        TJournalRecord r;
        r.Id = q.value(0).toLongLong();
        r.At = TimeOf(q.value(1));
        r.Engineer = q.value(2).toString();
        r.Port = q.value(3).toString();
        r.Address = q.value(4).toInt();
        r.Serial = q.value(5).toInt();
        r.Model = q.value(6).toString();
        r.Firmware = q.value(7).toString();
        r.Gas = q.value(8).toString();
        r.Range = q.value(9).toString();
        r.Threshold1 = q.value(10).toString();
        r.Threshold2 = q.value(11).toString();
        r.Action = JournalActionOf(q.value(12).toString()).value_or(TJournalAction::Options);
        r.Result = JournalResultOf(q.value(13).toString()).value_or(TJournalResult::Failed);
        r.Message = q.value(14).toString();
        r.CalibrationGas = q.value(15).toString();
        TJournalReading* readings[] = {&r.AsFound, &r.AsLeft};
        for (int i = 0; i < 2; ++i) {
            readings[i]->At = TimeOf(q.value(16 + 3 * i));
            readings[i]->Value = q.value(17 + 3 * i).toDouble();
            readings[i]->Text = q.value(18 + 3 * i).toString();
        }
        index.emplace(r.Id, out.size());
        out.push_back(std::move(r));
    }
    q.finish();
    if (out.empty())
        return out;
    // the changes of the records found, in one query
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(out.size()));
    for (const TJournalRecord& r : out)
        ids << QString::number(r.Id);
    QSqlQuery c(d_->db);
    c.setForwardOnly(true);
    if (!c.exec(QStringLiteral("SELECT record_id, register, before, after, name, before_text, after_text FROM changes "
                               "WHERE record_id IN (")
                + ids.join(QLatin1Char(',')) + QStringLiteral(") ORDER BY record_id, position")))
        return out;
    while (c.next()) {
        const auto it = index.find(c.value(0).toLongLong());
        if (it == index.end())
            continue;
        TJournalChange change;
        change.Register = c.value(1).toInt();
        change.Before = static_cast<std::uint16_t>(c.value(2).toUInt());
        change.After = static_cast<std::uint16_t>(c.value(3).toUInt());
        change.Name = c.value(4).toString();
        change.BeforeText = c.value(5).toString();
        change.AfterText = c.value(6).toString();
        out[it->second].Changes.push_back(std::move(change));
    }
    c.finish();
    ReadGasTests(d_->db, out, index);
    return out;
}

std::int64_t TSqlJournal::Count(const TJournalFilter& f) const
{
    if (!d_)
        return 0;
    QVariantList values;
    QSqlQuery q(d_->db);
    q.prepare(QStringLiteral("SELECT count(*) FROM records") + WhereOf(f, values));
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return 0;
    const std::int64_t n = q.value(0).toLongLong();
    return f.Limit > 0 ? std::min<std::int64_t>(n, f.Limit) : n;
}

QString TSqlJournal::Setting(const QString& key) const
{
    if (!d_)
        return {};
    QSqlQuery q(d_->db);
    q.prepare(QStringLiteral("SELECT value FROM settings WHERE key = ?"));
    q.addBindValue(key);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

bool TSqlJournal::SetSetting(const QString& key, const QString& value, QString* error)
{
    if (!d_) {
        if (error)
            *error = QStringLiteral("журнал не открыт");
        return false;
    }
    QSqlQuery q(d_->db);
    q.prepare(QStringLiteral("INSERT INTO settings (key, value) VALUES (?, ?) "
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    q.addBindValue(key);
    q.addBindValue(value);
    if (q.exec())
        return true;
    if (error)
        *error = Reason(path_, q.lastError());
    return false;
}

// ------------------------------------------------------------------ the program's journal

namespace {
QString& Failure()
{
    static QString failure;
    return failure;
}
}  // namespace

QString DefaultJournalPath()
{
    const QString fromEnvironment = qEnvironmentVariable("SDV_JOURNAL");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("journal.sqlite"));
}

bool OpenProgramJournal(const QString& path, QString* error)
{
    auto journal = std::make_shared<TSqlJournal>();
    QString why;
    if (!journal->Open(path.isEmpty() ? DefaultJournalPath() : path, &why)) {
        Failure() = why;
        SetProgramJournal(nullptr);
        if (error)
            *error = why;
        return false;
    }
    Failure().clear();
    SetProgramJournal(std::move(journal));
    return true;
}

QString ProgramJournalFailure() { return Failure(); }

}  // namespace sdv
