#include "link/files/Cp1251.h"
#include "service/core/EventLogFile.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sdv;

namespace {

QString GasName(int row) { return QStringLiteral("Gas%1").arg(row); }

TEventLogTable DecodedLog(const QList<TEventRecord>& records)
{
    TEventLogTable table;
    DecodeEventLog(BuildLogBlocks(records), table, GasName);
    return table;
}

QByteArray Utf16(const QString& text, QStringConverter::Encoding enc)
{
    QStringEncoder encoder(enc, QStringConverter::Flag::WriteBom);
    return encoder(text);
}

QList<QStringList> RowsOf(const TEventLogTable& table)
{
    QList<QStringList> rows;
    for (int r = 0; r < table.RowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table.ColumnCount; ++c)
            cells << table.Cell(r, c);
        rows << cells;
    }
    return rows;
}

TEventLogTable Opened(const QByteArray& bytes)
{
    TEventLogTable table;
    const TEventLogFileContent content = ParseEventLogFile(bytes);
    EXPECT_EQ(content.Status, TEventLogFileStatus::Ok) << content.Error.toStdString();
    ApplyEventLogFile(table, content);
    return table;
}

}  // namespace

TEST(EventLogFile, SavedBytesExactly)
{
    const TEventLogTable table = DecodedLog({{1, 0}, {8, 5}});
    // The window shows 23 rows: the 21 of the table and 2 that fill the window.
    const QByteArray bytes = EventLogFileBytes(table, 23);

    QByteArray expected = "\xEF\xBB\xBF";
    expected += QStringLiteral("№;Событие;Информация\r\n").toUtf8();
    expected += QStringLiteral("1;Включен;\"\"\r\n").toUtf8();
    expected += QStringLiteral("2;Превышение порога №1;[0x05]: 5 % диапазона измерения\r\n").toUtf8();
    for (int r = 3; r < 23; ++r)
        expected += "\"\";\"\";\"\"\r\n";
    EXPECT_EQ(bytes, expected);

    // The window never reports fewer rows than the table holds.
    EXPECT_EQ(EventLogFileBytes(table, 5), EventLogFileBytes(table, table.RowCount()));
}

