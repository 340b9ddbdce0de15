// A line behind a serial device server: reads per second and the time of one read
// over ser2net on loopback (RFC 2217 and raw TCP) against the same detector on the
// pseudo-terminal directly. The difference of the per-read times is what the
// server and the network add to every read.
//
//   Read/pty       the pseudo-terminal of sdv-sim, opened directly
//   Read/rfc2217   ser2net's RFC 2217 accepter in front of that pseudo-terminal
//   Read/tcp       ser2net's raw TCP accepter in front of it
//
// The detector answers at 19200 baud with a zero turnaround; the read is the one
// of the program (19 registers from register 0) on a port opened once, with the
// master's pauses of the main window (25 ms after every reply).
//
// It starts sdv-sim (SDV_SIM_PROGRAM, built beside it) and ser2net itself; without
// ser2net on the path the network cases are skipped.

#include "cli/CliLink.h"
#include "link/Clock.h"
#include "support/Ser2Net.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>

#include <memory>

namespace {

QString g_pty;
sdv::test::Ser2Net* g_server = nullptr;
bool g_serverUp = false;

enum Where { Pty = 0, Rfc2217 = 1, Raw = 2 };

void Read(benchmark::State& state)
{
    const auto where = static_cast<Where>(state.range(0));
    state.SetLabel(where == Pty ? "pty" : where == Rfc2217 ? "rfc2217" : "tcp");
    if (where != Pty && !g_serverUp) {
        state.SkipWithError("ser2net is not running");
        return;
    }
    // a server of its own for each case: the device of the one before may still be
    // closing in it, and the next connection would find it busy
    if (where != Pty && !g_server->Start(g_pty)) {
        state.SkipWithError("ser2net did not start");
        return;
    }
    sdv::QtClock clock;
    sdv::cli::TCliLink link(clock);
    sdv::cli::TPortOptions o;
    o.Port = where == Pty ? g_pty : where == Rfc2217 ? g_server->RfcName() : g_server->RawName();
    o.Line.Parity = sdv::TParity::pNone;
    QString error;
    if (!link.Open(o, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        const sdv::cli::TRegistersRead r = link.ReadRegisters(1, 0, 19);
        if (!r.Ok()) {
            state.SkipWithError(sdv::cli::FailureText(1, r.Run).toStdString().c_str());
            break;
        }
    }
    state.counters["reads/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Read)->Arg(Pty)->Arg(Rfc2217)->Arg(Raw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
#ifdef SDV_SIM_PROGRAM
    const QString program = QStringLiteral(SDV_SIM_PROGRAM);
#else
    const QString program = QStringLiteral("sdv-sim");
#endif
    QProcess sim;
    sim.start(program, {"--no-drift", "-d", "address=1,turnaround=0"});
    if (!sim.waitForReadyRead(10000) || !sim.canReadLine()) {
        std::fprintf(stderr, "bench_net: sdv-sim did not start\n");
        return 1;
    }
    g_pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
    sdv::test::Ser2Net server;
    g_server = &server;
    g_serverUp = sdv::test::Ser2Net::Installed() && server.Start(g_pty);
    if (!g_serverUp)
        std::fprintf(stderr, "bench_net: ser2net did not start; only the pseudo-terminal is measured\n");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.Stop();
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
