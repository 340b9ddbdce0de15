#include "operations/core/journal/SqlJournal.h"

#include "operations/core/journal/JournalText.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimeZone>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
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
// A step is statements separated by ";"; a new table or column is a new step at the end.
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
    // 1 -> 2: the tags of a line's plan tied to the serial numbers found at their addresses
    "CREATE TABLE tag_ties ("
    " serial INTEGER NOT NULL,"
    " tag TEXT NOT NULL,"
    " place TEXT,"
    " address INTEGER NOT NULL,"
    " line TEXT,"
    " plan TEXT,"
    " first_at INTEGER NOT NULL,"
    " last_at INTEGER NOT NULL,"
    " PRIMARY KEY (serial, tag)) WITHOUT ROWID;"
    "CREATE INDEX tag_ties_tag ON tag_ties (tag, last_at);",
};
static_assert(std::size(Migrations) == TSqlJournal::SchemaVersion);

// The version the release before the program's mark wrote: such a journal is known by
// its tables alone.
constexpr int UnmarkedVersion = 1;

QStringList StatementsOf(int step)
{
    return QString::fromUtf8(Migrations[step]).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

const QString NotOpen = QStringLiteral("журнал не открыт");

QString FileText(const QString& path) { return QDir::toNativeSeparators(path); }

// A query run to its end: false with the error when a statement or any step of it failed.
bool RunToEnd(QSqlQuery& q, QSqlError* error, const std::function<void(const QSqlQuery&)>& row)
{
    while (q.next())
        row(q);
    if (!q.lastError().isValid())
        return true;
    if (error)
        *error = q.lastError();
    return false;
}

// The tables of a database (SQLite's own aside) with their columns, one line a table:
// "records: id INTEGER PK1, at INTEGER NOT NULL, ...", by name.
std::optional<QStringList> TablesOf(const QSqlDatabase& db, QSqlError* error)
{
    QSqlQuery names(db);
    names.setForwardOnly(true);
    QStringList tables;
    if (!names.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                   "AND name NOT LIKE 'sqlite!_%' ESCAPE '!' ORDER BY name"))) {
        if (error)
            *error = names.lastError();
        return std::nullopt;
    }
    if (!RunToEnd(names, error, [&](const QSqlQuery& q) { tables << q.value(0).toString(); }))
        return std::nullopt;
    QStringList out;
    for (const QString& table : tables) {
        QSqlQuery info(db);
        info.setForwardOnly(true);
        const QString quoted = QString(table).replace(QLatin1Char('"'), QStringLiteral("\"\""));
        if (!info.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(quoted))) {
            if (error)
                *error = info.lastError();
            return std::nullopt;
        }
        QStringList columns;
        if (!RunToEnd(info, error, [&](const QSqlQuery& q) {
                QString column = q.value(1).toString() + QLatin1Char(' ') + q.value(2).toString().toUpper();
                if (q.value(3).toInt() != 0)
                    column += QStringLiteral(" NOT NULL");
                if (q.value(5).toInt() > 0)
                    column += QStringLiteral(" PK") + QString::number(q.value(5).toInt());
                columns << column;
            }))
            return std::nullopt;
        out << table + QStringLiteral(": ") + columns.join(QStringLiteral(", "));
    }
    return out;
}

