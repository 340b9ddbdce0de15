#pragma once
// The service journal's recorder: it watches every operation on one line (as its
// ILineObserver) and, where an operation that changed or checked a detector ends,
// builds its record from what the operation did (its kind, the writes the detector
// confirmed, how it ended, the messages the user was shown), the detector's last read
// (identity, gas, range and thresholds as the panel shows them) and the front end's
// port and engineer. The window and sdvtool-cli each attach one to their line, so
// that they cannot record differently.
//
// A calibration's as-found reading is the detector's last good read before it; its
// as-left reading the next good read after it, filled in when it comes. A record the
// journal cannot take is told through OnLost, never dropped without a word.

#include "device/Decode.h"
#include "operations/core/LineOperation.h"
#include "operations/core/Operation.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/journal/JournalRecord.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace sdv {

class TJournalRecorder final : public ILineObserver {
public:
    TJournalRecorder();
    ~TJournalRecorder() override;
    TJournalRecorder(const TJournalRecorder&) = delete;
    TJournalRecorder& operator=(const TJournalRecorder&) = delete;

    // Watches the operations of line (and is its observer until destroyed).
    void Attach(TLineOperation& line);
    // The journal the records go to; null: the program's (ProgramJournal()).
    void SetJournal(IJournal* journal) { journal_ = journal; }

    // The front end: the port's name and the engineer for a record.
    std::function<QString()> PortName;
    std::function<QString()> Engineer;
    // A record the journal could not take: the text that tells the user it is lost.
    std::function<void(const QString& text)> OnLost;
    // A record was added (the journal window shows it).
    std::function<void(const TJournalRecord& record)> OnAdded;
    // The time of a record and of a reading (the wall clock unless set).
    std::function<QDateTime()> Now;

    // ILineObserver
    void Begun(const TOperation& op) override;
    void Replied(const TOperation& op, const TModbusPacket& reply, const TModbusRegisterList& registers) override;
    void Ended(const TOperation& op, TLineEnd why) override;

    // A message the user was shown: the record of the operation running or just ended
    // takes it.
    void Told(const QString& text);
    // The calibration gas of the next span at address, as the user typed it with its unit.
    void SetCalibrationGas(int address, const QString& text);
    // An action the program refused before anything reached the detector, with the
    // message the user saw.
    void Refused(int address, TJournalAction action, const QString& message);
    // A save, write from a file or copy of settings (operations/core/SettingsFile.h).
    void Settings(const TSettingsRecord& record);
    // Registers 0..18 of the detector at address as a front end read them outside an
    // operation on this line.
    void Read(int address, const TRegisterSnapshot& registers);
    // Writes the record of the operation that ended last, with the messages told since.
    void Flush();

    // The detector's last good reading (invalid when none).
    TJournalReading LastReading(int address) const;

private:
    struct TKnown {
        TRegisterSnapshot Registers{};
        TJournalReading Good;  // the last good reading
    };
    // What the record of an operation starts from: the detector as last read.
    TJournalRecord RecordFor(int address, TJournalAction action, TJournalResult result) const;
    // Adds the record; its id, or 0 when it was lost (and told).
    std::int64_t Add(TJournalRecord record);
    IJournal* Journal() const;
    QDateTime Time() const;

    IJournal* journal_ = nullptr;
    TLineOperation* line_ = nullptr;
    QHash<int, TKnown> known_;
    std::optional<TJournalRecord> pending_;
    QStringList messages_;
    bool watching_ = false;  // a journaled operation runs: its messages are kept
    QHash<int, QString> calibrationGas_;
    // Calibrations waiting for their as-left reading: the address's record id (0: the
    // pending record).
    QHash<int, std::int64_t> awaitingAsLeft_;
    // A calibration whose as-left reading judges it (CalibrationJudge.h): its action and
    // a span's register-6 value.
    QHash<int, std::pair<TJournalAction, std::optional<std::uint16_t>>> judging_;
    // The writes of each settings write, by address, for the settings record that
    // follows it (a copy tells all of its detectors at its end).
    QHash<int, std::vector<TConfirmedWrite>> settingsWrites_;
    QHash<int, TRegisterSnapshot> settingsBefore_;  // the detector as read before its settings write
    std::optional<TimerId> flushTimer_;
    IClock* clock_ = nullptr;
};

// The change of one register written to a detector whose registers were before: its
// name, the values and both as the panel shows them.
TJournalChange JournalChangeOf(int address, const TRegisterSnapshot& before, std::uint16_t reg, std::uint16_t value);

// The journal's kind of action of an operation (none for a read or the scan).
std::optional<TJournalAction> JournalActionOfOperation(const TOperation& op, const TRegisterSnapshot& before);

}  // namespace sdv
