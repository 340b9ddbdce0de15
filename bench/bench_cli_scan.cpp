// sdvtool-cli scan of a whole line (addresses 1..247) on virtual time (the figures are
// the line's, not the processor's): the command's own scan (the window's TScanOp over
// the command's line, each probe as soon as the one before is over) with the time-out
// per address the command takes (ScanProbeTimeoutMs: the line time of the request and
// its reply plus the default 50 ms allowance) at 1200, 9600, 19200 and 115200 baud,
// even parity, with six detectors at addresses 1..6 answering (at the simulator's 3 ms
// turnaround); the master pauses as the command's does (20 + 5 ms after a reply, 5 ms
// after a time-out). The scan must end within 1.3 times 247 time-outs.
//
// Counters: scan_s     the time from the first request to the last time-out
//           timeout_ms the time-out per address
//           limit_s    1.3 × 247 × timeout_ms
//           found      detectors that answered
//           scan_500   the same scan with the 500 ms time-out the command had before

#include "cli/CliHost.h"
#include "cli/CliLink.h"
#include "cli/CliOptions.h"
#include "operations/core/ops/ReadOps.h"
#include "sim/SimLine.h"

#include <benchmark/benchmark.h>

namespace {

using namespace sdv;

constexpr int LastAddress = 247;

struct TScan {
    double Seconds = 0;
    int Found = 0;
    bool Done = false;
};

// The command's scan of the whole line, each probe with timeoutMs.
TScan ScanLine(const TLineSettings& line, int timeoutMs)
{
    VirtualClock clock;
    SimPorts ports{clock};
    SimBus& bus = ports.Add(QStringLiteral("COM1"));
    for (std::uint8_t a = 1; a <= 6; ++a)
        bus.Add(SimDetectorSpec{.Address = a, .Line = line});
    cli::TCliLink link{clock, ports.Factory()};
    cli::TPortOptions options;
    options.Port = QStringLiteral("COM1");
    options.Line = line;
    TScan out;
    QString error;
    if (!link.Open(options, &error))
        return out;
    const cli::TCliIo io{[](const QString&) {}, [](const QString&) {}, nullptr};
    cli::TCliHost host{link, io};
    host.OnFound = [&](int, std::int32_t) { ++out.Found; };
    TScanRange range;
    range.From = 1;
    range.To = LastAddress;
    range.ProbeTimeoutMs = timeoutMs;
    range.Chained = true;
    const qint64 start = clock.NowMs();
    const TRunResult r = link.Run(std::make_unique<TScanOp>(range), host, false, LastAddress * (timeoutMs + 1000));
    out.Seconds = static_cast<double>(clock.NowMs() - start) / 1000.0;
    out.Done = r.Why == TLineEnd::Done;
    return out;
}

void BM_CliScanWholeLine(benchmark::State& state)
{
    const auto baud = static_cast<std::uint32_t>(state.range(0));
    cli::TCliOptions o;
    o.Port.Line = TLineSettings{baud, 8, TParity::pEven, TStopBits::sbOne};
    const int timeoutMs = cli::ScanProbeTimeoutMs(o);
    TScan scan;
    TScan before;
    for (auto _ : state) {
        scan = ScanLine(o.Port.Line, timeoutMs);
        before = ScanLine(o.Port.Line, 500);
    }
    const double limitS = 1.3 * LastAddress * timeoutMs / 1000.0;
    state.counters["scan_s"] = scan.Seconds;
    state.counters["timeout_ms"] = timeoutMs;
    state.counters["limit_s"] = limitS;
    state.counters["found"] = scan.Found;
    state.counters["scan_500"] = before.Seconds;
    if (!scan.Done || !before.Done)
        state.SkipWithError("the scan did not run to its end");
    if (scan.Found != 6)
        state.SkipWithError("a detector of the line was not found");
    if (scan.Seconds > limitS)
        state.SkipWithError("the scan took longer than 1.3 times its time-outs");
}
BENCHMARK(BM_CliScanWholeLine)->ArgName("baud")->Arg(1200)->Arg(9600)->Arg(19200)->Arg(115200)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
