#pragma once
// The journal's records as text: the codes its file keeps for the kinds of action and
// the results, their names as the program shows them, and one record as the cells of
// a table (the journal window, its export, sdvtool-cli journal) or as a JSON object.

#include "operations/core/journal/JournalRecord.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace sdv {

// Every kind of action, in the order the program lists them.
const std::vector<TJournalAction>& JournalActions();

// Stable codes kept in the journal's file and given by sdvtool-cli ("zero", "span", ...).
QString JournalActionCode(TJournalAction action);
std::optional<TJournalAction> JournalActionOf(const QString& code);
QString JournalResultCode(TJournalResult result);
std::optional<TJournalResult> JournalResultOf(const QString& code);

// Their names as the program shows them ("Установка нуля", "Выполнено", ...).
QString JournalActionName(TJournalAction action);
QString JournalResultName(TJournalResult result);

// A serial number as the device tree shows it ("0" in front).
QString JournalSerialText(std::int32_t serial);
// A time as the journal shows it: local, "yyyy-MM-dd HH:mm:ss".
QString JournalTimeText(const QDateTime& at);
// The registers written, one "name (регистр N): before -> after" each, joined by "; ".
QString JournalChangesText(const TJournalRecord& record);
// A reading as shown: its text and local time, empty when there is none.
QString JournalReadingText(const TJournalReading& reading);

// The columns of a record as a table, and a record's cells in that order.
enum TJournalColumn : int { MessageColumn = 11, ChangesColumn = 12 };
QStringList JournalColumns();
QStringList JournalCells(const TJournalRecord& record);
// The journal window's table and its export: the same, with the tag of a line's plan the
// journal ties the serial number to ("Позиция") beside the serial number.
inline constexpr int TagColumn = 5;
QStringList JournalColumnsWithTag();
QStringList JournalCellsWithTag(const TJournalRecord& record, const QString& tag);
// The column of JournalCells a column of JournalCellsWithTag shows (-1: the tag's).
constexpr int UntaggedColumn(int column) { return column == TagColumn ? -1 : column > TagColumn ? column - 1 : column; }
// A record as a JSON object (times in ISO 8601 with their offset).
QJsonObject JournalJson(const TJournalRecord& record);

// The lines of a ";"-separated file of the records (a header line first, the cells
// quoted as needed), for the program's text-file writer (Windows-1251, CR LF) as the
// trend's file is written.
QStringList JournalFileLines(const std::vector<TJournalRecord>& records);
// ... with the tag beside the serial number, as tagOf gives it.
QStringList JournalFileLines(const std::vector<TJournalRecord>& records,
                             const std::function<QString(std::int32_t serial)>& tagOf);

// A read of the journal that failed, as the user is told it ("Журнал работ не прочитан: " and
// the reason): nothing made of the journal is shown or written then.
QString JournalNotReadText(const QString& reason);

// A date or time typed by the user ("2026-03-01", "2026-03-01 14:30", ISO 8601), local
// unless it says otherwise; invalid when it is none of those.
QDateTime ParseJournalTime(const QString& text);

}  // namespace sdv
