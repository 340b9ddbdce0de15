// Windows-1251, the exchange-log file and the safe file writer.

#include "link/files/Cp1251.h"
#include "link/files/ExchangeLogFile.h"
#include "link/files/SafeFile.h"
#include "service/TextFilesFixture.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sdv;
using namespace sdv::test;

TEST(Cp1251, KnownCharacters)
{
    const struct {
        char16_t Char;
        unsigned char Byte;
    } cases[] = {
        {u'A', 0x41}, {u'А', 0xC0}, {u'Я', 0xDF}, {u'а', 0xE0}, {u'я', 0xFF}, {u'Ё', 0xA8},
        {u'ё', 0xB8}, {u'№', 0xB9}, {u'€', 0x88}, {u'Ђ', 0x80}, {u'џ', 0x9F}, {u'Ґ', 0xA5},
        {u'ґ', 0xB4}, {u'\u00A0', 0xA0}, {u'«', 0xAB}, {u'»', 0xBB}, {u'—', 0x97}, {u'™', 0x99},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeCp1251(QString(QChar(c.Char))), QByteArray(1, static_cast<char>(c.Byte))) << int(c.Char);
        EXPECT_EQ(DecodeCp1251(QByteArray(1, static_cast<char>(c.Byte))), QString(QChar(c.Char))) << int(c.Byte);
    }
}

TEST(Cp1251, EveryByteRoundTripsAndOthersBecomeQuestionMarks)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const QString text = DecodeCp1251(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(EncodeCp1251(text), all);
    EXPECT_EQ(QSet<QChar>(text.begin(), text.end()).size(), 256);  // no two bytes share a character

    // Outside the code page: one "?" per character, also beyond the basic plane and
    // for a surrogate standing alone.
    EXPECT_EQ(EncodeCp1251(QStringLiteral("a漢b")), QByteArray("a?b"));
    EXPECT_EQ(EncodeCp1251(QString::fromUtf8("x\xF0\x9F\x98\x80y")), QByteArray("x?y"));
    EXPECT_EQ(EncodeCp1251(QString(QChar(0xD800)) + u'z'), QByteArray("?z"));
    EXPECT_EQ(EncodeCp1251(QStringLiteral("é")), QByteArray("?"));
}

TEST(ExchangeLogFile, LinesInTheCodePageWithCrLf)
{
    const QStringList lines{QStringLiteral("> ASCII"), QStringLiteral("Рег. 0 = 1234"), QString(),
                            QStringLiteral("Timeout!")};
    EXPECT_EQ(ExchangeLogFileBytes(lines),
              QByteArray("> ASCII\r\n\xD0\xE5\xE3. 0 = 1234\r\n\r\nTimeout!\r\n"));
    EXPECT_EQ(ExchangeLogFileBytes({}), QByteArray());  // an empty log, an empty file

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("x.sdv"));
    ASSERT_TRUE(SaveExchangeLogFile(path, lines).Ok);
    EXPECT_EQ(FileBytes(path), ExchangeLogFileBytes(lines));
    ASSERT_TRUE(SaveExchangeLogFile(path, QStringList{}).Ok);
    EXPECT_EQ(FileBytes(path), QByteArray());
}

TEST(ExchangeLogFile, SessionTextKeepsEveryLineAsTheFileHoldsIt)
{
    TExchangeLogText text;
    EXPECT_EQ(text.LineCount(), 0);
    EXPECT_TRUE(text.Lines().isEmpty());

    // Entries of one line and of several, with the odd "\r" before a "\n", an empty
    // line and a character outside the code page.
    text.Append(u"> 01 03 00 00 00 13");
    text.Append(u"Прибор:1 Рег. 0 = 1\r\nРег. 1 = 2\n\nend\r");
    text.Append(u"");
    text.Append(u"a漢b");
    const QStringList expected{QStringLiteral("> 01 03 00 00 00 13"), QStringLiteral("Прибор:1 Рег. 0 = 1"),
                               QStringLiteral("Рег. 1 = 2"), QString(), QStringLiteral("end"), QString(),
                               QStringLiteral("a?b")};
    EXPECT_EQ(text.Lines(), expected);
    EXPECT_EQ(text.LineCount(), expected.size());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("x.sdv"));
    ASSERT_TRUE(SaveExchangeLogFile(path, text).Ok);
    EXPECT_EQ(FileBytes(path), ExchangeLogFileBytes(expected));
    EXPECT_EQ(text.ByteCount(), FileBytes(path).size());

    text.Clear();
    ASSERT_TRUE(SaveExchangeLogFile(path, text).Ok);
    EXPECT_EQ(FileBytes(path), QByteArray());
}

