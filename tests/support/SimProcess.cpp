/*
 * Runs the simulator as a child process, with every wait made through the clock's RunUntil on a
 * condition of the process. Start hands back the first line printed, and Stop asks for the end and
 * then shares Finish's wait. Output and Errors add what has arrived to buffers that are kept, so
 * each call returns the whole text so far.
 */
#include "support/SimProcess.h"

namespace sdv::test {

SimProcess::~SimProcess()
{
    // The wait uses the clock, which must therefore outlive this object.
    if (Running()) {
        process_.kill();
        clock_.RunUntil([this] { return !Running(); }, 2000);
    }
}

QString SimProcess::Program()
{
#ifdef SDV_SIM_PROGRAM
    return QStringLiteral(SDV_SIM_PROGRAM);
#else
    return QStringLiteral("sdv-sim");
#endif
}

QString SimProcess::Start(const QStringList& args, int limitMs)
{
    process_.start(Program(), args);
    clock_.RunUntil([this] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; }, limitMs);
    // The line is checked before the state, so a program that printed its path and ended at once
    // still counts as started.
    if (!process_.canReadLine()) {
        // why, for the test's message: the program's own words, or that it did not run
        if (process_.error() != QProcess::UnknownError)
            err_ += (Program() + QStringLiteral(": ") + process_.errorString() + QLatin1Char('\n')).toLocal8Bit();
        else if (process_.state() == QProcess::NotRunning)
            err_ += (Program() + QStringLiteral(" ended without printing its path, exit code %1\n")
                         .arg(process_.exitCode()))
                        .toLocal8Bit();
        else
            err_ += (Program() + QStringLiteral(" printed no path within %1 ms\n").arg(limitMs)).toLocal8Bit();
        return {};
    }
    const QByteArray line = process_.readLine();
    // readLine took the line from the process, so it is kept here for Output to include.
    out_ += line;
    return QString::fromLocal8Bit(line).trimmed();
}

int SimProcess::Stop(int limitMs)
{
    if (process_.state() != QProcess::NotRunning)
        process_.terminate();  // SIGTERM
    return Finish(limitMs);
}

int SimProcess::Finish(int limitMs)
{
    if (!clock_.RunUntil([this] { return process_.state() == QProcess::NotRunning; }, limitMs))
        return -1;
    // A run ended by a signal it did not handle has no exit code of its own and gives -1, just
    // like a timeout.
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

QString SimProcess::Output()
{
    out_ += process_.readAllStandardOutput();
    return QString::fromLocal8Bit(out_);
}

QString SimProcess::Errors()
{
    err_ += process_.readAllStandardError();
    return QString::fromLocal8Bit(err_);
}

}  // namespace sdv::test
