// The service journal read: the records a filter finds, newest first, each with the
// registers it changed and a gas test's measurement, read whole or not at all; their
// count; the journal's settings; and the tags tied to serial numbers.

#include "operations/core/journal/SqlJournal.h"

#include "operations/core/journal/GasTestJournal.h"
#include "operations/core/journal/JournalText.h"
#include "operations/core/journal/SqlJournalConnection.h"

#include <algorithm>
#include <unordered_map>

namespace sdv {

using namespace sqljournal;

namespace {

// RecordOf reads these columns by position, from id at 0 to as_left_text at 21, so a column added,
// dropped or moved here means renumbering there.
const QString RecordColumns = QStringLiteral(
    "id, at, engineer, port, address, serial, model, firmware, gas, range, threshold1, threshold2, action, result, "
    "message, calibration_gas, as_found_at, as_found_value, as_found_text, as_left_at, as_left_value, as_left_text");

// A WHERE clause made term by term ("serial = ?"), its values in order.
struct TWhere {
    QStringList Terms;
    QVariantList Values;

    // Each term carries exactly one "?", so the n-th value belongs to the n-th mark once BindAll
    // binds them in order.
    void Add(const QString& term, const QVariant& value)
    {
        Terms << term;
        Values << value;
    }
    // " WHERE a = ? AND b = ?", or nothing for no term.
    QString Clause() const
    {
        // The leading space lets callers append this straight after a table name: serial and
        // address together give " WHERE serial = ? AND address = ?".
        return Terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + Terms.join(QStringLiteral(" AND "));
    }
};

// The WHERE clause of a filter.
TWhere WhereOf(const TJournalFilter& f)
{
    TWhere where;
    // What counts is whether the filter has a serial at all, not its value, so a serial of 0 still
    // narrows the search.
    if (f.Serial)
        where.Add(QStringLiteral("serial = ?"), *f.Serial);
    if (f.Address)
        where.Add(QStringLiteral("address = ?"), *f.Address);
    if (f.Action)
        where.Add(QStringLiteral("action = ?"), JournalActionCode(*f.Action));
    // Both time bounds are inclusive and compare whole milliseconds, the unit the at column is
    // kept in.
    if (f.Since.isValid())
        where.Add(QStringLiteral("at >= ?"), MsOf(f.Since));
    if (f.Until.isValid())
        where.Add(QStringLiteral("at <= ?"), MsOf(f.Until));
    // The bound is strict, for paging: with records sorted by id downwards, passing the last id of
    // one page (say 41) starts the next at 40 or below. Zero or less sets no bound.
    if (f.BeforeId > 0)
        where.Add(QStringLiteral("id < ?"), static_cast<qint64>(f.BeforeId));
    // Limit is left out because it is not a condition; ReadRecords turns it into LIMIT and Count
    // caps its number with it.
    return where;
}

// A record as its row of RecordColumns holds it; known false when its action or result
// is none this program writes.
TJournalRecord RecordOf(const QSqlQuery& row, bool* known)
{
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
    *known = action && result;
    // The fallbacks only fill the fields of a record whose code was not recognised. ReadRecords
    // refuses the whole result when known is false, so they never reach a caller of Find.
    r.Action = action.value_or(TJournalAction::Options);
    r.Result = result.value_or(TJournalResult::Failed);
    r.Message = row.value(14).toString();
    r.CalibrationGas = row.value(15).toString();
    TJournalReading* readings[] = {&r.AsFound, &r.AsLeft};
    // Three columns a reading: i = 0 takes 16, 17 and 18 (as found), i = 1 takes 19, 20 and 21 (as
    // left). A reading stored as nulls comes back with no time, the value 0 and an empty text.
    for (int i = 0; i < 2; ++i) {
        readings[i]->At = TimeOf(row.value(16 + 3 * i));
        readings[i]->Value = row.value(17 + 3 * i).toDouble();
        readings[i]->Text = row.value(18 + 3 * i).toString();
    }
    return r;
}

// The records the filter finds, newest first, into out (index: record id -> position in
// out); false with the reason when they cannot be read whole or one of them is damaged.
bool ReadRecords(QSqlDatabase& db, const QString& path, const TJournalFilter& f, std::vector<TJournalRecord>& out,
                 std::unordered_map<qint64, std::size_t>& index, QString* why)
{
    const TWhere where = WhereOf(f);
    QString sql = QStringLiteral("SELECT ") + RecordColumns + QStringLiteral(" FROM records") + where.Clause()
                  + QStringLiteral(" ORDER BY id DESC");
    if (f.Limit > 0)
        sql += QStringLiteral(" LIMIT ") + QString::number(f.Limit);
    QSqlQuery q(db);
    // Rows are visited once and in order, so Qt need not cache them; this has to be set before the
    // query runs.
    q.setForwardOnly(true);
    q.prepare(sql);
    BindAll(q, where.Values);
    if (!q.exec())
        return Failed(why, Reason(path, q.lastError()));
    QString unknown;  // a record this program cannot read: the file is damaged
    QSqlError e;
    const bool read = RunToEnd(q, &e, [&](const QSqlQuery& row) {
        bool known = true;
        TJournalRecord r = RecordOf(row, &known);
        // Only the first unreadable record is named, which is the newest one because of the sort
        // order. The reading goes on, and the failure is reported after the loop.
        if (!known && unknown.isEmpty())
            unknown = QStringLiteral("файл журнала %1 повреждён: в записи %2 действие \"%3\" и результат \"%4\", "
                                     "каких программа не записывает")
                          .arg(FileText(path))
                          .arg(r.Id)
                          .arg(row.value(12).toString(), row.value(13).toString());
        // The position is taken before the push, so out.size() is the slot this record is about to
        // fill: 0 for the first, 1 for the second.
        index.emplace(r.Id, out.size());
        out.push_back(std::move(r));
    });
    // The statement is released before the changes are queried, so it no longer holds its read of
    // the database. A step's error is already in e by now.
    q.finish();
    if (!read)
        return Failed(why, Reason(path, e));
    // One damaged record fails the whole search, so a caller does not get a list with a gap it
    // cannot see.
    if (!unknown.isEmpty())
        return Failed(why, unknown);
    return true;
}

// The changes of the records found, in one query: false with the error.
bool ReadChanges(QSqlDatabase& db, std::vector<TJournalRecord>& records,
                 const std::unordered_map<qint64, std::size_t>& index, QSqlError* error)
{
    // Ids go into the text as numbers, "IN (7,5)", rather than as bound values, so SQLite's limit
    // on parameters does not cap how many records can be read. Find calls this only with at least
    // one record.
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(records.size()));
    for (const TJournalRecord& r : records)
        ids << QString::number(r.Id);
    QSqlQuery c(db);
    c.setForwardOnly(true);
    // Sorting by position restores the order in which InsertChanges numbered the registers of each
    // record.
    if (!c.exec(QStringLiteral("SELECT record_id, register, before, after, name, before_text, after_text FROM changes "
                               "WHERE record_id IN (")
                + ids.join(QLatin1Char(',')) + QStringLiteral(") ORDER BY record_id, position"))) {
        *error = c.lastError();
        return false;
    }
    return RunToEnd(c, error, [&](const QSqlQuery& row) {
        // Rows arrive with record ids ascending while the records stand newest first, so the index
        // finds the owner instead of a walk through both lists in step.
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
        records[it->second].Changes.push_back(std::move(change));
    });
}

}  // namespace

