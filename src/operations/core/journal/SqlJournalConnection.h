#pragma once
// What the parts of TSqlJournal share: the journal's own connection, statements run on
// it, the reason of a failed one in the user's words, times as the file keeps them and
// queries read to their end.

#include "operations/core/journal/SqlJournal.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>

namespace sdv {

// The connection of one journal, closed and removed with it.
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
};

namespace sqljournal {

inline const QString NotOpen = QStringLiteral("журнал не открыт");

// False, with the text in error when one is asked for.
bool Failed(QString* error, const QString& text);

// The reason of a failed statement in the user's words.
QString Reason(const QString& path, const QSqlError& e);
// The file's name as the user's system writes it.
QString FileText(const QString& path);
// A connection's name no other journal has.
QString NewConnectionName();

// A statement run on the database: false with the error.
bool Exec(QSqlDatabase& db, const QString& sql, QSqlError* error);
// The transaction open given up.
void Rollback(QSqlDatabase& db);
// The values of a prepared query's "?" in order.
void BindAll(QSqlQuery& q, const QVariantList& values);
// A query run to its end: false with the error when a statement or any step of it failed.
bool RunToEnd(QSqlQuery& q, QSqlError* error, const std::function<void(const QSqlQuery&)>& row);

// Times are kept in ms since the epoch, UTC: 0 or null for none.
qint64 MsOf(const QDateTime& t);
QVariant TimeValue(const QDateTime& t);
QDateTime TimeOf(const QVariant& v);

}  // namespace sqljournal

}  // namespace sdv
