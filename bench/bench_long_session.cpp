// A day of automatic reading on the demo line, on virtual time: the program as it
// starts, the demo line chosen, a scan, then automatic reading of one detector for the
// given number of hours (43 200 reads, some 800 000 lines of exchange log in 24).
// Reported per run:
//   handler_us_first / handler_us_last    mean time of the window's reply handler
//                                         (decoding, panel, exchange log) in the first
//                                         and the last hour
//   handler_us_max                        the longest reply handling of the day
//   us_per_read_first / us_per_read_last  wall time per answered read in the first and
//                                         the last hour (the simulated detector, the
//                                         master and the event loop included)
//   rss_mib_first / rss_mib_last          resident memory after the first and last hour
//   session_lines / session_mib           the exchange log kept for saving
//   screen_lines                          lines on the screen
//   save_ms / saved_lines                 saving the exchange log to a file
// The argument `screen limit` 0 shows every line on the screen (how the window behaves
// without its limit), 1 the window as it is.
// BM_AppendReplyToLog: one reply appended to the exchange log on the screen and painted.

#include "BenchWindow.h"

#include "app/Services.h"
#include "app/UnitMain.h"
#include "app/widgets/DeviceBox.h"
#include "support/TreeClicks.h"
#include "link/Clock.h"
#include "link/ReplyLog.h"
#include "sim/DemoLine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>

#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

using namespace sdv;

long ResidentMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * sysconf(_SC_PAGESIZE) / (1024 * 1024) : 0;
}

void BM_DayOfAutomaticReading(benchmark::State& state)
{
    const bool screenLimit = state.range(0) != 0;
    const int hours = static_cast<int>(state.range(1));
    for (auto _ : state) {
        VirtualClock clock;
        bench::QuietDialogs dialogs;
        DemoLine demo{clock};
        TServices services{clock, dialogs, demo.Factory(nullptr)};
        auto form = std::make_unique<TFormMain>(services);
        if (!screenLimit)
            form->Log->setMaximumBlockCount(0);
        form->ComBox->SetExtraEntries(DemoLine::PortEntries());
        form->show();
        clock.RunDue();
        form->ComBox->setFocus();
        form->ComBox->lineEdit()->setText(DemoLineText);  // as picked from the list
        form->ComBox->lineEdit()->setModified(true);
        QTest::keyClick(form->ComBox, Qt::Key_Return);
        form->ActFind->trigger();
        clock.RunUntil([&] { return test::DeviceNode(form->DevTree, DemoAddress::Last) != nullptr; }, 60000);
        form->ActStop->trigger();
        QTreeWidgetItem* node = test::DeviceNode(form->DevTree, DemoAddress::Methane);
        if (!node) {
            state.SkipWithError("the demo line did not answer");
            return;
        }
        test::ClickNode(form->DevTree, node);

        // the window's reply handler, timed
        qint64 handlerNs = 0, handlerMaxNs = 0, handled = 0;
        auto handler = form->Modbus.OnModbusReply;
        form->Modbus.OnModbusReply = [&](TModbus* sender, const TModbusPacket& reply, const TModbusRegisterList& regs,
                                         const TModbusCoilList& coils) {
            QElapsedTimer t;
            t.start();
            handler(sender, reply, regs, coils);
            const qint64 ns = t.nsecsElapsed();
            handlerNs += ns;
            handlerMaxNs = std::max(handlerMaxNs, ns);
            ++handled;
        };
        form->BtRead->click();

        double usFirst = 0, usLast = 0, handlerFirst = 0, handlerLast = 0;
        long rssFirst = 0, rssLast = 0;
        for (int hour = 1; hour <= hours; ++hour) {
            const std::int32_t rx = form->RxCount;
            handlerNs = 0;
            handled = 0;
            QElapsedTimer wall;
            wall.start();
            clock.RunFor(3600 * 1000);
            const double us = static_cast<double>(wall.nsecsElapsed()) / 1000.0 / std::max(1, form->RxCount - rx);
            const double handlerUs = static_cast<double>(handlerNs) / 1000.0 / static_cast<double>(std::max<qint64>(1, handled));
            if (hour == 1) {
                handlerFirst = handlerUs;
                usFirst = us;
                rssFirst = ResidentMiB();
            }
            usLast = us;
            handlerLast = handlerUs;
            rssLast = ResidentMiB();
        }

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("day.sdv"));
        dialogs.saveName = path;
        QElapsedTimer save;
        save.start();
        form->ActSaveToFile->trigger();
        const double saveMs = static_cast<double>(save.nsecsElapsed()) / 1e6;
        QFile saved(path);
        const qint64 savedLines = saved.open(QIODevice::ReadOnly) ? saved.readAll().count("\r\n") : -1;

        state.counters["reads"] = form->RxCount;
        state.counters["messages"] = dialogs.messages;
        state.counters["handler_us_first"] = handlerFirst;
        state.counters["handler_us_last"] = handlerLast;
        state.counters["handler_us_max"] = static_cast<double>(handlerMaxNs) / 1000.0;
        state.counters["us_per_read_first"] = usFirst;
        state.counters["us_per_read_last"] = usLast;
        state.counters["rss_mib_first"] = static_cast<double>(rssFirst);
        state.counters["rss_mib_last"] = static_cast<double>(rssLast);
        state.counters["session_lines"] = static_cast<double>(form->Log->SessionText().LineCount());
        state.counters["session_mib"] = static_cast<double>(form->Log->SessionText().ByteCount()) / (1024.0 * 1024.0);
        state.counters["screen_lines"] = form->Log->document()->blockCount();
        state.counters["save_ms"] = saveMs;
        state.counters["saved_lines"] = static_cast<double>(savedLines);
    }
}
BENCHMARK(BM_DayOfAutomaticReading)
    ->ArgNames({"screen_limit", "hours"})
    ->Args({1, 24})
    ->Args({0, 4})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Appending one reply's entry (19 register lines) to the exchange log on the screen,
// with the log already holding `lines` lines (50 000: full, the oldest lines go).
void BM_AppendReplyToLog(benchmark::State& state)
{
    TExchangeLogView view;
    view.setMaximumBlockCount(TFormMain::LogLineLimit);
    view.resize(500, 120);
    view.show();
    TRegisterSnapshot snapshot{};
    TModbusRegisterList regs;
    for (int r = 0; r < SnapshotSlots; ++r)
        regs.Add(static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(r * 77));
    const QString entry = LogLines(RegisterDump(1, 3, regs, snapshot));
    while (view.document()->blockCount() < state.range(0))
        view.appendPlainText(entry);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        view.appendPlainText(entry);
        QCoreApplication::processEvents();  // the repaint it causes
    }
    state.counters["session_lines"] = static_cast<double>(view.SessionText().LineCount());
}
BENCHMARK(BM_AppendReplyToLog)->Arg(1000)->Arg(TFormMain::LogLineLimit)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return sdv::bench::RunWithWidgets(argc, argv); }
