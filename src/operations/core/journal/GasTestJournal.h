#pragma once
// The gas test in the service journal: its record made from the operation, the tables
// its measurement and curve are kept in (gas_tests, gas_test_points: one row per
// test, one per read), and the tolerance the journal's settings keep.

#include "operations/core/journal/JournalRecord.h"

#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <unordered_map>
#include <vector>

namespace sdv {

class TOperation;

// The journal's setting of the tolerance (±% of the gas applied): 20 unless set.
inline const QString GasToleranceSetting = QStringLiteral("gas_test_tolerance_pct");
double GasTestTolerance(const IJournal* journal);
bool SetGasTestTolerance(IJournal* journal, double pct, QString* error);

// For a gas test: its measurement into the record (the verdict its message, the gas
// applied its calibration gas, the reading before and the stable reading its as-found
// and as-left, done when the test ran to its verdict). False for any other operation.
bool AddGasTestTo(TJournalRecord& record, const TOperation& op);

// The measurement as JSON (times in seconds, values in the detector's unit); with the
// curve as [seconds, value] pairs when asked.
QJsonObject GasTestJson(const TGasTestRecord& test, bool withCurve = false);

// The journal's schema step that makes the tables.
extern const char* const GasTestTablesMigration;
// Writes the test of the record with id (inside the caller's transaction).
bool WriteGasTest(QSqlDatabase& db, std::int64_t id, const TGasTestRecord& test, QSqlError* error);
// Reads the tests of the records found (index: record id -> position in records);
// false, with the error, when they cannot be read whole.
bool ReadGasTests(QSqlDatabase& db, std::vector<TJournalRecord>& records,
                  const std::unordered_map<qint64, std::size_t>& index, QSqlError* error);

}  // namespace sdv
