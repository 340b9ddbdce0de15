// sdvtool-cli on a line behind a serial device server: ser2net in front of the
// suite's sdv-sim line, reached with --port rfc2217://... and tcp://..., on loopback.

#include "CliFixture.h"
#include "support/CiSkip.h"

#include "link/NetChannel.h"
#include "support/Ser2Net.h"

#include <QTemporaryDir>

namespace sdv::test {
namespace {

// Runs the command-line program over a network port instead of a local one. SetUp() starts the
// base fixture first, because ser2net is then put in front of the simulator's path. The tests
// reach that server through On(), by its RFC 2217 name or its raw TCP name, and judge the run by
// exit code and output. The refused-connection test passes On() a port of its own instead.
class CliNetTest : public CliTest {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        // A skip in the base SetUp() only returns from that function, so it has to be asked about
        // here before a server is started.
        if (IsSkipped())
            return;
        if (!Ser2Net::Installed())
            SDV_SKIP_OR_FAIL("ser2net is not installed");
        ASSERT_TRUE(server.Start(path)) << server.Output().toStdString();
    }

    static CliRun On(const QString& port, QStringList args)
    {
        return RunCliProgram(args << QStringLiteral("--port") << port << QStringLiteral("--parity")
                                  << QStringLiteral("none"));
    }

    Ser2Net server;
};

TEST_F(CliNetTest, ReadAndTheEventLogOverRfc2217)
{
    const CliRun read = On(server.RfcName(), {"read", "1", "--raw"});
    ASSERT_EQ(read.Code, 0) << read.Err.toStdString();
    // With --raw each register is a line of its own; SkipEmptyParts drops the empty piece after
    // the last newline.
    EXPECT_EQ(read.Out.split(u'\n', Qt::SkipEmptyParts).size(), 19);

    QTemporaryDir dir;
    const CliRun log = On(server.RfcName(), {"log", "5", "--out", dir.filePath("log5.csv")});
    ASSERT_EQ(log.Code, 0) << log.Err.toStdString();
    EXPECT_TRUE(log.Err.contains(QStringLiteral("> Чтение блока №3"))) << log.Err.toStdString();
    EXPECT_TRUE(log.Err.contains(QStringLiteral("> MODBUS"))) << log.Err.toStdString();
}

TEST_F(CliNetTest, RawTcpReadsButRefusesTheServiceMode)
{
    const CliRun read = On(server.RawName(), {"read", "1", "--raw"});
    ASSERT_EQ(read.Code, 0) << read.Err.toStdString();

    const CliRun erase = On(server.RawName(), {"log-erase", "7"});
    EXPECT_EQ(erase.Code, 1);
    EXPECT_TRUE(erase.Err.contains(FixedLineServiceRefusal(server.RawName()))) << erase.Err.toStdString();
    EXPECT_FALSE(erase.Err.contains(QStringLiteral("> ASCII"))) << "nothing sent to the detector";
}

TEST_F(CliNetTest, ARefusedConnectionIsAFailureWithTheReason)
{
    const HeldPort refusing;  // bound, not listened on: refused, and nobody else's meanwhile
    ASSERT_NE(refusing.Port(), 0);
    const QString port = QStringLiteral("rfc2217://127.0.0.1:%1").arg(refusing.Port());
    const CliRun run = On(port, {"scan", "--to", "20"});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains(port + QStringLiteral(": сервер отказал в соединении"))) << run.Err.toStdString();
    // The text matches the step at address 2 and also at 20, the end of the range.
    EXPECT_FALSE(run.Err.contains(QStringLiteral("Поиск: 2"))) << "the scan ends at the first failure";
}

}  // namespace
}  // namespace sdv::test
