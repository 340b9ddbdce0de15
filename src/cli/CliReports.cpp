#include "cli/CliReports.h"

#include "cli/CliPlan.h"

#include "device/Family.h"
#include "device/RegisterMap.h"
#include "operations/core/journal/JournalRecord.h"
#include "cli/CliHost.h"
#include "operations/core/ops/RunOps.h"
#include "operations/core/report/ReportPdf.h"

#include <QDateTime>

namespace sdv::cli {

namespace {

const QString CertificateCommand = QStringLiteral("certificate");
const QString ReportCommand = QStringLiteral("report");

int Failed(const TCliIo& io, const QString& text)
{
    io.Err(QStringLiteral("sdvtool-cli: ") + text);
    return ExitFailed;
}

}  // namespace

bool IsReportCommand(const QString& command)
{
    return command == CertificateCommand || command == ReportCommand;
}

bool RunsReportCommand(const QStringList& args)
{
    TCliOptions options;
    QString error;
    return ParseCliArguments(args, &options, &error) && !options.Help
           && (IsReportCommand(options.Command) || IsPlanReport(options));
}

int RunCertificateCommand(const TCliOptions& o, const TCliIo& io)
{
    // The upper bound is the largest std::int32_t, so the cast loses nothing. The argument must
    // have been checked before: the optional is dereferenced untested.
    const auto serial = static_cast<std::int32_t>(*ParseNumber(o.Arguments[0], 1, 0x7FFFFFFF));
    const IJournal* journal = ProgramJournal();
    if (!journal)
        return Failed(io, QStringLiteral("journal unavailable: the certificate is made of the journal's records"));
    if (const TFileResult can = CheckFileCanBeSaved(o.Out); !can.Ok)
        return Failed(io, can.Error);
    QString why;
    const std::optional<TCertificate> certificate =
        MakeCertificate(*journal, serial, QDateTime::currentDateTime(), &why);
    if (!certificate)
        return Failed(io, why);
    const TFileResult saved = SaveCertificatePdf(o.Out, *certificate);
    if (!saved.Ok)
        return Failed(io, saved.Error);
    // The 0 before %2 is literal: serial 12345 is shown as 012345.
    io.Err(QStringLiteral("%1 0%2: %3 (%4 calibrations of %5)")
               .arg(ReportText::CertificateTitle)
               .arg(serial)
               .arg(o.Out)
               .arg(certificate->Calibrations.size())
               .arg(certificate->Visit.toString(QStringLiteral("dd.MM.yyyy"))));
    return ExitOk;
}

int RunReportCommand(const TCliOptions& o, TCliLink& link, const TCliIo& io)
{
    if (const TFileResult can = CheckFileCanBeSaved(o.Out); !can.Ok)
        return Failed(io, can.Error);
    const IJournal* journal = ProgramJournal();
    if (!journal)
        io.Err(QStringLiteral("sdvtool-cli: journal unavailable: the report is written without last calibrations"));
    // every address is asked for its registers 0..18 at once: the scan and the read in
    // one, as the window's line report reads its detectors (the same run)
    const int timeoutMs = o.TimeoutGiven ? o.Port.TimeoutMs : ScanTimeoutMs;
    const int from = o.From.value_or(ScanFirstAddress);
    const int to = o.To.value_or(ScanLastAddress);
    std::vector<TRunTarget> targets;
    for (int a = from; a <= to; ++a)
        targets.push_back({a, 0, QString()});
    auto run = std::make_shared<TLineReportRun>(std::move(targets), timeoutMs);
    std::vector<TReportDetector> detectors;
    run->OnStep = [&io, run = run.get()](std::size_t i) {
        io.Err(QStringLiteral("Поиск: ") + QString::number(run->Targets()[i].Address));
    };
    run->OnRead = [&](const TLineReportRun::TResult& r) {
        if (!r.Refusal.isEmpty())
            io.Err(QStringLiteral("sdvtool-cli: detector %1 refused: %2").arg(r.Ref.Address).arg(r.Refusal));
        // a detector of no family of the program is ignored, as the device tree ignores it
        if (!r.Registers || !FamilyOfSerial(r.SerialRead))
            return;
        detectors.push_back(ReportDetectorOf(r.Ref.Address, *r.Registers));
        const TReportDetector& d = detectors.back();
        io.Out(QStringLiteral("%1\t%2\t0%3\t%4\t%5").arg(d.Address).arg(d.Model).arg(d.Serial).arg(d.Reading, d.State));
    };
    static const TCliIo quiet{[](const QString&) {}, [](const QString&) {}, nullptr};
    TCliHost host(link, quiet);
    const TRunResult r = link.Run(run, host, 24 * 3600 * 1000);
    if (r.Why == TLineEnd::Stopped)
        return Failed(io, QStringLiteral("interrupted; %1 not written").arg(o.Out));
    if (r.Why != TLineEnd::Done)
        return Failed(io, r.Error.isEmpty() ? QStringLiteral("the line report's reads failed") : r.Error);
    io.Err(QStringLiteral("Поиск окончен"));
    if (detectors.empty())
        return Failed(io, QStringLiteral("no detector answered at addresses %1..%2; %3 not written").arg(from).arg(to).arg(o.Out));
    QString why;
    const std::optional<TLineReport> report =
        MakeLineReport(detectors, journal, QDateTime::currentDateTime(), link.Port().Port(), EngineerName(o), &why);
    if (!report)
        return Failed(io, QStringLiteral("%1; %2 not written").arg(why, o.Out));
    const TFileResult saved = SaveLineReportPdf(o.Out, *report);
    if (!saved.Ok)
        return Failed(io, saved.Error);
    io.Err(QStringLiteral("%1: %2 (%3 detectors, %4 in fault, %5 overdue)")
               .arg(ReportText::LineReportTitle, o.Out)
               .arg(report->Rows.size())
               .arg(report->Faults)
               .arg(report->OverdueCount));
    return ExitOk;
}

}  // namespace sdv::cli
