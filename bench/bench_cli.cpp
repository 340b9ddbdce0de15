// sdvtool-cli: reads per second against sdv-sim on a pseudo-terminal with a zero
// turnaround, beside mbpoll (Debian's Modbus master) on the same line in the same run.
//
//   Mbpoll              mbpoll reading the same 19 registers every 10 ms, its
//                       shortest poll, for 5 s: its reads per second
//   BareRead            the request written and the reply read with bare system
//                       calls: the floor of the simulated line and the system under
//                       any master
//   ReadRawOnOpenPort   the read and its 19 lines in a loop on a port opened once
//                       (the Modbus exchange itself: what a polling master does),
//                       with the main window's pauses (20 + 5 ms after every reply)
//                       and with --pause 0; "vs mbpoll" is the rate over mbpoll's,
//                       "beyond line ms" the time per read beyond the line time
//                       of request and reply and the pause, "beyond bare ms" the
//                       same beyond BareRead's time per read (the master's own)
//   ReadRawProgram      the whole command, port opened and closed each time, in
//                       process (what a script calling sdvtool-cli pays, less the
//                       process start)
//
// Each at 19200 baud (the detector at address 1) and 115200 baud (address 2); the
// simulated detectors take the line time of every byte at their baud rate (request
// and reply: 28.8 ms a read at 19200, 4.8 ms at 115200; see LineMs).
//
// By default it starts sdv-sim itself (SDV_SIM_PROGRAM, built beside it) with the two
// detectors and a zero turnaround. To measure on a line served elsewhere, give its
// path in SDV_BENCH_PORT (the same two detectors; no parity on a pseudo-terminal):
//
//   sdv-sim --link /tmp/sdv-line -d address=1,turnaround=0 -d "address=2,turnaround=0,line=115200 8E1" &
//   SDV_BENCH_PORT=/tmp/sdv-line bench_cli

#include "cli/CliCommands.h"
#include "link/Clock.h"
#include "link/Crc16.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

QString g_port;
// mbpoll's reads per second by baud rate, measured by the Mbpoll benchmark
std::map<std::int64_t, double> g_mbpoll;
// the bare read's time per read (ms) by baud rate, measured by the BareRead benchmark
std::map<std::int64_t, double> g_bareMs;

constexpr int ReadRequestBytes = 8;
constexpr int ReadReplyBytes = 3 + 2 * 19 + 2;
constexpr int DefaultPauseMs = 20 + 5;  // the main window's DelayPoll + DelayWrite

// The detector at address 1 answers at 19200 baud, the one at address 2 at 115200.
std::uint8_t AddressAt(std::int64_t baud) { return baud == 19200 ? 1 : 2; }

// The line time of a read as the simulator takes it: the request at the settings of
// the pseudo-terminal (8N1, it carries no parity), the reply at the detector's own
// (8E1, eleven bits a byte).
double LineMs(std::int64_t baud)
{
    const auto b = static_cast<std::uint32_t>(baud);
    const sdv::TLineSettings request{b, 8, sdv::TParity::pNone, sdv::TStopBits::sbOne};
    const sdv::TLineSettings reply{b, 8, sdv::TParity::pEven, sdv::TStopBits::sbOne};
    return static_cast<double>(request.LineTimeUs(ReadRequestBytes) + reply.LineTimeUs(ReadReplyBytes)) / 1000.0;
}

sdv::cli::TPortOptions PortOptions(std::int64_t baud)
{
    sdv::cli::TPortOptions o;
    o.Port = g_port;
    o.Line.BaudRate = static_cast<std::uint32_t>(baud);
    o.Line.Parity = sdv::TParity::pNone;
    return o;
}