TEST(EventLogFile, CellQuoting)
{
    const struct {
        const char* Cell;
        const char* Written;
    } cases[] = {
        {"", "\"\""},
        {"a", "a"},
        {"a b", "a b"},
        {"a;b", "\"a;b\""},
        {";", "\";\""},
        {"a\"b", "\"a\"\"b\""},
        {"\"", "\"\"\"\""},
        {"\"\"", "\"\"\"\"\"\""},
        {"\";\"", "\"\"\";\"\"\""},
        {"[0x05]: 5 %", "[0x05]: 5 %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EventLogFileCell(QString::fromUtf8(c.Cell)), QString::fromUtf8(c.Written)) << c.Cell;
}

TEST(EventLogFile, SaveThenOpenGivesTheSameTable)
{
    TEventLogTable table = DecodedLog({{1, 0}, {3, 0x30}, {11, 89}, {20, 0x44}, {22, 5}});
    // Cells that need quoting survive as well.
    table.SetCell(7, 0, QStringLiteral("a;b"));
    table.SetCell(7, 1, QStringLiteral("say \"hi\""));
    table.SetCell(7, 2, QStringLiteral("\";\""));
    table.SetCell(8, 1, QStringLiteral("\""));
    table.SetCell(8, 2, QStringLiteral("  spaced out"));  // only leading blanks are lost on reading
    const TEventLogTable opened = Opened(EventLogFileBytes(table, 40));

    EXPECT_EQ(opened.RowCount(), 40);
    EXPECT_EQ(opened.ColumnCount, 3);
    auto expected = RowsOf(table);
    expected[8][2] = QStringLiteral("spaced out");
    while (expected.size() < 40)
        expected << QStringList{"", "", ""};
    EXPECT_EQ(RowsOf(opened), expected);
}

TEST(EventLogFile, OpensEveryEncoding)
{
    const QString text = QStringLiteral("№;Событие;Информация\r\n1;Включен;\"\"\r\n2;Ёлка ё;\"a;b\"\r\n");
    const QList<QStringList> rows{{"№", "Событие", "Информация"}, {"1", "Включен", ""}, {"2", "Ёлка ё", "a;b"}};
    const struct {
        const char* Name;
        QByteArray Bytes;
    } files[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-16 LE", Utf16(text, QStringConverter::Utf16LE)},
        {"UTF-16 BE", Utf16(text, QStringConverter::Utf16BE)},
        {"Windows-1251, no mark", EncodeCp1251(text)},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.Name);
        EXPECT_EQ(RowsOf(Opened(f.Bytes)), rows);
    }
    // The marks are what they should be, so the test reads what a real file holds.
    EXPECT_TRUE(files[1].Bytes.startsWith("\xFF\xFE"));
    EXPECT_TRUE(files[2].Bytes.startsWith("\xFE\xFF"));
    EXPECT_EQ(static_cast<unsigned char>(files[3].Bytes[0]), 0xB9);  // "№"

    // UTF-8 without a mark is not UTF-8: it is read as Windows-1251, byte by byte.
    EXPECT_EQ(Opened("\xD0\x81").Cell(0, 0), QStringLiteral("РЃ"));
}

TEST(EventLogFile, SplittingLines)
{
    const struct {
        const char* Line;
        QStringList Fields;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a;b;c", {"a", "b", "c"}},
        {";", {"", ""}},
        {"a;", {"a", ""}},
        {"  a;   b", {"a", "b"}},              // leading blanks go
        {"a  ;b ", {"a  ", "b "}},              // trailing ones stay
        {"\"\";\"\";\"\"", {"", "", ""}},
        {"\"a;b\";c", {"a;b", "c"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"  \"q\";x", {"q", "x"}},
        {"\" lead\"", {" lead"}},               // blanks inside quotes stay
        {"\"ab\"cd;e", {"abcd", "e"}},          // text after the closing quote is kept
        {"\"open;never closed", {"open;never closed"}},
        {"\"\"\"\"", {"\""}},
        {"ab\"c;d", {"ab\"c", "d"}},            // a quote inside a field is just a character
        {"\t\"x\"", {"x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitEventLogLine(QString::fromUtf8(c.Line)), c.Fields) << c.Line;
}

TEST(EventLogFile, LineEndsAndLineCount)
{
    const struct {
        const char* Name;
        QByteArray Bytes;
        int Lines;
    } cases[] = {
        {"CR LF", "a\r\nb\r\n", 2},
        {"LF", "a\nb\n", 2},
        {"CR", "a\rb\r", 2},
        {"mixed", "a\r\nb\nc\rd", 4},
        {"no end on the last line", "a\r\nb", 2},
        {"empty lines count", "a\r\n\r\n\r\n", 3},
        {"only a line end", "\r\n", 1},
        {"LF CR is two ends", "a\n\rb", 3},
    };
    for (const auto& c : cases) {
        const TEventLogFileContent content = ParseEventLogFile(c.Bytes);
        EXPECT_EQ(content.Status, TEventLogFileStatus::Ok) << c.Name;
        EXPECT_EQ(content.Lines.size(), c.Lines) << c.Name;
    }
}

TEST(EventLogFile, EmptyFiles)
{
    TEventLogTable table = DecodedLog({{1, 0}});
    const auto before = RowsOf(table);

    // Length 0: nothing to read, nothing changes, no message.
    const TEventLogFileContent none = ParseEventLogFile(QByteArray());
    EXPECT_EQ(none.Status, TEventLogFileStatus::NoData);
    EXPECT_TRUE(none.Error.isEmpty());
    ApplyEventLogFile(table, none);
    EXPECT_EQ(RowsOf(table), before);

    // Not empty, but no line: "File is empty", nothing changes.
    for (const QByteArray& bytes : {QByteArray("\xEF\xBB\xBF"), QByteArray("\xFF\xFE"), QByteArray("\xFE\xFF")}) {
        const TEventLogFileContent c = ParseEventLogFile(bytes);
        EXPECT_EQ(c.Status, TEventLogFileStatus::Error);
        EXPECT_EQ(c.Error, QStringLiteral("File is empty"));
        ApplyEventLogFile(table, c);
        EXPECT_EQ(RowsOf(table), before);
    }
}

TEST(EventLogFile, OpeningMergesIntoTheTable)
{
    TEventLogTable table = DecodedLog({{1, 0}, {2, 0}, {4, 0}});
    table.Rows[2].InfoLeftAligned = true;
    // Line 0 replaces the header; line 1 has more fields (adds columns); line 2 has
    // fewer (keeps the other cells); the empty line 3 keeps its row.
    const QByteArray file = "h0;h1;h2;h3;h4\r\nx;y;z;extra;more\r\nonly\r\n\r\n";
    ApplyEventLogFile(table, ParseEventLogFile(file));

    EXPECT_EQ(table.ColumnCount, 5);
    EXPECT_EQ(table.RowCount(), 4);  // exactly as many rows as lines
    EXPECT_EQ(table.Rows[0].Cells, (QStringList{"h0", "h1", "h2", "h3", "h4"}));
    EXPECT_EQ(table.Rows[1].Cells, (QStringList{"x", "y", "z", "extra", "more"}));
    EXPECT_EQ(table.Cell(2, 0), QStringLiteral("only"));
    EXPECT_EQ(table.Cell(2, 1), QStringLiteral("Перезагрузка"));
    EXPECT_EQ(table.Cell(2, 4), QString());
    EXPECT_EQ(table.Cell(3, 0), QStringLiteral("3"));
    EXPECT_EQ(table.Cell(3, 1), QStringLiteral("Градуировка нуля"));

    // Saving writes every column of every row.
    const QByteArray saved = EventLogFileBytes(table, 4);
    EXPECT_TRUE(saved.contains("\r\nonly;" + QStringLiteral("Перезагрузка").toUtf8() + ";\"\";\"\";\"\"\r\n"));

    // A longer file adds rows.
    ApplyEventLogFile(table, ParseEventLogFile(QByteArray("a\r\n").repeated(1000)));
    EXPECT_EQ(table.RowCount(), 1000);
    EXPECT_EQ(table.Cell(999, 0), QStringLiteral("a"));
}

TEST(EventLogFile, RefusesAbsurdColumnCounts)
{
    TEventLogTable table = DecodedLog({{1, 0}});
    const auto before = RowsOf(table);
    const TEventLogFileContent c = ParseEventLogFile("a;b\r\n" + QByteArray(EventLogFileMaxColumns, ';'));
    EXPECT_EQ(c.Status, TEventLogFileStatus::Error);
    EXPECT_FALSE(c.Error.isEmpty());
    ApplyEventLogFile(table, c);
    EXPECT_EQ(RowsOf(table), before);
    // The most columns allowed still open.
    EXPECT_EQ(ParseEventLogFile(QByteArray(EventLogFileMaxColumns - 1, ';')).Status, TEventLogFileStatus::Ok);
}

TEST(EventLogFile, FilesOnDisk)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    const TEventLogTable table = DecodedLog({{1, 0}, {22, 5}});

    const TFileResult saved = SaveEventLogFile(path, table, 30);
    ASSERT_TRUE(saved.Ok) << saved.Error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), EventLogFileBytes(table, 30));
    f.close();

    const TEventLogFileContent read = ReadEventLogFile(path);
    ASSERT_EQ(read.Status, TEventLogFileStatus::Ok);
    EXPECT_EQ(read.Lines.size(), 30);
    EXPECT_EQ(read.Lines[2], (QStringList{"2", "Изменены настройки реле", "[0x05]: НЗР1 / НРР2 / НЗР Диагностики"}));

    const TEventLogFileContent missing = ReadEventLogFile(dir.filePath(QStringLiteral("none.csv")));
    EXPECT_EQ(missing.Status, TEventLogFileStatus::Error);
    EXPECT_TRUE(missing.Error.startsWith(QStringLiteral("Cannot open file"))) << missing.Error.toStdString();

    // A huge file is refused before it is read (sparse: takes no disk).
    QFile huge(dir.filePath(QStringLiteral("huge.csv")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(EventLogFileMaxBytes + 1));
    huge.close();
    const TEventLogFileContent tooLarge = ReadEventLogFile(huge.fileName());
    EXPECT_EQ(tooLarge.Status, TEventLogFileStatus::Error);
    EXPECT_TRUE(tooLarge.Error.contains(QStringLiteral("too large"))) << tooLarge.Error.toStdString();

    // An empty file on disk changes nothing.
    QFile empty(dir.filePath(QStringLiteral("empty.csv")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(ReadEventLogFile(empty.fileName()).Status, TEventLogFileStatus::NoData);
}

// The reader counts while it reads: a file at each limit opens, one past it is
// refused with its reason, and the worst files of the largest size are refused long
// before their end.
TEST(EventLogFile, LimitsOfTheReader)
{
    const struct {
        const char* Name;
        QByteArray AtLimit;
        QByteArray PastLimit;
        QString Reason;
    } cases[] = {
        {"lines", QByteArray(EventLogFileMaxLines, '\n'), QByteArray(EventLogFileMaxLines + 1, '\n'),
         QStringLiteral("Too many lines")},
        {"fields of a line", QByteArray(EventLogFileMaxColumns - 1, ';'), QByteArray(EventLogFileMaxColumns, ';'),
         QStringLiteral("Too many columns in line 1")},
        {"cells", QByteArray(EventLogFileMaxColumns - 1, ';').append('\n').repeated(EventLogFileMaxCells / EventLogFileMaxColumns),
         QByteArray(EventLogFileMaxColumns - 1, ';').append('\n').repeated(EventLogFileMaxCells / EventLogFileMaxColumns) + "x",
         QStringLiteral("Too many cells")},
        {"characters", QByteArray(EventLogFileMaxChars, 'a'), QByteArray(EventLogFileMaxChars + 1, 'a'),
         QStringLiteral("Too much text")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TEventLogFileContent at = ParseEventLogFile(c.AtLimit);
        EXPECT_EQ(at.Status, TEventLogFileStatus::Ok) << at.Error.toStdString();
        const TEventLogFileContent past = ParseEventLogFile(c.PastLimit);
        EXPECT_EQ(past.Status, TEventLogFileStatus::Error);
        EXPECT_TRUE(past.Error.startsWith(c.Reason)) << past.Error.toStdString();
        EXPECT_TRUE(past.Lines.isEmpty());
    }

    // 64 MiB of ";", of line feeds, of one field
    for (const char c : {';', '\n', 'a'}) {
        SCOPED_TRACE(c);
        const TEventLogFileContent worst = ParseEventLogFile(QByteArray(EventLogFileMaxBytes, c));
        EXPECT_EQ(worst.Status, TEventLogFileStatus::Error);
        EXPECT_FALSE(worst.Error.isEmpty());
    }
}

// The reader takes the file in pieces of any size: a piece may end inside a
// character, a byte-order mark, a CR LF or a doubled quote, and the lines are the
// same as from the whole.
TEST(EventLogFile, PiecesOfAnySize)
{
    const QString text = QStringLiteral("№;\"Событие \"\"x\"\"; \U0001F600\";Информация\r\n1;Включен;\"\"\r\n\r\n2;a\rb;\"c");
    const QByteArray files[] = {
        "\xEF\xBB\xBF" + text.toUtf8(),
        Utf16(text, QStringConverter::Utf16LE),
        Utf16(text, QStringConverter::Utf16BE),
        EncodeCp1251(text),
        Utf16(text, QStringConverter::Utf16LE) + "\x41",  // a trailing half character
    };
    for (const QByteArray& file : files) {
        const TEventLogFileContent whole = ParseEventLogFile(file);
        ASSERT_EQ(whole.Status, TEventLogFileStatus::Ok);
        for (qsizetype piece : {1, 2, 3, 5}) {
            SCOPED_TRACE(piece);
            TEventLogFileParser parser;
            for (qsizetype at = 0; at < file.size(); at += piece)
                ASSERT_TRUE(parser.Feed(QByteArrayView(file).sliced(at, std::min(piece, file.size() - at))));
            const TEventLogFileContent pieces = parser.Finish();
            EXPECT_EQ(pieces.Status, TEventLogFileStatus::Ok);
            EXPECT_EQ(pieces.Lines, whole.Lines);
            EXPECT_EQ(pieces.MaxFields, whole.MaxFields);
        }
    }
    const TEventLogFileContent utf8 = ParseEventLogFile("\xEF\xBB\xBF" + text.toUtf8());
    ASSERT_EQ(utf8.Lines.size(), 5);
    EXPECT_EQ(utf8.Lines[0], (QStringList{"№", QStringLiteral("Событие \"x\"; \U0001F600"), "Информация"}));
    EXPECT_EQ(utf8.Lines[2], QStringList());
    EXPECT_EQ(utf8.Lines[4], (QStringList{"b", "c"}));
    // a half character at the end of UTF-16 reads as one replacement character
    const TEventLogFileContent half = ParseEventLogFile(QByteArray("\xFF\xFE\x41\x00\x42", 5));
    ASSERT_EQ(half.Lines.size(), 1);
    EXPECT_EQ(half.Lines[0], QStringList{QStringLiteral("A\uFFFD")});
}
