// The reply handler of the main window: one reply of registers 0..18 of the selected
// detector from the port to the device panel (frame detection, the reply event, the
// exchange log, decoding), with the trend section unfolded and the line monitor open
// against both closed; and the drawing of an hour of trend, which runs later from the
// event loop, not in the handler.

#include "BenchWindow.h"

#include "app/Services.h"
#include "app/UnitMain.h"
#include "app/widgets/ToolPanel.h"
#include "app/widgets/TrendChart.h"
#include "link/Crc16.h"
#include "sim/SimDetector.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace sdv;

constexpr int Address = 5;

struct Window {
    VirtualClock clock;
    bench::QuietDialogs dialogs;
    TServices services{clock, dialogs, [](const QString&) { return std::make_unique<test::QuietChannel>(); }};
    std::unique_ptr<TFormMain> form = std::make_unique<TFormMain>(services);
    SimDetector detector{SimDetectorSpec{.Model = SimModel::Sdv11, .Address = Address}};
    QByteArray request;
    QByteArray reply;

    Window(bool trend, bool monitor)
    {
        form->ComPort.SetActive(true);
        form->AddFoundDevice(Address, static_cast<std::int32_t>(detector.Serial()));
        QTreeWidgetItem* node = form->DevTree->topLevelItem(0)->child(0);
        form->SelectedNode = node;
        form->TrendSelect(Address);
        request = QByteArray::fromHex("050300000013");
        AppendCrc16(request);
        reply = detector.HandleFrame(request);
        form->show();
        form->DevPanel->Section(5)->SetCollapsed(!trend);
        if (monitor)
            form->ActMonitor->trigger();
        QApplication::processEvents();
    }

    void OneReply()
    {
        form->RequestRegisters(Address);
        form->Modbus.DataReceive(reply);
    }
};

// Each iteration: the read request and its reply handled, up to the end of the reply
// event. The idle time-out, the monitor's view and the repaints asked for run
// afterwards, untimed, as the event loop runs them.
void RunReplies(benchmark::State& state, bool trend, bool monitor)
{
    Window w(trend, monitor);
    for (auto _ : state) {
        w.OneReply();
        state.PauseTiming();
        w.clock.RunFor(1100);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["readings"] = static_cast<double>(w.form->Trend.Samples().size());
}

void BM_ReplyHandler_TrendAndMonitorClosed(benchmark::State& state) { RunReplies(state, false, false); }
void BM_ReplyHandler_TrendOpen(benchmark::State& state) { RunReplies(state, true, false); }
void BM_ReplyHandler_MonitorOpen(benchmark::State& state) { RunReplies(state, false, true); }
void BM_ReplyHandler_TrendAndMonitorOpen(benchmark::State& state) { RunReplies(state, true, true); }
BENCHMARK(BM_ReplyHandler_TrendAndMonitorClosed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplyHandler_TrendOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplyHandler_MonitorOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplyHandler_TrendAndMonitorOpen)->Unit(benchmark::kMicrosecond);

// Drawing the chart of an hour of readings every 2 s (1800 points).
void BM_TrendChartDrawHour(benchmark::State& state)
{
    TTrend trend;
    for (int i = 0; i <= 1800; ++i) {
        TTrendSample s;
        s.TimeMs = i * 2000LL;
        s.Concentration = 20 + 10 * ((i / 100) % 2) + (i % 7) * 0.1;
        s.Decimals = 1;
        s.Unit = QStringLiteral("%НКПР");
        s.LoopCurrent = 4 + s.Concentration * 0.16;
        trend.Add(Address, s);
    }
    trend.RangeTop = 100;
    trend.Threshold1 = 20;
    trend.Threshold2 = 40;
    trend.Unit = QStringLiteral("%НКПР");
    TTrendChart chart;
    chart.SetTrend(&trend);
    chart.resize(410, 143);
    for (auto _ : state)
        benchmark::DoNotOptimize(chart.Picture(QSize(410, 143)));
}
BENCHMARK(BM_TrendChartDrawHour)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return sdv::bench::RunWithWidgets(argc, argv); }
