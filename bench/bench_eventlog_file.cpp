// Opening and saving large event-log files: the time must grow linearly with the
// number of lines (a file of 100 000 lines opens without freezing the window).

#include "link/files/Cp1251.h"
#include "service/core/EventLogFile.h"

#include <benchmark/benchmark.h>

using namespace sdv;

namespace {

// The header counts as one of the lines, so the records run from 1 to lines - 1: for 4 lines, the
// header, quoted records 1 and 2, and plain record 3.
QString FileText(int lines)
{
    QString text = QStringLiteral("№;Событие;Информация\r\n");
    for (int i = 1; i < lines; ++i) {
        text += QString::number(i);
        text += i % 3 == 0 ? QStringLiteral(";Изменены настройки интерфейса RS-485;[0x44]: 9600 / 8 - NONE - 1\r\n")
                           : QStringLiteral(";\"Событие; с \"\"кавычками\"\"\";\"\"\r\n");
    }
    return text;
}

void OpenUtf8(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    // The text is built before the loop, so the timing covers only the parsing and the filling of
    // a new table.
    const QByteArray bytes = "\xEF\xBB\xBF" + FileText(lines).toUtf8();
    for (auto _ : state) {
        TEventLogTable table;
        ApplyEventLogFile(table, ParseEventLogFile(bytes));
        benchmark::DoNotOptimize(table.Rows.data());
    }
    state.SetComplexityN(lines);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
// oN fits the times to a straight line and reports the coefficient and the RMS error; steeper
// growth shows as a large error and does not fail the run.
BENCHMARK(OpenUtf8)
    ->Arg(10000)->Arg(30000)->Arg(100000)
    ->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void OpenCp1251(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    const QByteArray bytes = EncodeCp1251(FileText(lines));
    for (auto _ : state) {
        TEventLogTable table;
        ApplyEventLogFile(table, ParseEventLogFile(bytes));
        benchmark::DoNotOptimize(table.Rows.data());
    }
    state.SetComplexityN(lines);
}
BENCHMARK(OpenCp1251)->Arg(100000)->Unit(benchmark::kMillisecond);

// One long line: quoted fields and doubled quotes must not make it quadratic.
void OpenOneLongLine(benchmark::State& state)
{
    const int fields = static_cast<int>(state.range(0));
    // The outer quotes enclose every repeat, so the semicolons and doubled quotes lie inside one
    // quoted field; at 262144 repeats of 5 bytes the line is 1310722 bytes long.
    QByteArray line = "\"" + QByteArray("a\"\"b;").repeated(fields) + "\"";
    for (auto _ : state) {
        const TEventLogFileContent content = ParseEventLogFile(line);
        benchmark::DoNotOptimize(content.Lines.data());
    }
    state.SetComplexityN(fields);
}
BENCHMARK(OpenOneLongLine)
    ->RangeMultiplier(4)->Range(1 << 12, 1 << 18)
    ->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void Save(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    TEventLogTable table;
    // Filled once outside the loop, so parsing does not count towards the time of saving.
    ApplyEventLogFile(table, ParseEventLogFile(FileText(lines).toUtf8()));
    for (auto _ : state) {
        const QByteArray bytes = EventLogFileBytes(table, lines);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetComplexityN(lines);
}
BENCHMARK(Save)
    ->Arg(10000)->Arg(30000)->Arg(100000)
    ->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

// The main() made here creates no QCoreApplication, so code measured in these benchmarks must not
// depend on one.
BENCHMARK_MAIN();
