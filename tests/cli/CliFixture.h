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

#include "support/CiSkip.h"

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

// Starts the program with args and interrupts it (SIGINT) once its standard error holds
// `before`; what it left once it ended (Code -1 when `before` never came within limitMs
// or the program did not end in time after the signal).
CliRun InterruptCliProgram(const QStringList& args, const QByteArray& before, int limitMs = 5000);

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

// A suite on a line of its own: sdv-sim started once for the suite with the detectors
// Suite::Detectors() gives (each a -d spec, or an option of sdv-sim such as --demo),
// the program run against it.
template <class Suite>
class OwnLineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        clock = std::make_unique<QtClock>();
        sim = std::make_unique<SimProcess>(*clock);
        QStringList args{QStringLiteral("--no-drift")};
        for (const QString& d : Suite::Detectors())
            args << (d.startsWith(QStringLiteral("--")) ? QStringList{d} : QStringList{QStringLiteral("-d"), d});
        path = sim->Start(args);
    }
    static void TearDownTestSuite()
    {
        sim.reset();
        clock.reset();
    }
    void SetUp() override
    {
        if (path.isEmpty())
            SDV_SKIP_OR_FAIL("sdv-sim did not start: " << (sim ? sim->Errors().toStdString() : std::string()));
    }
    // The program with args on the suite's line (no parity: a pseudo-terminal carries none).
    static CliRun Cli(QStringList args)
    {
        return RunCliProgram(args << QStringList{QStringLiteral("--port"), path, QStringLiteral("--parity"),
                                                 QStringLiteral("none")});
    }

    static inline std::unique_ptr<QtClock> clock;
    static inline std::unique_ptr<SimProcess> sim;
    static inline QString path;
};

}  // namespace sdv::test
