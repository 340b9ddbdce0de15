#pragma once
// The service journal's recorder: it watches every operation on one line (as its
// ILineObserver) and, where an operation that states a journal action ends, records
// its report (operations/core/OperationReport.h): its action, the writes it sent and
// what became of each, the calibration gas, the messages the user saw and how it
// ended. Of its own it adds only what the line shows of the detector: its last read
// on the same line (identity, gas, range and thresholds, the registers before each
// write) and the front end's port and engineer. The window and sdvtool-cli each
// attach one to their line, so that they cannot record differently.
//
// A calibration's as-found reading is the detector's last good read before it; its
// as-left reading the next good read of the same detector (line, address and serial
// number) after it, filled in when it comes. A record the journal cannot take is told
// through OnLost, never dropped without a word.

#include "device/Decode.h"
#include "operations/core/LineOwner.h"
#include "operations/core/Operation.h"
#include "operations/core/journal/JournalReading.h"
#include "operations/core/journal/JournalRecord.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <unordered_map>

namespace sdv {

class TJournalRecorder final : public ILineObserver {
public:
    TJournalRecorder();
    ~TJournalRecorder() override;
    TJournalRecorder(const TJournalRecorder&) = delete;
    TJournalRecorder& operator=(const TJournalRecorder&) = delete;

    // Watches the operations of line (and is its observer until destroyed).
    void Attach(TLineOwner& line);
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

    // An action the program refused before anything reached the detector, with the
    // message the user saw.
    void Refused(int address, TJournalAction action, const QString& message);
    // Registers 0..18 of the detector at address as a front end read them on the
    // port open now outside an operation on this line.
    void Read(int address, const TRegisterSnapshot& registers);

    // The detector's last good reading on the port open now (invalid when none).
    TJournalReading LastReading(int address) const;

private:
    struct TKnown {
        TRegisterSnapshot Registers{};
        std::int32_t Serial = 0;
        TJournalReading Good;  // the last good reading
    };
    // What the line showed of the detector when an operation began.
    struct TStart {
        QString Line;
        std::optional<TKnown> Known;
    };
    // A calibration waiting for its as-left reading.
    struct TAwaiting {
        std::int32_t Serial = 0;
        std::int64_t Id = 0;
        // what the as-left reading judges (CalibrationJudge.h): the action and a span's
        // register-6 value
        TJournalAction Action = TJournalAction::Zero;
        std::optional<std::uint16_t> SpanWritten;
    };
    static QString Key(const QString& line, int address);
    QString Line() const;
    void Read(const QString& line, int address, const TRegisterSnapshot& registers);
    // What the record of an operation starts from: the detector as last read.
    TJournalRecord RecordFor(const QString& line, int address, const TKnown* known, TJournalAction action,
                             TJournalResult result) const;
    // Adds the record; its id, or 0 when it was lost (and told).
    std::int64_t Add(TJournalRecord record);
    IJournal* Journal() const;
    QDateTime Time() const;

    IJournal* journal_ = nullptr;
    TLineOwner* line_ = nullptr;
    QHash<QString, TKnown> known_;  // by line and address
    std::unordered_map<const TOperation*, TStart> started_;
    QHash<QString, TAwaiting> awaitingAsLeft_;  // by line and address
};

// What a journal record says of a write sent without an echo.
inline const QString UnconfirmedWriteText = QStringLiteral("отправлено, не подтверждено: прибор мог принять");

}  // namespace sdv
