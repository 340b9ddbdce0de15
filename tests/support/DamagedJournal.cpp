/*
 * Builds a journal file through the real store, then spoils one page of it on disk. The records
 * are written and the journal closed first. A separate connection then asks SQLite which pages
 * hold them, and only after that is the raw file opened and the chosen page overwritten. Each step
 * needs the one before it finished, and a failure is told by the result's Error.
 */
#include "support/DamagedJournal.h"

#include "operations/core/journal/SqlJournal.h"

#include <QFile>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <vector>

namespace sdv::test {

QByteArray FileBytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WithDatabase(const QString& path, const std::function<void(QSqlDatabase& db)>& use)
{
    static int counter = 0;
    const QString connection = QStringLiteral("test-database-%1").arg(++counter);
    {
        // This scope ends the handle before removeDatabase: Qt warns and leaves queries unusable
        // if a connection is removed while a QSqlDatabase still refers to it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (db.open())
            use(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

TDamagedJournal MakeDamagedJournal(const QString& path, int records)
{
    TDamagedJournal made;
    made.Path = path;
    made.Serial = 9400101;
    {
        TSqlJournal journal;
        if (!journal.Open(path, &made.Error))
            return made;
        const QDateTime start(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC);
        for (int i = 0; i < records; ++i) {
            TJournalRecord r;
            r.At = start.addSecs(i);
            r.Engineer = QStringLiteral("Иванов И.И.");
            r.Port = QStringLiteral("/dev/ttyUSB0");
            r.Address = 5;
            r.Serial = made.Serial;
            r.Model = QStringLiteral("СДВ-11");
            r.Firmware = QStringLiteral("v0A.15");
            r.Gas = QStringLiteral("Метан (CH4)");
            r.Range = QStringLiteral("100.0 %НКПР");
            r.Action = i % 2 == 0 ? TJournalAction::Zero : TJournalAction::Span;
            r.Message = QStringLiteral("Калибровка выполнена");
            r.AsFound = {r.At.addSecs(-1), 1.5, QStringLiteral("1.5 %НКПР")};
            if (!journal.Add(r, &made.Error))
                return made;
        }
        // Set only once all are stored: a failed Add returns with 0 here and the reason in Error.
        made.Records = records;
    }  // closed: everything is in the file itself, no -wal beside it
    // the leaf pages of the records' table, as SQLite's dbstat tells them
    std::vector<qint64> pages;
    qint64 pageSize = 0;
    WithDatabase(path, [&](QSqlDatabase& db) {
        QSqlQuery size(db);
        if (size.exec(QStringLiteral("PRAGMA page_size")) && size.next())
            pageSize = size.value(0).toLongLong();
        size.finish();
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'records' AND pagetype = 'leaf' "
                                  "ORDER BY pageno")))
            while (q.next())
                pages.push_back(q.value(0).toLongLong());
    });
    if (pages.empty() && pageSize > 0) {
        // a SQLite built without dbstat (the Windows build's): the table leaf pages of
        // the file (their first byte 0x0D), the records' and their changes' alike
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray all = f.readAll();
            // From page 2, as page 1 starts with the file header, not a page type; the bound
            // leaves out a last page cut short.
            for (qint64 page = 2; page * pageSize <= all.size(); ++page)
                if (static_cast<unsigned char>(all[static_cast<qsizetype>((page - 1) * pageSize)]) == 0x0D)
                    pages.push_back(page);
        }
    }
    if (pages.empty() || pageSize != 4096) {
        if (made.Error.isEmpty())
            made.Error = QStringLiteral("no leaf page of the records found (page size %1)").arg(pageSize);
        return made;
    }
    // Of 75 leaves index 37 is taken. Pages count from 1, so page 38 starts at byte 37 * 4096 =
    // 151552.
    made.Page = pages[pages.size() / 2];
    QFile f(path);
    // ReadWrite keeps the other pages; WriteOnly alone would truncate the file.
    if (!f.open(QIODevice::ReadWrite) || !f.seek((made.Page - 1) * pageSize)) {
        made.Error = QStringLiteral("cannot write ") + path;
        return made;
    }
    QByteArray garbage(static_cast<int>(pageSize), '\0');
    // The same bytes on every run: 7, 138, 18, ... The first, 7, is no b-tree page type of SQLite
    // (2, 5, 10, 13), so the page cannot pass for a valid one.
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 131 + 7) % 251);
    f.write(garbage);
    return made;
}

}  // namespace sdv::test
