#pragma once
// The plan of a line: the design's table of its detectors, one row per detector, as a
// ";"-separated file that a spreadsheet opens and saves. A row names the detector by
// its tag and place ("ГЗ-1", "компрессорная") and its address on the line, and gives
// what it should be set to in the device panel's own words and units ("20.0 %НКПР",
// "Нормально замкнутое", "да", "19200", "Чет"). An empty cell is not planned: that
// setting is left as the detector has it.
//
// Read: UTF-8 (with or without its byte-order mark) when the bytes are UTF-8 through
// and through, else Windows-1251; lines end at CR LF, CR or LF; cells split at ";"
// outside double quotes, a quoted cell may hold ";", line ends and doubled quotes. The
// first line that is not empty is the header; a column it does not know is named once
// and its cells are not read. Every cell is checked as the panel checks the value (the
// models, the gas catalogue of the planned model and firmware, the limits of the range
// and of the thresholds for the gas), and so is every pair of rows (one address, one
// tag, one serial number); a plan with any fault is refused whole.
//
// Written: Windows-1251, CR LF, the header and one row per detector, through the safe
// file writer (whole or not at all).

#include "device/Catalog.h"
#include "device/Reading.h"
#include "link/files/SafeFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sdv {

// The columns a plan may have, in the order a plan is written.
enum class TPlanColumn : int {
    Tag,
    Place,
    Address,
    Model,
    Firmware,
    Serial,
    Gas,
    Unit,
    Range,
    Threshold1,
    Threshold2,
    Hysteresis,
    ZeroZone,
    MagnetConc,
    Relay1,
    Relay2,
    RelayD,
    BlockRelay1,
    BlockRelay2,
    BlockReadings,
    Baud,
    Parity,
    StopBits,
    CalibrationInterval,
    Count
};
inline constexpr int PlanColumnCount = static_cast<int>(TPlanColumn::Count);

// The column's name in the header: "Позиция", "Порог №2", "Интервал градуировки, мес.", ...
QString PlanColumnName(TPlanColumn column);
// The column a header cell names (blanks around it and the letter case aside).
std::optional<TPlanColumn> PlanColumnOfName(QStringView name);

// A gas as the panel names it: "Метан" and its formula "CH4" (the cell "Метан (CH4)").
struct TPlanGas {
    QString Name;
    QString Formula;
    bool operator==(const TPlanGas&) const = default;
};

// One detector of the plan. Every optional value is none where the cell is empty.
struct TPlanRow {
    int FileLine = 0;  // the row's line in the file (the header's is 1 when it is first)
    QString Tag;       // "ГЗ-1"
    QString Place;     // "компрессорная"
    int Address = 0;   // 1..247, always given
    QString Model;     // "СДВ-11", ... (a name of FamilyNames); empty: any
    std::optional<std::uint16_t> Firmware;  // register 16 ("v0A.15"): chooses the gas catalogue
    std::optional<std::int32_t> Serial;
    std::optional<TPlanGas> Gas;
    std::optional<std::uint8_t> Unit;       // unit code (UnitCode)
    // Numbers as written, in the unit of Unit (the quantity's Unit, when the cell named
    // one, is that unit's name too; Decimals as many as the cell had).
    std::optional<TQuantity> Range;
    std::optional<TQuantity> Threshold1;
    std::optional<TQuantity> Threshold2;
    std::optional<TQuantity> Hysteresis;
    std::optional<TQuantity> ZeroZone;
    std::optional<TQuantity> MagnetConc;
    std::optional<int> Relay1;  // the panel's list index: 0 "Нормально разомкнутое", 1 "Нормально замкнутое"
    std::optional<int> Relay2;
    std::optional<int> RelayD;
    std::optional<bool> BlockRelay1;    // "Блокировать реле порога №1" (register 5 bit 10)
    std::optional<bool> BlockRelay2;    // "Блокировать реле порога №2" (register 5 bit 11)
    std::optional<bool> BlockReadings;  // "Блокировать показания при превышении порога №2" (older firmware)
    std::optional<std::uint32_t> Baud;  // one of BaudRates
    std::optional<int> Parity;          // 0 "Нет", 1 "Нечет", 2 "Чет"
    std::optional<int> StopBits;        // 1 or 2
    std::optional<int> CalibrationIntervalMonths;  // 1..120

