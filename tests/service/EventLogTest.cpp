/*
 * Checks the path of an event log from raw blocks to a text table. BuildLogBlocks packs code and
 * argument pairs into blocks, and DecodeEventLog turns these into a TEventLogTable whose row 0 is
 * the header and whose later rows hold a number, an event name and an argument text. The first
 * tests go through the texts and the gas names, the next ones through skipping, numbering, padding
 * and the reuse of a table. The last two look at the bytes: how a received block is stored and
 * where a record lies in it. The tests share only the constant case table and a substitute source
 * of gas names.
 */
#include "service/core/EventLog.h"

#include <gtest/gtest.h>

using namespace sdv;

namespace {

// Puts the row number into the name, so a case shows which row the decoder asked for: argument 89
// must come back as "Gas89". The expected texts then don't depend on the real catalogue.
QString FakeGasName(int row) { return QStringLiteral("Gas%1").arg(row); }

// One record and the row it must give. The texts are UTF-8 and are converted with
// QString::fromUtf8 before comparing.
struct EventCase {
    int Code;
    // Kept as int, like Code, so that a failure message prints a number; a std::uint8_t would be
    // streamed as a character.
    int Arg;
    const char* Event;
    // Empty for an event that shows no argument. Otherwise it starts with the argument as two hex
    // digits, and the part after the colon may still be blank: code 5 with argument 0 gives just
    // "[0x00]: ".
    const char* Info;
    // In the table below this is true exactly for the cases whose Info is not empty, including
    // those with only the hex prefix.
    bool LeftAligned;
};

// Every code and every formatter, with the edges of each.
const EventCase EventCases[] = {
    {1, 0x12, "Включен", "", false},
    {2, 0xFF, "Перезагрузка", "", false},
    {3, 0x01, "Неисправность", "[0x01]: Питание понижено", true},
    {3, 0x03, "Неисправность", "[0x03]: Питание понижено", true},  // bit 0 before bit 1
    {3, 0x02, "Неисправность", "[0x02]: Отсутствует датчик", true},
    {3, 0x0C, "Неисправность", "[0x0C]: Загрязнение датчика", true},
    {3, 0x08, "Неисправность", "[0x08]: Обрыв шины", true},
    {3, 0x30, "Неисправность", "[0x30]: Аппаратная", true},
    {3, 0x00, "Неисправность", "[0x00]: Аппаратная", true},
    {4, 7, "Градуировка нуля", "", false},
    {5, 0, "Калибовка концентрации", "[0x00]: ", true},
    {5, 50, "Калибовка концентрации", "[0x32]: 50 % диапазона измерения", true},
    {6, 0, "Градуировка концентрации", "[0x00]: ", true},
    {6, 255, "Градуировка концентрации", "[0xFF]: 255 % диапазона измерения", true},
    {7, 1, "Сброс показаний", "", false},
    {8, 5, "Превышение порога №1", "[0x05]: 5 % диапазона измерения", true},
    {8, 0, "Превышение порога №1", "[0x00]: ", true},
    {9, 20, "Превышение порога №2", "[0x14]: 20 % диапазона измерения", true},
    {10, 100, "Превышение диапазона измерения", "[0x64]: 100 % диапазона измерения", true},
    {10, 0, "Превышение диапазона измерения", "[0x00]: ", true},
    {11, 0, "Установка измеряемого газа", "[0x00]: Gas0 / №0", true},
    {11, 89, "Установка измеряемого газа", "[0x59]: Gas89 / №89", true},
    {11, 90, "Установка измеряемого газа", "[0x5A]: ", true},
    {11, 255, "Установка измеряемого газа", "[0xFF]: ", true},
    {12, 100, "Установка диапазона измерения", "[0x64]: = 100", true},
    {13, 149, "Установка единицы измерения", "[0x95]: %об.", true},
    {13, 161, "Установка единицы измерения", "[0xA1]: %НКПР", true},
    {13, 139, "Установка единицы измерения", "[0x8B]: млн-1", true},
    {13, 171, "Установка единицы измерения", "[0xAB]: мг/м3", true},
    {13, 0, "Установка единицы измерения", "[0x00]: ?", true},
    {14, 0, "Установка значения порога №2", "[0x00]: 0 % диапазона измерения", true},
    {15, 10, "Установка значения порога №1", "[0x0A]: 10 % диапазона измерения", true},
    {16, 2, "Установка величины нулевой зоны", "[0x02]: 2 % диапазона измерения", true},
    {17, 3, "Установка величины гистерезиса", "[0x03]: 3 % диапазона измерения", true},
    {18, 0, "Установка значения магнитной градуировки", "[0x00]: 0 % диапазона измерения", true},
    {19, 0, "Изменён MODBUS адрес", "[0x00]: = 0", true},
    {19, 247, "Изменён MODBUS адрес", "[0xF7]: = 247", true},
    {20, 0x44, "Изменены настройки интерфейса RS-485", "[0x44]: 9600 / 8 - NONE - 1", true},
    {20, 0x00, "Изменены настройки интерфейса RS-485", "[0x00]: 0 / 8 - NONE - 0", true},
    {20, 0x15, "Изменены настройки интерфейса RS-485", "[0x15]: 19200 / 8 - ODD - 0", true},
    {20, 0xA8, "Изменены настройки интерфейса RS-485", "[0xA8]: 115200 / 8 - EVEN - 2", true},
    {20, 0xF1, "Изменены настройки интерфейса RS-485", "[0xF1]: 1200 / 8 - ? - 3", true},
    {20, 0x09, "Изменены настройки интерфейса RS-485", "[0x09]: ? / 8 - NONE - 0", true},  // no baud for 9..15
    {20, 0x0F, "Изменены настройки интерфейса RS-485", "[0x0F]: ? / 8 - NONE - 0", true},
    {21, 9, "Изменены величины ЦАП токового выхода", "", false},
    {22, 0x05, "Изменены настройки реле", "[0x05]: НЗР1 / НРР2 / НЗР Диагностики", true},
    {22, 0x00, "Изменены настройки реле", "[0x00]: НРР1 / НРР2 / НРР Диагностики", true},
    {22, 0xFA, "Изменены настройки реле", "[0xFA]: НРР1 / НЗР2 / НРР Диагностики", true},
};

}  // namespace

