#pragma once
// A plan file as text: its bytes decoded (UTF-8 or Windows-1251), a control
// character found, and the text split into records of cells at ";" and line ends
// outside double quotes, each refused past the plan's limits. Only the plan's own
// files include it.

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace sdv::plan {

// The text of the bytes: UTF-8 when they are UTF-8 throughout (after a byte-order mark
// or without one), else Windows-1251. A mark of UTF-16 or UTF-8 that does not hold is
// refused: nothing is guessed.
bool DecodeText(QByteArrayView bytes, QString& text, bool& utf8, QString& error);

// A control character other than a tab or a line end, by its line: the file is no text.
std::optional<int> BinaryLine(QStringView text);

struct TRecord {
    int Line = 0;  // the line it starts on
    QStringList Cells;
};

// The records of the text: cells split at ";" outside double quotes, records at line
// ends outside them, counted and refused past the limits. A quoted cell loses its
// quotes, doubled quotes in it become one; text after the closing quote is kept.
bool SplitRecords(QStringView text, std::vector<TRecord>& records, QString& error);

// Every cell empty or blanks only.
bool Blank(const QStringList& cells);

}  // namespace sdv::plan
