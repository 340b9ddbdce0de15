/*
 * Turns the raw blocks of a detector's event log into a table of numbered, readable events. Each
 * record is a code byte and an argument byte; the code selects a row of the event table, which
 * supplies the text and says how the argument is to be formatted. The decoder walks the records in
 * storage order, skips codes that are not shown and pads the result to a minimum size. The reverse
 * direction, from records to blocks, uses the same record layout, so the two must be changed
 * together.
 */
#include "service/core/EventLog.h"

#include "device/Catalog.h"

#include <algorithm>
#include <cstring>

namespace sdv {

namespace {

// Gas arguments 0..89 name a row of the 90-row catalogue; 90 and above name none.
constexpr int GasRows = 90;
// The argument is checked against GasRows and then used as an index into the catalogue, so the two
// sizes must agree.
static_assert(GasCatalogRows == GasRows);

// Baud rates of the detector's baud codes 1..8 (0 for code 0); codes 9..15 have none.
constexpr std::array<int, 9> LogBaudRates{0, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
// The parity code is two bits wide, so the fourth entry keeps code 3 inside the array.
constexpr std::array<QStringView, 4> LogParityNames{u"NONE", u"ODD", u"EVEN", u"?"};
constexpr std::array<QStringView, 2> RelayModeNames{u"НРР", u"НЗР"};

QString PercentText(std::uint8_t a) { return QString::number(a) + QStringLiteral(" % диапазона измерения"); }

// Only the lowest set bit among the first four is reported: 0x06 gives the text for 0x02. Zero, or
// higher bits alone, fall through to the hardware fault.
QString FaultText(std::uint8_t a)
{
    if (a & 0x01)
        return QStringLiteral("Питание понижено");
    if (a & 0x02)
        return QStringLiteral("Отсутствует датчик");
    if (a & 0x04)
        return QStringLiteral("Загрязнение датчика");
    if (a & 0x08)
        return QStringLiteral("Обрыв шины");
    return QStringLiteral("Аппаратная");
}

QString UnitText(std::uint8_t a)
{
    switch (a) {
    case 149:
        return QStringLiteral("%об.");
    case 161:
        return QStringLiteral("%НКПР");
    case 139:
        return QStringLiteral("млн-1");
    case 171:
        return QStringLiteral("мг/м3");
    default:
        return QStringLiteral("?");
    }
}

// Bits 0-3 are the baud code, bits 4-5 the parity and bits 6-7 the last number, printed as it is.
// For example, 0x44 gives baud code 4, parity 0 and 1, hence "9600 / 8 - NONE - 1".
QString LineSettingsText(std::uint8_t a)
{
    const int baudCode = a & 0x0F;
    const QString baud = baudCode < static_cast<int>(LogBaudRates.size()) ? QString::number(LogBaudRates[baudCode])
                                                                           : QStringLiteral("?");
    return QStringLiteral("%1 / 8 - %2 - %3").arg(baud, LogParityNames[(a >> 4) & 0x03], QString::number(a >> 6));
}

// Bits 0, 1 and 2 each choose a mode name, and higher bits are ignored. For 5 the text is "НЗР1 /
// НРР2 / НЗР Диагностики".
QString RelaysText(std::uint8_t a)
{
    // Each mode name is followed by its own separator: "1 / ", "2 / ", " Диагностики".
    QString text = RelayModeNames[a & 0x01].toString();
    text += QStringLiteral("1 / ");
    text += RelayModeNames[(a >> 1) & 0x01];
    text += QStringLiteral("2 / ");
    text += RelayModeNames[(a >> 2) & 0x01];
    text += QStringLiteral(" Диагностики");
    return text;
}

}  // namespace

// Indexed directly by event code, so the order of the rows is part of the log format: inserting or
// moving one renames every event after it. Row 0 is a placeholder that is never shown.
const std::array<TEventEntry, EventCodeCount> EventTable{{
    {u" ", TArgFormat::None},
    {u"Включен", TArgFormat::None},
    {u"Перезагрузка", TArgFormat::None},
    {u"Неисправность", TArgFormat::Fault},
    {u"Градуировка нуля", TArgFormat::None},
    {u"Калибовка концентрации", TArgFormat::PercentOrEmpty},
    {u"Градуировка концентрации", TArgFormat::PercentOrEmpty},
    {u"Сброс показаний", TArgFormat::None},
    {u"Превышение порога №1", TArgFormat::PercentOrEmpty},
    {u"Превышение порога №2", TArgFormat::PercentOrEmpty},
    {u"Превышение диапазона измерения", TArgFormat::PercentOrEmpty},
    {u"Установка измеряемого газа", TArgFormat::Gas},
    {u"Установка диапазона измерения", TArgFormat::Value},
    {u"Установка единицы измерения", TArgFormat::Unit},
    {u"Установка значения порога №2", TArgFormat::Percent},
    {u"Установка значения порога №1", TArgFormat::Percent},
    {u"Установка величины нулевой зоны", TArgFormat::Percent},
    {u"Установка величины гистерезиса", TArgFormat::Percent},
    {u"Установка значения магнитной градуировки", TArgFormat::Percent},
    {u"Изменён MODBUS адрес", TArgFormat::Value},
    {u"Изменены настройки интерфейса RS-485", TArgFormat::LineSettings},
    {u"Изменены величины ЦАП токового выхода", TArgFormat::None},
    {u"Изменены настройки реле", TArgFormat::Relays},
}};

// Records are numbered across all blocks: the quotient picks the block, the remainder the two-byte
// slot after that block's header. There is no range check, so r must lie in 0..LogRecordCount - 1.
std::uint8_t TLogBlocks::Code(int r) const
{
    return Block(r / LogRecordsPerBlock)[LogHeaderSize + 2 * (r % LogRecordsPerBlock)];
}

std::uint8_t TLogBlocks::Argument(int r) const
{
    return Block(r / LogRecordsPerBlock)[LogHeaderSize + 2 * (r % LogRecordsPerBlock) + 1];
}

// A short reply or a bad block number is refused and leaves the stored block unchanged. Bytes
// beyond LogBlockSize are ignored.
bool TLogBlocks::StoreBlock(int n, QByteArrayView reply)
{
    if (n < 0 || n >= LogBlockCount || reply.size() < LogBlockSize)
        return false;
    std::memcpy(Block(n), reply.data(), LogBlockSize);
    return true;
}

// The view points into this object and is valid only as long as the object lives.
QByteArrayView TLogBlocks::BlockBytes(int n) const
{
    return QByteArrayView(reinterpret_cast<const char*>(Block(n)), LogBlockSize);
}

// PercentOrEmpty differs from Percent only at 0, where it gives no text instead of "0 %".
QString FormatEventArgument(TArgFormat format, std::uint8_t a, const TGasNameFn& gasName)
{
    switch (format) {
    case TArgFormat::None:
        return {};
    case TArgFormat::Fault:
        return FaultText(a);
    case TArgFormat::PercentOrEmpty:
        return a == 0 ? QString() : PercentText(a);
    case TArgFormat::Percent:
        return PercentText(a);
    case TArgFormat::Gas:
        // Checked before either name source is used, so a supplied gasName function is also never
        // called with an argument of 90 or more.
        if (a >= GasRows)
            return {};
        return (gasName ? gasName(a) : GasCatalog[a].Name.toString()) + QStringLiteral(" / №") + QString::number(a);
    case TArgFormat::Value:
        return QStringLiteral("= ") + QString::number(a);
    case TArgFormat::Unit:
        return UnitText(a);
    case TArgFormat::LineSettings:
        return LineSettingsText(a);
    case TArgFormat::Relays:
        return RelaysText(a);
    }
    return {};
}

bool IsShownEvent(std::uint8_t code) { return code != 0 && code < EventCodeCount; }

// The raw byte precedes the text, so a value without a readable meaning can still be seen: code 12
// with argument 171 gives "[0xAB]: = 171". An argument whose text is empty still gets the prefix.
QString EventInfoText(std::uint8_t code, std::uint8_t a, const TGasNameFn& gasName)
{
    if (code >= EventCodeCount || EventTable[code].Format == TArgFormat::None)
        return {};
    const QString hex = QStringLiteral("%1").arg(a, 2, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("[0x") + hex + QStringLiteral("]: ") + FormatEventArgument(EventTable[code].Format, a, gasName);
}

QString TEventLogTable::Cell(int row, int column) const
{
    if (row < 0 || row >= Rows.size() || column < 0)
        return {};
    const QStringList& cells = Rows[row].Cells;
    return column < cells.size() ? cells[column] : QString();
}

// Grows the table as needed to reach the cell, whereas Cell answers an empty string outside it.
// ColumnCount only ever widens here.
void TEventLogTable::SetCell(int row, int column, const QString& text)
{
    if (row < 0 || column < 0)
        return;
    if (row >= Rows.size())
        Rows.resize(row + 1);
    QStringList& cells = Rows[row].Cells;
    if (column >= cells.size())
        cells.resize(column + 1);
    cells[column] = text;
    ColumnCount = std::max(ColumnCount, column + 1);
}

void TEventLogTable::SetRowCount(int rows) { Rows.resize(std::max(rows, 0)); }

QStringList EventLogHeader()
{
    return {QStringLiteral("№"), QStringLiteral("Событие"), QStringLiteral("Информация")};
}

// Rebuilds the rows from scratch but leaves ColumnCount as the caller set it.
bool DecodeEventLog(const TLogBlocks& blocks, TEventLogTable& table, const TGasNameFn& gasName)
{
    table.Rows.clear();
    table.Rows.reserve(LogRecordCount + 1);
    table.Rows.append(TEventLogRow{EventLogHeader(), false});
    // Counts shown events, not records, so skipped ones leave no gap: codes 1, 0, 3 are numbered 1
    // and 2.
    int r = 1;
    for (int i = 0; i < LogRecordCount; ++i) {
        const std::uint8_t code = blocks.Code(i);
        if (!IsShownEvent(code))
            continue;
        const std::uint8_t a = blocks.Argument(i);
        const TEventEntry& entry = EventTable[code];
        TEventLogRow row;
        row.Cells = {QString::number(r), entry.Text.toString(), EventInfoText(code, a, gasName)};
        row.InfoLeftAligned = entry.Format != TArgFormat::None;
        table.Rows.append(std::move(row));
        ++r;
    }
    // After the loop r is one more than the number of events, which is exactly the row count with
    // the header. Two events give r = 3, raised to EventLogMinRows if that is larger.
    table.SetRowCount(std::max(r, EventLogMinRows));
    return true;
}

TLogBlocks BuildLogBlocks(const QList<TEventRecord>& records, const std::array<std::uint8_t, LogHeaderSize>& header)
{
    TLogBlocks blocks;
    for (int n = 0; n < LogBlockCount; ++n)
        std::copy(header.begin(), header.end(), blocks.Block(n));
    // Records beyond the log's capacity are dropped.
    const int count = std::min(static_cast<int>(records.size()), LogRecordCount);
    for (int i = 0; i < count; ++i) {
        std::uint8_t* record = blocks.Block(i / LogRecordsPerBlock) + LogHeaderSize + 2 * (i % LogRecordsPerBlock);
        record[0] = records[i].Code;
        record[1] = records[i].Argument;
    }
    return blocks;
}

}  // namespace sdv