TEST(EventLog, EveryEventAndFormatter)
{
    // Each case as the only record of a log, decoded into row 1.
    for (const auto& c : EventCases) {
        // Names the case in every failure of this pass, since the checks below are the same lines
        // for the whole table.
        SCOPED_TRACE(testing::Message() << "code " << c.Code << " arg " << c.Arg);
        // The cast must be explicit: a braced record does not accept a narrowing from a
        // non-constant int.
        const auto code = static_cast<std::uint8_t>(c.Code);
        const TLogBlocks blocks = BuildLogBlocks({{code, static_cast<std::uint8_t>(c.Arg)}});
        TEventLogTable table;
        // Fatal on failure, because the checks below read row 1 directly.
        ASSERT_TRUE(DecodeEventLog(blocks, table, FakeGasName));
        EXPECT_EQ(table.Cell(1, 0), QStringLiteral("1"));
        EXPECT_EQ(table.Cell(1, 1), QString::fromUtf8(c.Event));
        EXPECT_EQ(table.Cell(1, 2), QString::fromUtf8(c.Info));
        EXPECT_EQ(table.Rows[1].InfoLeftAligned, c.LeftAligned);
    }
    // Every code 1..22 is covered above.
    for (int code = 1; code < EventCodeCount; ++code) {
        // Guards the case table itself: a code below EventCodeCount that has no case fails here
        // with its number.
        bool covered = false;
        for (const auto& c : EventCases)
            covered = covered || c.Code == code;
        EXPECT_TRUE(covered) << code;
    }
}

TEST(EventLog, GasNamesComeFromTheFullCatalogue)
{
    // Without a name source the log names gases by the 90-row catalogue.
    EXPECT_EQ(EventInfoText(11, 0), QStringLiteral("[0x00]: Метан / №0"));
    // Row 89 is the last of the 90 rows, so argument 89 still gets a name and a number, while 90
    // gets only the hex prefix.
    EXPECT_EQ(EventInfoText(11, 89), QStringLiteral("[0x59]: Газ? / №89"));
    EXPECT_EQ(EventInfoText(11, 90), QStringLiteral("[0x5A]: "));
    // The same default must hold when the name source is left out of a whole decode, not just of a
    // single text.
    TEventLogTable table;
    DecodeEventLog(BuildLogBlocks({{11, 2}}), table);
    EXPECT_EQ(table.Cell(1, 2), QStringLiteral("[0x02]: Пропан / №2"));
}