void Mbpoll(benchmark::State& state)
{
    const std::int64_t baud = state.range(0);
    constexpr int RunMs = 5000;
    for (auto _ : state) {
        sdv::QtClock clock;
        clock.RunFor(300);  // what an earlier master left on the line has gone by
        QTemporaryFile output;
        if (!output.open()) {
            state.SkipWithError("no temporary file for mbpoll's output");
            return;
        }
        QProcess mbpoll;
        mbpoll.setStandardOutputFile(output.fileName());
        mbpoll.setStandardErrorFile(QProcess::nullDevice());
        mbpoll.start(QStringLiteral("mbpoll"),
                     {"-m", "rtu", "-a", QString::number(AddressAt(baud)), "-b", QString::number(baud), "-P", "none",
                      "-t", "4", "-0", "-r", "0", "-c", "19", "-l", "10", g_port});
        if (!mbpoll.waitForStarted(5000)) {
            state.SkipWithError("mbpoll did not start (is it installed?)");
            return;
        }
        QElapsedTimer elapsed;
        elapsed.start();
        clock.RunFor(RunMs);
        ::kill(static_cast<pid_t>(mbpoll.processId()), SIGINT);  // it writes out what it has
        mbpoll.waitForFinished(5000);
        const double seconds = static_cast<double>(elapsed.elapsed()) / 1000.0;
        // each read of the 19 registers ends with the line of the last one
        const qsizetype reads = output.readAll().count("[18]:");
        if (reads == 0) {
            state.SkipWithError("mbpoll read nothing");
            return;
        }
        state.SetIterationTime(seconds / static_cast<double>(reads));
        g_mbpoll[baud] = static_cast<double>(reads) / seconds;
        state.counters["reads/s"] = g_mbpoll[baud];
    }
}
BENCHMARK(Mbpoll)->Arg(19200)->Arg(115200)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The floor under every master: the request written and the reply read with bare
// system calls (no event loop, no decoding), as fast as the line and the simulated
// detector allow. What a master takes beyond this is its own.
void BareRead(benchmark::State& state)
{
    const std::int64_t baud = state.range(0);
    const int fd = ::open(QFile::encodeName(g_port).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        state.SkipWithError("the port does not open");
        return;
    }
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, baud == 19200 ? B19200 : B115200);
    ::cfsetospeed(&tio, baud == 19200 ? B19200 : B115200);
    ::tcsetattr(fd, TCSANOW, &tio);
    ::usleep(300000);  // what an earlier master left on the line has gone by
    ::tcflush(fd, TCIOFLUSH);
    QByteArray request;
    request.append(static_cast<char>(AddressAt(baud))).append('\x03').append(4, '\0');
    request[5] = 19;
    sdv::AppendCrc16(request);
    QElapsedTimer elapsed;
    elapsed.start();
    for (auto _ : state) {
        if (::write(fd, request.constData(), static_cast<std::size_t>(request.size())) != request.size()) {
            state.SkipWithError("the request was not written");
            break;
        }
        char reply[ReadReplyBytes];
        int got = 0;
        while (got < ReadReplyBytes) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) {
                state.SkipWithError("the detector did not answer");
                break;
            }
            const ssize_t n = ::read(fd, reply + got, static_cast<std::size_t>(ReadReplyBytes - got));
            if (n > 0)
                got += static_cast<int>(n);
        }
        if (got < ReadReplyBytes)
            break;
    }
    ::close(fd);
    g_bareMs[baud] = static_cast<double>(elapsed.nsecsElapsed()) / 1e6 / static_cast<double>(state.iterations());
    state.counters["reads/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["beyond line ms"] = g_bareMs[baud] - LineMs(baud);
}
BENCHMARK(BareRead)->Arg(19200)->Arg(115200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Arguments: baud rate, pause in ms (-1: the main window's).
void ReadRawOnOpenPort(benchmark::State& state)
{
    sdv::QtClock clock;
    sdv::cli::TCliLink link(clock);
    QString error;
    const std::int64_t baud = state.range(0);
    const std::uint8_t address = AddressAt(baud);
    const sdv::cli::TPortOptions options = PortOptions(baud);
    if (!link.Open(options, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    int pauseMs = DefaultPauseMs;
    if (state.range(1) >= 0) {
        pauseMs = static_cast<int>(state.range(1));
        sdv::cli::SetMasterPause(link.Master(), pauseMs);
    }
    QElapsedTimer elapsed;
    elapsed.start();
    for (auto _ : state) {
        const sdv::cli::TRegistersRead r = link.ReadRegisters(address, 0, 19);
        if (!r.Ok()) {
            state.SkipWithError("the detector did not answer");
            break;
        }
        benchmark::DoNotOptimize(sdv::cli::RawLines(r.Registers));
    }
    const double perReadMs = static_cast<double>(elapsed.nsecsElapsed()) / 1e6 / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.counters["reads/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["beyond line ms"] = perReadMs - LineMs(baud) - pauseMs;
    if (const auto b = g_bareMs.find(baud); b != g_bareMs.end())
        state.counters["beyond bare ms"] = perReadMs - pauseMs - b->second;
    if (const auto m = g_mbpoll.find(baud); m != g_mbpoll.end())
        state.counters["vs mbpoll"] = 1000.0 / perReadMs / m->second;
}
BENCHMARK(ReadRawOnOpenPort)
    ->ArgNames({"baud", "pause"})
    ->Args({19200, -1})
    ->Args({19200, 0})
    ->Args({115200, -1})
    ->Args({115200, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

void ReadRawProgram(benchmark::State& state)
{
    sdv::QtClock clock;
    const QStringList args{"read",   QString::number(AddressAt(state.range(0))), "--raw", "--port", g_port,
                           "--baud", QString::number(state.range(0)), "--parity", "none"};
    int lines = 0;
    const sdv::cli::TCliIo io{[&lines](const QString&) { ++lines; }, [](const QString&) {}, nullptr};
    for (auto _ : state) {
        if (sdv::cli::RunCli(args, clock, io) != 0) {
            state.SkipWithError("read --raw failed");
            break;
        }
    }
    benchmark::DoNotOptimize(lines);
    state.counters["reads/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ReadRawProgram)->Arg(19200)->Arg(115200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    std::unique_ptr<QProcess> sim;
    g_port = qEnvironmentVariable("SDV_BENCH_PORT");
    if (g_port.isEmpty()) {
#ifdef SDV_SIM_PROGRAM
        const QString program = QStringLiteral(SDV_SIM_PROGRAM);
#else
        const QString program = QStringLiteral("sdv-sim");
#endif
        sim = std::make_unique<QProcess>();
        sim->start(program, {"--no-drift", "-d", "address=1,turnaround=0", "-d",
                             "address=2,turnaround=0,line=115200 8E1"});
        if (!sim->waitForReadyRead(10000) || !sim->canReadLine()) {
            std::fprintf(stderr, "bench_cli: sdv-sim did not start\n");
            return 1;
        }
        g_port = QString::fromLocal8Bit(sim->readLine()).trimmed();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (sim) {
        sim->terminate();
        sim->waitForFinished(5000);
    }
    return 0;
}
