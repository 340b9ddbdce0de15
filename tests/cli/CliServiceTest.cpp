// The service-mode commands (log, log-erase, zero) against detectors that make the
// way into and out of the service mode hard: one that needs 400 ms to enter it, a
// block cut short, a block whose tail comes late, a detector that ignores the first
// "MODBUS", Ctrl+C and SIGTERM while a command runs. Whatever happens, the program
// says what became of the detector, and a detector that can be brought back to
// Modbus answers a read afterwards.

#include "CliFixture.h"

#include "service/core/EventLog.h"
#include "service/core/EventLogFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <csignal>

namespace sdv::test {
namespace {

const QString Ascii = QStringLiteral("> ASCII");
const QString Modbus = QStringLiteral("> MODBUS");

class CliServiceTest : public CliTest {
protected:
    static void SetUpTestSuite()
    {
        clock = std::make_unique<QtClock>();
        sim = std::make_unique<SimProcess>(*clock);
        QStringList args{QStringLiteral("--no-drift"), QStringLiteral("-v")};
        for (const char* d : {
                 // 400 ms into the service mode: log, log-erase, zero of a toxic sensor
                 "address=13,events=1 4 8:25,switchdelay=400",
                 "address=14,events=1 4,switchdelay=400",
                 "address=15,model=СДВ-10,gas=CO,level=14,switchdelay=400",
                 // a block cut short, a late tail, the first "MODBUS" ignored
                 "address=16,events=1 4 8:25,logblockshort=1,modbusignore=1",
                 "address=17,events=1 4 8:25,logblocklate=2:1200",
                 "address=18,events=1 4 8:25,modbusignore=1",
                 // Ctrl+C and SIGTERM while switching
                 "address=19,events=1 4,switchdelay=400",
                 "address=20,events=1 4,switchdelay=400",
                 "address=21,model=СДВ-10,gas=CO,level=14,switchdelay=400",
                 // replies later than a short --timeout
                 "address=22,events=1 4,slow=600",
                 // a block cut short and "MODBUS" never answered
                 "address=23,events=1 4,logblockshort=1,modbussilent",
                 // the file
                 "address=24,events=1 4 8:25 20:0x44",
             })
            args << QStringLiteral("-d") << QString::fromUtf8(d);
        path = sim->Start(args);
    }

    // The detector answers a Modbus read at the user's settings.
    static bool AnswersModbus(int address)
    {
        const CliRun read = Cli({"read", QString::number(address), "--raw"});
        return read.Code == 0;
    }
};

QByteArray FileBytes(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file of a log of these records, as the event-log window writes it.
QByteArray ExpectedFile(const QList<TEventRecord>& records)
{
    TEventLogTable table;
    DecodeEventLog(BuildLogBlocks(records), table);
    return EventLogFileBytes(table, table.RowCount());
}

TEST_F(CliServiceTest, DetectorThatNeeds400msToEnterTheServiceMode)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("log13.csv");
    const struct {
        QStringList Args;
        int Address;
        QString Done;
    } cases[] = {
        {{"log", "13", "--out", file}, 13, Modbus},
        {{"log-erase", "14"}, 14, QStringLiteral("Лог событий очищен.")},
        {{"zero", "15"}, 15, QStringLiteral("Установка 0 произведена")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const CliRun run = Cli(c.Args);
        EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(Ascii)) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(Modbus)) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(c.Done)) << run.Err.toStdString();
        EXPECT_TRUE(AnswersModbus(c.Address));
    }
    EXPECT_EQ(FileBytes(file), ExpectedFile({{1, 0}, {4, 0}, {8, 25}}));
    EXPECT_TRUE(SimReports("toxic sensor block written, zero offset -14")) << SimReport().toStdString();
}

