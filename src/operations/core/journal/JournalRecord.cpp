#include "operations/core/journal/JournalRecord.h"

namespace sdv {

namespace {
std::shared_ptr<IJournal>& Current()
{
    static std::shared_ptr<IJournal> journal;
    return journal;
}
}  // namespace

int CalibrationIntervalMonths(const IJournal& journal)
{
    bool ok = false;
    const int months = journal.Setting(QStringLiteral("calibration_interval_months")).toInt(&ok);
    return ok && months >= 1 && months <= 120 ? months : 6;
}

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
