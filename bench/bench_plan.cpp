// sdvtool-cli's plan check of a line of 50 detectors (addresses 1..50, 19200 8E1, the
// simulated detector's 3 ms turnaround) on the simulated line on virtual time: the
// figures are the line's, not the processor's. The plan is the line's own, saved by
// `plan save` first; the check reads every planned address once (registers 0..18).
//
// Counters: check_s  the time of the check from its first request to its end
//           line_s   the line time of its reads: each request (8 bytes) and reply
//                    (43 bytes) at 19200 8E1
//           ratio    check_s / line_s (target: within 1.2 with --pause 0)
//           rows     the rows checked as planned (all 50)
// The arguments: pause_ms -1 is the main window's pauses (20 + 5 ms after every
// reply), 0 none (the line quiet for the detector's 3.5 characters is kept by the
// master's own frame gap).

#include "BenchMain.h"
#include "cli/CliCommands.h"
#include "cli/CliLink.h"
#include "cli/CliOptions.h"
#include "cli/CliPlan.h"
#include "link/Clock.h"
#include "sim/SimBus.h"
#include "sim/SimLine.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

using namespace sdv;
using cli::TCliLink;

constexpr int Detectors = 50;
constexpr int RequestBytes = 8;
constexpr int ReplyBytes = 5 + 2 * RegisterCount;

struct TOutcome {
    double CheckS = 0;
    double LineS = 0;
    int AsPlanned = 0;
    int Code = -1;
};

int Run(const QStringList& args, TCliLink& link, const cli::TCliIo& io)
{
    cli::TCliOptions options;
    QString error;
    if (!cli::ParseCliArguments(args, &options, &error) || !cli::CheckCommandArguments(options, &error))
        return -1;
    if (!link.Open(options.Port, &error))
        return -1;
    cli::SetMasterPause(link.Master(), options.PauseMs);
    return cli::RunPlanCommand(options, link, io);
}

TOutcome Check(int pauseMs)
{
    VirtualClock clock;
    SimPorts ports(clock);
    SimBus& bus = ports.Add(QStringLiteral("SIM"));
    for (int a = 1; a <= Detectors; ++a)
        bus.Add(SimDetectorSpec{.Address = static_cast<std::uint8_t>(a), .Serial = static_cast<std::uint32_t>(9400100 + a)});
    QTemporaryDir dir;
    const QString plan = dir.filePath(QStringLiteral("plan.csv"));
    QStringList common{QStringLiteral("--port"), QStringLiteral("SIM")};
    if (pauseMs >= 0)
        common << QStringLiteral("--pause") << QString::number(pauseMs);
    TOutcome out;
    const cli::TCliIo quiet{[](const QString&) {}, [](const QString&) {}, nullptr};
    {
        TCliLink link(clock, ports.Factory());
        if (Run(QStringList{QStringLiteral("plan"), QStringLiteral("save"), plan, QStringLiteral("--to"),
                            QString::number(Detectors)}
                    + common,
                link, quiet)
            != cli::ExitOk)
            return out;
    }
    const cli::TCliIo counting{[&out](const QString& line) { out.AsPlanned += line.endsWith(QStringLiteral(": как в плане")); },
                               [](const QString&) {}, nullptr};
    TCliLink link(clock, ports.Factory());
    const qint64 start = clock.NowMs();
    out.Code = Run(QStringList{QStringLiteral("plan"), QStringLiteral("check"), plan} + common, link, counting);
    out.CheckS = static_cast<double>(clock.NowMs() - start) / 1000.0;
    const TLineSettings line{};
    out.LineS = static_cast<double>(line.LineTimeUs(RequestBytes + ReplyBytes) * Detectors) / 1e6;
    return out;
}

void BM_PlanCheck50(benchmark::State& state)
{
    const auto pause = static_cast<int>(state.range(0));
    TOutcome o;
    for (auto _ : state)
        o = Check(pause);
    if (o.Code != cli::ExitOk || o.AsPlanned != Detectors)
        state.SkipWithError("the line was not found as planned");
    state.counters["check_s"] = o.CheckS;
    state.counters["line_s"] = o.LineS;
    state.counters["ratio"] = o.CheckS / o.LineS;
    state.counters["rows"] = o.AsPlanned;
}
BENCHMARK(BM_PlanCheck50)->ArgName("pause_ms")->Arg(0)->Arg(-1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return sdv::bench::RunOnQtCore(argc, argv); }
