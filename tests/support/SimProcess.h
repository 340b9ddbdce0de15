#pragma once
// The sdv-sim program started by a test, serving its line on a new pseudo-terminal.

#include "link/Clock.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace sdv::test {

// The sdv-sim program as a child process: started with arguments, its first line
// of output (the path it serves) awaited, stopped with SIGTERM.
class SimProcess {
public:
    explicit SimProcess(IClock& clock) : clock_(clock) {}
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    static QString Program();
    // Starts it and waits (at most limitMs) for the path it prints. Empty on failure.
    QString Start(const QStringList& args, int limitMs = 10000);
    // SIGTERM; waits for the end. The exit code, or -1 when it did not end in time.
    int Stop(int limitMs = 5000);
    // Waits for a run that ends by itself (--help, a refused file). The exit code, or
    // -1 when it did not end in time.
    int Finish(int limitMs = 5000);
    // Everything it printed so far (standard output, standard error).
    QString Output();
    QString Errors();
    bool Running() const { return process_.state() != QProcess::NotRunning; }

private:
    IClock& clock_;
    QProcess process_;
    QByteArray out_;
    QByteArray err_;
};

}  // namespace sdv::test
