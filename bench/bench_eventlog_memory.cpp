// Peak memory of opening event-log files: the worst files of the largest size the
// window opens (64 MiB of ";", of line feeds, of one long field) and the largest
// files the reader accepts (every cell it allows, all the text it allows). The
// counter peak_MiB is how far the process's resident memory rose above what it was
// before the open (the peak of resident memory is reset first), table included; the
// reader's limits keep it under about 150 MiB whatever the file.

#include "service/core/EventLogFile.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

using namespace sdv;

namespace {

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"), or -1.
long long StatusKb(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0)
            return std::stoll(line.substr(key.size() + 1));
    }
    return -1;
}

// Gives the memory freed so far back to the system (so that what an earlier run left
// in the heap does not hide this one's), then sets the peak of resident memory back
// to what is resident now.
bool ResetPeak()
{
    malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear);
}

// The files, written once.
class Files {
public:
    static Files& Get()
    {
        static Files files;
        return files;
    }
    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

private:
    Files()
    {
        constexpr qsizetype Size = EventLogFileMaxBytes;
        Write("semicolons.csv", QByteArray(Size, ';'));
        Write("linefeeds.csv", QByteArray(Size, '\n'));
        Write("onefield.csv", QByteArray(Size, 'a'));
        // every cell and all the text allowed: 1024 lines of 1024 fields of 16 characters
        const QByteArray field(static_cast<qsizetype>(EventLogFileMaxChars / EventLogFileMaxCells), 'x');
        Write("cells.csv", ((field + ';').repeated(EventLogFileMaxColumns - 1) + field + "\r\n")
                               .repeated(EventLogFileMaxCells / EventLogFileMaxColumns));
        // all the text allowed: lines of one 256-character field
        const qsizetype lines = EventLogFileMaxChars / 256;
        Write("text.csv", (QByteArray(256, 'x') + "\r\n").repeated(lines));
    }
    void Write(const char* name, const QByteArray& bytes)
    {
        QFile f(Path(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    QTemporaryDir dir_;
};

void Open(benchmark::State& state, const char* name)
{
    const QString path = Files::Get().Path(name);
    long long peakKb = 0;
    qsizetype lines = 0;
    bool refused = false;
    for (auto _ : state) {
        if (!ResetPeak()) {
            state.SkipWithError("the peak of resident memory cannot be reset");
            return;
        }
        const long long before = StatusKb("VmRSS");
        {
            const TEventLogFileContent content = ReadEventLogFile(path);
            TEventLogTable table;
            ApplyEventLogFile(table, content);
            benchmark::DoNotOptimize(table.Rows.data());
            lines = content.Lines.size();
            refused = content.Status == TEventLogFileStatus::Error;
        }
        peakKb = std::max(peakKb, StatusKb("VmHWM") - before);
    }
    state.counters["peak_MiB"] = static_cast<double>(peakKb) / 1024.0;
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["refused"] = refused ? 1 : 0;
}

BENCHMARK_CAPTURE(Open, Semicolons64MiB, "semicolons.csv")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Open, LineFeeds64MiB, "linefeeds.csv")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Open, OneField64MiB, "onefield.csv")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Open, EveryCellAndAllTheTextAllowed, "cells.csv")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Open, AllTheTextInLongFields, "text.csv")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
