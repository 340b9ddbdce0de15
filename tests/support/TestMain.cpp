#include "app/Images.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows are laid out on the screen of the laptop the program is made for,
    // 1366 x 768 (the offscreen platform's own screen is 800 x 800).
    // The file is named relative to the current folder: the platform's options are
    // separated by colons, which a Windows path begins with ("C:/...").
    const QString screenFile = QStringLiteral("sdv-test-screen-%1.json").arg(QCoreApplication::applicationPid());
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        QFile f(screenFile);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,)"
                    R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            f.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screenFile.toLocal8Bit());
        }
    }
    // The tests never touch the user's own data (the service journal): the program's
    // data folder is Qt's test folder, and a journal of the command line run by a test
    // is one of this run's own unless the test chose one.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir data;
    if (qEnvironmentVariableIsEmpty("SDV_JOURNAL") && data.isValid())
        qputenv("SDV_JOURNAL", data.filePath(QStringLiteral("journal.sqlite")).toLocal8Bit());
    QApplication app(argc, argv);
    sdv::UseWindowStyle();  // as the program
    QFile::remove(screenFile);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
