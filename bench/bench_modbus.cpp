// Modbus master: received bytes per second through the frame detectors with all
// 247 addresses prepared (as after a bus scan), and the memory those detectors take.

#include "link/Clock.h"
#include "link/Crc16.h"
#include "link/Modbus.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

// ---------------------------------------------------------------- counting allocator
// Live heap bytes of everything allocated with operator new (as the allocator
// really hands them out, rounding included).

namespace {
std::atomic<long long> g_liveBytes{0};

void* CountedAlloc(std::size_t n)
{
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    g_liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void CountedFree(void* p) noexcept
{
    if (!p)
        return;
    g_liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return CountedAlloc(n); }
void* operator new[](std::size_t n) { return CountedAlloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return CountedAlloc(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return operator new(n, std::nothrow); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }

namespace {

using namespace sdv;

class NullLine : public IByteDevice {
public:
    bool SendBlock(const QByteArray&) override { return true; }
};

QByteArray ReadReply(int addr, int count, std::uint16_t seed)
{
    QByteArray f;
    f.append(static_cast<char>(addr));
    f.append(static_cast<char>(3));
    f.append(static_cast<char>(count * 2));
    for (int i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint16_t>(seed + i * 37);
        f.append(static_cast<char>(v >> 8));
        f.append(static_cast<char>(v & 0xFF));
    }
    AppendCrc16(f);
    return f;
}

void PrepareAll(TModbus& mb)
{
    for (int a = 1; a <= 247; ++a)
        mb.PrepareAddress(static_cast<std::uint8_t>(a));
}

// Requests to every address in turn, each answered by a 43-byte reply of 19
// registers after some line noise; the reply arrives in two chunks.
void BM_RepliesWithNoise(benchmark::State& state)
{
    VirtualClock clock;
    NullLine line;
    TModbus mb(clock);
    mb.SetDevice(&line);
    mb.SetActive(true);
    mb.SetTimeout(1000);
    mb.SetDelayPoll(20);
    mb.SetDelayWrite(5);
    std::int64_t replies = 0;
    mb.OnModbusReply = [&](TModbus*, const TModbusPacket&, const TModbusRegisterList& regs, const TModbusCoilList&) {
        replies += regs.Count() == 19;
    };
    PrepareAll(mb);

    std::mt19937 rng(7);
    struct Exchange {
        int addr;
        QByteArray first, second;
    };
    std::vector<Exchange> exchanges;
    for (int a = 1; a <= 247; ++a) {
        QByteArray noise;
        const int n = static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i)
            noise.append(static_cast<char>(rng() & 0xFF));
        const QByteArray bytes = noise + ReadReply(a, 19, static_cast<std::uint16_t>(rng()));
        const int cut = static_cast<int>(rng() % static_cast<unsigned>(bytes.size()));
        exchanges.push_back({a, bytes.left(cut), bytes.mid(cut)});
    }

    std::int64_t bytes = 0;
    std::size_t k = 0;
    for (auto _ : state) {
        const Exchange& e = exchanges[k];
        k = (k + 1) % exchanges.size();
        mb.ReadRegisters(0, 19, static_cast<std::uint8_t>(e.addr), false);
        mb.DataReceive(e.first);
        mb.DataReceive(e.second);
        bytes += e.first.size() + e.second.size();
    }
    state.SetBytesProcessed(bytes);
    state.counters["replies"] = static_cast<double>(replies);
    state.counters["requests"] = static_cast<double>(state.iterations());
}
BENCHMARK(BM_RepliesWithNoise);

// A silent request on the line while the line carries nothing but noise: the raw
// cost of offering bytes to the detectors.
void BM_NoiseWhileWaiting(benchmark::State& state)
{
    VirtualClock clock;
    NullLine line;
    TModbus mb(clock);
    mb.SetDevice(&line);
    mb.SetActive(true);
    PrepareAll(mb);
    mb.ReadRegisters(0, 19, 5, false);
    std::mt19937 rng(11);
    QByteArray noise;
    for (int i = 0; i < 4096; ++i) {
        auto b = static_cast<char>(rng() & 0xFF);
        noise.append(b == 5 ? static_cast<char>(6) : b);  // never the slave's address: no frame starts
    }
    for (auto _ : state)
        mb.DataReceive(noise);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * noise.size());
}
BENCHMARK(BM_NoiseWhileWaiting);

// Memory of the detectors of all 247 addresses, by the allocator and by accounting.
void BM_DetectorMemory(benchmark::State& state)
{
    long long measured = 0;
    std::size_t accounted = 0;
    int detectors = 0;
    for (auto _ : state) {
        VirtualClock clock;
        TModbus mb(clock);
        const int before = mb.DetectorCount();
        const long long live0 = g_liveBytes.load();
        PrepareAll(mb);
        measured = g_liveBytes.load() - live0;
        accounted = mb.DetectorMemory();
        detectors = mb.DetectorCount() - before;
        benchmark::DoNotOptimize(mb);
    }
    // 246 addresses are new (10 is prepared by the constructor).
    state.counters["detectors"] = detectors;
    state.counters["heap_bytes_per_address"] = static_cast<double>(measured) / 246.0;
    state.counters["accounted_bytes_per_address"] = static_cast<double>(accounted) / 247.0;
    state.counters["heap_KiB_247_addresses"] = static_cast<double>(measured) * 247.0 / 246.0 / 1024.0;
}
BENCHMARK(BM_DetectorMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
