// sdvtool-cli: reads per second of `read --raw` against sdv-sim on a pseudo-terminal
// with a zero turnaround, to compare with other Modbus masters on the same line.
//
//   ReadRawOnOpenPort   the read and its 19 lines in a loop on a port opened once
//                       (the Modbus exchange itself: what a polling master does)
//   ReadRawProgram      the whole command, port opened and closed each time, in
//                       process (what a script calling sdvtool-cli pays, less the
//                       process start)
//
// Each at 19200 baud (the detector at address 1) and 115200 baud (address 2); the
// simulated detectors take the line time of every byte at their baud rate (request
// and reply: about 30 ms a read at 19200, 6 ms at 115200). The master pauses as in
// the main window after every reply (DelayPoll 20 ms, DelayWrite 5 ms), which adds
// 25 ms to every read at any baud rate.
//
// By default it starts sdv-sim itself (SDV_SIM_PROGRAM, built beside it) with the two
// detectors and a zero turnaround. To measure on a line served elsewhere, give its
// path in SDV_BENCH_PORT (the same two detectors; no parity on a pseudo-terminal):
//
//   sdv-sim --link /tmp/sdv-line -d address=1,turnaround=0 -d "address=2,turnaround=0,line=115200 8E1" &
//   SDV_BENCH_PORT=/tmp/sdv-line bench_cli

#include "cli/CliCommands.h"
#include "link/Clock.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

QString g_port;

// The detector at address 1 answers at 19200 baud, the one at address 2 at 115200.
std::uint8_t AddressAt(std::int64_t baud) { return baud == 19200 ? 1 : 2; }

sdv::cli::TPortOptions PortOptions(std::int64_t baud)
{
    sdv::cli::TPortOptions o;
    o.Port = g_port;
    o.Line.BaudRate = static_cast<std::uint32_t>(baud);
    o.Line.Parity = sdv::TParity::pNone;
    return o;
}

void ReadRawOnOpenPort(benchmark::State& state)
{
    sdv::QtClock clock;
    sdv::cli::TCliLink link(clock);
    QString error;
    const std::uint8_t address = AddressAt(state.range(0));
    if (!link.Open(PortOptions(state.range(0)), &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        const sdv::cli::TCallResult r = link.Read(address, 0, 19);
        if (r.Status != sdv::cli::TCallStatus::Ok) {
            state.SkipWithError("the detector did not answer");
            break;
        }
        benchmark::DoNotOptimize(sdv::cli::RawLines(sdv::cli::SnapshotOf(r.Registers)));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["reads/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ReadRawOnOpenPort)->Arg(19200)->Arg(115200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void ReadRawProgram(benchmark::State& state)
{
    sdv::QtClock clock;
    const QStringList args{"read",   QString::number(AddressAt(state.range(0))), "--raw", "--port", g_port,
                           "--baud", QString::number(state.range(0)), "--parity", "none"};
    int lines = 0;
    const sdv::cli::TCliIo io{[&lines](const QString&) { ++lines; }, [](const QString&) {}};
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
