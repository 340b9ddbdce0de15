/*
 * Carries a gas test into the journal and out again. AddGasTestTo takes the record from the
 * operation and fills the journal record's general fields from it; WriteGasTest stores it as one
 * row of figures plus one row per read, and ReadGasTests attaches the same data to records already
 * loaded. GasTestJson gives it as JSON. The table definition, the writer and the reader depend on
 * one column order and one set of failure codes, so they have to change together.
 */
#include "operations/core/journal/GasTestJournal.h"

#include "device/RegisterScale.h"
#include "operations/core/ops/GasTestOp.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <cmath>

namespace sdv {

namespace {

// A missing figure becomes a null of type double, which the database stores as NULL. A measured
// 0.0 thus stays distinct from a figure that was never reached.
QVariant Optional(const std::optional<double>& v)
{
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double));
}

std::optional<double> OptionalOf(const QVariant& v)
{
    return v.isNull() ? std::nullopt : std::optional<double>(v.toDouble());
}

// Decimals is held to 0..6 before formatting, whatever the record contains. With 1 decimal, 50 in
// %НКПР gives "50.0 %НКПР".
QString ValueText(double v, const TGasTestParams& p)
{
    return QString::number(v, 'f', std::clamp(p.Decimals, 0, 6)) + QLatin1Char(' ') + p.Unit;
}

// The reasons by their codes, as the table keeps them.
const char* const FailureCodes[] = {"tolerance", "alarm1", "alarm2", "response", "recovery"};

}  // namespace

// Falls back to the default of 20 % whenever no usable value is kept: no journal, no setting, text
// that is not a number, or a number outside 1..50. A kept "15" gives 15, while "0.5" gives 20.
double GasTestTolerance(const IJournal* journal)
{
    if (!journal)
        return DefaultGasTolerancePct;
    bool ok = false;
    const double v = journal->Setting(GasToleranceSetting, nullptr).value_or(QString()).toDouble(&ok);
    return ok && std::isfinite(v) && v >= 1 && v <= 50 ? v : DefaultGasTolerancePct;
}

// The range is not checked here. A value outside 1..50 is passed on to the journal as it is, and
// GasTestTolerance answers with the default when it reads it back.
bool SetGasTestTolerance(IJournal* journal, double pct, QString* error)
{
    if (!journal) {
        if (error)
            *error = QStringLiteral("журнал не открыт");
        return false;
    }
    return journal->SetSetting(GasToleranceSetting, QString::number(pct), error);
}

// Returns false only when the operation is not a gas test, and then leaves the record untouched.
// True with an empty r.GasTest means the test has no record, and the other fields stay as the
// caller set them. Set r.At before the call, since the times of the readings are counted back from
// it.
bool AddGasTestTo(TJournalRecord& r, const TOperation& op)
{
    const auto* test = dynamic_cast<const TGasTestOp*>(&op);
    if (!test)
        return false;
    r.GasTest = test->Record();
    if (!r.GasTest)
        return true;  // refused before it began: the message told says why
    const TGasTestRecord& g = *r.GasTest;
    // Done means that the test ran to its verdict, not that the detector passed. A completed test
    // with the verdict "Не годен" is Done as well, and the verdict itself goes into the message.
    r.Result = g.Result.Complete ? TJournalResult::Done : TJournalResult::Failed;
    r.Message = GasVerdictText(g.Result);
    r.CalibrationGas = ValueText(g.Params.Applied, g.Params);
    const QDateTime end = r.At.isValid() ? r.At : QDateTime::currentDateTimeUtc();
    const std::int64_t lastMs = g.Curve.empty() ? 0 : g.Curve.back().TimeMs;
    // Turns seconds of the test into wall-clock time by taking r.At as the moment of the last
    // read. With the last read at 90000 ms, a point at 35.3 s lands 54.7 s before the end.
    const auto at = [&](double sinceStartS) {
        return end.addMSecs(static_cast<qint64>(std::llround(sinceStartS * 1000.0)) - lastMs);
    };
    if (g.Result.Before)
        r.AsFound = {at(0.0), *g.Result.Before, ValueText(*g.Result.Before, g.Params)};
    // T90S counts from the start of the rise and RiseStartS from the first read, so their sum
    // places T90 on the test's time line. The stable reading is entered under that time, and
    // without all three figures there is no as-left reading.
    if (g.Result.Stable && g.Result.RiseStartS && g.Result.T90S)
        r.AsLeft = {at(*g.Result.RiseStartS + *g.Result.T90S), *g.Result.Stable, ValueText(*g.Result.Stable, g.Params)};
    return true;
}