TJournalFound TSqlJournal::Find(const TJournalFilter& f) const
{
    // There is no connection until Open succeeds, and a failed Open drops it again.
    if (!d_)
        return {{}, NotOpen};
    std::vector<TJournalRecord> out;
    std::unordered_map<qint64, std::size_t> index;
    QString why;
    if (!ReadRecords(d_->db, path_, f, out, index, &why))
        return {{}, why};
    // Finding nothing is a success with an empty reason. Returning here also keeps an empty id
    // list out of ReadChanges.
    if (out.empty())
        return {};
    QSqlError e;
    // The gas tests are read only if the changes were, so e holds the error of whichever failed
    // first. Records already read are then dropped, and only the reason is returned.
    if (!ReadChanges(d_->db, out, index, &e) || !ReadGasTests(d_->db, out, index, &e))
        return {{}, Reason(path_, e)};
    return {std::move(out), {}};
}

std::optional<std::int64_t> TSqlJournal::Count(const TJournalFilter& f, QString* error) const
{
    if (!d_) {
        Failed(error, NotOpen);
        return std::nullopt;
    }
    const TWhere where = WhereOf(f);
    QSqlQuery q(d_->db);
    q.prepare(QStringLiteral("SELECT count(*) FROM records") + where.Clause());
    BindAll(q, where.Values);
    // An aggregate without grouping gives one row even when nothing matches, so a missing row is
    // treated as a failure and not as zero.
    if (!q.exec() || !q.next()) {
        Failed(error, Reason(path_, q.lastError()));
        return std::nullopt;
    }
    const std::int64_t n = q.value(0).toLongLong();
    // The number agrees with what Find would return for the same filter: 120 matches with a limit
    // of 50 count as 50, and with no limit as 120.
    return f.Limit > 0 ? std::min<std::int64_t>(n, f.Limit) : n;
}

