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
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QElapsedTimer>

#include <csignal>
#include <poll.h>
#include <unistd.h>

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
                 // the terminal closed, a reader gone, a second signal
                 "address=25,events=1 4 8:25,switchdelay=400",
                 "address=26,events=1 4 8:25",
                 "address=27,events=1 4 8:25,switchdelay=400",
                 // neither the switch nor "MODBUS" answered
                 "address=28,silent",
                 // a toxic sensor with gas at threshold 1 (150 thousandths of 2000 ppm)
                 "address=29,model=СДВ-10,gas=CO,level=300,t1=150",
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

// The toxic zero takes a reading as the zero offset only below threshold 1: with
// 300 ppm at the sensor and threshold 1 at 300 ppm nothing is written, and the
// detector is sent back to Modbus. (Before the tests that leave a detector in its
// service mode, where it would answer the unaddressed "RDTOXIC" too.)
TEST_F(CliServiceTest, ToxicZeroRefusesGasAtThreshold1)
{
    const CliRun run = Cli({"zero", "29"});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains("Установка 0 отменена: концентрация 300 млн-1 не ниже порога №1 (300 млн-1)."))
        << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(Modbus)) << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains("Установка 0 произведена")) << run.Err.toStdString();
    EXPECT_TRUE(AnswersModbus(29));
    // the simulator tells a block written with the detector's return to Modbus
    const QRegularExpression back(QStringLiteral("#29 \\(\\d+\\): back to Modbus"));
    ASSERT_TRUE(clock->RunUntil([&] { return back.match(SimReport()).hasMatch(); }, 5000)) << SimReport().toStdString();
    EXPECT_FALSE(QRegularExpression(QStringLiteral("#29 \\(\\d+\\): toxic sensor block written")).match(SimReport()).hasMatch())
        << SimReport().toStdString();
}

TEST_F(CliServiceTest, WhatIsLeftOfABlockIsNotTakenForTheReturnToModbus)
{
    QTemporaryDir dir;
    const struct {
        const char* Name;
        int Address;
        int Code;
        QStringList Says;      // on standard error, in this order (the messages once "MODBUS" went out)
        bool BackInModbus;
    } cases[] = {
        {"short block, first MODBUS ignored", 16, 1, {Modbus, "Чтение лога. Ошибка чтения блока №1!"}, true},
        {"late tail", 17, 1, {Modbus, "Чтение лога. Ошибка чтения блока №2!"}, true},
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
        {{"log", "25", "--out", file}, 25, SIGHUP},  // the terminal or the ssh session closed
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

// A pipe whose reader has gone, as the program's standard output or error: the
// program gets the write end, the test keeps the read end until it closes it.
class ReaderPipe {
public:
    ReaderPipe() { ok_ = ::pipe(fds_) == 0; }
    ~ReaderPipe()
    {
        CloseReader();
        if (fds_[1] >= 0)
            ::close(fds_[1]);
    }
    bool Ok() const { return ok_; }
    // Makes it the stream fd of the process started next.
    void Give(QProcess& p, int fd)
    {
        const int writer = fds_[1];
        const int reader = fds_[0];
        p.setChildProcessModifier([writer, reader, fd] {
            ::dup2(writer, fd);
            ::close(writer);
            ::close(reader);
        });
    }
    // After the start: the test no longer writes; reads until text came (at most limitMs).
    void Started()
    {
        ::close(fds_[1]);
        fds_[1] = -1;
    }
    bool ReadUntil(const QByteArray& text, int limitMs)
    {
        QElapsedTimer t;
        t.start();
        while (!got_.contains(text) && t.elapsed() < limitMs) {
            pollfd p{fds_[0], POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[512];
                const ssize_t n = ::read(fds_[0], buf, sizeof buf);
                if (n <= 0)
                    break;
                got_.append(buf, n);
            }
        }
        return got_.contains(text);
    }
    void CloseReader()
    {
        if (fds_[0] >= 0)
            ::close(fds_[0]);
        fds_[0] = -1;
    }
    const QByteArray& Got() const { return got_; }

private:
    int fds_[2] = {-1, -1};
    bool ok_ = false;
    QByteArray got_;
};

// A reader that went away (a closed pipe) ends the command as a signal does: the
// detector back in Modbus, exit status 1, not the end by SIGPIPE.
TEST_F(CliServiceTest, ClosedPipeEndsTheCommandTheCarefulWay)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("log26.csv");
    {
        SCOPED_TRACE("standard error closed during the download (log --out FILE 2>&1 | head -n1)");
        ReaderPipe pipe;
        ASSERT_TRUE(pipe.Ok());
        QProcess p;
        pipe.Give(p, STDERR_FILENO);
        p.start(CliProgram(), QStringList{"log", "26", "--out", file} << Line());
        ASSERT_TRUE(p.waitForStarted(5000));
        pipe.Started();
        ASSERT_TRUE(pipe.ReadUntil(Ascii.toUtf8(), 5000)) << pipe.Got().toStdString();
        pipe.CloseReader();
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "not ended by SIGPIPE";
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_TRUE(AnswersModbus(26));
    }
    {
        SCOPED_TRACE("standard output closed before the log is written to it");
        ReaderPipe pipe;
        ASSERT_TRUE(pipe.Ok());
        pipe.CloseReader();
        QProcess p;
        pipe.Give(p, STDOUT_FILENO);
        p.start(CliProgram(), QStringList{"log", "26", "--out", "-"} << Line());
        ASSERT_TRUE(p.waitForFinished(20000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "not ended by SIGPIPE";
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_TRUE(err.contains(Modbus)) << err.toStdString();
        EXPECT_TRUE(err.contains("sdvtool-cli: standard output cannot be written (Broken pipe)")) << err.toStdString();
        EXPECT_TRUE(AnswersModbus(26));
    }
}

// A second Ctrl+C while the detector may be in its service mode ends the program
// at once, and it says which detector may be left there.
TEST_F(CliServiceTest, SecondSignalNamesTheDetectorLeftBehind)
{
    QTemporaryDir dir;
    QProcess p;
    p.setReadChannel(QProcess::StandardError);
    p.start(CliProgram(), QStringList{"log", "27", "--out", dir.filePath("log27.csv")} << Line());
    QByteArray err;
    const auto readUntil = [&](const QByteArray& text) {
        while (!err.contains(text) && p.waitForReadyRead(5000))
            err += p.readAllStandardError();
        return err.contains(text);
    };
    ASSERT_TRUE(readUntil(Ascii.toUtf8())) << err.toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(readUntil("sdvtool-cli: stopping: detector 27 is sent back to Modbus first")) << err.toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000));
    err += p.readAllStandardError();
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << "ended by the signal";
    EXPECT_TRUE(err.contains("sdvtool-cli: ended at once: detector 27 may be left in its service mode"))
        << err.toStdString();

    // what the user does then: the next service command sends it back
    Cli({"log-erase", "27"});
    EXPECT_TRUE(AnswersModbus(27));
}

// A switch without its echo followed by "MODBUS" without its answer: the detector
// may be stuck in the service mode, and the user is told to restart it.
TEST_F(CliServiceTest, NeitherSwitchNorModbusAnsweredAsksForARestart)
{
    QTemporaryDir dir;
    const CliRun run = Cli({"log", "28", "--out", dir.filePath("log28.csv")});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains("Ошибка: Необходим перезапуск прибора и SDV Tool!")) << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains(Modbus)) << run.Err.toStdString();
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
