#pragma once
// What the commissioning report ("Протокол пусконаладки") shows, as plain data: a line
// checked against its plan, one entry per tag with the planned settings beside what was
// found, what was written and the final check, and the line's summary. Written as PDF
// by CommissioningPdf.h.

#include "operations/core/plan/PlanCheck.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <vector>

namespace sdv {

// One setting the plan names: as planned and as found, in the plan's words.
struct TCommissioningSetting {
    QString Label;    // the plan's column ("Порог №1")
    QString Planned;  // "25.0 %НКПР"
    QString Found;    // "20.0 %НКПР"; empty: not read
    bool Differs = false;
};

// One tag of the plan.
struct TCommissioningEntry {
    QString Tag;
    QString Place;
    int Address = 0;
    bool Answered = false;
    std::int32_t Serial = 0;  // as read (0: nothing answered)
    QString PlannedSerial;    // the plan's, as written ("" when not planned)
    QString Model;            // as read, else as planned
    QString Firmware;         // as read ("v0A.15"), else as planned
    std::vector<TCommissioningSetting> Settings;  // every setting the row plans, in the plan's order
    QStringList Written;      // what was written to it ("Порог №1: 20.0 %НКПР → 25.0 %НКПР"); empty: nothing
    bool AsPlanned = false;   // the final check
    QString Verdict;          // "как в плане", "отличается", "не отвечает", ...
    QString Reason;           // another model, catalogue or serial number: what against what
    QStringList Differences;  // what the final check found otherwise than planned
    QString Refusal;          // why the plan cannot be written to it
    QString Note;             // another firmware that reads the gases the same way
};

struct TCommissioningReport {
    QString Program;
    QString Engineer;
    QDateTime Made;  // local time
    QString Port;
    QString PlanFile;
    std::vector<TCommissioningEntry> Entries;  // in the plan's order
    QStringList NotInPlan;  // "#7 : 09400108 (СДВ-11)"
    int AsPlannedCount = 0;
    int DiffersCount = 0;
    int NotAnsweringCount = 0;
    int OtherCount = 0;  // another model, catalogue or serial number
    // Every tag as planned and nothing on the line that the plan does not name.
    bool AsPlanned() const;
};

// The report of a line's check; written: what was written to each detector, by
// address (none: nothing).
TCommissioningReport MakeCommissioningReport(const TLineCheck& check, const std::map<int, QStringList>& written,
                                             const QDateTime& now, const QString& port, const QString& engineer,
                                             const QString& planFile);

}  // namespace sdv
