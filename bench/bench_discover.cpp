// The search for a line's settings on the simulated line, on virtual time (the figures
// are the line's, not the processor's): the worst case, a detector at the last setting
// tried (1200 baud, odd parity) at address 247, against the sum of the line times its
// probes need, for allowances of 5 (just above the simulated detector's 3 ms
// turnaround), 50 (the program's default) and 100 ms; and a
// detector at the factory setting at address 247, which must be found within 25 s; and
// a line that a second master polls at 19200 8N1 every 1, 2, 3 and 5 s, which the
// search must hear without sending a frame (search_s: how long it took to tell).
// The master pauses as the main window's does (5 ms after each probe); the listening
// takes its default 6 s on a silent line.
//
// Counters: search_s  the time from the start to the port left at the settings found
//           line_s    the line time of every probe (8 bytes at its setting) and of the
//                     one reply (9 bytes): what the line carries
//           floor_s   the line time of every probe and of a reply to each (17 bytes):
//                     the least a search that waits for every possible reply needs
//           ratio     search_s / line_s
//           ratio_floor  search_s / floor_s
//           probes    probes sent

#include "BenchMain.h"
#include "link/Comm.h"
#include "link/Modbus.h"
#include "operations/RecordingHost.h"
#include "operations/core/LineOwner.h"
#include "operations/core/ops/DiscoverOp.h"
#include "sim/SimLine.h"

#include <benchmark/benchmark.h>


namespace {

using namespace sdv;

struct TOutcome {
    double SearchS = 0;
    double LineS = 0;
    double FloorS = 0;
    int Probes = 0;
    bool Found = false;
};

TOutcome Search(const TLineSettings& at, int address, int allowanceMs)
{
    test::OperationLine line;
    line.master.SetDelayPoll(20);
    line.master.SetDelayWrite(5);
    line.bus.Add(SimDetectorSpec{.Address = static_cast<std::uint8_t>(address), .Line = at});
    TOutcome out;
    auto op = std::make_unique<TDiscoverOp>(TDiscoverOptions{.AllowanceMs = allowanceMs});
    op->OnOutcome = [&](const TDiscoverOp& d, TLineEnd) {
        out.Found = d.Found().has_value() && *d.Found() == at;
        out.Probes = d.Probes();
    };
    line.line.Begin(std::move(op));
    line.clock.RunUntil([&] { return line.line.Idle(); }, 3'600'000);
    out.SearchS = static_cast<double>(line.clock.NowMs()) / 1000.0;
    // every probe's line time at the setting it went out at, and the reply
    std::int64_t us = 0;
    std::int64_t floorUs = 0;
    int left = out.Probes;
    for (const TLineSettings& s : TDiscoverOp::Order(TStopBits::sbOne)) {
        const int here = std::min(left, ScanLastAddress);
        us += s.LineTimeUs(TDiscoverOp::ProbeBytes) * here;
        floorUs += s.LineTimeUs(TDiscoverOp::ProbeBytes + TDiscoverOp::ReplyBytes) * here;
        left -= here;
        if (left == 0) {
            us += s.LineTimeUs(TDiscoverOp::ReplyBytes);
            break;
        }
    }
    out.LineS = static_cast<double>(us) / 1e6;
    out.FloorS = static_cast<double>(floorUs) / 1e6;
    return out;
}

void Report(benchmark::State& state, const TOutcome& o)
{
    if (!o.Found)
        state.SkipWithError("the detector was not found");
    state.counters["search_s"] = o.SearchS;
    state.counters["line_s"] = o.LineS;
    state.counters["floor_s"] = o.FloorS;
    state.counters["ratio"] = o.SearchS / o.LineS;
    state.counters["ratio_floor"] = o.SearchS / o.FloorS;
    state.counters["probes"] = o.Probes;
}

void BM_DiscoverWorstCase(benchmark::State& state)
{
    const auto allowance = static_cast<int>(state.range(0));
    TOutcome o;
    for (auto _ : state)
        o = Search(TLineSettings{1200, 8, TParity::pOdd, TStopBits::sbOne}, 247, allowance);
    Report(state, o);
}
BENCHMARK(BM_DiscoverWorstCase)->ArgName("allowance_ms")->Arg(5)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DiscoverFactorySetting(benchmark::State& state)
{
    TOutcome o;
    for (auto _ : state)
        o = Search(TLineSettings{}, 247, TDiscoverOptions::DefaultAllowanceMs);
    Report(state, o);
    if (o.SearchS > 25.0)
        state.SkipWithError("the factory setting took longer than 25 s");
}
BENCHMARK(BM_DiscoverFactorySetting)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DiscoverSecondMaster(benchmark::State& state)
{
    const auto periodMs = static_cast<int>(state.range(0));
    const TLineSettings none19200{19200, 8, TParity::pNone, TStopBits::sbOne};
    double searchS = 0;
    int probes = -1;
    bool heard = false;
    for (auto _ : state) {
        test::OperationLine line;
        line.master.SetDelayWrite(5);
        line.bus.Add(SimDetectorSpec{.Address = 3, .Line = none19200});
        line.bus.Add(SimDetectorSpec{.Address = 9});  // would answer a probe at the first setting
        SimPoller poller(line.clock, line.bus, SimPollerSpec{none19200, {3}, periodMs, 0, 2});
        auto op = std::make_unique<TDiscoverOp>();
        op->OnOutcome = [&](const TDiscoverOp& d, TLineEnd) {
            probes = d.Probes();
            heard = d.OtherMaster() && d.OtherMaster()->Line == none19200;
        };
        line.line.Begin(std::move(op));
        line.clock.RunUntil([&] { return line.line.Idle(); }, 3'600'000);
        searchS = static_cast<double>(line.clock.NowMs()) / 1000.0;
    }
    state.counters["search_s"] = searchS;
    state.counters["probes"] = probes;
    if (!heard || probes != 0)
        state.SkipWithError("the second master was not heard, or a probe went out");
}
BENCHMARK(BM_DiscoverSecondMaster)->ArgName("period_ms")->Arg(1000)->Arg(2000)->Arg(3000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return sdv::bench::RunOnQtCore(argc, argv); }
