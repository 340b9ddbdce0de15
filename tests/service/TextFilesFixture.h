#pragma once
// The files of the text-file tests: reading and writing them whole, a folder's entries,
// and a file that a failed save must leave as it was.

#include "link/files/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sdv::test {

inline QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

inline QStringList FolderEntries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}


class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        target_ = dir_.filePath(QStringLiteral("events.csv"));
        WriteFile(target_, oldData_);
    }
    void ExpectOldFileIntact()
    {
        EXPECT_EQ(FileBytes(target_), oldData_);
        EXPECT_EQ(FolderEntries(dir_.path()), QStringList{QStringLiteral("events.csv")});  // no temporary left
    }

    QTemporaryDir dir_;
    QString target_;
    const QByteArray oldData_ = QByteArray("the good old file\r\n").repeated(50);
};

}  // namespace sdv::test