QJsonObject GasTestJson(const TGasTestRecord& g, bool withCurve)
{
    const TGasTestResult& r = g.Result;
    // A figure not measured is written as JSON null, so its key is present in every object.
    const auto number = [](const std::optional<double>& v) { return v ? QJsonValue(*v) : QJsonValue(); };
    QJsonArray failures;
    for (TGasFailure f : r.Failures)
        failures.append(GasFailureText(f));
    QJsonObject o{{QStringLiteral("applied"), g.Params.Applied},
                  {QStringLiteral("unit"), g.Params.Unit},
                  {QStringLiteral("tolerance"), g.Params.TolerancePct},
                  {QStringLiteral("limit"), g.Params.LimitS},
                  {QStringLiteral("before"), number(r.Before)},
                  {QStringLiteral("riseStart"), number(r.RiseStartS)},
                  {QStringLiteral("t50"), number(r.T50S)},
                  {QStringLiteral("t90"), number(r.T90S)},
                  {QStringLiteral("stable"), number(r.Stable)},
                  {QStringLiteral("deviation"), number(r.DeviationPct)},
                  {QStringLiteral("threshold1"), number(r.Alarm1S)},
                  {QStringLiteral("threshold2"), number(r.Alarm2S)},
                  {QStringLiteral("t10"), number(r.T10S)},
                  {QStringLiteral("recovered"), number(r.RecoveredS)},
                  {QStringLiteral("passed"), r.Passed()},
                  {QStringLiteral("reasons"), failures},
                  {QStringLiteral("warnings"), QJsonArray::fromStringList(g.Warnings)},
                  {QStringLiteral("verdict"), GasVerdictText(r)}};
    if (withCurve) {
        QJsonArray curve;
        // Curve times are rebased to the first read and given in seconds: with a first read at
        // 2000 ms, one at 4500 ms becomes 2.5. The state word is left out.
        const std::int64_t first = g.Curve.empty() ? 0 : g.Curve.front().TimeMs;
        for (const TGasSample& s : g.Curve)
            curve.append(QJsonArray{(s.TimeMs - first) / 1000.0, s.Value});
        o.insert(QStringLiteral("curve"), curve);
    }
    return o;
}

// WriteGasTest inserts without naming columns and ReadGasTests reads gas_tests by number, so the
// order of columns here is part of both. The figures that a test may lack are the nullable ones.
// Points are keyed by record and position, and WITHOUT ROWID stores them in that order, which
// suits reading a curve from start to end.
const char* const GasTestTablesMigration =
    "CREATE TABLE gas_tests ("
    " record_id INTEGER PRIMARY KEY REFERENCES records(id) ON DELETE CASCADE,"
    " applied REAL NOT NULL, unit TEXT NOT NULL, decimals INTEGER NOT NULL,"
    " tolerance REAL NOT NULL, time_limit INTEGER NOT NULL,"
    " threshold1 REAL NOT NULL, threshold2 REAL NOT NULL, threshold1_below INTEGER NOT NULL, zero_zone REAL NOT NULL,"
    " before REAL, rise_start REAL, t50 REAL, t90 REAL, stable REAL, deviation REAL,"
    " alarm1 REAL, alarm2 REAL, alarm1_expected INTEGER NOT NULL, alarm2_expected INTEGER NOT NULL,"
    " fall_start REAL, t10 REAL, recovered REAL,"
    " failures TEXT NOT NULL, complete INTEGER NOT NULL, warnings TEXT NOT NULL);"
    "CREATE TABLE gas_test_points ("
    " record_id INTEGER NOT NULL REFERENCES records(id) ON DELETE CASCADE,"
    " position INTEGER NOT NULL,"
    " time_ms INTEGER NOT NULL, value REAL NOT NULL, state INTEGER NOT NULL,"
    " PRIMARY KEY (record_id, position)) WITHOUT ROWID;";

