#pragma once
// The write of a settings file (or of another detector's settings) to one detector: what
// differs from the detector's fresh read, whether the panel could write each of it, and
// the writes it sends in the panel's order. The file itself: SettingsFile.h.

#include "link/Bytes.h"
#include "operations/core/WritePlan.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace sdv {

struct TDetectorSettings;

// One difference between a detector and the settings to be written, in the panel's
// words.
struct TSettingDiff {
    QString Label;
    std::uint16_t Reg = 0;
    QString Old;
    QString New;
    bool Line = false;  // an address or line setting: written only when asked for
};

// What a write of settings to one detector sends, made of the detector's fresh read.
struct TSettingsPlan {
    QString Refusal;                     // empty: the plan may be written
    std::vector<TSettingDiff> Diffs;     // every difference, the line's too
    std::vector<TPlannedWrite> Writes;   // the option sequence's order, then the range
    std::optional<TPlannedWrite> LineWrite;  // register 0, last, when asked for and different
    TRegisterSnapshot Expected{};        // the detector's registers once written
    bool Ok() const { return Refusal.isEmpty(); }
    bool Nothing() const { return Writes.empty() && !LineWrite; }
};
// The plan of settings s for the detector at address whose registers were just read.
// Refused (nothing to be sent) for another family, a gas the detector's catalogue does
// not hold as the file's does, a value beyond the panel's limits, or a difference the
// panel could not write to this detector. withLine: register 0 too.
TSettingsPlan PlanSettingsWrite(const TDetectorSettings& s, int address, const TRegisterSnapshot& target, bool withLine);

// The settings of expected that a read-back does not hold, in the panel's words
// ("Порог №1: 25.0 %НКПР, в приборе 20.0 %НКПР"); the line settings are not compared.
QStringList ReadBackDifferences(int address, const TRegisterSnapshot& expected, const TRegisterSnapshot& read);

// The caption of a write of a register in a report: "Порог №1 (регистр 9)".
QString WriteCaption(std::uint16_t reg);

}  // namespace sdv
