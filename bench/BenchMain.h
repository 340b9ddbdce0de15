#pragma once
// The main() of the benchmarks that need Qt's event loop but no widgets (the window's
// benchmarks run on BenchWindow.h's RunWithWidgets).

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace sdv::bench {

inline int RunOnQtCore(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace sdv::bench
