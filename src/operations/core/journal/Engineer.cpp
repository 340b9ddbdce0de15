/*
 * Sorts operations by their reported action into those that change a detector and those that do
 * not.
 */
#include "operations/core/journal/Engineer.h"

#include "operations/core/Operation.h"

namespace sdv {

bool ChangesDetector(const TOperation& op)
{
    const std::optional<TJournalAction> action = op.Report().Action;
    if (!action)
        return false;  // a read, the scan, the search
    switch (*action) {
    case TJournalAction::SettingsSaved:
    case TJournalAction::LogRead:
    case TJournalAction::GasTest:
        return false;
    case TJournalAction::Options:
    case TJournalAction::Address:
    case TJournalAction::GasRange:
    case TJournalAction::Zero:
    case TJournalAction::Span:
    case TJournalAction::Reset:
    case TJournalAction::OutputHold:
    case TJournalAction::OutputTrim:
    case TJournalAction::ToxicZero:
    case TJournalAction::LogErase:
    case TJournalAction::SettingsWritten:
    case TJournalAction::SettingsCopied:
        return true;
    }
    // The switch has no default, so an action outside its cases ends up here and counts as
    // changing the detector: in doubt the answer is yes.
    return true;
}

}  // namespace sdv