TEST_F(CliServiceTest, WhatIsLeftOfABlockIsNotTakenForTheReturnToModbus)
{
    QTemporaryDir dir;
    const struct {
        const char* Name;
        int Address;
        int Code;
        QStringList Says;      // on standard error, in this order
        bool BackInModbus;
    } cases[] = {
        {"short block, first MODBUS ignored", 16, 1, {"Чтение лога. Ошибка чтения блока №1!", Modbus}, true},
        {"late tail", 17, 1, {"Чтение лога. Ошибка чтения блока №2!", Modbus}, true},
        {"first MODBUS ignored", 18, 0, {Modbus}, true},
        {"short block, MODBUS never answered", 23, 1,
         {"Чтение лога. Ошибка чтения блока №1!", "Чтение лога. Ошибка №5!",
          "Ошибка: Необходим перезапуск прибора и SDV Tool!"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = dir.filePath(QStringLiteral("log%1.csv").arg(c.Address));
        const CliRun run = Cli({"log", QString::number(c.Address), "--out", file});
        EXPECT_EQ(run.Code, c.Code) << run.Err.toStdString();
        qsizetype at = 0;
        for (const QString& text : c.Says) {
            const qsizetype found = run.Err.indexOf(text, at);
            EXPECT_GE(found, 0) << text.toStdString() << " in\n" << run.Err.toStdString();
            at = std::max(at, found);
        }
        EXPECT_EQ(run.Err.contains(Modbus), c.BackInModbus) << run.Err.toStdString();
        EXPECT_EQ(QFile::exists(file), c.Code == 0);
        EXPECT_EQ(AnswersModbus(c.Address), c.BackInModbus);
    }
}

// Ctrl+C or SIGTERM right after the detector confirmed the switch: the detector
// is given its time to enter the service mode, then sent back to Modbus.
TEST_F(CliServiceTest, InterruptedWhileTheDetectorSwitches)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("log19.csv");
    const struct {
        QStringList Args;
        int Address;
        int Signal;
    } cases[] = {
        {{"log", "19", "--out", file}, 19, SIGINT},
        {{"log-erase", "20"}, 20, SIGTERM},
        {{"zero", "21"}, 21, SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        QProcess p;
        p.setReadChannel(QProcess::StandardError);
        p.start(CliProgram(), c.Args + Line());
        QByteArray err;
        while (!err.contains(Ascii.toUtf8()) && p.waitForReadyRead(5000))
            err += p.readAllStandardError();
        ASSERT_TRUE(err.contains(Ascii.toUtf8())) << err.toStdString();
        ::kill(static_cast<pid_t>(p.processId()), c.Signal);
        ASSERT_TRUE(p.waitForFinished(10000));
        err += p.readAllStandardError();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_TRUE(err.contains("interrupted")) << err.toStdString();
        EXPECT_TRUE(err.contains(Modbus.toUtf8())) << err.toStdString();
        EXPECT_FALSE(err.contains("Лог событий очищен.")) << err.toStdString();
        EXPECT_TRUE(AnswersModbus(c.Address));
    }
    EXPECT_FALSE(QFile::exists(file));
}

// The switch waits 1000 ms for its echo whatever --timeout says.
TEST_F(CliServiceTest, SwitchIsNotCutShortByTimeout)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("log22.csv");
    const CliRun run = Cli({"log", "22", "--out", file, "--timeout", "300"});
    EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_EQ(FileBytes(file), ExpectedFile({{1, 0}, {4, 0}}));
    EXPECT_TRUE(AnswersModbus(22));
}

TEST_F(CliServiceTest, OutputFileCheckedBeforeTheSwitchAndStandardOutput)
{
    // a file that cannot be written: the detector is not switched at all
    const CliRun refused = Cli({"log", "24", "--out", "/nonexistent-folder/log.csv"});
    EXPECT_EQ(refused.Code, 1);
    EXPECT_TRUE(refused.Err.contains("Cannot create file")) << refused.Err.toStdString();
    EXPECT_FALSE(refused.Err.contains(Ascii)) << refused.Err.toStdString();

    // "-": the file's bytes on standard output, the steps on standard error
    QProcess p;
    p.start(CliProgram(), QStringList{"log", "24", "--out", "-"} << Line());
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(p.readAllStandardOutput(), ExpectedFile({{1, 0}, {4, 0}, {8, 25}, {20, 0x44}}));
    EXPECT_TRUE(p.readAllStandardError().contains(Modbus.toUtf8()));
}

TEST_F(CliServiceTest, HelpNamesAPortThatCannotBeOpened)
{
    const CliRun help = RunCliProgram({"--help"});
    EXPECT_EQ(help.Code, 0);
    EXPECT_TRUE(help.Out.contains("the port could not be opened")) << help.Out.toStdString();
    const CliRun noPort = RunCliProgram({"read", "1", "--port", "/nonexistent-port"});
    EXPECT_EQ(noPort.Code, 1) << noPort.Err.toStdString();
}

}  // namespace
}  // namespace sdv::test