// The tables a journal of a version holds: those its migrations make, as they make them
// in a database in memory (made once a version).
QStringList TablesOfVersion(int version)
{
    static std::mutex lock;
    static std::map<int, QStringList> made;
    const std::lock_guard<std::mutex> held(lock);
    if (const auto it = made.find(version); it != made.end())
        return it->second;
    const QString name = NewConnectionName();
    QStringList tables;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (db.open()) {
            bool ok = true;
            for (int step = 0; ok && step < version && step < TSqlJournal::SchemaVersion; ++step)
                for (const QString& statement : StatementsOf(step))
                    ok = ok && QSqlQuery(db).exec(statement);
            if (ok)
                tables = TablesOf(db, nullptr).value_or(QStringList());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    made.emplace(version, tables);
    return tables;
}

// What a file opened as the journal is, read before anything is written to it.
struct TFileMark {
    int Version = 0;      // PRAGMA user_version
    bool Marked = false;  // it carries the program's mark
};

// The one number a statement gives (a pragma, a count).
std::optional<qint64> NumberOf(const QSqlDatabase& db, const QString& statement, QSqlError* error)
{
    QSqlQuery q(db);
    if (q.exec(statement) && q.next())
        return q.value(0).toLongLong();
    if (error)
        *error = q.lastError();
    return std::nullopt;
}

// The file's mark and version when it is the program's journal (or an empty database
// to make one in); none, with the reason, when it is not.
std::optional<TFileMark> MarkOf(const QSqlDatabase& db, const QString& path, QString* why)
{
    QSqlError e;
    const auto failed = [&](const QString& text) -> std::optional<TFileMark> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    // the first statement reads the file: a file that is no database fails here
    const std::optional<qint64> application = NumberOf(db, QStringLiteral("PRAGMA application_id"), &e);
    const std::optional<qint64> version =
        application ? NumberOf(db, QStringLiteral("PRAGMA user_version"), &e) : std::nullopt;
    const std::optional<qint64> objects =
        version ? NumberOf(db, QStringLiteral("SELECT count(*) FROM sqlite_master"), &e) : std::nullopt;
    const std::optional<QStringList> tables = objects ? TablesOf(db, &e) : std::nullopt;
    if (!tables)
        return failed(Reason(path, e));
    const int v = static_cast<int>(std::clamp<qint64>(*version, 0, 1'000'000));
    if (*application == TSqlJournal::ApplicationId) {
        if (v > TSqlJournal::SchemaVersion)
            return failed(QStringLiteral("журнал %1 записан более новой версией программы (версия %2, эта программа знает %3)")
                              .arg(FileText(path))
                              .arg(v)
                              .arg(TSqlJournal::SchemaVersion));
        if (*tables != TablesOfVersion(v))
            return failed(QStringLiteral("файл журнала %1 повреждён: в нём не те таблицы, что в журнале версии %2")
                              .arg(FileText(path))
                              .arg(v));
        return TFileMark{v, true};
    }
    if (*application != 0)
        return failed(QStringLiteral("файл %1 не является журналом программы: это база данных другой программы "
                                     "(application_id %2)")
                          .arg(FileText(path))
                          .arg(*application));
    if (*objects == 0 && v == 0)
        return TFileMark{0, false};  // an empty file: the journal is made in it
    if (v == UnmarkedVersion && *tables == TablesOfVersion(UnmarkedVersion))
        return TFileMark{v, false};  // the release before the mark
    return failed(QStringLiteral("файл %1 не является журналом программы: в нём нет ни её отметки, ни её таблиц")
                      .arg(FileText(path)));
}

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

TSqlJournal::TSqlJournal(qint64 checkedBytes) : checkedBytes_(checkedBytes) {}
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

    // what the file is, read before anything is written to it: a file that is not the
    // program's journal is left as it was
    QString why;
    std::optional<TFileMark> mark = MarkOf(d_->db, path, &why);
    if (!mark)
        return fail(why);
    if (mark->Version > 0 && QFileInfo(path).size() <= checkedBytes_) {
        QSqlQuery check(d_->db);
        if (!check.exec(QStringLiteral("PRAGMA quick_check(1)")) || !check.next())
            return fail(Reason(path, check.lastError()));
        const QString found = check.value(0).toString().simplified();
        if (found != QLatin1String("ok"))
            return fail(QStringLiteral("файл журнала %1 повреждён: %2").arg(FileText(path), found));
    }
    QSqlError e;
    if (!d_->Exec(QStringLiteral("PRAGMA journal_mode=WAL"), &e) || !d_->Exec(QStringLiteral("PRAGMA synchronous=FULL"), &e)
        || !d_->Exec(QStringLiteral("PRAGMA foreign_keys=ON"), &e))
        return fail(Reason(path, e));
    if (mark->Marked && mark->Version == SchemaVersion)
        return true;
    // marked and brought forward in one transaction, the file read again within it (another
    // program may have made or brought it forward meanwhile)
    if (!d_->Exec(QStringLiteral("BEGIN IMMEDIATE"), &e))
        return fail(Reason(path, e));
    const auto rollback = [&](const QString& text) {
        d_->Rollback();
        return fail(text);
    };
    mark = MarkOf(d_->db, path, &why);
    if (!mark)
        return rollback(why);
    if (!mark->Marked && !d_->Exec(QStringLiteral("PRAGMA application_id=%1").arg(ApplicationId), &e))
        return rollback(Reason(path, e));
    for (int step = mark->Version; step < SchemaVersion; ++step)
        for (const QString& statement : StatementsOf(step))
            if (!d_->Exec(statement, &e))
                return rollback(Reason(path, e));
    if (!d_->Exec(QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion), &e) || !d_->Exec(QStringLiteral("COMMIT"), &e))
        return rollback(Reason(path, e));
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
            *error = NotOpen;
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
    if (!d_->Exec(QStringLiteral("COMMIT"), &e))
        return fail(e);
    r.Id = id;
    r.At = at;
    return true;
}

