// Saving the exchange log: the save dialog's filter and default extension, the bytes
// of the file (Windows-1251, "?" for what it cannot hold, CR LF after every line, no
// byte-order mark), the empty log, and failed saves that leave the old file alone.

#include "operations/ExchangeLogFixture.h"

#include "link/files/Cp1251.h"

#include <QAction>
#include <QPlainTextEdit>

namespace sdv::test {
namespace {

TEST_F(ExchangeLogTest, FileHoldsTheLinesInWindows1251EachEndedByCrLf)
{
    form->Log->appendPlainText("Поиск окончен");
    form->Log->appendPlainText("Timeout!");
    form->Log->appendPlainText("中 ok € ё");  // U+4E2D is not in the code page
    form->Log->appendPlainText("");
    form->Log->appendPlainText("Прибор:5  Функция:03  Регистр:0000 = 1234");
    const QString path = dir.filePath("exchange.sdv");
    SaveAs(path);

    ASSERT_EQ(dialogs.saveSpecs.size(), 1u);
    EXPECT_EQ(dialogs.saveSpecs[0].Filter, "SDV log files (*.sdv)|*.SDV|Any file (*.*)|*.*");
    EXPECT_EQ(dialogs.saveSpecs[0].DefaultExt, "log");
    EXPECT_TRUE(dialogs.errors.isEmpty());

    const QByteArray bytes = FileBytes(path);
    const QByteArray expected = QByteArray("\xCF\xEE\xE8\xF1\xEA \xEE\xEA\xEE\xED\xF7\xE5\xED\r\n"
                                           "Timeout!\r\n"
                                           "? ok \x88 \xB8\r\n"
                                           "\r\n")
                                + EncodeCp1251(u"Прибор:5  Функция:03  Регистр:0000 = 1234") + "\r\n";
    EXPECT_EQ(bytes.toHex(' '), expected.toHex(' '));
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));

    // Opened as Windows-1251 it shows the same lines (but for the character it cannot hold).
    QStringList lines = DecodeCp1251(bytes).split("\r\n");
    ASSERT_EQ(lines.takeLast(), "");
    EXPECT_EQ(lines, (QStringList{"Поиск окончен", "Timeout!", "? ok € ё", "",
                                  "Прибор:5  Функция:03  Регистр:0000 = 1234"}));
    EXPECT_EQ(lines.size(), LogLines().size());
}

TEST_F(ExchangeLogTest, LogOfAScanIsSavedLineByLine)
{
    AddDetector(SimModel::Sdv11, 3, 9400003);
    ASSERT_TRUE(Scan());
    const QString path = dir.filePath("scan.sdv");
    SaveAs(path);
    EXPECT_EQ(DecodeCp1251(FileBytes(path)), "Прибор:3  Функция:03  Регистр:0001 = 008F\r\n"
                                             "Прибор:3  Функция:03  Регистр:0002 = 6EC3\r\n"
                                             "Поиск окончен\r\n");
}

TEST_F(ExchangeLogTest, NameWithoutExtensionGetsLog)
{
    form->Log->appendPlainText("Timeout!");
    SaveAs(dir.filePath("exchange"));
    EXPECT_TRUE(QFile::exists(dir.filePath("exchange.log")));
    EXPECT_FALSE(QFile::exists(dir.filePath("exchange.sdv")));
    EXPECT_FALSE(QFile::exists(dir.filePath("exchange")));
    EXPECT_EQ(FileBytes(dir.filePath("exchange.log")), "Timeout!\r\n");
}

TEST_F(ExchangeLogTest, EmptyLogGivesAnEmptyFileInPlaceOfTheOldOne)
{
    const QString path = dir.filePath("old.sdv");
    WriteFile(path, "old contents\r\n");
    SaveAs(path);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(FileBytes(path), QByteArray());
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_TRUE(dialogs.messages.empty());  // replaced without a question
}

TEST_F(ExchangeLogTest, CancelledDialogWritesNothing)
{
    form->Log->appendPlainText("Timeout!");
    form->BtSave->click();
    EXPECT_EQ(dialogs.saveSpecs.size(), 1u);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

}  // namespace
}  // namespace sdv::test
