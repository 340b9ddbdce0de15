/*
 * Links plan tags to detector serial numbers through the journal, and reads those links back for
 * display. A line check supplies the rows to tie; later lookups go by serial number alone.
 */
#include "operations/core/journal/PlanTags.h"

#include "device/Decode.h"
#include "device/RegisterMap.h"

namespace sdv {

QStringList TieLineTags(IJournal* journal, const TLineCheck& check, const QString& plan, const QString& port,
                        const QDateTime& now)
{
    QStringList failed;
    bool any = false;
    // Looked at before the journal is, so a check with nothing to tie reports no missing journal.
    for (const TLineCheckEntry& e : check.Entries)
        any = any || (e.Reading && !e.Row.Tag.isEmpty());
    if (!any)
        return failed;
    if (!journal) {
        failed << QStringLiteral("журнал недоступен: позиции не связаны с заводскими номерами");
        return failed;
    }
    for (const TLineCheckEntry& e : check.Entries) {
        if (!e.Reading || e.Row.Tag.isEmpty())
            continue;
        const std::int32_t serial =
            SerialFromRegisters(e.Reading->Registers[Reg::SerialHigh], e.Reading->Registers[Reg::SerialLow]);
        QString error;
        // A failed tie is noted and the loop goes on, so the other rows are still tied.
        if (!journal->Tie({e.Row.Tag, e.Row.Place, e.Row.Address, serial, port, plan, QDateTime(), now}, &error))
            failed << QStringLiteral("%1 0%2: %3").arg(e.Row.Name()).arg(serial).arg(error);
    }
    return failed;
}

QString TagOfSerial(const IJournal* journal, std::int32_t serial)
{
    if (!journal || serial == 0)
        return QString();
    const TTagTiesFound found = journal->Ties({serial, QString()});
    // Takes the first tie as the latest, so it depends on the order Ties() returns. A failed read
    // looks the same as no tag.
    return found.Ok() && !found.Ties.empty() ? found.Ties.front().Tag : QString();
}

QString TaggedNodeText(const IJournal* journal, int address, std::int32_t serial)
{
    const QString tag = TagOfSerial(journal, serial);
    return DeviceNodeText(address, serial) + (tag.isEmpty() ? QString() : QStringLiteral("  ") + tag);
}

}  // namespace sdv
