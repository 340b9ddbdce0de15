// sdvtool-cli log, log-erase and zero: the detector's service mode as the window runs it
// (the event log read or erased, a toxic sensor's zero), and the zero command of the
// others.

#include "cli/CliHost.h"
#include "cli/CliRun.h"

#include "device/RegisterMap.h"
#include "link/NetChannel.h"
#include "link/files/SafeFile.h"
#include "operations/core/Zero.h"
#include "operations/core/ops/ServiceModeOp.h"
#include "operations/core/ops/WriteOps.h"
#include "service/core/EventLogFile.h"
#include "service/core/ServiceChannel.h"
#include "service/core/ServiceTexts.h"
#include "service/core/ToxicZeroRule.h"

namespace sdv::cli {

namespace {

// What a run of the service mode came to.
struct TServiceOutcome {
    bool TaskDone = false;
    bool BackInModbus = false;
    TLogBlocks Blocks;
};

// The detector's service mode for task, as the window runs it (the switch, the pause,
// the exchange, the way back to Modbus); done then says what the command makes of a
// run that ended well.
int ServiceMode(TCliRun& run, TServiceTask task, TToxicLimitsSource limits,
                const std::function<int(const TServiceOutcome&)>& done)
{
    const TCliOptions& o = run.Options;
    // a raw TCP port cannot switch the line to the service settings
    if (IsFixedLinePort(run.Link.Port().Port()))
        return run.Failed(FixedLineServiceRefusal(run.Link.Port().Port()));
    if (task != TServiceTask::ToxicZero)
        run.ReadForJournal();  // the zero has read it already
    if (Stopped())
        return run.Failed(QStringLiteral("interrupted"));
    TCliHost host(run.Link, run.Io);
    auto op = std::make_unique<TServiceModeOp>(run.Address(), task, QString(), std::move(limits));
    TServiceOutcome outcome;
    op->OnOutcome = [&outcome](const TServiceModeOp& ended) {
        outcome.TaskDone = ended.TaskDone();
        outcome.BackInModbus = ended.BackInModbus();
        outcome.Blocks = ended.Blocks;
    };
    // a second signal from here on names the detector that may be left in its service mode
    ServiceAddress = run.Address();
    const TRunResult r = run.Link.Run(std::move(op), host);
    ServiceAddress = 0;
    TellOutcome(run, host, r);
    if (r.Why == TLineEnd::Stopped) {
        if (!outcome.BackInModbus)
            run.Err(MsgRestartNeeded());
        else if (task == TServiceTask::ReadLog)
            return run.Failed(QStringLiteral("interrupted; the detector is back in Modbus, %1 not written")
                                  .arg(o.Out == QLatin1String("-") ? QStringLiteral("the log") : o.Out));
        return run.Failed(QStringLiteral("interrupted"));
    }
    if (r.Why != TLineEnd::Done)
        return ExitFailed;
    if (task == TServiceTask::ToxicZero && outcome.TaskDone)
        run.ReadForJournal();  // the as-left reading of the zero
    return done(outcome);
}

// The exit status of a run that did its task or did not.
int TaskDone(const TServiceOutcome& op) { return op.TaskDone ? ExitOk : ExitFailed; }

}  // namespace

int RunLog(TCliRun& run)
{
    const TCliOptions& o = run.Options;
    const bool toStandardOutput = o.Out == QLatin1String("-");
    if (!toStandardOutput) {
        // found out before the detector leaves Modbus
        const TFileResult writable = CheckFileCanBeSaved(o.Out);
        if (!writable.Ok)
            return run.Failed(writable.Error);
    }
    return ServiceMode(run, TServiceTask::ReadLog, {}, [&](const TServiceOutcome& op) {
        if (!op.TaskDone)
            return ExitFailed;
        TEventLogTable table;
        DecodeEventLog(op.Blocks, table);
        const QByteArray bytes = EventLogFileBytes(table, table.RowCount());
        if (toStandardOutput) {
            // line by line as the file holds them: the mark in front, CR LF after each
            const QString text = QString::fromUtf8(QByteArrayView(bytes).sliced(3));
            QStringList lines = text.split(QStringLiteral("\r\n"));
            lines.removeLast();  // after the last CR LF
            for (qsizetype i = 0; i < lines.size(); ++i)
                run.Io.Out((i == 0 ? QString(QChar(0xFEFF)) : QString()) + lines[i] + QLatin1Char('\r'));
            return ExitOk;
        }
        const TFileResult saved = SaveFileAtomically(o.Out, bytes);
        if (!saved.Ok)
            return run.Failed(saved.Error);
        return ExitOk;
    });
}

int RunLogErase(TCliRun& run)
{
    return ServiceMode(run, TServiceTask::EraseLog, {}, TaskDone);
}

int RunZero(TCliRun& run)
{
    TDetectorState state;
    const TRunResult r = run.ReadState(state);
    if (r.Why != TLineEnd::Done)
        return run.Failed(QString(), r);
    if (RefusedInFault(state.Device(), run.Address(), TJournalAction::Zero, run.Link.Recorder()))
        return run.Failed(ZeroText::DeviceFault + QStringLiteral(" (") + state.Device().StateText + QLatin1Char(')'));
    if (Stopped())
        return run.Failed(QStringLiteral("interrupted"));

    if (ZeroThroughServiceMode(state.Devices, state.Reading.Catalog, run.Address())) {
        const auto limits = [&] { return ToxicZeroLimitsOf(state.Devices, state.Reading.Catalog, run.Address()); };
        return ServiceMode(run, TServiceTask::ToxicZero, limits, TaskDone);
    }
    // the zero command, as the window's zero button sends it; once sent, its echo is
    // awaited whatever the user asks
    TCliHost host(run.Link, run.Io);
    const TRunResult z = run.Link.Run(std::make_unique<TSingleWriteOp>(TLineOp::Calibration, run.Address(),
                                                                       Reg::Concentration, ConcCommand::SetZero),
                                      host, false);
    TellOutcome(run, host, z);
    if (z.Why != TLineEnd::Done)
        return ExitFailed;
    run.ReadForJournal();  // the as-left reading of the zero
    return ExitOk;
}

}  // namespace sdv::cli