    // The row's name in messages: "ГЗ-1 (#5)", or "#5" without a tag.
    QString Name() const;
};

struct TLinePlan {
    std::vector<TPlanRow> Rows;
    // The row planned for an address, or null.
    const TPlanRow* AtAddress(int address) const;
    // The row of a tag (the letter case aside), or null.
    const TPlanRow* WithTag(const QString& tag) const;
    // The row that names this serial number, or null.
    const TPlanRow* WithSerial(std::int32_t serial) const;
};

// The text of a row's cell as the plan is written (empty for a value not planned).
QString PlanCellText(const TPlanRow& row, TPlanColumn column);

// ------------------------------------------------------------------ reading

// A plan of a line comes nowhere near these (247 detectors at most, a few hundred
// bytes a row); a file past one is refused with the reason as soon as it is passed.
inline constexpr qint64 PlanFileMaxBytes = 1 << 20;
inline constexpr int PlanFileMaxLines = 2000;
inline constexpr int PlanFileMaxCells = 256;        // cells of one line
inline constexpr int PlanFileMaxCellChars = 1000;   // characters of one cell

struct TPlanRead {
    bool Ok = false;
    // Why the file as a whole is not a plan (too large, not text, no header, ...);
    // empty when it is one, faulty or not.
    QString Error;
    // Every fault of a cell or of a pair of rows, in file order:
    // "строка 4, столбец «Порог №2»: …", "строки 3 и 7: один адрес 5".
    QStringList Faults;
    // Columns of the header the program does not know, each named once.
    QStringList IgnoredColumns;
    bool Utf8 = false;  // read as UTF-8 (else Windows-1251)
    TLinePlan Plan;     // the rows read; to be used only when Ok

    // Everything said about the file, for the user: the error or the faults, then
    // the columns left out.
    QStringList Messages() const;
};

TPlanRead ParseLinePlan(QByteArrayView bytes);
TPlanRead ReadLinePlan(const QString& path);

// The faults of a row on its own (every cell checked as the panel would, and threshold
// 1 below threshold 2 where both are planned), each with the row's line and the
// column: what ParseLinePlan says of each row.
QStringList PlanRowFaults(const TPlanRow& row);
// The faults of rows taken together: one address, one tag, one serial number twice.
QStringList PlanPairFaults(const std::vector<TPlanRow>& rows);

// ------------------------------------------------------------------ writing

// The file: the header naming every column, then a row per detector (Windows-1251, CR LF).
QByteArray LinePlanBytes(const TLinePlan& plan);
// The cells whose text Windows-1251 cannot hold ("строка 2, столбец «Позиция»: «ГЗ‑1»"),
// the row counted as written (the header is line 1).
QStringList PlanCellsOutsideCp1251(const TLinePlan& plan);
// Refused, with nothing written, when a cell's text would not survive the code page.
TFileResult SaveLinePlan(const QString& path, const TLinePlan& plan);

// ------------------------------------------------------------------ texts

namespace PlanText {
// The actions on a plan, as the window and its menus name them.
inline const QString SaveCaption = QStringLiteral("Сохранить план линии…");
inline const QString CheckCaption = QStringLiteral("Проверить по плану…");
inline const QString ApplyCaption = QStringLiteral("Записать по плану…");
inline const QString AddressCaption = QStringLiteral("Назначить адреса по плану…");
inline const QString CommissioningTitle = QStringLiteral("Протокол пусконаладки");
inline const QString FileFilter = QStringLiteral("План линии (*.csv)|*.csv|Все файлы (*.*)|*.*");
inline QString AtCell(int line, const QString& column, const QString& what)
{
    return QStringLiteral("строка %1, столбец «%2»: %3").arg(line).arg(column, what);
}
inline QString AtLine(int line, const QString& what) { return QStringLiteral("строка %1: %2").arg(line).arg(what); }
inline QString UnknownColumn(const QString& name)
{
    return QStringLiteral("Столбец «%1» программе неизвестен и не читается.").arg(name);
}
inline const QString Refused = QStringLiteral("План не принят, по нему ничего не будет записано.");
}  // namespace PlanText

}  // namespace sdv
