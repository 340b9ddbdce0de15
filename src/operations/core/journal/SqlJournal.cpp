// The service journal's connection and what its parts share: the reason of a failed
// statement in the user's words, statements and queries run on the connection, times as
// the file keeps them; and the journal the program runs with.

#include "operations/core/journal/SqlJournal.h"

#include "operations/core/journal/SqlJournalConnection.h"

#include <QDir>
#include <QStandardPaths>
#include <QTimeZone>

#include <atomic>

namespace sdv {

namespace sqljournal {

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
    // Extended codes keep the primary one in the low byte: 261 & 0xFF is 5, which counts as busy.
    // A code that is no number gives -1 and so the general text in Reason().
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xFF : -1;
}

}  // namespace

QString FileText(const QString& path) { return QDir::toNativeSeparators(path); }

// Returning false lets a caller report and leave in one statement; error may be null.
bool Failed(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString Reason(const QString& path, const QSqlError& e)
{
    const QString native = e.text().trimmed();
    switch (PrimaryCode(e)) {
    case SqliteBusy:
    case SqliteLocked:
        // The two-argument arg() fills both places in one pass, so a "%2" within the path is not
        // taken for a placeholder.
        return QStringLiteral("файл журнала %1 занят другой программой (возможно, открыт второй экземпляр SDV Tool): %2")
            .arg(FileText(path), native);
    case SqliteCorrupt:
    case SqliteNotADatabase:
        return QStringLiteral("файл журнала %1 повреждён или не является журналом: %2")
            .arg(FileText(path), native);
    case SqliteReadOnly:
    case SqliteCantOpen:
        return QStringLiteral("файл журнала %1 нельзя записать: %2").arg(FileText(path), native);
    default:
        return QStringLiteral("журнал %1: %2").arg(FileText(path), native);
    }
}

QString NewConnectionName()
{
    // Qt replaces a connection when its name is added again, so each name must be new within the
    // process; the atomic counter keeps that true across threads.
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("sdv-journal-%1").arg(++counter);
}

bool Exec(QSqlDatabase& db, const QString& sql, QSqlError* error)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    if (error)
        *error = q.lastError();
    return false;
}

void Rollback(QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("ROLLBACK"));
}

// Values are bound by position, so the list must follow the order of the placeholders.
void BindAll(QSqlQuery& q, const QVariantList& values)
{
    for (const QVariant& v : values)
        q.addBindValue(v);
}

bool RunToEnd(QSqlQuery& q, QSqlError* error, const std::function<void(const QSqlQuery&)>& row)
{
    while (q.next())
        row(q);
    // next() returns false both at the end and on an error, and only lastError() tells them apart.
    // Rows before a failure were already handed over, so the caller must discard them.
    if (!q.lastError().isValid())
        return true;
    if (error)
        *error = q.lastError();
    return false;
}

qint64 MsOf(const QDateTime& t) { return t.isValid() ? t.toMSecsSinceEpoch() : 0; }
// An invalid time is stored as SQL NULL, which TimeOf() turns back into an invalid one; MsOf()
// gives 0 instead.
QVariant TimeValue(const QDateTime& t)
{
    return t.isValid() ? QVariant(t.toMSecsSinceEpoch()) : QVariant(QMetaType(QMetaType::LongLong));
}
QDateTime TimeOf(const QVariant& v)
{
    return v.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(v.toLongLong(), Qt::UTC);
}

}  // namespace sqljournal

TSqlJournal::TSqlJournal(qint64 checkedBytes) : checkedBytes_(checkedBytes) {}
TSqlJournal::~TSqlJournal() = default;

bool TSqlJournal::IsOpen() const { return d_ != nullptr; }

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
        // A failed open also takes away any journal set earlier, and the reason is kept for
        // ProgramJournalFailure().
        Failure() = why;
        SetProgramJournal(nullptr);
        if (error)
            *error = why;
        return false;
    }
    Failure().clear();
    // Installed only once it is open, with the old reason already cleared.
    SetProgramJournal(std::move(journal));
    return true;
}

QString ProgramJournalFailure() { return Failure(); }

}  // namespace sdv