// The journal record with this id has to exist first, as both tables refer to it. No transaction
// is opened here: if the points fail, the gas_tests row is already inserted, and undoing it is up
// to the caller's transaction.
bool WriteGasTest(QSqlDatabase& db, std::int64_t id, const TGasTestRecord& g, QSqlError* error)
{
    const auto fail = [error](const QSqlQuery& q) {
        if (error)
            *error = q.lastError();
        return false;
    };
    const TGasTestParams& p = g.Params;
    const TGasTestResult& r = g.Result;
    QStringList failures;
    // The enum's numeric value picks the code, so FailureCodes must keep the order of TGasFailure.
    // OutOfTolerance and NoResponse together are stored as "tolerance response".
    for (TGasFailure f : r.Failures)
        failures << QString::fromLatin1(FailureCodes[static_cast<int>(f)]);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO gas_tests VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                             "?, ?, ?, ?, ?, ?)"));
    // From here on values are bound by position, 26 in all, in the order of the table's columns.
    q.addBindValue(static_cast<qint64>(id));
    q.addBindValue(p.Applied);
    q.addBindValue(p.Unit);
    q.addBindValue(p.Decimals);
    q.addBindValue(p.TolerancePct);
    q.addBindValue(p.LimitS);
    q.addBindValue(p.Threshold1);
    q.addBindValue(p.Threshold2);
    q.addBindValue(p.Threshold1Below ? 1 : 0);
    q.addBindValue(p.ZeroZone);
    for (const std::optional<double>* v : {&r.Before, &r.RiseStartS, &r.T50S, &r.T90S, &r.Stable, &r.DeviationPct,
                                           &r.Alarm1S, &r.Alarm2S})
        q.addBindValue(Optional(*v));
    q.addBindValue(r.Alarm1Expected ? 1 : 0);
    q.addBindValue(r.Alarm2Expected ? 1 : 0);
    for (const std::optional<double>* v : {&r.FallStartS, &r.T10S, &r.RecoveredS})
        q.addBindValue(Optional(*v));
    // an empty text is not a null one (the columns hold text, empty or not)
    const auto text = [](const QString& t) { return t.isNull() ? QStringLiteral("") : t; };
    q.addBindValue(text(failures.join(QLatin1Char(' '))));
    q.addBindValue(r.Complete ? 1 : 0);
    q.addBindValue(text(g.Warnings.join(QLatin1Char('\n'))));
    if (!q.exec())
        return fail(q);
    QSqlQuery c(db);
    c.prepare(QStringLiteral("INSERT INTO gas_test_points VALUES (?, ?, ?, ?, ?)"));
    // One list per column, all of equal length, as execBatch takes row i from the i-th entry of
    // each. The position keeps the order of the reads, even where two have the same time.
    QVariantList ids, positions, times, values, states;
    for (std::size_t i = 0; i < g.Curve.size(); ++i) {
        ids << static_cast<qint64>(id);
        positions << static_cast<qint64>(i);
        times << static_cast<qint64>(g.Curve[i].TimeMs);
        values << g.Curve[i].Value;
        states << static_cast<int>(g.Curve[i].StateWord);
    }
    if (g.Curve.empty())
        return true;
    for (const QVariantList* column : {&ids, &positions, &times, &values, &states})
        c.addBindValue(*column);
    if (!c.execBatch())
        return fail(c);
    return true;
}

