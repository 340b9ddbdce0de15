// sdvtool-cli: reads per second of `read --raw` against sdv-sim on a pseudo-terminal
// with a zero turnaround, to compare with other Modbus masters on the same line.
//
//   ReadRawOnOpenPort   the read and its 19 lines in a loop on a port opened once
//                       (the Modbus exchange itself: what a polling master does)
//   ReadRawProgram      the whole command, port opened and closed each time, in
//                       process (what a script calling sdvtool-cli pays, less the
//                       process start)
//
// By default it starts sdv-sim itself (SDV_SIM_PROGRAM, built beside it) with one
// detector at address 1 and a zero turnaround. To measure on a line served
// elsewhere, give its path in SDV_BENCH_PORT (the detector at address 1, no parity):
//
//   sdv-sim --link /tmp/sdv-line -d address=1,turnaround=0 &
//   SDV_BENCH_PORT=/tmp/sdv-line bench_cli

#include "cli/CliCommands.h"
#include "link/Clock.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>

#include <cstdlib>
#include <memory>

namespace {

QString g_port;

sdv::cli::TPortOptions PortOptions()
{
    sdv::cli::TPortOptions o;
    o.Port = g_port;
    o.Line.Parity = sdv::TParity::pNone;
    return o;
}

void ReadRawOnOpenPort(benchmark::State& state)
{
    sdv::QtClock clock;
    sdv::cli::TCliLink link(clock);
    QString error;
    if (!link.Open(PortOptions(), &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        const sdv::cli::TCallResult r = link.Read(1, 0, 19);
        if (r.Status != sdv::cli::TCallStatus::Ok) {
            state.SkipWithError("the detector did not answer");
            break;
        }
        benchmark::DoNotOptimize(sdv::cli::RawLines(sdv::cli::SnapshotOf(r.Registers)));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["reads/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ReadRawOnOpenPort)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void ReadRawProgram(benchmark::State& state)
{
    sdv::QtClock clock;
    const QStringList args{"read", "1", "--raw", "--port", g_port, "--parity", "none"};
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
BENCHMARK(ReadRawProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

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
        sim->start(program, {"--no-drift", "-d", "address=1,turnaround=0"});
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
