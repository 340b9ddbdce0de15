/*
 * Keeps the program's one shared journal in a function-local static and reads its settings with
 * fallbacks; a journal class that does not override SetResult reports failure.
 */
#include "operations/core/journal/JournalRecord.h"

namespace sdv {

namespace {
std::shared_ptr<IJournal>& Current()
{
    static std::shared_ptr<IJournal> journal;
    return journal;
}
}  // namespace

std::optional<int> CalibrationIntervalMonths(const IJournal& journal, QString* error)
{
    const std::optional<QString> kept = journal.Setting(QStringLiteral("calibration_interval_months"), error);
    if (!kept)
        return std::nullopt;
    bool ok = false;
    const int months = kept->toInt(&ok);
    // Text that is no number, or a number outside 1 to 120, falls back to 6: "0" and "121" give 6,
    // "120" stays.
    return ok && months >= 1 && months <= 120 ? months : 6;
}

QString KeptEngineer(const IJournal* journal)
{
    return journal ? journal->Setting(EngineerKey, nullptr).value_or(QString()) : QString();
}

// The pointer is borrowed: replacing the journal may destroy the object behind it.
IJournal* ProgramJournal()
{
    return Current().get();
}

void SetProgramJournal(std::shared_ptr<IJournal> journal)
{
    Current() = std::move(journal);
}

bool IJournal::SetResult(std::int64_t id, TJournalResult, QString* error)
{
    if (error)
        *error = QStringLiteral("запись %1: результат не изменить в этом журнале").arg(id);
    return false;
}

}  // namespace sdv