bool TSqlJournal::SetAsLeft(std::int64_t id, const TJournalReading& reading, QString* error)
{
    if (!d_) {
        if (error)
            *error = NotOpen;
        return false;
    }
    QSqlQuery q(d_->db);
    q.prepare(QStringLiteral("UPDATE records SET as_left_at = ?, as_left_value = ?, as_left_text = ? WHERE id = ?"));
    q.addBindValue(TimeValue(reading.At));
    q.addBindValue(reading.Value);
    q.addBindValue(reading.Text);
    q.addBindValue(static_cast<qint64>(id));
    if (!q.exec()) {
        if (error)
            *error = Reason(path_, q.lastError());
        return false;
    }
    if (q.numRowsAffected() != 1) {
        if (error)
            *error = QStringLiteral("в журнале нет записи %1").arg(id);
        return false;
    }
    return true;
}

TJournalFound TSqlJournal::Find(const TJournalFilter& f) const
{
    if (!d_)
        return {{}, NotOpen};
    const auto failed = [this](const QSqlError& e) { return TJournalFound{{}, Reason(path_, e)}; };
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
        return failed(q.lastError());
    std::vector<TJournalRecord> out;
    std::unordered_map<qint64, std::size_t> index;
    QString unknown;  // a record this program cannot read: the file is damaged
    QSqlError e;
    const bool read = RunToEnd(q, &e, [&](const QSqlQuery& row) {
        TJournalRecord r;
        r.Id = row.value(0).toLongLong();
        r.At = TimeOf(row.value(1));
        r.Engineer = row.value(2).toString();
        r.Port = row.value(3).toString();
        r.Address = row.value(4).toInt();
        r.Serial = row.value(5).toInt();
        r.Model = row.value(6).toString();
        r.Firmware = row.value(7).toString();
        r.Gas = row.value(8).toString();
        r.Range = row.value(9).toString();
        r.Threshold1 = row.value(10).toString();
        r.Threshold2 = row.value(11).toString();
        const std::optional<TJournalAction> action = JournalActionOf(row.value(12).toString());
        const std::optional<TJournalResult> result = JournalResultOf(row.value(13).toString());
        if ((!action || !result) && unknown.isEmpty())
            unknown = QStringLiteral("файл журнала %1 повреждён: в записи %2 действие \"%3\" и результат \"%4\", "
                                     "каких программа не записывает")
                          .arg(FileText(path_))
                          .arg(r.Id)
                          .arg(row.value(12).toString(), row.value(13).toString());
        r.Action = action.value_or(TJournalAction::Options);
        r.Result = result.value_or(TJournalResult::Failed);
        r.Message = row.value(14).toString();
        r.CalibrationGas = row.value(15).toString();
        TJournalReading* readings[] = {&r.AsFound, &r.AsLeft};
        for (int i = 0; i < 2; ++i) {
            readings[i]->At = TimeOf(row.value(16 + 3 * i));
            readings[i]->Value = row.value(17 + 3 * i).toDouble();
            readings[i]->Text = row.value(18 + 3 * i).toString();
        }
        index.emplace(r.Id, out.size());
        out.push_back(std::move(r));
    });
    q.finish();
    if (!read)
        return failed(e);
    if (!unknown.isEmpty())
        return {{}, unknown};
    if (out.empty())
        return {};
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
        return failed(c.lastError());
    if (!RunToEnd(c, &e, [&](const QSqlQuery& row) {
            const auto it = index.find(row.value(0).toLongLong());
            if (it == index.end())
                return;
            TJournalChange change;
            change.Register = row.value(1).toInt();
            change.Before = static_cast<std::uint16_t>(row.value(2).toUInt());
            change.After = static_cast<std::uint16_t>(row.value(3).toUInt());
            change.Name = row.value(4).toString();
            change.BeforeText = row.value(5).toString();
            change.AfterText = row.value(6).toString();
            out[it->second].Changes.push_back(std::move(change));
        }))
        return failed(e);
    return {std::move(out), {}};
}

