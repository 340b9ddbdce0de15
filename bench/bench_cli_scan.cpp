// sdvtool-cli scan of a whole line (addresses 1..247) on virtual time (the figures are
// the line's, not the processor's): the time-out per address the command takes
// (ScanProbeTimeoutMs: the line time of the request and its reply plus the default
// 50 ms allowance) at 1200, 9600, 19200 and 115200 baud, even parity, with six
// detectors at addresses 1..6 answering (at the simulator's 3 ms turnaround); the
// master pauses as the command's does (20 + 5 ms after a reply, 5 ms after a time-out)
// and sends what the command's scan sends, a read of registers 12 and 13 of each
// address in turn. The scan must end within 1.3 times 247 time-outs.
//
// Counters: scan_s     the time from the first request to the last time-out
//           timeout_ms the time-out per address
//           limit_s    1.3 × 247 × timeout_ms
//           found      detectors that answered
//           scan_500   the same scan with the 500 ms time-out the command had before

#include "cli/CliOptions.h"
#include "device/RegisterMap.h"
#include "link/Comm.h"
#include "link/Modbus.h"
#include "sim/SimLine.h"

#include <benchmark/benchmark.h>

namespace {

using namespace sdv;

constexpr int LastAddress = 247;

struct TScan {
    double Seconds = 0;
    int Found = 0;
};

// Each address in turn, one request of the serial number each, the next when its reply
// or time-out is in: what the command's scan sends.
TScan ScanLine(const TLineSettings& line, int timeoutMs)
{
    VirtualClock clock;
    SimPorts ports{clock};
    SimBus& bus = ports.Add(QStringLiteral("COM1"));
    for (std::uint8_t a = 1; a <= 6; ++a)
        bus.Add(SimDetectorSpec{.Address = a, .Line = line});
    TComm port{clock, ports.Factory()};
    TModbus master{clock};
    port.SetPort(QStringLiteral("COM1"));
    port.SetSettings(line);
    port.SetActive(true);
    port.SetDataProcessor(&master);
    master.SetDevice(&port);
    master.SetTimeout(timeoutMs);
    master.SetDelayPoll(20);
    master.SetDelayWrite(5);
    master.SetActive(true);

    TScan out;
    int address = 1;
    bool waiting = false;
    master.OnModbusReply = [&](TModbus*, const TModbusPacket& reply, const TModbusRegisterList&,
                               const TModbusCoilList&) {
        if (!reply.IsException())
            ++out.Found;
        waiting = false;
    };
    master.OnTimeout = [&](TModbus*) { waiting = false; };
    const qint64 start = clock.NowMs();
    for (; address <= LastAddress; ++address) {
        waiting = true;
        master.ReadRegisters(Reg::SerialHigh, 2, static_cast<std::uint8_t>(address), false);
        clock.RunUntil([&] { return !waiting; }, 60'000);
    }
    out.Seconds = static_cast<double>(clock.NowMs() - start) / 1000.0;
    master.OnModbusReply = nullptr;
    master.OnTimeout = nullptr;
    port.SetDataProcessor(nullptr);
    master.SetDevice(nullptr);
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
    if (scan.Found != 6)
        state.SkipWithError("a detector of the line was not found");
    if (scan.Seconds > limitS)
        state.SkipWithError("the scan took longer than 1.3 times its time-outs");
}
BENCHMARK(BM_CliScanWholeLine)->ArgName("baud")->Arg(1200)->Arg(9600)->Arg(19200)->Arg(115200)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
