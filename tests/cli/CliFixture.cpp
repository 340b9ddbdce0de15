#include "CliFixture.h"
#include "support/CiSkip.h"

#include <csignal>

namespace sdv::test {

std::unique_ptr<QtClock> CliTest::clock;
std::unique_ptr<SimProcess> CliTest::sim;
QString CliTest::path;

QString CliProgram()
{
#ifdef SDV_CLI_PROGRAM
    return QStringLiteral(SDV_CLI_PROGRAM);
#else
    return QStringLiteral("sdvtool-cli");
#endif
}

QString TestJournalPath()
{
    // the user's own journal is never touched: every run of the suite has one of its own
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("journal.sqlite"));
}

namespace {

// The test's environment for the program, with variables ("NAME=value") set besides.
QProcessEnvironment CliEnvironment(const QStringList& environment = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SDV_JOURNAL"), TestJournalPath());
    env.remove(QStringLiteral("SDV_ENGINEER"));
    for (const QString& e : environment)
        env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    return env;
}

}  // namespace

CliRun InterruptCliProgram(const QStringList& args, const QByteArray& before, int limitMs)
{
    QProcess p;
    p.setProcessEnvironment(CliEnvironment());
    p.setReadChannel(QProcess::StandardError);
    p.start(CliProgram(), args);
    QByteArray err;
    while (!err.contains(before) && p.waitForReadyRead(limitMs))
        err += p.readAllStandardError();
    CliRun run;
    if (err.contains(before))
        ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    else
        p.kill();
    if (p.waitForFinished(limitMs) && err.contains(before) && p.exitStatus() == QProcess::NormalExit)
        run.Code = p.exitCode();
    run.Out = QString::fromUtf8(p.readAllStandardOutput());
    run.Err = QString::fromUtf8(err + p.readAllStandardError());
    return run;
}

CliRun RunCliProgram(const QStringList& args, int limitMs, const QStringList& environment)
{
    QProcess p;
    p.setProcessEnvironment(CliEnvironment(environment));
    p.start(CliProgram(), args);
    CliRun run;
    if (!p.waitForFinished(limitMs)) {
        p.kill();
        p.waitForFinished(2000);
    } else if (p.exitStatus() == QProcess::NormalExit) {
        run.Code = p.exitCode();
    }
    run.Out = QString::fromUtf8(p.readAllStandardOutput());
    run.Err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

void CliTest::SetUpTestSuite()
{
    clock = std::make_unique<QtClock>();
    sim = std::make_unique<SimProcess>(*clock);
    const QString d = QStringLiteral("-d");
    path = sim->Start({QStringLiteral("--no-drift"), QStringLiteral("-v"),
                       // reading, scanning
                       d, QStringLiteral("address=1,level=8.5"),
                       d, QStringLiteral("address=2,silent"),
                       d, QStringLiteral("address=3,exception=8"),
                       // writing
                       d, QStringLiteral("address=4"),
                       // event log: download, a block that fails, erase, a slow one for Ctrl+C
                       d, QStringLiteral("address=5,events=1 4 8:25 20:0x44"),
                       d, QStringLiteral("address=6,events=1 4 8:25,logblocksilent=2"),
                       d, QStringLiteral("address=7,events=1 4"),
                       d, QStringLiteral("address=11,events=1 4 8:25,slow=300"),
                       // zero: by Modbus, through the service mode, refused in fault
                       d, QStringLiteral("address=8,level=8.5"),
                       d, QStringLiteral("address=9,model=СДВ-10,gas=CO,level=14"),
                       d, QStringLiteral("address=10,fault=sensor"),
                       // watching
                       d, QStringLiteral("address=12,level=3.5"),
                       // values with more digits than the panel shows
                       d, QStringLiteral("address=40,model=СДВ-10,gas=CO,range=20000,level=12345"),
                       d, QStringLiteral("address=41,level=12.5"),
                       // settings written from a file
                       d, QStringLiteral("address=20"),
                       d, QStringLiteral("address=21"),
                       // the service journal: writes, zero, event log, toxic zero, settings,
                       // a locked and a corrupt journal file
                       d, QStringLiteral("address=30,serial=9400330"),
                       d, QStringLiteral("address=31,level=8.5"),
                       d, QStringLiteral("address=32,events=1 4 8:25"),
                       d, QStringLiteral("address=33,events=1 4"),
                       d, QStringLiteral("address=34,model=СДВ-10,gas=CO,level=14"),
                       d, QStringLiteral("address=35"),
                       d, QStringLiteral("address=36,level=8.5"),
                       d, QStringLiteral("address=37"),
                       d, QStringLiteral("address=38,level=8.5")});
}

void CliTest::TearDownTestSuite()
{
    sim.reset();
    clock.reset();
}

void CliTest::SetUp()
{
    if (path.isEmpty())
        SDV_SKIP_OR_FAIL("sdv-sim did not start: " << (sim ? sim->Errors().toStdString() : std::string()));
}

QStringList CliTest::Line()
{
    return {QStringLiteral("--port"), path, QStringLiteral("--parity"), QStringLiteral("none")};
}

CliRun CliTest::Cli(QStringList args, int limitMs)
{
    return RunCliProgram(args << Line(), limitMs);
}

QString CliTest::SimReport()
{
    return sim->Output() + sim->Errors();
}

bool CliTest::SimReports(const QString& text, int limitMs)
{
    // what the simulator prints comes in through a pipe, in its own time
    return clock->RunUntil([&] { return SimReport().contains(text); }, limitMs);
}

}  // namespace sdv::test
