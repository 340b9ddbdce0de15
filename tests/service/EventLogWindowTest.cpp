// The event-log window: its grid after creation, the decoded log, the caption, the
// size it keeps and the rows that fill it, and the event-log file saved and opened
// through the dialogs seam.

#include "service/UnitLog.h"

#include "service/core/EventLog.h"
#include "service/core/EventLogFile.h"
#include "support/TestDialogs.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace sdv::test {
namespace {

// What the window is expected to append to its caption when it is shown.
const QString Suffix = QStringLiteral(".  Лог событий");
const QString Empty2 = QStringLiteral("\"\"");

// Gives each test a new window, a temporary folder and scripted dialogs. The tests press the
// window's real buttons; the file names come from the queues in dialogs, and the specs and errors
// recorded there are checked afterwards.
class EventLogWindowTest : public ::testing::Test {
protected:
    EventLogWindowTest() : w(std::make_unique<TFormLog>(nullptr, &dialogs)) {}

    // Shown (offscreen) at its size, with its first resize handled.
    void Show()
    {
        w->show();
        // The resize that comes with showing is delivered as an event, so it has to be processed
        // before sizes or row counts are checked.
        QApplication::processEvents();
    }
    void ResizeTo(int width, int height)
    {
        w->resize(width, height);
        QApplication::processEvents();
    }

    QString Path(const QString& name) const { return dir.filePath(name); }
    // Returns an empty array when the file can't be opened, so a missing file fails a comparison
    // with expected bytes instead of stopping the test.
    static QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The asserts leave only this helper, not the test that called it. The file is closed on
    // return, so the window then reads the complete data.
    static void WriteFile(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(data), data.size());
    }
    void Save(const QString& path)
    {
        // The name has to be queued before the click, because the dialog is answered while the
        // click is handled. A click with no name queued counts as cancelled.
        dialogs.saveNames.push_back(path);
        w->BtSave->click();
    }
    void Open(const QString& path)
    {
        dialogs.openNames.push_back(path);
        w->BtOpen->click();
    }

    // A log of the given records, decoded into the window.
    void Decode(const QList<TEventRecord>& records) { w->DecodeEventLog(BuildLogBlocks(records)); }

    // The texts of the grid's row as the view shows them (row 0 from the header).
    QStringList ViewRow(int row) const
    {
        QStringList out;
        // The view keeps the header apart from its rows, so table row r is model row r - 1. The
        // columns are counted from the model, which lets a five-column file show all its cells.
        const QAbstractItemModel* m = w->GridLog->model();
        for (int c = 0; c < m->columnCount(); ++c)
            out << (row == 0 ? m->headerData(c, Qt::Horizontal).toString() : m->index(row - 1, c).data().toString());
        return out;
    }

    // Declared before the window, which gets a pointer to it: members are destroyed in reverse
    // order, so the dialogs outlive the window.
    TestDialogs dialogs;
    QTemporaryDir dir;
    std::unique_ptr<TFormLog> w;
};

// ------------------------------------------------------------------ layout

