// Saving the exchange log when the system refuses the data halfway (a file size limit,
// Linux only): the old file stays as it was.

#include "operations/ExchangeLogFixture.h"
#include "support/FileSizeLimit.h"

#include <QPlainTextEdit>


namespace sdv::test {
namespace {

TEST_F(ExchangeLogTest, FailedSaveIsReportedAndLeavesTheOldFile)
{
    for (int i = 0; i < 400; ++i)
        form->Log->appendPlainText(QStringLiteral("Прибор:%1  Функция:03  Регистр:0000 = 1234").arg(i % 247 + 1));
    const QStringList lines = LogLines();
    const QString path = dir.filePath("old.sdv");
    WriteFile(path, "old contents\r\n");

    // The system refuses the data halfway: a file size limit below the log's size.
    UnderFileSizeLimit(4096, [&] { SaveAs(path); });

    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains("old.sdv")) << dialogs.errors[0].toStdString();
    EXPECT_EQ(FileBytes(path), "old contents\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.sdv"});  // no leftovers
    EXPECT_EQ(LogLines(), lines);

    // A folder that does not exist: reported, nothing created.
    SaveAs(dir.filePath("missing/exchange.sdv"));
    EXPECT_EQ(dialogs.errors.size(), 2);
    EXPECT_FALSE(QFile::exists(dir.filePath("missing")));
}

}  // namespace
}  // namespace sdv::test
