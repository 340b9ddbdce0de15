// The service journal written: a record with the registers it changed (and a gas test's
// measurement) in one transaction, the reading as left and the result set afterwards,
// the journal's settings, and the tags of a line's plan tied to serial numbers.

#include "operations/core/journal/SqlJournal.h"

#include "operations/core/journal/GasTestJournal.h"
#include "operations/core/journal/JournalText.h"
#include "operations/core/journal/SqlJournalConnection.h"

namespace sdv {

using namespace sqljournal;

namespace {

// The record's row (its time at); its id, none with the error.
std::optional<qint64> InsertRecord(QSqlDatabase& db, const TJournalRecord& r, const QDateTime& at, QSqlError* error)
{
    // The id column is left out, so SQLite assigns it and any Id already in r is ignored. The
    // binds below must follow the 21 columns in the order listed.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO records (at, engineer, port, address, serial, model, firmware, gas, range, "
                             "threshold1, threshold2, action, result, message, calibration_gas, as_found_at, "
                             "as_found_value, as_found_text, as_left_at, as_left_value, as_left_text) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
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
        // A reading that is not valid is stored as typed nulls, which keeps "not measured"
        // distinct from a measured 0.
        q.addBindValue(reading->Valid() ? QVariant(reading->Value) : QVariant(QMetaType(QMetaType::Double)));
        q.addBindValue(reading->Valid() ? QVariant(reading->Text) : QVariant(QMetaType(QMetaType::QString)));
    }
    if (!q.exec()) {
        *error = q.lastError();
        return std::nullopt;
    }
    // The id column is an INTEGER PRIMARY KEY and so is SQLite's rowid, which is what the driver
    // returns here.
    return q.lastInsertId().toLongLong();
}

// The registers the record with id changed, in their order: false with the error.
bool InsertChanges(QSqlDatabase& db, qint64 id, const std::vector<TJournalChange>& changes, QSqlError* error)
{
    // A record that changed no registers is normal, as with a bare gas test, and counts as
    // success.
    if (changes.empty())
        return true;
    QSqlQuery c(db);
    c.prepare(QStringLiteral("INSERT INTO changes (record_id, position, register, before, after, name, before_text, "
                             "after_text) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    // Positions start at 0 for each record; with the record's id they form the key of the table,
    // so three changes get 0, 1 and 2.
    int position = 0;
    for (const TJournalChange& change : changes) {
        BindAll(c, {id, position++, change.Register, change.Before, change.After, change.Name, change.BeforeText,
                    change.AfterText});
        // Rows inserted before the failing one are still pending here; the rollback in Add removes
        // them along with the record.
        if (!c.exec()) {
            *error = c.lastError();
            return false;
        }
    }
    return true;
}

// One record's columns set (set: "a = ?, b = ?"), the values in order.
bool UpdateRecord(QSqlDatabase& db, const QString& path, std::int64_t id, const QString& set,
                  const QVariantList& values, QString* error)
{
    // The set text becomes part of the statement, so callers pass fixed column lists and keep the
    // data in values. The id is bound last because its "?" ends the statement.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE records SET ") + set + QStringLiteral(" WHERE id = ?"));
    BindAll(q, values);
    q.addBindValue(static_cast<qint64>(id));
    if (!q.exec())
        return Failed(error, Reason(path, q.lastError()));
    // An UPDATE that matches no row is no error to SQLite, so the row count reveals an unknown id.
    // Writing the value a row already has still counts as 1.
    if (q.numRowsAffected() != 1)
        return Failed(error, QStringLiteral("в журнале нет записи %1").arg(id));
    return true;
}

}  // namespace

bool TSqlJournal::Add(TJournalRecord& r, QString* error)
{
    if (!d_)
        return Failed(error, NotOpen);
    QSqlError e;
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here, before
    // any row is inserted. If it fails there is no transaction to roll back.
    if (!Exec(d_->db, QStringLiteral("BEGIN IMMEDIATE"), &e))
        return Failed(error, Reason(path_, e));
    const QDateTime at = r.At.isValid() ? r.At : QDateTime::currentDateTimeUtc();
    const std::optional<qint64> id = InsertRecord(d_->db, r, at, &e);
    // The record goes first because its new id is what the changes and the gas test refer to.
    // COMMIT sits in the same chain, so a failed commit is rolled back like a failed insert.
    if (!id || !InsertChanges(d_->db, *id, r.Changes, &e) || (r.GasTest && !WriteGasTest(d_->db, *id, *r.GasTest, &e))
        || !Exec(d_->db, QStringLiteral("COMMIT"), &e)) {
        Rollback(d_->db);
        return Failed(error, Reason(path_, e));
    }
    // The caller's record gets its id and time only after the commit; a failed Add leaves it as it
    // was.
    r.Id = *id;
    r.At = at;
    return true;
}

bool TSqlJournal::SetAsLeft(std::int64_t id, const TJournalReading& reading, QString* error)
{
    if (!d_)
        return Failed(error, NotOpen);
    // A later call replaces the earlier as-left reading. One statement is its own transaction in
    // SQLite, so no BEGIN is needed here.
    return UpdateRecord(d_->db, path_, id, QStringLiteral("as_left_at = ?, as_left_value = ?, as_left_text = ?"),
                        {TimeValue(reading.At), reading.Value, reading.Text}, error);
}

bool TSqlJournal::SetResult(std::int64_t id, TJournalResult result, QString* error)
{
    if (!d_)
        return Failed(error, NotOpen);
    // The result is stored as the same code text that InsertRecord writes and JournalResultOf
    // reads back.
    return UpdateRecord(d_->db, path_, id, QStringLiteral("result = ?"), {JournalResultCode(result)}, error);
}

bool TSqlJournal::SetSetting(const QString& key, const QString& value, QString* error)
{
    if (!d_)
        return Failed(error, NotOpen);
    QSqlQuery q(d_->db);
    // The key is the table's primary key, so setting it again replaces the value instead of adding
    // a second row.
    q.prepare(QStringLiteral("INSERT INTO settings (key, value) VALUES (?, ?) "
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    BindAll(q, {key, value});
    if (q.exec())
        return true;
    return Failed(error, Reason(path_, q.lastError()));
}

bool TSqlJournal::Tie(const TTagTie& tie, QString* error)
{
    if (!d_)
        return Failed(error, NotOpen);
    // A tie that comes without a time is dated now, in UTC.
    const QDateTime at = tie.At.isValid() ? tie.At : QDateTime::currentDateTimeUtc();
    QSqlQuery q(d_->db);
    // first_at is missing from the update on purpose of the table's rule: tied at 1000 and again
    // at 5000, a pair keeps first_at 1000 and gets last_at 5000. Place, address, line and plan
    // follow the newest call. The same tag with another serial is a separate row.
    q.prepare(QStringLiteral("INSERT INTO tag_ties (serial, tag, place, address, line, plan, first_at, last_at) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(serial, tag) DO UPDATE SET "
                             "place = excluded.place, address = excluded.address, line = excluded.line, "
                             "plan = excluded.plan, last_at = excluded.last_at"));
    BindAll(q, {tie.Serial, tie.Tag, tie.Place, tie.Address, tie.Line, tie.Plan, MsOf(at), MsOf(at)});
    if (q.exec())
        return true;
    return Failed(error, Reason(path_, q.lastError()));
}

}  // namespace sdv
