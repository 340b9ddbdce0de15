/*
 * Flattens a checked line into plain report data, so that the PDF code needs neither the plan rows
 * nor the registers. Each check entry becomes one report entry: the planned values go in first,
 * and what the detector answered replaces them where it was read. Verdicts, reasons and
 * differences are taken from the check as they are, and the counters are tallied from the verdicts
 * on the way. Detectors the plan does not name are added last, as finished lines of text.
 */
#include "operations/core/report/Commissioning.h"

#include "device/Family.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/report/ReportData.h"

#include <algorithm>

namespace sdv {

namespace {

// The columns that name the detector rather than set it: told in its own fields.
bool IdentityColumn(TPlanColumn c)
{
    return c == TPlanColumn::Tag || c == TPlanColumn::Place || c == TPlanColumn::Address || c == TPlanColumn::Model
           || c == TPlanColumn::Firmware || c == TPlanColumn::Serial;
}

QString NotInPlanText(const TReading& r)
{
    const std::int32_t serial = r.Detector.Serial;
    const QString model = r.Model.isEmpty() ? FamilyName(serial) : r.Model;
    // The model goes in last, so a percent sign in it cannot be taken for a placeholder. Address 7
    // with serial 9400108 starts the line as "#7 : 09400108".
    return QStringLiteral("#%1 : 0%2 (%3)").arg(r.Detector.Address).arg(serial).arg(model);
}

}  // namespace

bool TCommissioningReport::AsPlanned() const
{
    // A plan without rows passes the second test, so the answer then rests on NotInPlan alone.
    return NotInPlan.isEmpty()
           && std::all_of(Entries.begin(), Entries.end(), [](const TCommissioningEntry& e) { return e.AsPlanned; });
}

TCommissioningReport MakeCommissioningReport(const TLineCheck& check, const std::map<int, QStringList>& written,
                                             const QDateTime& now, const QString& port, const QString& engineer,
                                             const QString& planFile)
{
    TCommissioningReport report;
    report.Program = ReportProgram();
    report.Engineer = engineer;
    report.Made = now;
    report.Port = port;
    report.PlanFile = planFile;
    for (const TLineCheckEntry& e : check.Entries) {
        const TPlanRow& row = e.Row;
        TCommissioningEntry out;
        out.Tag = row.Tag;
        out.Place = row.Place;
        out.Address = row.Address;
        out.Answered = e.Reading.has_value();
        out.PlannedSerial = PlanCellText(row, TPlanColumn::Serial);
        out.Model = row.Model;
        out.Firmware = PlanCellText(row, TPlanColumn::Firmware);
        // what was found, in the plan's own words: the plan of the detector as read
        TPlanRow found;
        if (e.Reading) {
            // front() needs PlanOfReadings to give a row for the one reading passed in.
            found = PlanOfReadings({*e.Reading}).Rows.front();
            out.Serial = SerialFromRegisters(e.Reading->Registers[Reg::SerialHigh], e.Reading->Registers[Reg::SerialLow]);
            // A reading that yields no model keeps the planned one set above.
            if (!found.Model.isEmpty())
                out.Model = found.Model;
            out.Firmware = FirmwareText(e.Reading->Registers[Reg::FirmwareVersion]);
        }
        for (int c = 0; c < PlanColumnCount; ++c) {
            const auto column = static_cast<TPlanColumn>(c);
            const QString planned = PlanCellText(row, column);
            // A blank planned cell asks for nothing, so it gets no line among the settings.
            if (IdentityColumn(column) || planned.isEmpty())
                continue;
            // The mark comes from the check's diffs and not from comparing the two texts, so it
            // follows the same findings as the check.
            const bool differs = std::any_of(e.Check.Diffs.begin(), e.Check.Diffs.end(),
                                             [column](const TPlanDiff& d) { return d.Column == column; });
            out.Settings.push_back({PlanColumnName(column), planned, e.Reading ? PlanCellText(found, column) : QString(),
                                    differs});
        }
        if (const auto w = written.find(row.Address); w != written.end())
            out.Written = w->second;
        out.AsPlanned = e.Check.AsPlanned();
        out.Verdict = PlanVerdictText(e.Check.Verdict);
        out.Reason = e.Check.Reason;
        out.Differences = e.Check.DiffTexts();
        // The PDF prints the reason beside the verdict and the refusal on its own line; an equal
        // text would appear twice.
        if (e.Check.Refusal != e.Check.Reason)
            out.Refusal = e.Check.Refusal;
        out.Note = e.Check.FirmwareNote;
        // Each entry raises exactly one counter, so the four add up to the number of entries.
        switch (e.Check.Verdict) {
        case TPlanVerdict::AsPlanned: ++report.AsPlannedCount; break;
        case TPlanVerdict::Differs: ++report.DiffersCount; break;
        case TPlanVerdict::NotAnswering: ++report.NotAnsweringCount; break;
        default: ++report.OtherCount; break;
        }
        report.Entries.push_back(std::move(out));
    }
    for (const TReading& r : check.NotInPlan)
        report.NotInPlan << NotInPlanText(r);
    return report;
}

}  // namespace sdv