std::optional<std::int64_t> TSqlJournal::Count(const TJournalFilter& f, QString* error) const
{
    if (!d_) {
        if (error)
            *error = NotOpen;
        return std::nullopt;
    }
    QVariantList values;
    QSqlQuery q(d_->db);
    q.prepare(QStringLiteral("SELECT count(*) FROM records") + WhereOf(f, values));
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec() || !q.next()) {
        if (error)
            *error = Reason(path_, q.lastError());
        return std::nullopt;
    }
    const std::int64_t n = q.value(0).toLongLong();
    return f.Limit > 0 ? std::min<std::int64_t>(n, f.Limit) : n;
}

std::optional<QString> TSqlJournal::Setting(const QString& key, QString* error) const
{
    if (!d_) {
        if (error)
            *error = NotOpen;
        return std::nullopt;
    }
    QSqlQuery q(d_->db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT value FROM settings WHERE key = ?"));
    q.addBindValue(key);
    QString value;
    QSqlError e;
    if (!q.exec() || !RunToEnd(q, &e, [&](const QSqlQuery& row) { value = row.value(0).toString(); })) {
        if (error)
            *error = Reason(path_, e.isValid() ? e : q.lastError());
        return std::nullopt;
    }
    return value;
}

bool TSqlJournal::SetSetting(const QString& key, const QString& value, QString* error)
{
    if (!d_) {
        if (error)
            *error = NotOpen;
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

bool TSqlJournal::Tie(const TTagTie& tie, QString* error)
{
    if (!d_) {
        if (error)
            *error = NotOpen;
        return false;
    }
    const QDateTime at = tie.At.isValid() ? tie.At : QDateTime::currentDateTimeUtc();
    QSqlQuery q(d_->db);
    q.prepare(QStringLiteral("INSERT INTO tag_ties (serial, tag, place, address, line, plan, first_at, last_at) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(serial, tag) DO UPDATE SET "
                             "place = excluded.place, address = excluded.address, line = excluded.line, "
                             "plan = excluded.plan, last_at = excluded.last_at"));
    q.addBindValue(tie.Serial);
    q.addBindValue(tie.Tag);
    q.addBindValue(tie.Place);
    q.addBindValue(tie.Address);
    q.addBindValue(tie.Line);
    q.addBindValue(tie.Plan);
    q.addBindValue(MsOf(at));
    q.addBindValue(MsOf(at));
    if (q.exec())
        return true;
    if (error)
        *error = Reason(path_, q.lastError());
    return false;
}

TTagTiesFound TSqlJournal::Ties(const TTagTieFilter& f) const
{
    if (!d_)
        return {{}, NotOpen};
    QStringList terms;
    QVariantList values;
    if (f.Serial) {
        terms << QStringLiteral("serial = ?");
        values << *f.Serial;
    }
    if (!f.Tag.isEmpty()) {
        terms << QStringLiteral("tag = ?");
        values << f.Tag;
    }
    QSqlQuery q(d_->db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT tag, place, address, serial, line, plan, first_at, last_at FROM tag_ties")
              + (terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND ")))
              + QStringLiteral(" ORDER BY last_at DESC, tag, serial"));
    for (const QVariant& v : values)
        q.addBindValue(v);
    TTagTiesFound found;
    QSqlError e;
    if (!q.exec() || !RunToEnd(q, &e, [&](const QSqlQuery& row) {
            found.Ties.push_back({row.value(0).toString(), row.value(1).toString(), row.value(2).toInt(),
                                  static_cast<std::int32_t>(row.value(3).toLongLong()), row.value(4).toString(),
                                  row.value(5).toString(), TimeOf(row.value(6)), TimeOf(row.value(7))});
        }))
        return {{}, Reason(path_, e.isValid() ? e : q.lastError())};
    return found;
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
