#pragma once
// sdvtool-cli as the user runs it: the program started with arguments against one
// sdv-sim line on a pseudo-terminal (started once for all tests of the suite, one
// detector address per test so that what one test changes meets no other).

#include "link/Clock.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace sdv::test {

// What a run of the program left behind.
struct CliRun {
    int Code = -1;  // exit status; -1 when it did not end normally in time
    QString Out;
    QString Err;
};

QString CliProgram();

// The journal every run of the program keeps its records in (a file of the test run's own).
QString TestJournalPath();

// Runs the program to its end (at most limitMs), with variables of its environment
// ("NAME=value") set besides the test's own.
CliRun RunCliProgram(const QStringList& args, int limitMs = 20000, const QStringList& environment = {});

class CliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // The program on the simulator's line (no parity: a pseudo-terminal carries none).
    static QStringList Line();
    static CliRun Cli(QStringList args, int limitMs = 20000);
    // Everything sdv-sim reported so far (with -v: what the detectors did), and a
    // wait for a text in it.
    static QString SimReport();
    static bool SimReports(const QString& text, int limitMs = 5000);

    static std::unique_ptr<QtClock> clock;
    static std::unique_ptr<SimProcess> sim;
    static QString path;
};

}  // namespace sdv::test
