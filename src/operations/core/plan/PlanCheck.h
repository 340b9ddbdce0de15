#pragma once
// A detector against its row of the plan: whether it is as planned, and if not, what
// differs (each setting, now → planned, in the panel's words) and the register writes
// that would bring it to the plan. Nothing here sends: the writes are those of a write
// of settings from a file (PlanSettingsWrite), made of the detector's own last read,
// only what differs, in the option sequence's order, then the range, and the address
// and line settings last and only when asked for.

#include "device/Reading.h"
#include "link/Bytes.h"
#include "operations/core/WritePlan.h"
#include "operations/core/plan/LinePlan.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace sdv {

enum class TPlanVerdict {
    AsPlanned,       // every planned setting as the detector has it
    Differs,         // Diffs says what; Writes bring it to the plan (unless Refusal)
    OtherModel,      // the detector is of another model than planned: not compared
    OtherCatalogue,  // its firmware reads the planned gas another way (or not at all): not compared
    OtherSerial,     // another detector than the plan's serial number names (Diffs still given)
    NotAnswering,    // nothing answered at the planned address (a line's check only)
};

// One setting that differs, in the panel's words.
struct TPlanDiff {
    TPlanColumn Column = TPlanColumn::Count;
    QString Label;    // the panel's caption ("Порог №1", "Диапазон измерения", "Адрес", ...)
    QString Now;      // as the detector has it
    QString Planned;  // as the plan has it
    bool Line = false;  // an address or line setting
    bool operator==(const TPlanDiff&) const = default;
};

struct TPlanCheck {
    TPlanVerdict Verdict = TPlanVerdict::AsPlanned;
    // For OtherModel, OtherCatalogue and OtherSerial: what the detector is against
    // what was planned, in words.
    QString Reason;
    // A firmware other than planned that reads the gases the same way: said, not a
    // difference ("ПО прибора v0A.20, по плану v0A.15").
    QString FirmwareNote;
    std::vector<TPlanDiff> Diffs;  // in the order the writes send them, the line's last
    // Why the plan cannot be written to this detector (named by column where a cell is
    // at fault: "столбец «Порог №2»: …"; threshold 1 not below threshold 2 once the
    // plan's are put beside the detector's); empty when it can. Writes are empty then.
    QString Refusal;
    std::vector<TPlannedWrite> Writes;        // the option sequence's order, then the range
    std::optional<TPlannedWrite> LineWrite;   // register 0, when asked for and different
    TRegisterSnapshot Expected{};             // the detector's registers once written (register 0 only when asked)

    bool AsPlanned() const { return Verdict == TPlanVerdict::AsPlanned; }
    // Only the address or line settings differ (or nothing).
    bool OnlyLineDiffers() const;
    // The plan may be written to this detector (which may still leave nothing to
    // send: only the line differs and it was not asked for).
    bool Writable() const { return Refusal.isEmpty() && Verdict == TPlanVerdict::Differs; }
    bool NothingToWrite() const { return Writes.empty() && !LineWrite; }
    // "Порог №1: 20.0 %НКПР → 25.0 %НКПР", one a difference.
    QStringList DiffTexts() const;
};

// The row checked against the detector's reading (its registers, model, serial number
// and catalogue). withLine: the address and line settings are written too (register 0,
// last); without it they are compared all the same.
TPlanCheck CheckAgainstPlan(const TPlanRow& row, const TReading& reading, bool withLine);

// "ГЗ-1 (#1): отличается: Порог №1: 20.0 %НКПР → 25.0 %НКПР", "ГЗ-2 (#2): как в плане",
// "ГЗ-5 (#5): другая модель (прибор СДВ-11, по плану СДВ-12)"; a refusal follows
// ("; не записать: …"), a firmware note too.
QString PlanCheckText(const TPlanRow& row, const TPlanCheck& check);

// A line checked against its plan: every row with what answered at its address, and
// what answered at an address no row plans.
struct TLineCheckEntry {
    TPlanRow Row;
    std::optional<TReading> Reading;  // none: nothing answered there
    TPlanCheck Check;
};
struct TLineCheck {
    std::vector<TLineCheckEntry> Entries;  // in the plan's order
    std::vector<TReading> NotInPlan;       // in the order found
    // Every row as planned and nothing on the line that the plan does not name.
    bool AsPlanned() const;
    // One line per row, then one per detector not in the plan ("#7 : 09400108 (СДВ-11): нет в плане").
    QStringList Lines() const;
};
TLineCheck CheckLine(const TLinePlan& plan, const std::vector<TReading>& readings, bool withLine);

// The plan of a line as it was read: one row per reading, in the order given, tags and
// places empty, every setting the panel shows as the reading has it (the numbers with
// as many decimals as give the register back exactly), the model, firmware and serial
// number too; each row's FileLine the line it has once written. Checked against the
// same readings, every row is as planned. (A detector whose own settings break a rule
// of the plan, threshold 1 not below threshold 2 say, gives a row PlanRowFaults names.)
TLinePlan PlanOfReadings(const std::vector<TReading>& readings);

// The text of a verdict for a table or a line of output: "как в плане", "отличается",
// "другая модель", "другой каталог газов", "другой заводской номер", "не отвечает".
QString PlanVerdictText(TPlanVerdict verdict);

}  // namespace sdv