// The index maps a record's id to its place in records, so records must not be reordered between
// building it and this call. Only records whose action is GasTest are looked up.
bool ReadGasTests(QSqlDatabase& db, std::vector<TJournalRecord>& records,
                  const std::unordered_map<qint64, std::size_t>& index, QSqlError* error)
{
    const auto failed = [error](const QSqlQuery& q) {
        if (error)
            *error = q.lastError();
        return false;
    };
    QStringList ids;
    for (const TJournalRecord& r : records)
        if (r.Action == TJournalAction::GasTest)
            ids << QString::number(r.Id);
    // With no gas tests among the records there is nothing to fetch, and the IN list below would
    // be empty.
    if (ids.isEmpty())
        return true;
    const QString in = QStringLiteral(" WHERE record_id IN (") + ids.join(QLatin1Char(',')) + QLatin1Char(')');
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT * FROM gas_tests") + in))
        return failed(q);
    while (q.next()) {
        const auto it = index.find(q.value(0).toLongLong());
        if (it == index.end())
            continue;
        TGasTestRecord g;
        TGasTestParams& p = g.Params;
        p.Applied = q.value(1).toDouble();
        p.Unit = q.value(2).toString();
        p.Decimals = q.value(3).toInt();
        p.TolerancePct = q.value(4).toDouble();
        p.LimitS = q.value(5).toInt();
        p.Threshold1 = q.value(6).toDouble();
        p.Threshold2 = q.value(7).toDouble();
        p.Threshold1Below = q.value(8).toInt() != 0;
        p.ZeroZone = q.value(9).toDouble();
        TGasTestResult& r = g.Result;
        // Columns 0 to 9 are read by fixed number; from 10 on the counter advances with each read,
        // so these statements must stay in table order.
        int column = 10;
        for (std::optional<double>* v : {&r.Before, &r.RiseStartS, &r.T50S, &r.T90S, &r.Stable, &r.DeviationPct,
                                         &r.Alarm1S, &r.Alarm2S})
            *v = OptionalOf(q.value(column++));
        r.Alarm1Expected = q.value(column++).toInt() != 0;
        r.Alarm2Expected = q.value(column++).toInt() != 0;
        for (std::optional<double>* v : {&r.FallStartS, &r.T10S, &r.RecoveredS})
            *v = OptionalOf(q.value(column++));
        // Codes are matched by text and turned back into the enum by their place in the array. A
        // code that is not in the array is skipped.
        for (const QString& code : q.value(column++).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            for (std::size_t f = 0; f < std::size(FailureCodes); ++f)
                if (code == QLatin1String(FailureCodes[f]))
                    r.Failures.push_back(static_cast<TGasFailure>(f));
        r.Complete = q.value(column++).toInt() != 0;
        g.Warnings = q.value(column++).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        records[it->second].GasTest = std::move(g);
    }
    // next() returns false at the end of the rows and on an error alike, so the error has to be
    // checked after the loop.
    if (q.lastError().isValid())
        return failed(q);
    q.finish();
    QSqlQuery c(db);
    c.setForwardOnly(true);
    // Ordering by position restores each curve in the sequence in which it was recorded, as the
    // points are simply appended.
    if (!c.exec(QStringLiteral("SELECT record_id, time_ms, value, state FROM gas_test_points") + in
                + QStringLiteral(" ORDER BY record_id, position")))
        return failed(c);
    while (c.next()) {
        const auto it = index.find(c.value(0).toLongLong());
        // A point is kept only if the first query gave its record a gas test; otherwise there is
        // no curve to append to.
        if (it == index.end() || !records[it->second].GasTest)
            continue;
        records[it->second].GasTest->Curve.push_back(
            {c.value(1).toLongLong(), c.value(2).toDouble(), static_cast<std::uint16_t>(c.value(3).toUInt())});
    }
    if (c.lastError().isValid())
        return failed(c);
    return true;
}

}  // namespace sdv