std::optional<QString> TSqlJournal::Setting(const QString& key, QString* error) const
{
    if (!d_) {
        Failed(error, NotOpen);
        return std::nullopt;
    }
    QSqlQuery q(d_->db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT value FROM settings WHERE key = ?"));
    q.addBindValue(key);
    // A key that was never set leaves this null string, which is returned as a value; nullopt is
    // kept for failures. Callers tell the two apart by the optional, not by the text.
    QString value;
    QSqlError e;
    if (!q.exec() || !RunToEnd(q, &e, [&](const QSqlQuery& row) { value = row.value(0).toString(); })) {
        // If exec failed, RunToEnd never ran and e is still invalid, so the query's own error is
        // used; if a step failed, e has it.
        Failed(error, Reason(path_, e.isValid() ? e : q.lastError()));
        return std::nullopt;
    }
    return value;
}

TTagTiesFound TSqlJournal::Ties(const TTagTieFilter& f) const
{
    if (!d_)
        return {{}, NotOpen};
    TWhere where;
    if (f.Serial)
        where.Add(QStringLiteral("serial = ?"), *f.Serial);
    if (!f.Tag.isEmpty())
        where.Add(QStringLiteral("tag = ?"), f.Tag);
    QSqlQuery q(d_->db);
    q.setForwardOnly(true);
    // The latest tie comes first. Tag and serial settle equal times, and as that pair is the
    // table's key, the order is fully determined.
    q.prepare(QStringLiteral("SELECT tag, place, address, serial, line, plan, first_at, last_at FROM tag_ties")
              + where.Clause() + QStringLiteral(" ORDER BY last_at DESC, tag, serial"));
    BindAll(q, where.Values);
    TTagTiesFound found;
    QSqlError e;
    if (!q.exec() || !RunToEnd(q, &e, [&](const QSqlQuery& row) {
            // The values fill the tie's members by position, so the SELECT list and this list have
            // to change together.
            found.Ties.push_back({row.value(0).toString(), row.value(1).toString(), row.value(2).toInt(),
                                  static_cast<std::int32_t>(row.value(3).toLongLong()), row.value(4).toString(),
                                  row.value(5).toString(), TimeOf(row.value(6)), TimeOf(row.value(7))});
        }))
        return {{}, Reason(path_, e.isValid() ? e : q.lastError())};
    return found;
}

}  // namespace sdv