TEST_F(EventLogWindowTest, AtCreation)
{
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Лог событий"));
    EXPECT_EQ(w->width(), 614);
    EXPECT_EQ(w->height(), 517);
    EXPECT_EQ(w->InitialWidth, 614);
    EXPECT_EQ(w->InitialHeight, 517);
    // The height that does not belong to the grid, 51. It stays constant on a resize, so a window
    // 1000 high gets a grid of 949.
    EXPECT_EQ(w->GridHeightMargin, 517 - 466);
    // The grid height minus the top of the buttons, -14: the buttons start 14 below the grid.
    EXPECT_EQ(w->ButtonOffset, 466 - 480);
    // Nothing has been decoded or opened yet, so no row counts as content although the grid
    // already has 513 rows.
    EXPECT_EQ(w->ContentRows, 0);
    EXPECT_EQ(w->minimumSize(), QSize(614, 517));
    EXPECT_EQ(w->GridLog->geometry(), QRect(0, 0, 614, 466));
    EXPECT_EQ(w->GridLog->columnWidth(0), 55);
    // The two text columns share what the number column and a reserve of 20 leave: 539 / 2,
    // rounded down to 269.
    EXPECT_EQ(w->GridLog->columnWidth(1), (614 - 20 - 55) / 2);
    EXPECT_EQ(w->GridLog->columnWidth(2), (614 - 20 - 55) / 2);
    EXPECT_EQ(w->GridLog->verticalHeader()->defaultSectionSize(), 22);
    EXPECT_EQ(w->GridLog->horizontalHeader()->height(), 22);
    EXPECT_EQ(w->GridLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(w->GridLog->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The header and one row for each of the 512 records a log can hold.
    EXPECT_EQ(w->RowCount(), 513);
    EXPECT_EQ(ViewRow(0), QStringList({QStringLiteral("№"), QStringLiteral("Событие"), QStringLiteral("Информация")}));
    EXPECT_EQ(w->BtSave->geometry(), QRect(8, 480, 75, 25));
    EXPECT_EQ(w->BtOpen->geometry(), QRect(104, 480, 75, 25));
    EXPECT_EQ(w->BtSave->text(), QStringLiteral("Сохранить"));
    EXPECT_EQ(w->BtOpen->toolTip(), QStringLiteral("Прочитать из файла"));
}

TEST_F(EventLogWindowTest, ShowingAddsTheSuffixOnce)
{
    // The caption is set while the window is hidden, and showing it then adds the suffix.
    w->setWindowTitle(QStringLiteral("#5 : 1234"));
    Show();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("#5 : 1234") + Suffix);
    w->show();  // already visible
    QApplication::processEvents();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("#5 : 1234") + Suffix);
    // Hiding and setting a new caption starts over: the next showing has to add the suffix again,
    // once.
    w->hide();
    w->setWindowTitle(QStringLiteral("#6 : 1"));
    Show();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("#6 : 1") + Suffix);
}

// ------------------------------------------------------------------ the decoded log

