#pragma once
// The event-log file: the table as semicolon-separated text.
//
// Written: UTF-8 with the byte-order mark EF BB BF; one line per table row (the header
// and the empty rows that fill the window included), every line ending with CR LF;
// the cells of a row in column order separated by ";". An empty cell is written as
// two double quotes; double quotes inside a cell are doubled, and a cell that then
// holds a double quote or a ";" is enclosed in double quotes.
//
// Read: UTF-8 or UTF-16 (either byte order) when the file starts with the matching
// byte-order mark, else Windows-1251. Lines end at CR LF, CR or LF. A line splits at
// ";" outside double quotes; each field loses its leading blanks, and a field that
// starts with a double quote runs to the matching closing quote, which is removed,
// with doubled quotes inside becoming one (text after the closing quote is kept).

#include "link/files/SafeFile.h"
#include "service/core/EventLog.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>

namespace sdv {

// ----- writing
// One cell as written in the file.
QString EventLogFileCell(const QString& text);
// The file's bytes: rowCount lines (the table's own rows, then empty rows up to
// rowCount when the window shows more), each of ColumnCount cells.
QByteArray EventLogFileBytes(const TEventLogTable& table, int rowCount);
// Writes the file safely (a failed save leaves the old file in place).
TFileResult SaveEventLogFile(const QString& path, const TEventLogTable& table, int rowCount);

// ----- reading
// A real log file is a few tens of kilobytes: 513 lines of three short cells. The
// reader takes the file in pieces, never as a whole text, and counts while it reads,
// refusing a file as soon as it passes one of these limits. So no file, whatever its
// size or content, makes the reader and the table it fills hold more than about
// 150 MiB: the most is taken by a file at every limit at once (a million cells of
// 16 characters); a refused file costs at most what was read before its limit.
inline constexpr qint64 EventLogFileMaxBytes = 64LL * 1024 * 1024;
inline constexpr int EventLogFileMaxLines = 100000;
inline constexpr int EventLogFileMaxColumns = 1024;              // fields of one line
inline constexpr qsizetype EventLogFileMaxCells = 1 << 20;       // fields of the whole file
inline constexpr qsizetype EventLogFileMaxChars = 16 << 20;      // characters of all fields

enum class TEventLogFileStatus {
    Ok,         // Lines holds the file's lines
    NoData,     // a file of length 0: the table stays as it is
    Error,      // Error holds the text for the standard error display
};

struct TEventLogFileContent {
    TEventLogFileStatus Status = TEventLogFileStatus::NoData;
    QString Error;
    QList<QStringList> Lines;  // the fields of each line
    int MaxFields = 0;         // the most fields any line holds
};

// The fields of one line.
QStringList SplitEventLogLine(QStringView line);

// The reader: the file's bytes in pieces of any size (a character may be split
// between two pieces), then Finish. Once a limit is passed it takes nothing more.
class TEventLogFileParser {
public:
    TEventLogFileParser();
    ~TEventLogFileParser();
    TEventLogFileParser(const TEventLogFileParser&) = delete;
    TEventLogFileParser& operator=(const TEventLogFileParser&) = delete;

    // False once the file is refused (no use feeding more).
    bool Feed(QByteArrayView bytes);
    // The content ("File is empty" for a file that is not empty but holds no line,
    // e.g. a byte-order mark alone; NoData when no byte came).
    TEventLogFileContent Finish();

private:
    struct TState;
    std::unique_ptr<TState> s_;
};

// The whole file from its bytes.
TEventLogFileContent ParseEventLogFile(QByteArrayView bytes);
// The whole file from disk (open and read errors, a file too large), read in pieces.
TEventLogFileContent ReadEventLogFile(const QString& path);

// Puts the lines into the table: line k fills row k (the header row included), field
// j column j; a line with more fields adds columns; a line with fewer fields leaves
// the row's other cells as they were. The table then has as many rows as lines.
void ApplyEventLogFile(TEventLogTable& table, const TEventLogFileContent& content);

}  // namespace sdv
