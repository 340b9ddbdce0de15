// `discover` against sdv-sim on a pseudo-terminal: a detector at other settings than
// the port's is found and printed with its settings, the parities the terminal refuses
// named; a line that another master polls is told of and nothing is sent on it.

#include "CliFixture.h"

#include "support/CiSkip.h"

namespace sdv::test {
namespace {

// One simulator for one test: its own line, its own detectors.
class CliDiscoverTest : public ::testing::Test {
protected:
    void Start(const QStringList& args)
    {
        sim = std::make_unique<SimProcess>(clock);
        path = sim->Start(QStringList{QStringLiteral("--no-drift")} + args);
        if (path.isEmpty())
            SDV_SKIP_OR_FAIL("sdv-sim did not start: " << sim->Errors().toStdString());
    }
    CliRun Discover(const QStringList& options, int limitMs = 60000)
    {
        return RunCliProgram(QStringList{QStringLiteral("discover"), QStringLiteral("--port"), path,
                                         QStringLiteral("--parity"), QStringLiteral("none")}
                                 + options,
                             limitMs);
    }

    QtClock clock;
    std::unique_ptr<SimProcess> sim;
    QString path;
};

TEST_F(CliDiscoverTest, FindsADetectorAtAnotherSpeedAndNamesTheSettingsTheTerminalRefuses)
{
    Start({"-d", "address=7,serial=9400107,line=9600 8N1"});
    if (path.isEmpty())
        return;
    const CliRun run = Discover({"--listen", "300", "--allowance", "10"});
    EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, QStringLiteral("7\tСДВ-11\t09400107\t9600 / 8-None-1\n"));
    // the listening heard a silent line; the even settings were refused by the terminal
    EXPECT_TRUE(run.Err.contains("Линия молчит")) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("Не опробованы: 19200 / 8-Even-1, 9600 / 8-Even-1")) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("sdvtool-cli scan --baud 9600 --parity none")) << run.Err.toStdString();
    // the detector answers a read at the settings found
    const CliRun read = RunCliProgram({"read", "7", "--raw", "--port", path, "--parity", "none", "--baud", "9600"});
    EXPECT_EQ(read.Code, 0) << read.Err.toStdString();
}

TEST_F(CliDiscoverTest, ALineAnotherMasterPollsIsNamedAndNothingIsSent)
{
    Start({"-d", "address=3,line=19200 8N1", "-d", "address=4,line=19200 8N1", "--other-master", "19200 8N1:3,4:100"});
    if (path.isEmpty())
        return;
    const CliRun run = Discover({"--listen", "500"});
    EXPECT_EQ(run.Code, 1) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    EXPECT_TRUE(run.Err.contains("Линию опрашивает другой ведущий: 19200 / 8-None-1, адреса: 3, 4."))
        << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("Ничего не передано.")) << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains("Поиск настроек:")) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("another master polls the line")) << run.Err.toStdString();
}

TEST_F(CliDiscoverTest, ThePortsDefaultEvenParityThatTheTerminalRefusesIsNoObstacle)
{
    Start({"-d", "address=7,serial=9400107,line=9600 8N1"});
    if (path.isEmpty())
        return;
    // no --parity: the port's own 8E1, which a pseudo-terminal refuses
    const CliRun run =
        RunCliProgram({"discover", "--port", path, "--listen", "300", "--allowance", "10"}, 60000);
    EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, QStringLiteral("7\tСДВ-11\t09400107\t9600 / 8-None-1\n"));
    EXPECT_FALSE(run.Err.contains("Open Error")) << run.Err.toStdString();
    // each refused setting named once in the summary
    const int at = static_cast<int>(run.Err.lastIndexOf("Не опробованы: "));
    ASSERT_GE(at, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Err.mid(at).count("19200 / 8-Even-1"), 1) << run.Err.toStdString();
}

TEST_F(CliDiscoverTest, AMasterPollingEveryThreeSecondsIsHeardByTheDefaultListening)
{
    Start({"-d", "address=3,line=19200 8N1", "--other-master", "19200 8N1:3:3000"});
    if (path.isEmpty())
        return;
    const CliRun run = RunCliProgram({"discover", "--port", path}, 60000);
    EXPECT_EQ(run.Code, 1) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    EXPECT_TRUE(run.Err.contains("Линию опрашивает другой ведущий: 19200 / 8-None-1, адреса: 3."))
        << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains("Линия молчит")) << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains("Поиск настроек:")) << run.Err.toStdString();
}

}  // namespace
}  // namespace sdv::test