TEST_F(EventLogWindowTest, DecodedLogFillsTheRowsInOrder)
{
    // Codes 0, 23 and 255 give no row, so the six records become rows 1 to 3.
    Decode({{1, 0}, {0, 9}, {8, 5}, {23, 1}, {255, 0}, {20, 0x44}});
    EXPECT_EQ(w->RowCount(), 21);
    // The padding counts as content too: 21 rows, not the 4 that hold text.
    EXPECT_EQ(w->ContentRows, 21);
    EXPECT_EQ(ViewRow(1), QStringList({QStringLiteral("1"), QStringLiteral("Включен"), QString()}));
    EXPECT_EQ(ViewRow(2), QStringList({QStringLiteral("2"), QStringLiteral("Превышение порога №1"),
                                       QStringLiteral("[0x05]: 5 % диапазона измерения")}));
    EXPECT_EQ(ViewRow(3), QStringList({QStringLiteral("3"), QStringLiteral("Изменены настройки интерфейса RS-485"),
                                       QStringLiteral("[0x44]: 9600 / 8 - NONE - 1")}));
    EXPECT_EQ(ViewRow(4), QStringList({QString(), QString(), QString()}));
    EXPECT_EQ(ViewRow(20), QStringList({QString(), QString(), QString()}));

    // the argument cells stand to the left, everything else centred
    const QAbstractItemModel* m = w->GridLog->model();
    // Takes a table row, so it must be 1 or more; the header is not part of the model's rows.
    const auto align = [m](int row, int column) {
        return m->index(row - 1, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    };
    EXPECT_TRUE(align(2, 2) & Qt::AlignLeft);
    EXPECT_TRUE(align(3, 2) & Qt::AlignLeft);
    // Event 1 shows no argument, so even its information cell is centred. The next check shows
    // that a row with an argument aligns only that cell to the left.
    EXPECT_EQ(align(1, 2), Qt::Alignment(Qt::AlignCenter));
    EXPECT_EQ(align(2, 1), Qt::Alignment(Qt::AlignCenter));
}

TEST_F(EventLogWindowTest, FullLogAndEmptyLog)
{
    QList<TEventRecord> full;
    for (int i = 0; i < LogRecordCount; ++i)
        full.append({static_cast<std::uint8_t>(1 + i % 22), static_cast<std::uint8_t>(i)});
    Decode(full);
    EXPECT_EQ(w->RowCount(), 513);
    EXPECT_EQ(w->Cell(512, 0), QStringLiteral("512"));
    // One less than the table, because the model leaves the header out of its rows.
    EXPECT_EQ(w->GridLog->model()->rowCount(), 512);

    // Decoding a shorter log has to shrink both the table and the model, from 513 rows to 21 and
    // from 512 to 20.
    Decode({});
    EXPECT_EQ(w->RowCount(), 21);
    EXPECT_EQ(ViewRow(0)[1], QStringLiteral("Событие"));
    EXPECT_EQ(w->Cell(1, 0), QString());
    EXPECT_EQ(w->GridLog->model()->rowCount(), 20);
}

// ------------------------------------------------------------------ size and rows

TEST_F(EventLogWindowTest, ResizeKeepsTheGridFillingTheWindow)
{
    Decode({{1, 0}, {2, 0}, {4, 0}});
    Show();
    EXPECT_EQ(w->RowCount(), 21);

    ResizeTo(800, 1000);
    // Fatal, because all the numbers below are worked out from this size.
    ASSERT_EQ(w->size(), QSize(800, 1000));
    const int gridHeight = 1000 - 51;
    EXPECT_EQ(w->GridLog->geometry(), QRect(0, 0, 800, gridHeight));
    // 949 / 22 gives 43 whole rows including the header, so the model has 42.
    EXPECT_EQ(w->RowCount(), gridHeight / 22);
    EXPECT_EQ(w->GridLog->model()->rowCount(), gridHeight / 22 - 1);
    EXPECT_EQ(w->GridLog->columnWidth(1), (800 - 20 - 55) / 2);
    // One pixel narrower than column 1: 725 / 2 is 362, and this column gets 361.
    EXPECT_EQ(w->GridLog->columnWidth(2), (800 - 20 - 55) / 2 - 1);
    EXPECT_EQ(w->BtSave->y(), gridHeight + 14);
    EXPECT_EQ(w->BtOpen->y(), gridHeight + 14);
    EXPECT_EQ(w->Cell(3, 1), QStringLiteral("Градуировка нуля"));

    // never smaller than at creation
    ResizeTo(300, 200);
    EXPECT_EQ(w->size(), QSize(614, 517));
    // The grid is 466 high again and holds 466 / 22 = 21 rows. The added empty rows go, and the
    // decoded ones stay.
    EXPECT_EQ(w->RowCount(), 21);
    EXPECT_EQ(w->BtSave->y(), 480);
    EXPECT_EQ(w->Cell(3, 1), QStringLiteral("Градуировка нуля"));
}

TEST_F(EventLogWindowTest, EnlargedWindowSavesItsEmptyRowsToo)
{
    Decode({{1, 0}});
    Show();
    ResizeTo(614, 517 + 22 * 5);
    // The grid grows to 576, which gives 26 rows, five more than the decoded table has.
    const int rows = (466 + 22 * 5) / 22;
    ASSERT_EQ(w->RowCount(), rows);
    Save(Path("big.csv"));
    const QByteArray bytes = ReadFile(Path("big.csv"));
    // Each row ends with one line break, the header and the last row included, so the count of
    // breaks equals the count of rows.
    EXPECT_EQ(bytes.count("\r\n"), rows);
}

// ------------------------------------------------------------------ the file

TEST_F(EventLogWindowTest, SavedFileByteForByte)
{
    Decode({{1, 0}, {8, 5}, {22, 0x05}});
    Save(Path("log.csv"));

    ASSERT_EQ(dialogs.saveSpecs.size(), 1u);
    EXPECT_EQ(dialogs.saveSpecs[0].Filter, QStringLiteral("SDV events file (*.csv)|*.CSV"));
    EXPECT_EQ(dialogs.saveSpecs[0].DefaultExt, QStringLiteral("csv"));
    EXPECT_EQ(dialogs.saveSpecs[0].FileName, QStringLiteral("*.csv"));

    // An empty cell is written as a pair of quotes, while texts without semicolons or quotes are
    // written as they are.
    QString text = QStringLiteral("№;Событие;Информация\r\n"
                                  "1;Включен;\"\"\r\n"
                                  "2;Превышение порога №1;[0x05]: 5 % диапазона измерения\r\n"
                                  "3;Изменены настройки реле;[0x05]: НЗР1 / НРР2 / НЗР Диагностики\r\n");
    // Rows 4 to 20 are padding and are saved as well, which makes 21 lines together with the
    // header.
    for (int r = 4; r < 21; ++r)
        text += QStringLiteral("\"\";\"\";\"\"\r\n");
    // The file starts with the UTF-8 byte order mark, which is not part of the text.
    const QByteArray expected = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    EXPECT_EQ(ReadFile(Path("log.csv")), expected);
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(EventLogWindowTest, SaveCancelledOrFailedLeavesFilesAlone)
{
    Decode({{1, 0}});
    w->BtSave->click();  // cancelled: no name
    // The dialog was asked once, and without a name nothing is written.
    EXPECT_EQ(dialogs.saveSpecs.size(), 1u);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // a folder that does not exist
    Save(Path("missing/log.csv"));
    // Fatal, because the next line reads the first error. The list is not cleared afterwards, so
    // the second failure brings it to 2.
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_FALSE(dialogs.errors[0].isEmpty());
    EXPECT_FALSE(QFile::exists(Path("missing/log.csv")));

    // a name that is a folder: refused, the folder stays
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.csv"));
    Save(Path("taken.csv"));
    EXPECT_EQ(dialogs.errors.size(), 2);
    EXPECT_TRUE(QFileInfo(Path("taken.csv")).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());  // no temporary file left behind
}

TEST_F(EventLogWindowTest, SaveThenOpenGivesTheSameTable)
{
    // Argument 90 is past the gas catalogue and leaves "[0x5A]: ", so the trailing space has to
    // survive the file too.
    Decode({{1, 0}, {3, 0x03}, {11, 89}, {11, 90}, {13, 7}, {19, 26}});
    const TEventLogTable saved = w->Table();
    Save(Path("log.csv"));

    // Replaces the table with another log, so the rows compared below can only have come from the
    // file.
    Decode({{2, 0}});
    Open(Path("log.csv"));
    ASSERT_EQ(dialogs.openSpecs.size(), 1u);
    EXPECT_EQ(dialogs.openSpecs[0].Filter, QStringLiteral("SDV events file (*.csv)|*.CSV"));
    ASSERT_EQ(w->RowCount(), saved.RowCount());
    for (int r = 0; r < saved.RowCount(); ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(w->Cell(r, c), saved.Cell(r, c)) << r << "," << c;
    // All lines of the file count as content, including those that were padding when it was saved.
    EXPECT_EQ(w->ContentRows, saved.RowCount());
    EXPECT_EQ(ViewRow(6)[2], QStringLiteral("[0x1A]: = 26"));
}

TEST_F(EventLogWindowTest, CellsWithSemicolonsAndQuotesSurviveTheRoundTrip)
{
    // A quoted field may contain semicolons, and a doubled quote inside it stands for one quote.
    // The field of four quotes is therefore a single quote character.
    WriteFile(Path("in.csv"), QByteArray("\xEF\xBB\xBF")
                                  + QStringLiteral("№;Событие;Информация\r\n"
                                                   "1;\"a;b\";\"say \"\"hi\"\"\"\r\n"
                                                   "2;\"\"\"\";x\r\n")
                                        .toUtf8());
    Open(Path("in.csv"));
    EXPECT_EQ(w->Cell(1, 1), QStringLiteral("a;b"));
    EXPECT_EQ(w->Cell(1, 2), QStringLiteral("say \"hi\""));
    EXPECT_EQ(w->Cell(2, 1), QStringLiteral("\""));
    Save(Path("out.csv"));
    // Empties the cells first, so that the texts must be read back from what the window itself
    // wrote.
    Decode({});
    Open(Path("out.csv"));
    EXPECT_EQ(w->Cell(1, 1), QStringLiteral("a;b"));
    EXPECT_EQ(w->Cell(1, 2), QStringLiteral("say \"hi\""));
    EXPECT_EQ(w->Cell(2, 1), QStringLiteral("\""));
    EXPECT_EQ(w->Cell(2, 2), QStringLiteral("x"));
}

TEST_F(EventLogWindowTest, OpensEveryEncoding)
{
    const QString text = QStringLiteral("№;Событие;Информация\r\n1;Включен;\r\n");
    // The encoder writes the mark with its first output only, so each encoder is used for a single
    // text.
    QStringEncoder le(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QStringEncoder be(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
    struct Case {
        const char* Name;
        QByteArray Bytes;
    };
    const Case cases[] = {
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"UTF-16 LE with mark", le.encode(text)},
        {"UTF-16 BE with mark", be.encode(text)},
        // as a spreadsheet program writes it: Windows-1251, no mark, quoted texts
        {"Windows-1251",
         QByteArray::fromHex("b93bd1eee1fbf2e8e53bc8edf4eef0ece0f6e8ff0d0a313bc2eaebfef7e5ed3b0d0a323b22cff0e5e2fb"
                             "f8e5ede8e520efeef0eee3e020b931223b225b307830355d3a2035202520e4e8e0efe0e7eeede03b2022"
                             "22e8e7ece5f0e5ede8ff2222220d0a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Three events are decoded before each file, so the row counts below also show that the
        // table is cut to the lines of the file.
        Decode({{2, 0}, {2, 0}, {2, 0}});
        WriteFile(Path("enc.csv"), c.Bytes);
        Open(Path("enc.csv"));
        EXPECT_TRUE(dialogs.errors.isEmpty());
        EXPECT_EQ(w->Cell(0, 0), QStringLiteral("№"));
        EXPECT_EQ(w->Cell(0, 2), QStringLiteral("Информация"));
        EXPECT_EQ(w->Cell(1, 1), QStringLiteral("Включен"));
        EXPECT_EQ(w->Cell(1, 2), QString());
        // Compared as std::string, because == on two const char* would compare addresses. This
        // case has one line more than the others, with a semicolon and quotes inside a cell.
        if (std::string(c.Name) == "Windows-1251") {
            EXPECT_EQ(w->Cell(2, 1), QStringLiteral("Превышение порога №1"));
            EXPECT_EQ(w->Cell(2, 2), QStringLiteral("[0x05]: 5 % диапазона; \"измерения\""));
            EXPECT_EQ(w->RowCount(), 3);
        } else {
            EXPECT_EQ(w->RowCount(), 2);
        }
        EXPECT_EQ(w->ContentRows, w->RowCount());
    }
}

TEST_F(EventLogWindowTest, EmptyAndUnreadableFiles)
{
    Decode({{1, 0}});
    const TEventLogTable before = w->Table();
    // Its assert leaves only the lambda; the test goes on with the next file.
    const auto unchanged = [&] {
        ASSERT_EQ(w->RowCount(), before.RowCount());
        EXPECT_EQ(w->Cell(1, 1), before.Cell(1, 1));
    };

    // A file of zero bytes is passed over without an error, while one that holds only the mark is
    // reported as empty. Neither touches the table.
    WriteFile(Path("zero.csv"), QByteArray());
    Open(Path("zero.csv"));
    EXPECT_TRUE(dialogs.errors.isEmpty());
    unchanged();

    WriteFile(Path("mark.csv"), QByteArray("\xEF\xBB\xBF"));
    Open(Path("mark.csv"));
    EXPECT_EQ(dialogs.errors, QStringList{QStringLiteral("File is empty")});
    unchanged();

    // Clears the errors recorded so far, so that the next count covers one attempt.
    dialogs.Clear();
    Open(Path("none.csv"));
    EXPECT_EQ(dialogs.errors.size(), 1);
    unchanged();

    dialogs.Clear();
    w->BtOpen->click();  // cancelled
    EXPECT_TRUE(dialogs.errors.isEmpty());
    unchanged();
}

TEST_F(EventLogWindowTest, LinesWithMoreFieldsAddColumns)
{
    // Row 2 gets an event name that the one-field line of the file below does not overwrite.
    Decode({{1, 0}, {2, 0}});
    WriteFile(Path("wide.csv"), QByteArray("\xEF\xBB\xBF") + QStringLiteral("№;Событие;Информация;Extra\r\n"
                                                                           "7;x;y;z;w\r\n"
                                                                           "8\r\n")
                                                                 .toUtf8());
    Open(Path("wide.csv"));
    // The widest line sets the number of columns. It has five fields and the header four, so the
    // last header cell is empty.
    EXPECT_EQ(w->ColumnCount(), 5);
    EXPECT_EQ(w->GridLog->model()->columnCount(), 5);
    EXPECT_EQ(ViewRow(0), QStringList({QStringLiteral("№"), QStringLiteral("Событие"), QStringLiteral("Информация"),
                                       QStringLiteral("Extra"), QString()}));
    EXPECT_EQ(ViewRow(1), QStringList({"7", "x", "y", "z", "w"}));
    // fewer fields: the other cells of the row stay as they were
    EXPECT_EQ(ViewRow(2), QStringList({"8", QStringLiteral("Перезагрузка"), QString(), QString(), QString()}));
    EXPECT_EQ(w->RowCount(), 3);
    // A column added by a file gets the width of the number column.
    EXPECT_EQ(w->GridLog->columnWidth(4), 55);
}

TEST_F(EventLogWindowTest, FileOf100000LinesOpens)
{
    QByteArray data("\xEF\xBB\xBF");
    data += QStringLiteral("№;Событие;Информация\r\n").toUtf8();
    // Starts with the separator, as the loop puts the row number in front of it.
    const QByteArray row = QStringLiteral(";Превышение порога №1;[0x05]: 5 % диапазона измерения\r\n").toUtf8();
    for (int i = 1; i < 100000; ++i)
        data += QByteArray::number(i) + row;
    WriteFile(Path("huge.csv"), data);
    // Shown before opening, so the visible view has to take in all the rows at once.
    Show();

    Open(Path("huge.csv"));

    EXPECT_TRUE(dialogs.errors.isEmpty());
    // The header and 99999 numbered lines.
    EXPECT_EQ(w->RowCount(), 100000);
    EXPECT_EQ(w->ContentRows, 100000);
    EXPECT_EQ(w->GridLog->model()->rowCount(), 99999);
    EXPECT_EQ(w->Cell(99999, 0), QStringLiteral("99999"));
    // the view reaches the last row
    w->GridLog->scrollToBottom();
    QApplication::processEvents();
    // Model row 99998 is table row 99999, the last line of the file.
    EXPECT_EQ(w->GridLog->model()->index(99998, 2).data().toString(),
              QStringLiteral("[0x05]: 5 % диапазона измерения"));

    // a resize keeps every opened row
    ResizeTo(700, 900);
    // A grid of 849 has room for 849 / 22 = 38 rows, far fewer than the content, and the content
    // decides.
    EXPECT_EQ(w->RowCount(), 100000);
}

TEST_F(EventLogWindowTest, OpenedRowsSurviveEnlargingAndShrinking)
{
    Show();
    WriteFile(Path("five.csv"), QByteArray("\xEF\xBB\xBF") + QStringLiteral("№;Событие;Информация\r\n"
                                                                           "1;a;\r\n2;b;\r\n3;c;\r\n4;d;\r\n")
                                                                 .toUtf8());
    Open(Path("five.csv"));
    EXPECT_EQ(w->RowCount(), 5);  // exactly the file's lines
    ResizeTo(614, 517 + 22 * 10);
    // The grid is 686 high and holds 31 rows, so the five lines are padded with empty rows.
    EXPECT_EQ(w->RowCount(), (466 + 220) / 22);
    ResizeTo(614, 517);
    // Back to the 21 rows that fit, not to the file's 5: the larger of content and fitting rows
    // counts.
    EXPECT_EQ(w->RowCount(), 21);
    for (int r = 1; r <= 4; ++r)
        EXPECT_EQ(w->Cell(r, 0), QString::number(r));
    EXPECT_EQ(w->Cell(4, 1), QStringLiteral("d"));
}

}  // namespace
}  // namespace sdv::test
