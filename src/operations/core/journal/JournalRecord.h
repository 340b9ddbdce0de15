#pragma once
// The service journal: one record per action that changed or checked a detector
// (whoever started it, the window or sdvtool-cli), kept by the program between runs.
// This header is the journal's plain data and the interface the rest of the program
// uses: the operations' front ends add records, the journal window, the command
// line's `journal` and the reports (certificate, line report) read them.

#include "operations/core/journal/JournalAction.h"
#include "operations/core/journal/TagTie.h"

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

// A reading of the detector's concentration: register 6's exact value scaled.
struct TJournalReading {
    QDateTime At;      // invalid: no reading
    double Value = 0;  // in the detector's unit, exact (123.45, never a rounded text's 123.5)
    QString Text;      // the value with the decimals it needs and its unit ("12.5 %НКПР")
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

// What a read of the journal found: every record its filter matches, newest first; or,
// when the journal could not be read to the end (a damaged file, a file held or gone),
// no record at all and the reason. Never a part of them passed off as all.
struct TJournalFound {
    std::vector<TJournalRecord> Records;
    QString Error;  // empty: Records are all the filter matches
    bool Ok() const { return Error.isEmpty(); }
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
    [[nodiscard]] virtual TJournalFound Find(const TJournalFilter& filter) const = 0;
    // A setting of the program kept with the journal ("engineer",
    // "calibration_interval_months"): empty when it is not set; none, with the reason in
    // error, when the journal cannot be read.
    [[nodiscard]] virtual std::optional<QString> Setting(const QString& key, QString* error) const = 0;
    virtual bool SetSetting(const QString& key, const QString& value, QString* error) = 0;
    // The tie of a plan's tag to the serial number found at its address (TagTie.h): kept
    // once a pair, its place, address, line, plan and time brought up to date when found
    // again. A journal that keeps no ties says so when one is given, and has none.
    virtual bool Tie(const TTagTie& tie, QString* error)
    {
        static_cast<void>(tie);
        if (error)
            *error = QStringLiteral("журнал не хранит позиции плана");
        return false;
    }
    [[nodiscard]] virtual TTagTiesFound Ties(const TTagTieFilter& filter) const
    {
        static_cast<void>(filter);
        return {};
    }
};

// Months to the next calibration after one (the "calibration_interval_months" setting,
// 6 when it is not set or not a number of 1 to 120); none, with the reason in error,
// when the journal cannot be read.
std::optional<int> CalibrationIntervalMonths(const IJournal& journal, QString* error);

// The engineer's name kept with the journal (journal may be null); empty when none is
// set or it cannot be read: the name is then asked for again, and a record carries none.
QString KeptEngineer(const IJournal* journal);
inline const QString EngineerKey = QStringLiteral("engineer");

// The journal the program runs with (set once by main of the window or of the command
// line); null when none could be opened.
IJournal* ProgramJournal();
void SetProgramJournal(std::shared_ptr<IJournal> journal);

}  // namespace sdv