TEST(EventLog, SkippedCodesAndNumbering)
{
    // Records spread over all four blocks with empty slots and unknown codes between
    // them: only codes 1..22 get rows, numbered without gaps in block and record order.
    QList<TEventRecord> records(LogRecordCount);
    // Slots not set here keep the default record. They must give no row either, since exactly five
    // numbered rows are expected.
    records[0] = {1, 0};
    records[1] = {0, 9};      // empty slot
    records[2] = {23, 1};     // not shown
    records[127] = {2, 0};    // last record of block 0
    records[128] = {255, 3};  // not shown
    // A block holds 128 records, so index 129 is the second record of block 1, and 300 is record
    // 44 of block 2, counted from 0.
    records[129] = {19, 26};
    records[300] = {4, 0};
    records[511] = {22, 5};   // last record of block 3
    // The header bytes are 9, which is also a valid event code. A decoder that took header bytes
    // for records would add rows and break the numbering below.
    TLogBlocks blocks = BuildLogBlocks(records, {9, 9, 9, 9, 9, 9, 9, 9});

    TEventLogTable table;
    ASSERT_TRUE(DecodeEventLog(blocks, table, FakeGasName));
    // Five events and the header need 6 rows, so the table is padded to the minimum.
    EXPECT_EQ(table.RowCount(), EventLogMinRows);
    EXPECT_EQ(table.Rows[0].Cells, EventLogHeader());
    const QStringList numbers{"1", "2", "3", "4", "5"};
    const QStringList events{"Включен", "Перезагрузка", "Изменён MODBUS адрес", "Градуировка нуля",
                             "Изменены настройки реле"};
    for (int r = 1; r <= 5; ++r) {
        EXPECT_EQ(table.Cell(r, 0), numbers[r - 1]);
        EXPECT_EQ(table.Cell(r, 1), events[r - 1]);
    }
    // Row 3 comes from record 129, whose argument 26 is 0x1A. This shows that code and argument
    // stay paired past a block boundary.
    EXPECT_EQ(table.Cell(3, 2), QStringLiteral("[0x1A]: = 26"));
    for (int r = 6; r < table.RowCount(); ++r) {
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(table.Cell(r, c).isEmpty()) << r << "," << c;
    }
}

TEST(EventLog, EmptyAndFullLogs)
{
    TEventLogTable table;
    ASSERT_TRUE(DecodeEventLog(BuildLogBlocks({}), table, FakeGasName));
    EXPECT_EQ(table.RowCount(), 21);  // header and 20 empty rows
    EXPECT_EQ(table.Rows[0].Cells, EventLogHeader());
    EXPECT_TRUE(table.Cell(1, 0).isEmpty());

    QList<TEventRecord> full;
    // The codes run through 1 to 22, so no record is skipped and 512 records give 512 rows plus
    // the header. The argument wraps at 256: record 256 has argument 0 again.
    for (int i = 0; i < LogRecordCount; ++i)
        full.append({static_cast<std::uint8_t>(1 + i % 22), static_cast<std::uint8_t>(i)});
    // The same table is decoded into again, so it must grow from 21 rows to 513.
    ASSERT_TRUE(DecodeEventLog(BuildLogBlocks(full), table, FakeGasName));
    EXPECT_EQ(table.RowCount(), 513);
    EXPECT_EQ(table.Cell(512, 0), QStringLiteral("512"));
    EXPECT_EQ(table.Cell(512, 1), QStringLiteral("Градуировка концентрации"));  // code 1 + 511 % 22 = 6
}

