// The service journal's file opened: what the file is, read before anything is written
// to it (the program's mark, its version and the tables of that version), a small file
// checked whole, and the schema's migrations from the file's version to this program's.

#include "operations/core/journal/SqlJournal.h"

#include "operations/core/journal/GasTestJournal.h"
#include "operations/core/journal/SqlJournalConnection.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <mutex>

namespace sdv {

using namespace sqljournal;

namespace {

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
    // 2 -> 3: the gas tests' measurements and curves
    GasTestTablesMigration,
};
static_assert(std::size(Migrations) == TSqlJournal::SchemaVersion);

// The version the release before the program's mark wrote: such a journal is known by
// its tables alone.
constexpr int UnmarkedVersion = 1;

QStringList StatementsOf(int step)
{
    return QString::fromUtf8(Migrations[step]).split(QLatin1Char(';'), Qt::SkipEmptyParts);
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

// A file found the journal of a version, checked whole (PRAGMA quick_check): false with
// the reason when it is damaged.
bool CheckWhole(const QSqlDatabase& db, const QString& path, QString* why)
{
    QSqlQuery check(db);
    if (!check.exec(QStringLiteral("PRAGMA quick_check(1)")) || !check.next())
        return Failed(why, Reason(path, check.lastError()));
    const QString found = check.value(0).toString().simplified();
    if (found != QLatin1String("ok"))
        return Failed(why, QStringLiteral("файл журнала %1 повреждён: %2").arg(FileText(path), found));
    return true;
}

// How the connection writes: ahead to its log, each transaction on the disk before it
// is done, the ties of the tables kept.
bool SetWriting(QSqlDatabase& db, const QString& path, QString* why)
{
    QSqlError e;
    if (!Exec(db, QStringLiteral("PRAGMA journal_mode=WAL"), &e) || !Exec(db, QStringLiteral("PRAGMA synchronous=FULL"), &e)
        || !Exec(db, QStringLiteral("PRAGMA foreign_keys=ON"), &e))
        return Failed(why, Reason(path, e));
    return true;
}

// The file marked and brought forward to this program's version in one transaction, the
// file read again within it (another program may have made or brought it forward
// meanwhile); false with the reason, the file left as it was.
bool BringForward(QSqlDatabase& db, const QString& path, QString* why)
{
    QSqlError e;
    if (!Exec(db, QStringLiteral("BEGIN IMMEDIATE"), &e))
        return Failed(why, Reason(path, e));
    const auto rollback = [&](const QString& text) {
        Rollback(db);
        return Failed(why, text);
    };
    QString reason;
    const std::optional<TFileMark> mark = MarkOf(db, path, &reason);
    if (!mark)
        return rollback(reason);
    if (!mark->Marked && !Exec(db, QStringLiteral("PRAGMA application_id=%1").arg(TSqlJournal::ApplicationId), &e))
        return rollback(Reason(path, e));
    for (int step = mark->Version; step < TSqlJournal::SchemaVersion; ++step)
        for (const QString& statement : StatementsOf(step))
            if (!Exec(db, statement, &e))
                return rollback(Reason(path, e));
    if (!Exec(db, QStringLiteral("PRAGMA user_version=%1").arg(TSqlJournal::SchemaVersion), &e)
        || !Exec(db, QStringLiteral("COMMIT"), &e))
        return rollback(Reason(path, e));
    return true;
}

}  // namespace

bool TSqlJournal::Open(const QString& path, QString* error)
{
    d_.reset();
    path_ = path;
    const auto fail = [&](const QString& text) {
        d_.reset();
        return Failed(error, text);
    };
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QStringLiteral("папку журнала %1 нельзя создать").arg(FileText(info.absolutePath())));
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
    const std::optional<TFileMark> mark = MarkOf(d_->db, path, &why);
    if (!mark)
        return fail(why);
    if (mark->Version > 0 && QFileInfo(path).size() <= checkedBytes_ && !CheckWhole(d_->db, path, &why))
        return fail(why);
    if (!SetWriting(d_->db, path, &why))
        return fail(why);
    if (mark->Marked && mark->Version == SchemaVersion)
        return true;
    if (!BringForward(d_->db, path, &why))
        return fail(why);
    return true;
}

}  // namespace sdv
