#pragma once
// The service journal: one record per action that changed or checked a detector
// (whoever started it, the window or sdvtool-cli), kept by the program between runs.
// This header is the journal's plain data and the interface the rest of the program
// uses: the operations' front ends add records, the journal window, the command
// line's `journal` and the reports (certificate, line report) read them.

#include "operations/core/gastest/GasTest.h"
#include "operations/core/journal/JournalAction.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sdv {

// How it ended, as the user was told.
enum class TJournalResult : std::uint8_t {
    Done,     // it did what it was for
    Failed,   // it could not be done (time-out, port lost, stopped, ...)
    Refused,  // the detector or the program's own checks refused it
    DoneOutOfTolerance,  // a calibration done, its reading after it off (CalibrationJudge.h)
};

// A register written: its value before and after, and both as the panel shows them.
struct TJournalChange {
    int Register = -1;
    std::uint16_t Before = 0;
    std::uint16_t After = 0;
    QString Name;        // what the register holds ("Порог 1", "Диапазон", ...)
    QString BeforeText;  // decoded
    QString AfterText;   // decoded
};

// A reading of the detector's concentration as the panel showed it.
struct TJournalReading {
    QDateTime At;      // invalid: no reading
    double Value = 0;  // in the detector's unit
    QString Text;      // as the panel shows it, with its unit ("12.5 %НКПР")
    bool Valid() const { return At.isValid(); }
};

struct TJournalRecord {
    std::int64_t Id = 0;  // given by the journal when added
    QDateTime At;         // when the action ended (UTC)
    QString Engineer;
    QString Port;         // the port's name ("/dev/ttyUSB0", "tcp://host:port", "Демо")
    // The detector, as it was last read before the action.
    int Address = -1;
    std::int32_t Serial = 0;
    QString Model;
    QString Firmware;
    QString Gas;
    QString Range;       // "0-100 %НКПР"
    QString Threshold1;  // as the panel shows them, with their unit
    QString Threshold2;
    TJournalAction Action = TJournalAction::Options;
    TJournalResult Result = TJournalResult::Done;
    QString Message;  // the message the user saw (empty: none)
    std::vector<TJournalChange> Changes;
    QString CalibrationGas;  // a span's calibration-gas concentration as typed, with its unit
    TJournalReading AsFound;  // a calibration's last good reading before it
    TJournalReading AsLeft;   // ... and the next good reading after it (filled in when it comes)
    std::optional<TGasTestRecord> GasTest;  // a gas test: its measurement and curve
};

struct TJournalFilter {
    std::optional<std::int32_t> Serial;
    std::optional<int> Address;
    std::optional<TJournalAction> Action;
    QDateTime Since;  // invalid: no bound
    QDateTime Until;  // invalid: no bound
    int Limit = 0;    // 0: all
    std::int64_t BeforeId = 0;  // 0: no bound; else only records older than this one (Id below it)
};

// The journal. Records come back newest first.
class IJournal {
public:
    virtual ~IJournal() = default;
    // Adds the record (one transaction) and gives it its Id. False, with the reason
    // in error, when it could not be written: the caller says the record is lost.
    virtual bool Add(TJournalRecord& record, QString* error) = 0;
    // Fills in the as-left reading of a record added before.
    virtual bool SetAsLeft(std::int64_t id, const TJournalReading& reading, QString* error) = 0;
    // Sets the result of a record added before (a calibration its as-left reading
    // judged). A journal that cannot says so (false, with the reason).
    virtual bool SetResult(std::int64_t id, TJournalResult result, QString* error);
    virtual std::vector<TJournalRecord> Find(const TJournalFilter& filter) const = 0;
    // The program's settings kept with the journal ("engineer", "calibration_interval_months").
    virtual QString Setting(const QString& key) const = 0;
    virtual bool SetSetting(const QString& key, const QString& value, QString* error) = 0;
};

// Months to the next calibration after one (the "calibration_interval_months" setting,
// 6 when it is not set or not a number of 1 to 120).
int CalibrationIntervalMonths(const IJournal& journal);

// The journal the program runs with (set once by main of the window or of the command
// line); null when none could be opened.
IJournal* ProgramJournal();
void SetProgramJournal(std::shared_ptr<IJournal> journal);

}  // namespace sdv