TEST(ExchangeLogFile, SessionTextAcrossManyChunks)
{
    // Some 4 MiB of lines of every length up to a few hundred bytes: no line is split
    // between chunks, none lost or doubled, and the file is the lines in order.
    TExchangeLogText text;
    QStringList lines;
    for (int i = 0; i < 40000; ++i) {
        const QString line = QStringLiteral("Прибор:%1 ").arg(i) + QString(i % 211, QLatin1Char('x'));
        lines << line;
        text.Append(line);
    }
    const QByteArray bytes = ExchangeLogFileBytes(lines);
    ASSERT_GT(bytes.size(), 3 << 20);
    EXPECT_EQ(text.ByteCount(), bytes.size());
    EXPECT_EQ(text.Lines(), lines);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("day.sdv"));
    ASSERT_TRUE(SaveExchangeLogFile(path, text).Ok);
    EXPECT_TRUE(FileBytes(path) == bytes);
}

TEST_F(SafeFileTest, ReplacesTheFile)
{
    const QByteArray data = "new";
    const TFileResult r = SaveFileAtomically(target_, data);
    EXPECT_TRUE(r.Ok);
    EXPECT_TRUE(r.Error.isEmpty());
    EXPECT_EQ(FileBytes(target_), data);
    EXPECT_EQ(FolderEntries(dir_.path()), QStringList{QStringLiteral("events.csv")});
}

TEST_F(SafeFileTest, FailureWhileWritingLeavesTheOldFile)
{
    const TFileResult r = SaveFileAtomically(target_, [](QIODevice& out) {
        out.write("half of the new data");
        return false;
    });
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error.startsWith(QStringLiteral("Cannot write file"))) << r.Error.toStdString();
    EXPECT_TRUE(r.Error.contains(QDir::toNativeSeparators(target_)));
    ExpectOldFileIntact();
}

TEST_F(SafeFileTest, UnwritablePlaces)
{
    // A folder that does not exist: nothing is created.
    const QString inMissing = dir_.filePath(QStringLiteral("missing/events.csv"));
    const TFileResult missing = SaveFileAtomically(inMissing, QByteArray("x"));
    EXPECT_FALSE(missing.Ok);
    EXPECT_TRUE(missing.Error.startsWith(QStringLiteral("Cannot create file"))) << missing.Error.toStdString();
    EXPECT_FALSE(QFile::exists(inMissing));

    // A folder in place of the file: it stays a folder with what it holds.
    const QString folder = dir_.filePath(QStringLiteral("folder.csv"));
    ASSERT_TRUE(QDir().mkdir(folder));
    WriteFile(folder + QStringLiteral("/inside"), "kept");
    EXPECT_FALSE(SaveFileAtomically(folder, QByteArray("x")).Ok);
    EXPECT_EQ(FileBytes(folder + QStringLiteral("/inside")), QByteArray("kept"));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ExpectOldFileIntact();
}

TEST(ReadWholeFile, LimitsAndErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("f"));
    WriteFile(path, "0123456789");
    EXPECT_EQ(ReadWholeFile(path, 10).Data, QByteArray("0123456789"));
    const TFileRead big = ReadWholeFile(path, 9);
    EXPECT_FALSE(big.Ok);
    EXPECT_TRUE(big.Data.isEmpty());
    EXPECT_TRUE(big.Error.contains(QStringLiteral("too large")));
    // A folder cannot be read as a file.
    EXPECT_FALSE(ReadWholeFile(dir.path(), 100).Ok);
}
