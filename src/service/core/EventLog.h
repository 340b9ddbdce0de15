#pragma once
// The detector's event log: four 264-byte blocks of 128 two-byte records each, and
// their decoding into the rows of the event-log table.
//
// Block layout: bytes 0..7 a header (not interpreted); then for record i (0..127)
// byte 8 + 2i the event code (0 = empty slot, 1..22 = an event, 23..255 not shown)
// and byte 9 + 2i its 8-bit argument.

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <functional>

namespace sdv {

inline constexpr int LogBlockCount = 4;
inline constexpr int LogBlockSize = 264;
inline constexpr int LogHeaderSize = 8;
inline constexpr int LogRecordsPerBlock = 128;
inline constexpr int LogRecordCount = LogBlockCount * LogRecordsPerBlock;  // 512

// The four blocks in block order, 1056 bytes.
struct TLogBlocks {
    std::array<std::uint8_t, LogBlockCount * LogBlockSize> Bytes{};

    std::uint8_t* Block(int n) { return Bytes.data() + n * LogBlockSize; }
    const std::uint8_t* Block(int n) const { return Bytes.data() + n * LogBlockSize; }
    // Record r (0..511) in block order.
    std::uint8_t Code(int r) const;
    std::uint8_t Argument(int r) const;

    // Stores the reply to a block request as block n: its first 264 bytes (bytes
    // beyond them belong to no block and are dropped). False, with the block
    // unchanged, when the reply is shorter than a block or n is out of range.
    bool StoreBlock(int n, QByteArrayView reply);
    // Block n as received (264 bytes).
    QByteArrayView BlockBytes(int n) const;
};

// ----- the table of events
enum class TArgFormat {
    None,
    Fault,           // the first fault bit set, else "Аппаратная"
    PercentOrEmpty,  // percent of the range, empty for 0
    Percent,         // percent of the range, also for 0
    Gas,             // gas name and row number
    Value,           // "= " and the number
    Unit,            // unit name
    LineSettings,    // baud rate / 8 - parity - stop bits
    Relays,          // the three relay modes
};

struct TEventEntry {
    QStringView Text;
    TArgFormat Format;
};

inline constexpr int EventCodeCount = 23;  // codes 0..22
extern const std::array<TEventEntry, EventCodeCount> EventTable;

// The name of row `row` (0..89) of the gas catalogue. An empty function stands for the
// 90-row GasCatalog, which the log always names its gases by, whatever catalogue the
// detector itself uses.
using TGasNameFn = std::function<QString(int row)>;

// The formatter's text for argument a (numbers in decimal).
QString FormatEventArgument(TArgFormat format, std::uint8_t a, const TGasNameFn& gasName = {});
// Column 2 of an event: "[0x", the argument as two upper-case hex digits, "]: " and
// the formatter's text; empty for an event without a formatter.
QString EventInfoText(std::uint8_t code, std::uint8_t a, const TGasNameFn& gasName = {});
// Codes 1..22 are shown; 0 and 23..255 are skipped.
bool IsShownEvent(std::uint8_t code);

// ----- the table model the event-log window shows and saves
// Row 0 is the header. A row may hold fewer cells than ColumnCount: the cells it lacks
// are empty.
struct TEventLogRow {
    QStringList Cells;
    bool InfoLeftAligned = false;  // column 2 carries a decoded argument
};

struct TEventLogTable {
    int ColumnCount = 3;
    QList<TEventLogRow> Rows;

    int RowCount() const { return static_cast<int>(Rows.size()); }
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString& text);
    // Adds empty rows or drops rows at the end.
    void SetRowCount(int rows);
};

inline constexpr int EventLogColumnCount = 3;
// The header texts "№", "Событие", "Информация".
QStringList EventLogHeader();
// Rows of a decoded log are at least this many, header included.
inline constexpr int EventLogMinRows = 21;

// Clears every cell of the table (its column count stays), sets the header and fills
// one row per shown record, numbered from 1 in block and record order; the table then
// has that many rows plus the header, at least 21. Always true.
bool DecodeEventLog(const TLogBlocks& blocks, TEventLogTable& table, const TGasNameFn& gasName = {});

// ----- the other side of the line (the simulated detector)
struct TEventRecord {
    std::uint8_t Code = 0;
    std::uint8_t Argument = 0;
};
// Blocks holding the records in order (at most 512; the rest are empty slots) with
// each block's header set to the 8 bytes of header.
TLogBlocks BuildLogBlocks(const QList<TEventRecord>& records,
                          const std::array<std::uint8_t, LogHeaderSize>& header = {});

}  // namespace sdv
