#include "operations/core/report/ReportData.h"

#include "device/Catalog.h"
#include "device/Decode.h"
#include "device/Device.h"
#include "device/PanelState.h"
#include "device/RegisterScale.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/Zero.h"

#include <QLocale>

#include <algorithm>

#ifndef SDV_VERSION
#define SDV_VERSION "?"
#endif

namespace sdv {

namespace {

// A spin edit's value as the edit shows it, with its unit.
QString SpinText(const TSpinState& s, const TLabelState& unit)
{
    const double v = s.Value == 0 ? 0.0 : s.Value;  // no "-0"
    const QString value = QLocale::c().toString(v, 'f', s.Decimals);
    return unit.Caption.isEmpty() ? value : value + QLatin1Char(' ') + unit.Caption;
}

QString ReadingText(const TJournalReading& r)
{
    if (!r.Valid())
        return QStringLiteral("-");
    return r.Text.isEmpty() ? QLocale::c().toString(r.Value) : r.Text;
}

}  // namespace

QString ReportProgram()
{
    return QStringLiteral("SDV Tool " SDV_VERSION);
}

TReportDetector ReportDetectorOf(int address, const TRegisterSnapshot& registers)
{
    TDeviceTable devices;
    TPanelState p;
    DecodeWithoutTree(address, registers, devices, p);
    const TDevice& d = *devices[address];
    const GasEntry& gas = *ShownGasRow(p.Catalog, d.Reg(Reg::GasIndex));
    TReportDetector r;
    r.Address = address;
    r.Serial = d.Serial;
    r.Model = SettingsFamilyName(d.Serial);
    r.Firmware = FirmwareText(d.Reg(Reg::FirmwareVersion));
    r.Gas = gas.Name.toString() + QStringLiteral(" (") + gas.Formula.toString() + QLatin1Char(')');
    r.Range = SpinText(p.EditURV, p.LURVUnit);
    r.Threshold1 = SpinText(p.EditLimit1, p.LLimit1Unit);
    r.Threshold2 = SpinText(p.EditLimit2, p.LLimit2Unit);
    r.State = d.StateText;
    r.Fault = InFault(d);
    r.Reading = p.EditConc.Visible ? p.EditConc.Text + QLatin1Char(' ') + p.LGasUnit.Caption : QStringLiteral("-");
    r.Line = p.CBoxBaud.Text() + QStringLiteral(", ") + p.CBoxPar.Text() + QStringLiteral(", ") + p.CBoxStopBit.Text();
    return r;
}

TReportDetector UnansweredDetector(int address, std::int32_t serial, const QString& why)
{
    TReportDetector r;
    r.Address = address;
    r.Serial = serial;
    r.Model = SettingsFamilyName(serial);
    r.Answered = false;
    r.Fault = true;
    r.State = why.isEmpty() ? ReportText::NoAnswer : ReportText::NoAnswer + QStringLiteral(": ") + why;
    return r;
}

bool IsCalibration(TJournalAction action)
{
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
    const TGasTestParams& p = r.GasTest->Params;
    const TGasTestResult& g = r.GasTest->Result;
    const auto value = [&](double v) {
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
    return at.toLocalTime().date().addMonths(intervalMonths);
}

std::optional<TCertificate> MakeCertificate(const IJournal& journal, std::int32_t serial, const QDateTime& now,
                                            QString* error)
{
    TJournalFilter filter;
    filter.Serial = serial;
    std::vector<TJournalRecord> records = journal.Find(filter);  // newest first
    std::vector<TJournalRecord> gasTests = records;
    std::erase_if(gasTests, [](const TJournalRecord& r) { return r.Action != TJournalAction::GasTest || !r.GasTest; });
    std::erase_if(records, [](const TJournalRecord& r) { return !IsCalibration(r.Action); });
    if (records.empty()) {
        if (error)
            *error = QStringLiteral("В журнале нет градуировок прибора с заводским номером 0%1").arg(serial);
        return std::nullopt;
    }
    const TJournalRecord& last = records.front();
    TCertificate c;
    c.Program = ReportProgram();
    c.Made = now.toLocalTime();
    c.Engineer = last.Engineer;
    c.Port = last.Port;
    c.Address = last.Address;
    c.Serial = serial;
    c.Model = last.Model.isEmpty() ? SettingsFamilyName(serial) : last.Model;
    c.Firmware = last.Firmware;
    c.Gas = last.Gas;
    c.Range = last.Range;
    c.Threshold1 = last.Threshold1;
    c.Threshold2 = last.Threshold2;
    c.Visit = last.At.toLocalTime().date();
    c.IntervalMonths = CalibrationIntervalMonths(journal);
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const TJournalRecord& r = *it;
        const QDateTime at = r.At.toLocalTime();
        if (at.date() != c.Visit)
            continue;
        const bool done = r.Result == TJournalResult::Done;
        c.Calibrations.push_back({at, CalibrationName(r.Action), r.CalibrationGas, ReadingText(r.AsFound),
                                  ReadingText(r.AsLeft), ResultName(r.Result), r.Message, done});
        if (done && StartsInterval(r.Action))
            c.NextDue = NextCalibrationDue(r.At, c.IntervalMonths);
    }
    for (auto it = gasTests.rbegin(); it != gasTests.rend(); ++it)
        if (it->At.toLocalTime().date() == c.Visit)
            c.GasTests.push_back(CertificateGasTestOf(*it));
    return c;
}

TLineReport MakeLineReport(const std::vector<TReportDetector>& detectors, const IJournal* journal,
                           const QDateTime& now, const QString& port, const QString& engineer)
{
    TLineReport report;
    report.Program = ReportProgram();
    report.Made = now.toLocalTime();
    report.Port = port;
    report.Engineer = engineer;
    report.JournalAvailable = journal != nullptr;
    if (journal)
        report.IntervalMonths = CalibrationIntervalMonths(*journal);
    const QDate today = report.Made.date();
    for (const TReportDetector& d : detectors) {
        TLineReportRow row;
        row.Detector = d;
        if (!journal) {
            row.CalibrationNote = ReportText::JournalUnavailable;
        } else {
            TJournalFilter filter;
            filter.Serial = d.Serial;
            TJournalFilter tests = filter;
            tests.Action = TJournalAction::GasTest;
            for (const TJournalRecord& r : journal->Find(tests)) {
                if (r.GasTest && r.GasTest->Result.Complete) {
                    row.LastGasTest = r.At.toLocalTime();
                    row.GasTestPassed = r.GasTest->Result.Passed();
                    row.GasTestVerdict = row.GasTestPassed ? GasTestText::Passed : GasTestText::Failed;
                    break;
                }
            }
            for (const TJournalRecord& r : journal->Find(filter)) {
                if (StartsInterval(r.Action) && r.Result == TJournalResult::Done) {
                    row.LastCalibration = r.At.toLocalTime();
                    row.NextDue = NextCalibrationDue(r.At, report.IntervalMonths);
                    row.Overdue = row.NextDue < today;
                    break;
                }
            }
            if (!row.LastCalibration.isValid())
                row.CalibrationNote = ReportText::NotInJournal;
        }
        report.Faults += d.Fault ? 1 : 0;
        report.OverdueCount += row.Overdue ? 1 : 0;
        report.Rows.push_back(std::move(row));
    }
    return report;
}

}  // namespace sdv
