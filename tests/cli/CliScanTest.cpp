// The scan's time-out per address: the line time of its request and the reply at the
// port's settings plus the detector's turnaround allowed, or --timeout by hand; and a
// detector slower than the allowance, missed by default and found with a larger one.

#include "CliFixture.h"

#include "cli/CliOptions.h"
#include "support/CiSkip.h"

namespace sdv::test {
namespace {

TEST(CliScanTimeout, IsTheLineTimeOfRequestAndReplyPlusTheAllowance)
{
    struct Case {
        QStringList args;
        int ms;
    };
    // 8 bytes out and 9 back: 187 bits with even parity, 170 without
    const Case cases[] = {
        {{"scan"}, 60},                                            // 19200 8E1: 9.7 ms + 50
        {{"scan", "--baud", "1200"}, 206},                         // 155.8 ms + 50
        {{"scan", "--baud", "9600"}, 70},                          // 19.5 ms + 50
        {{"scan", "--baud", "115200"}, 52},                        // 1.6 ms + 50
        {{"scan", "--baud", "1200", "--parity", "none"}, 192},     // 141.7 ms + 50
        {{"scan", "--parity", "none"}, 59},                        // 8.9 ms + 50
        {{"scan", "--baud", "115200", "--parity", "odd"}, 52},
        {{"scan", "--allowance", "0"}, 10},
        {{"scan", "--allowance", "150"}, 160},
        {{"scan", "--baud", "1200", "--allowance", "2000"}, 2156},
        {{"scan", "--timeout", "500"}, 500},                       // by hand
        {{"scan", "--timeout", "40", "--allowance", "150"}, 40},  // by hand wins
    };
    for (const Case& c : cases) {
        cli::TCliOptions o;
        QString error;
        ASSERT_TRUE(cli::ParseCliArguments(c.args, &o, &error)) << error.toStdString();
        ASSERT_TRUE(cli::CheckCommandArguments(o, &error)) << error.toStdString();
        EXPECT_EQ(cli::ScanProbeTimeoutMs(o), c.ms) << c.args.join(' ').toStdString();
    }
}

TEST(CliScanTimeout, RefusesAnAllowanceBeyondTwoSeconds)
{
    const CliRun run = RunCliProgram({"scan", "--allowance", "2001"});
    EXPECT_EQ(run.Code, 2);
    EXPECT_TRUE(run.Err.contains("--allowance: \"2001\" is not 0..2000 ms")) << run.Err.toStdString();
}

// A line of its own: a detector at the simulator's 3 ms turnaround, one that answers
// after 120 ms and one that never answers.
class CliScanLine : public OwnLineTest<CliScanLine> {
public:
    static QStringList Detectors() { return {"address=1", "address=2,turnaround=120", "address=3,silent"}; }

protected:
    static CliRun Scan(QStringList args)
    {
        return Cli(QStringList{"scan", "--from", "1", "--to", "3"} << args);
    }
    static QStringList Lines(const QString& text) { return text.split(u'\n', Qt::SkipEmptyParts); }
};

TEST_F(CliScanLine, ASlowDetectorIsFoundWithAnAllowanceAboveItsTurnaround)
{
    const QStringList both{"1\tСДВ-11\t09400101", "2\tСДВ-11\t09400101"};
    struct Case {
        QStringList args;
        QStringList found;
    };
    const Case cases[] = {
        {{}, {"1\tСДВ-11\t09400101"}},  // 59 ms: the slow one's reply comes after its time-out
        {{"--allowance", "250"}, both},
        {{"--timeout", "400"}, both},
    };
    for (const Case& c : cases) {
        const CliRun run = Scan(c.args);
        ASSERT_EQ(run.Code, 0) << c.args.join(' ').toStdString() << ": " << run.Err.toStdString();
        EXPECT_EQ(Lines(run.Out), c.found) << c.args.join(' ').toStdString();
        EXPECT_EQ(Lines(run.Err), (QStringList{"Поиск: 1", "Поиск: 2", "Поиск: 3", "Поиск окончен"}));
    }
}

}  // namespace
}  // namespace sdv::test
