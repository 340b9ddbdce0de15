// sdvtool-cli ports, scan and discover: the serial ports there are, the detectors a
// line answers with at its settings, and the search for a line's settings.

#include "cli/CliHost.h"
#include "cli/CliRun.h"

#include "device/Family.h"
#include "device/RegisterMap.h"
#include "link/PortList.h"
#include "link/PortText.h"
#include "operations/core/ops/DiscoverOp.h"
#include "operations/core/ops/ReadOps.h"

namespace sdv::cli {

int RunPorts(TCliRun& run)
{
    for (const TPortEntry& p : SystemPorts())
        run.Io.Out(p.Port + QLatin1Char('\t') + p.Text);
    return ExitOk;
}

int RunScan(TCliRun& run)
{
    const TCliOptions& o = run.Options;
    TScanRange range;
    range.From = o.From.value_or(ScanFirstAddress);
    range.To = o.To.value_or(ScanLastAddress);
    range.ProbeTimeoutMs = ScanProbeTimeoutMs(o);
    range.Chained = true;  // at line speed: the next address once the last has answered or timed out
    int found = 0;
    TCliHost host(run.Link, run.Io);
    host.OnStatus = [&](const QString& text) { run.Io.Err(text); };
    host.OnRequestFailed = [&](const TRequestFailure& failure) { run.Err(FailureText(failure)); };
    host.OnFound = [&](int address, std::int32_t serial) {
        const std::optional<TSerialFamily> family = FamilyOfSerial(serial);
        if (!family)
            return;  // no family of the program: ignored, as the device tree ignores it
        ++found;
        // the plan's tag after the serial number, as the device tree shows it
        const QString tag = run.TagAt(address);
        run.Io.Out(QString::number(address) + QLatin1Char('\t') + FamilyName(*family) + QStringLiteral("\t0")
                   + QString::number(serial) + (tag.isEmpty() ? QString() : QLatin1Char('\t') + tag));
    };
    // every probe to its time-out, with the master's pauses, and a margin
    const int limitMs = (range.To - range.From + 1) * (range.ProbeTimeoutMs + 1000);
    const TRunResult r = run.Link.Run(std::make_unique<TScanOp>(range), host, true, limitMs);
    if (r.Why == TLineEnd::Stopped)
        return run.Failed(QStringLiteral("interrupted"));
    if (r.Why != TLineEnd::Done)
        return run.Failed(!r.Error.isEmpty()             ? r.Error
                          : !run.Link.Fatal().isEmpty() ? run.Link.Fatal()
                                                        : QStringLiteral("the scan failed"));
    run.Io.Err(QStringLiteral("Поиск окончен"));
    if (found == 0)
        return run.Failed(QStringLiteral("no detector answered at addresses %1..%2").arg(range.From).arg(range.To));
    return ExitOk;
}

int RunDiscover(TCliRun& run)
{
    const TCliOptions& o = run.Options;
    TDiscoverOptions options;
    options.All = o.All;
    options.Insist = o.Insist;
    options.AllowanceMs = o.AllowanceMs.value_or(TDiscoverOptions::DefaultAllowanceMs);
    options.ListenMs = o.ListenMs.value_or(TDiscoverOptions::DefaultListenMs);
    auto op = std::make_unique<TDiscoverOp>(options);
    std::vector<TDiscoverHit> hits;
    std::optional<TLineSettings> found;
    bool other = false;
    bool unexplained = false;
    bool silent = false;  // nothing was transmitted
    op->OnOutcome = [&](const TDiscoverOp& d, TLineEnd) {
        hits = d.Hits();
        found = d.Found();
        other = d.OtherMaster().has_value();
        unexplained = d.Unexplained();
        silent = d.Probes() == 0;
    };
    TCliHost host(run.Link, run.Io);
    // every setting over every address at 1200 baud and the longest allowance, and more
    const int limitMs = 24 * ScanLastAddress * (TDiscoverOp::ProbeTimeoutMs({1200, 8, TParity::pOdd}, 2000) + 1000);
    const TRunResult r = run.Link.Run(std::move(op), host, true, limitMs);
    for (const TDiscoverHit& h : hits) {
        if (h.Refused)
            continue;
        run.Io.Out(QString::number(h.Address) + QLatin1Char('\t')
                + FamilyName(h.Serial)
                + QStringLiteral("\t0") + QString::number(h.Serial) + QLatin1Char('\t') + PortSettingsText(h.Line));
    }
    for (const QString& m : host.Messages)
        for (const QString& line : m.split(QLatin1Char('\n')))
            run.Io.Err(line);
    if (r.Why == TLineEnd::Stopped)
        return run.Failed(QStringLiteral("interrupted"));
    if (r.Why != TLineEnd::Done)
        return run.Failed(r.Error.isEmpty() ? QStringLiteral("the search for the line's settings failed") : r.Error);
    if (hits.empty())
        return run.Failed(!silent       ? QStringLiteral("no detector answered at any setting")
                      : other       ? QStringLiteral("another master polls the line: nothing was sent (--insist probes all the same)")
                      : unexplained ? QStringLiteral("bytes heard on the line, no Modbus frame at any setting: nothing was sent "
                                                     "(--insist probes all the same)")
                                    : QStringLiteral("no detector answered at any setting"));
    if (!o.All && found) {
        const QString parity = found->Parity == TParity::pNone  ? QStringLiteral("none")
                               : found->Parity == TParity::pOdd ? QStringLiteral("odd")
                                                                : QStringLiteral("even");
        run.Io.Err(QStringLiteral("the rest of the line at these settings: sdvtool-cli scan --baud %1 --parity %2")
                    .arg(found->BaudRate)
                    .arg(parity));
    }
    return ExitOk;
}

}  // namespace sdv::cli
