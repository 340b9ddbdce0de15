#pragma once
// What the calibration certificate and the line report show, as plain data: made from
// the journal and from the detectors' registers as the device panel decodes them, and
// written as PDF by ReportPdf.h.
//
// Both documents tell a detector's calibrations through one definition of its last
// visit (LastCalibrationVisit below), so that they never disagree.

#include "device/Reading.h"
#include "link/Bytes.h"
#include "operations/core/journal/JournalRecord.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace sdv {

namespace ReportText {
inline const QString CertificateTitle = QStringLiteral("Протокол градуировки");
inline const QString LineReportTitle = QStringLiteral("Протокол проверки линии");
inline const QString JournalUnavailable = QStringLiteral("журнал недоступен");
inline const QString NotInJournal = QStringLiteral("нет в журнале");
inline const QString Overdue = QStringLiteral("просрочена");
inline const QString NoAnswer = QStringLiteral("нет ответа");
}  // namespace ReportText

// The program's name and version as the reports print them ("SDV Tool 2.7.4").
QString ReportProgram();

// A detector as the reports show it, in the panel's words.
struct TReportDetector {
    int Address = 0;
    std::int32_t Serial = 0;
    QString Model;       // "СДВ-11"
    QString Firmware;    // "v0A.15"
    QString Gas;         // "Метан (CH4)"
    QString Range;       // "100.0 %НКПР"
    QString Threshold1;  // "20.0 %НКПР"
    QString Threshold2;
    QString State;       // the state text as the panel's caption shows it
    bool Fault = false;
    QString Reading;     // the concentration with its unit ("-" in the current-output setting mode)
    QString Line;        // the line settings: "19200, Чет, 1"
    bool Answered = true;  // false: the detector did not answer the read; State says why
};

// The detector at the address as the panel shows a read of its registers 0..18.
TReportDetector ReportDetectorOf(int address, const TRegisterSnapshot& registers);
TReportDetector ReportDetectorOf(const TReading& reading);
// A detector of the scan that did not answer the report's read.
TReportDetector UnansweredDetector(int address, std::int32_t serial, const QString& why);

// The journal's actions that calibrate a detector.
bool IsCalibration(TJournalAction action);
// A calibration of the sensor (zero or span) done: the interval to the next one
// starts anew. A reset to the factory's calibration and the output's trim do not.
bool StartsInterval(TJournalAction action);
// The action as the reports name it ("Установка нуля", ...).
QString CalibrationName(TJournalAction action);
// "выполнено", "не выполнено", "отказ".
QString ResultName(TJournalResult result);
// The day the next calibration is due after one made at `at`.
QDate NextCalibrationDue(const QDateTime& at, int intervalMonths);

// A detector's last visit, as the certificate and the line report both tell it. The
// detector's last calibration is its last zero, span or toxic-sensor zero that was
// done: the next one is due the interval after it. Its visit is the local day of that
// calibration, with every calibration record of that day (each attempt, done or not, a
// reset, an output trim): an engineer calibrates a detector in one go. An attempt that
// was refused or failed on a later day moves neither the visit nor the due date. When
// no calibration of the detector was ever done, its visit is the day of its last
// calibration record, and no calibration is due from it.
struct TCalibrationVisit {
    QDate Day;                            // local
    std::vector<TJournalRecord> Records;  // the calibration records of that day, oldest first
    QDateTime LastDone;                   // the last calibration done (UTC); invalid: none was
    QDate NextDue;                        // invalid when LastDone is
};

// The last visit in the records of one detector (in any order; records that are no
// calibration are passed over); none when they hold no calibration.
std::optional<TCalibrationVisit> LastCalibrationVisit(const std::vector<TJournalRecord>& records,
                                                      int intervalMonths);

// One calibration of the visit.
struct TCertificateCalibration {
    QDateTime At;  // local time
    QString Action;
    QString CalibrationGas;  // a span's gas as typed, with its unit; empty otherwise
    QString AsFound;         // "-" when none
    QString AsLeft;
    QString Result;
    QString Message;
    bool Done = false;
};

struct TCertificate {
    QString Program;
    QString Engineer;
    QDateTime Made;  // local time
    QString Port;
    // The tag of the line's plan the journal last tied the detector to, and its place
    // (empty: none).
    QString Tag;
    QString Place;
    // The detector as it was when it was calibrated (the visit's last record).
    int Address = 0;
    std::int32_t Serial = 0;
    QString Model;
    QString Firmware;
    QString Gas;
    QString Range;
    QString Threshold1;
    QString Threshold2;
    QDate Visit;
    std::vector<TCertificateCalibration> Calibrations;  // oldest first
    int IntervalMonths = 6;
    QDate NextDue;  // invalid: no calibration of the visit was done
};

// The certificate of the detector's last visit. Null, with the reason, when the journal
// holds no calibration of that serial number or cannot be read.
std::optional<TCertificate> MakeCertificate(const IJournal& journal, std::int32_t serial, const QDateTime& now,
                                            QString* error);

// One detector of the line report.
struct TLineReportRow {
    TReportDetector Detector;
    QString Tag;    // the tag the journal last tied its serial number to (empty: none)
    QString Place;
    QDateTime LastCalibration;  // local time; invalid: none known
    QDate NextDue;
    bool Overdue = false;
    QString CalibrationNote;  // why no calibration is shown (not in the journal, journal unavailable)
};

struct TLineReport {
    QString Program;
    QString Engineer;
    QDateTime Made;  // local time
    QString Port;
    bool JournalAvailable = false;
    int IntervalMonths = 6;
    std::vector<TLineReportRow> Rows;
    int Faults = 0;
    int OverdueCount = 0;
};

// The line report of the detectors read; journal may be null (the last calibrations
// are then not known and the report says so). Null, with the reason, when the journal
// cannot be read: a report is never made of a part of it.
std::optional<TLineReport> MakeLineReport(const std::vector<TReportDetector>& detectors, const IJournal* journal,
                                          const QDateTime& now, const QString& port, const QString& engineer,
                                          QString* error);

}  // namespace sdv