TEST(EventLog, DecodeReplacesTheWholeTable)
{
    // A second decode clears what a longer log or an opened file left, and keeps the
    // table's column count.
    TEventLogTable table;
    // Five columns are more than a log needs, as after opening a wider file.
    table.ColumnCount = 5;
    table.SetRowCount(600);
    // A cell of the header row beyond the three header texts. Rewriting only those three would
    // leave it behind.
    table.SetCell(0, 4, QStringLiteral("extra"));
    table.SetCell(2, 1, QStringLiteral("old"));
    table.SetCell(599, 0, QStringLiteral("old"));
    // The alignment flag is stored per row beside the texts, so clearing the cells alone would
    // leave row 2 aligned to the left.
    table.Rows[2].InfoLeftAligned = true;

    ASSERT_TRUE(DecodeEventLog(BuildLogBlocks({{1, 0}}), table, FakeGasName));
    EXPECT_EQ(table.ColumnCount, 5);
    EXPECT_EQ(table.RowCount(), 21);
    EXPECT_EQ(table.Cell(0, 4), QString());
    EXPECT_EQ(table.Cell(2, 1), QString());
    EXPECT_FALSE(table.Rows[2].InfoLeftAligned);
}

TEST(EventLog, BlocksAsReceived)
{
    // Record 0 lies in block 0 and serves as the witness that storing block 2 leaves it alone.
    TLogBlocks blocks = BuildLogBlocks({{5, 1}});
    QByteArray reply(LogBlockSize, '\0');
    // The first record follows the block header, code byte first and argument byte second. In
    // block 2 that is record 2 * 128 = 256.
    reply[LogHeaderSize] = 8;
    reply[LogHeaderSize + 1] = 7;
    // Bytes beyond the block are dropped; block 2 takes record 256.
    ASSERT_TRUE(blocks.StoreBlock(2, reply + QByteArray(10, '\x01')));
    EXPECT_EQ(blocks.Code(256), 8);
    EXPECT_EQ(blocks.Argument(256), 7);
    EXPECT_EQ(blocks.Code(257), 0);
    EXPECT_EQ(blocks.Code(0), 5);  // the other blocks are untouched
    // Compared with the reply without its ten extra bytes, so the stored block has to end at
    // LogBlockSize.
    EXPECT_EQ(blocks.BlockBytes(2), QByteArrayView(reply));

    // A short reply or a block number out of range changes nothing.
    const TLogBlocks before = blocks;
    // One byte too short, and filled with a non-zero value so that even a partial copy would show
    // in the comparison of all bytes below.
    EXPECT_FALSE(blocks.StoreBlock(1, QByteArray(LogBlockSize - 1, '\x16')));
    EXPECT_FALSE(blocks.StoreBlock(4, reply));
    EXPECT_FALSE(blocks.StoreBlock(-1, reply));
    EXPECT_EQ(blocks.Bytes, before.Bytes);
}

TEST(EventLog, BuiltBlocksHaveTheLayoutOfTheDetector)
{
    const std::array<std::uint8_t, LogHeaderSize> header{1, 2, 3, 4, 5, 6, 7, 8};
    QList<TEventRecord> records;
    // Code and argument together spell the index of the record: record 384 has code 128 and
    // argument 1, as 1 * 256 + 128 = 384.
    for (int i = 0; i < 600; ++i)  // more than fit: the rest is dropped
        records.append({static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(i / 256)});
    const TLogBlocks blocks = BuildLogBlocks(records, header);
    for (int n = 0; n < LogBlockCount; ++n) {
        const QByteArrayView block = blocks.BlockBytes(n);
        // The same header is repeated at the start of each block.
        EXPECT_EQ(block.first(LogHeaderSize), QByteArrayView("\x01\x02\x03\x04\x05\x06\x07\x08"));
        const int first = n * LogRecordsPerBlock;
        // The cast is needed because char may be signed: the first code of block 3 is 128 and
        // would otherwise compare as -128.
        EXPECT_EQ(static_cast<std::uint8_t>(block[8]), first % 256);
        EXPECT_EQ(static_cast<std::uint8_t>(block[9]), first / 256);
        // Offset 262 is 8 + 2 * 127, the code byte of the block's last record. In block 3 that is
        // record 511, with code 255.
        EXPECT_EQ(static_cast<std::uint8_t>(block[262]), (first + 127) % 256);
    }
}
