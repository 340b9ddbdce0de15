#include "operations/core/report/ReportData.h"

#include "device/Family.h"
#include "device/Catalog.h"
#include "device/Decode.h"
#include "device/Device.h"
#include "device/PanelState.h"
#include "device/Reading.h"
#include "device/RegisterScale.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/journal/JournalText.h"
#include "operations/core/Zero.h"

#include <QLocale>

#include <algorithm>

#ifndef SDV_VERSION
// Used when the build defines no version. It has to be a string literal, because ReportProgram
// joins it to its own text at compile time.
#define SDV_VERSION "?"
#endif

namespace sdv {

namespace {

QString ListItem(const QStringList& items, std::optional<int> index)
{
    // Both a missing index and one outside the list give an empty text, so a register value with
    // no name cannot read past the items.
    return index && *index >= 0 && *index < items.size() ? items[*index] : QString();
}

QString ReadingText(const TJournalReading& r)
{
    if (!r.Valid())
        return QStringLiteral("-");
    // The recorded text wins over the number. The C locale keeps the decimal point a point,
    // whatever the user's regional settings are.
    return r.Text.isEmpty() ? QLocale::c().toString(r.Value) : r.Text;
}

}  // namespace

QString ReportProgram()
{
    return QStringLiteral("SDV Tool " SDV_VERSION);
}

TReportDetector ReportDetectorOf(int address, const TRegisterSnapshot& registers)
{
    // A raw snapshot is decoded and then takes the same path as a decoded reading, so the two give
    // the same wording.
    return ReportDetectorOf(DecodeReading(QString(), address, registers));
}

TReportDetector ReportDetectorOf(const TReading& reading)
{
    TReportDetector r;
    r.Address = reading.Detector.Address;
    r.Serial = reading.Detector.Serial;
    r.Model = FamilyName(r.Serial);
    r.Firmware = FirmwareText(reading.Firmware);
    r.Gas = reading.GasText();
    r.Range = ShownTextWithUnit(reading.Range);
    r.Threshold1 = ShownTextWithUnit(reading.Threshold1);
    r.Threshold2 = ShownTextWithUnit(reading.Threshold2);
    r.State = reading.StateText;
    r.Fault = reading.InFault;
    r.Reading = reading.ConcentrationShown() ? ExactTextWithUnit(reading.Concentration) : QStringLiteral("-");
    const TLineSettingsValue& line = reading.Line;
    // A setting that is not known leaves its place empty but keeps the commas: a missing parity
    // gives "19200, , 1".
    r.Line = (line.Baud ? QString::number(*line.Baud) : QString()) + QStringLiteral(", ")
             + ListItem(ParityItems(), line.ParityIndex) + QStringLiteral(", ")
             + (line.StopBits ? QString::number(*line.StopBits) : QString());
    return r;
}

TReportDetector UnansweredDetector(int address, std::int32_t serial, const QString& why)
{
    // Gas, range, thresholds and line settings stay empty, as nothing was read. Fault is set so
    // that the line report counts a silent detector among its faults.
    TReportDetector r;
    r.Address = address;
    r.Serial = serial;
    r.Model = FamilyName(serial);
    r.Answered = false;
    r.Fault = true;
    r.State = why.isEmpty() ? ReportText::NoAnswer : ReportText::NoAnswer + QStringLiteral(": ") + why;
    return r;
}

bool IsCalibration(TJournalAction action)
{
    // An action not listed here is invisible to LastCalibrationVisit, so a new kind of calibration
    // has to be added here and given a name in CalibrationName.
    switch (action) {
    case TJournalAction::Zero:
    case TJournalAction::Span:
    case TJournalAction::Reset:
    case TJournalAction::ToxicZero:
    case TJournalAction::OutputTrim:
        return true;
    default:
        return false;
    }
}

bool StartsInterval(TJournalAction action)
{
    // These must also be in IsCalibration, since the search for the last calibration only looks at
    // records that passed it.
    return action == TJournalAction::Zero || action == TJournalAction::Span || action == TJournalAction::ToxicZero;
}

QString CalibrationName(TJournalAction action)
{
    switch (action) {
    case TJournalAction::Zero:
        return QStringLiteral("Установка нуля");
    case TJournalAction::Span:
        return QStringLiteral("Градуировка по концентрации");
    case TJournalAction::Reset:
        return QStringLiteral("Сброс градуировки");
    case TJournalAction::ToxicZero:
        return QStringLiteral("Установка нуля (сервисный режим)");
    case TJournalAction::OutputTrim:
        return QStringLiteral("Коррекция токового выхода");
    default:
        return QString();
    }
}

TCertificateGasTest CertificateGasTestOf(const TJournalRecord& r)
{
    // The record must carry a gas test, as it is dereferenced unchecked; MakeCertificate drops the
    // records without one beforehand.
    const TGasTestParams& p = r.GasTest->Params;
    const TGasTestResult& g = r.GasTest->Result;
    const auto value = [&](double v) {
        // The number of decimals comes from the record and is held to 0..6. With 1 decimal a value
        // of 20 prints as "20.0" and its unit.
        return QString::number(v, 'f', std::clamp(p.Decimals, 0, 6)) + QLatin1Char(' ') + p.Unit;
    };
    TCertificateGasTest t;
    t.At = r.At.toLocalTime();
    t.Gas = value(p.Applied) + QStringLiteral(" ±") + QString::number(p.TolerancePct) + QStringLiteral(" %");
    t.Before = g.Before ? value(*g.Before) : QStringLiteral("-");
    t.Stable = g.Stable ? value(*g.Stable) + QStringLiteral(" (") + QString::number(g.DeviationPct.value_or(0), 'f', 1)
                              + QStringLiteral(" %)")
                        : QStringLiteral("-");
    t.T90 = g.T90S ? QString::number(*g.T90S, 'f', 1) + QStringLiteral(" с") : QStringLiteral("-");
    t.Verdict = GasVerdictText(g);
    t.Passed = g.Passed();
    return t;
}

QString ResultName(TJournalResult result)
{
    // There is no default, so a compiler that warns about unhandled enum values can point out a
    // new result; the empty text below covers a value outside the enum.
    switch (result) {
    case TJournalResult::Done:
        return QStringLiteral("выполнено");
    case TJournalResult::Failed:
        return QStringLiteral("не выполнено");
    case TJournalResult::Refused:
        return QStringLiteral("отказ");
    case TJournalResult::DoneOutOfTolerance:
        return QStringLiteral("выполнено, показания вне допуска");
    }
    return QString();
}

QDate NextCalibrationDue(const QDateTime& at, int intervalMonths)
{
    // The local day is taken before the months are added: 22:30 UTC on 1 March is already 2 March
    // at UTC+3. A day the target month lacks becomes its last one, so 31 August plus 6 months is
    // 28 or 29 February.
    return at.toLocalTime().date().addMonths(intervalMonths);
}

std::optional<TCalibrationVisit> LastCalibrationVisit(const std::vector<TJournalRecord>& records,
                                                      int intervalMonths)
{
    // The pointers refer into the caller's records, and what the visit keeps is copied out at the
    // end.
    std::vector<const TJournalRecord*> calibrations;  // oldest first
    for (const TJournalRecord& r : records)
        if (IsCalibration(r.Action))
            calibrations.push_back(&r);
    if (calibrations.empty())
        return std::nullopt;
    std::sort(calibrations.begin(), calibrations.end(), [](const TJournalRecord* a, const TJournalRecord* b) {
        // Records with the same time are ordered by Id, so the result does not depend on the order
        // in which they were passed in.
        return a->At != b->At ? a->At < b->At : a->Id < b->Id;
    });
    TCalibrationVisit visit;
    // Searching from the back finds the newest match. A reset or trim, or a result other than
    // Done, is passed over and leaves the due date alone.
    const auto lastDone = std::find_if(calibrations.rbegin(), calibrations.rend(), [](const TJournalRecord* r) {
        return r->Result == TJournalResult::Done && StartsInterval(r->Action);
    });
    if (lastDone != calibrations.rend()) {
        visit.LastDone = (*lastDone)->At;
        visit.NextDue = NextCalibrationDue(visit.LastDone, intervalMonths);
        // A span done on 10 March and a zero refused on 12 March give 10 March as the day, and the
        // refused record stays out of the visit.
        visit.Day = visit.LastDone.toLocalTime().date();
    } else {
        // LastDone and NextDue stay invalid here, which tells the callers that nothing is due.
        visit.Day = calibrations.back()->At.toLocalTime().date();
    }
    // Walking the sorted list keeps the visit's records oldest first. At least one matches,
    // because Day was taken from one of them.
    for (const TJournalRecord* r : calibrations)
        if (r->At.toLocalTime().date() == visit.Day)
            visit.Records.push_back(*r);
    return visit;
}

namespace {

// The tag the journal last tied a serial number to: none found, or the reason the
// journal could not be read.
struct TTagFound {
    std::optional<TTagTie> Tie;
    QString Error;
};
TTagFound TagOf(const IJournal& journal, std::int32_t serial)
{
    const TTagTiesFound found = journal.Ties({serial, {}});
    if (!found.Ok())
        return {std::nullopt, found.Error};
    // The front tie is taken as the latest, which relies on the journal giving its ties newest
    // first. No tie is a normal answer with an empty Error.
    return {found.Ties.empty() ? std::nullopt : std::optional<TTagTie>(found.Ties.front()), {}};
}

}  // namespace

std::optional<TCertificate> MakeCertificate(const IJournal& journal, std::int32_t serial, const QDateTime& now,
                                            QString* error)
{
    // The caller may pass a null error when the reason does not interest it.
    const auto failed = [error](const QString& text) -> std::optional<TCertificate> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    TJournalFilter filter;
    filter.Serial = serial;
    const TJournalFound found = journal.Find(filter);
    if (!found.Ok())
        return failed(JournalNotReadText(found.Error));
    QString why;
    const std::optional<int> months = CalibrationIntervalMonths(journal, &why);
    // An interval that could not be read stops the certificate, since a due date worked out from a
    // guess would look like a real one.
    if (!months)
        return failed(JournalNotReadText(why));
    const std::optional<TCalibrationVisit> visit = LastCalibrationVisit(found.Records, *months);
    if (!visit)
        return failed(QStringLiteral("В журнале нет градуировок прибора с заводским номером 0%1").arg(serial));
    const TTagFound tag = TagOf(journal, serial);
    if (!tag.Error.isEmpty())
        return failed(JournalNotReadText(tag.Error));
    // A visit always holds a record, so back() has one to give. It is the latest of the day, and
    // the detector's details below are those recorded with it.
    const TJournalRecord& last = visit->Records.back();
    // A copy, because the filter below removes records.
    std::vector<TJournalRecord> gasTests = found.Records;  // newest first
    std::erase_if(gasTests, [](const TJournalRecord& r) { return r.Action != TJournalAction::GasTest || !r.GasTest; });
    TCertificate c;
    if (tag.Tie) {
        c.Tag = tag.Tie->Tag;
        c.Place = tag.Tie->Place;
    }
    c.Program = ReportProgram();
    c.Made = now.toLocalTime();
    c.Engineer = last.Engineer;
    c.Port = last.Port;
    c.Address = last.Address;
    c.Serial = serial;
    // A record without a model falls back to the family name found from the serial number.
    c.Model = last.Model.isEmpty() ? FamilyName(serial) : last.Model;
    c.Firmware = last.Firmware;
    c.Gas = last.Gas;
    c.Range = last.Range;
    c.Threshold1 = last.Threshold1;
    c.Threshold2 = last.Threshold2;
    c.Visit = visit->Day;
    c.IntervalMonths = *months;
    // Invalid when the visit holds only attempts, resets or trims.
    c.NextDue = visit->NextDue;
    for (const TJournalRecord& r : visit->Records)
        c.Calibrations.push_back({r.At.toLocalTime(), CalibrationName(r.Action), r.CalibrationGas,
                                  ReadingText(r.AsFound), ReadingText(r.AsLeft), ResultName(r.Result), r.Message,
                                  r.Result == TJournalResult::Done});
    // Walking backwards turns newest first into oldest first, as the calibrations are listed. Gas
    // tests of other days are left out, even those made after the visit.
    for (auto it = gasTests.rbegin(); it != gasTests.rend(); ++it)
        if (it->At.toLocalTime().date() == c.Visit)
            c.GasTests.push_back(CertificateGasTestOf(*it));
    return c;
}

std::optional<TLineReport> MakeLineReport(const std::vector<TReportDetector>& detectors, const IJournal* journal,
                                          const QDateTime& now, const QString& port, const QString& engineer,
                                          QString* error)
{
    // Here each failure is one of reading the journal, so the wrapping text is added in one place.
    const auto failed = [error](const QString& reason) -> std::optional<TLineReport> {
        if (error)
            *error = JournalNotReadText(reason);
        return std::nullopt;
    };
    TLineReport report;
    report.Program = ReportProgram();
    report.Made = now.toLocalTime();
    report.Port = port;
    report.Engineer = engineer;
    report.JournalAvailable = journal != nullptr;
    // No journal is an accepted case and the report is still made; a journal that is there but
    // cannot be read ends it. The interval is read once, so all rows use the same one.
    if (journal) {
        QString why;
        const std::optional<int> months = CalibrationIntervalMonths(*journal, &why);
        if (!months)
            return failed(why);
        report.IntervalMonths = *months;
    }
    // Taken from the report's own time, so the overdue marks agree with the date printed on it,
    // even if midnight passes meanwhile.
    const QDate today = report.Made.date();
    for (const TReportDetector& d : detectors) {
        TLineReportRow row;
        row.Detector = d;
        if (!journal) {
            row.CalibrationNote = ReportText::JournalUnavailable;
        } else {
            TJournalFilter filter;
            filter.Serial = d.Serial;
            const TJournalFound found = journal->Find(filter);
            if (!found.Ok())
                return failed(found.Error);
            const TTagFound tag = TagOf(*journal, d.Serial);
            if (!tag.Error.isEmpty())
                return failed(tag.Error);
            // The records come newest first, so the first complete gas test is the last one made.
            // Tests broken off are skipped, and the search stops at the first match.
            for (const TJournalRecord& r : found.Records) {
                if (r.Action == TJournalAction::GasTest && r.GasTest && r.GasTest->Result.Complete) {
                    row.LastGasTest = r.At.toLocalTime();
                    row.GasTestPassed = r.GasTest->Result.Passed();
                    row.GasTestVerdict = row.GasTestPassed ? GasTestText::Passed : GasTestText::Failed;
                    break;
                }
            }
            if (tag.Tie) {
                row.Tag = tag.Tie->Tag;
                row.Place = tag.Tie->Place;
            }
            const std::optional<TCalibrationVisit> visit = LastCalibrationVisit(found.Records, report.IntervalMonths);
            // A visit can exist without any calibration done, for example after a lone refused
            // attempt. Such a detector gets the same note as one with no calibration records.
            if (visit && visit->LastDone.isValid()) {
                row.LastCalibration = visit->LastDone.toLocalTime();
                row.NextDue = visit->NextDue;
                // A calibration due today is not yet overdue; it becomes so the day after.
                row.Overdue = row.NextDue < today;
            } else {
                row.CalibrationNote = ReportText::NotInJournal;
            }
        }
        // The counts are kept here, before the row is moved into the report and can no longer be
        // read.
        report.Faults += d.Fault ? 1 : 0;
        report.OverdueCount += row.Overdue ? 1 : 0;
        report.Rows.push_back(std::move(row));
    }
    return report;
}

}  // namespace sdv
