// sdvtool-cli journal: the service journal's records, filtered, as TSV, CSV or JSON lines.

#include "cli/CliRun.h"

#include "operations/core/journal/JournalText.h"
#include "operations/core/journal/SqlJournal.h"

#include <QJsonDocument>

namespace sdv::cli {

// Opens the journal, makes one query and prints what matched. Both failures leave through
// run.Failed before a record is printed.
int RunJournal(TCliRun& run)
{
    const TCliOptions& o = run.Options;
    TSqlJournal journal;
    QString error;
    if (!journal.Open(o.Journal.isEmpty() ? DefaultJournalPath() : o.Journal, &error))
        return run.Failed(QStringLiteral("журнал не открыт: ") + error);
    TJournalFilter filter;
    filter.Serial = o.Serial;
    filter.Address = o.JournalAddress;
    // CheckCommandArguments refuses a journal date that ParseJournalTime cannot read, so a checked
    // command line gives a valid time here.
    if (!o.Since.isEmpty())
        filter.Since = ParseJournalTime(o.Since);
    const TJournalFound found = journal.Find(filter);
    if (!found.Ok())
        return run.Failed(QStringLiteral("журнал не прочитан: ") + found.Error);
    const std::vector<TJournalRecord>& records = found.Records;
    // JSON lines return before the heading row. The compact form has no line breaks, so a record
    // stays on one line.
    if (o.Format == TWatchFormat::Jsonl) {
        for (const TJournalRecord& r : records)
            run.Io.Out(QString::fromUtf8(QJsonDocument(JournalJson(r)).toJson(QJsonDocument::Compact)));
        return ExitOk;
    }
    const auto line = [&run, &o](const QStringList& cells) {
        run.Io.Out(o.Format == TWatchFormat::Tsv ? TabLine(cells) : CommaLine(cells));
    };
    // The heading is printed even when no record matched: an empty TSV or CSV result is one line.
    line(JournalColumns());
    for (const TJournalRecord& r : records)
        line(JournalCells(r));
    return ExitOk;
}

}  // namespace sdv::cli
