/*
 * Runs one gas test on a detector and prints it as plain text or as JSON objects, one to a line.
 * The request is filled from the parsed options, the operation is given its hooks, and link.Run
 * then takes it over. During the run the hooks print samples and steps and catch the finished
 * record. The host's messages, the result and the exit status follow once the run has returned.
 */
#include "cli/CliGasTest.h"

#include "cli/CliHost.h"
#include "operations/core/journal/GasTestJournal.h"
#include "operations/core/ops/GasTestOp.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace sdv::cli {

namespace {

void Json(const TCliIo& io, const QJsonObject& o)
{
    io.Out(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

}  // namespace

int RunGasTestCommand(const TCliOptions& o, TCliLink& link, const TCliIo& io)
{
    // The optional is dereferenced unchecked, so the first argument must already be known to be a
    // number from 1 to 247.
    const int address = static_cast<int>(*ParseNumber(o.Arguments[0], 1, 247));
    const bool jsonl = o.Format == TWatchFormat::Jsonl;
    TGasTestRequest request;
    request.Applied = o.Gas.value_or(0.0);
    request.TolerancePct = o.TolerancePct.value_or(GasTestTolerance(ProgramJournal()));
    request.LimitS = o.LimitS.value_or(DefaultGasTestLimitS);

    auto op = std::make_unique<TGasTestOp>(address, request);
    std::optional<TGasStep> told;
    const auto step = [&](const QString& text) {
        if (jsonl)
            Json(io, QJsonObject{{QStringLiteral("step"), text}});
        else
            io.Out(text);
    };
    op->ConfirmWarnings = [&io](const QStringList& warnings) {
        io.Err(QStringLiteral("sdvtool-cli: ") + GasTestText::WarningsIntro + QLatin1Char(' ')
               + warnings.join(QStringLiteral(", ")));
        return true;  // nothing is written: the test is made and the warning kept with it
    };
    op->OnSample = [&](const TGasTestOp& t) {
        const TGasTestAnalysis* a = t.Analysis();
        if (!a || a->Samples().empty())
            return;
        if (jsonl) {
            const TGasSample& s = a->Samples().back();
            Json(io, QJsonObject{{QStringLiteral("t"), s.TimeMs / 1000.0},
                                 {QStringLiteral("value"), s.Value},
                                 {QStringLiteral("unit"), a->Params().Unit},
                                 {QStringLiteral("threshold1"), (s.StateWord & StateBit::Threshold1) != 0},
                                 {QStringLiteral("threshold2"), (s.StateWord & StateBit::Threshold2) != 0}});
        }
        // An empty told differs from every step, so the first sample that has an analysis tells
        // its step; later samples tell one only when it changes. Done is left out because the
        // result follows.
        if (a->Step() != told && a->Step() != TGasStep::Done) {
            told = a->Step();
            step(GasStepText(*told));
        }
    };
    // Kept out here because the operation itself is moved into link.Run; still empty afterwards
    // means no record was made.
    std::optional<TGasTestRecord> measured;
    op->OnFinished = [&](const TGasTestOp& t, TLineEnd) { measured = t.Record(); };

    TCliHost host(link, io);
    // The run's limit grows with the test's own: a LimitS of 120 gives (360 + 60) * 1000 = 420000
    // ms.
    const int limitMs = (3 * request.LimitS + 60) * 1000;
    const TRunResult r = link.Run(std::move(op), host, true, limitMs);
    for (const QString& m : host.Messages)
        io.Err(QStringLiteral("sdvtool-cli: ") + m);
    if (!measured) {
        if (r.Why == TLineEnd::TimedOut)
            io.Err(QStringLiteral("sdvtool-cli: ") + FailureText(TRequestFailure{TRequestFailure::TKind::NoReply, address, {}}));
        else if (!r.Error.isEmpty())
            io.Err(QStringLiteral("sdvtool-cli: ") + r.Error);
        return ExitFailed;
    }
    if (jsonl) {
        Json(io, QJsonObject{{QStringLiteral("result"), GasTestJson(*measured)}});
    } else {
        for (const QString& line : GasTestSummaryLines(measured->Params, measured->Result))
            io.Out(line);
    }
    // A record can exist although the run timed out: both are told, and the exit status follows
    // the record.
    if (r.Why == TLineEnd::TimedOut)
        io.Err(QStringLiteral("sdvtool-cli: ") + FailureText(TRequestFailure{TRequestFailure::TKind::NoReply, address, {}}));
    return measured->Result.Passed() ? ExitOk : ExitFailed;
}

}  // namespace sdv::cli
