#pragma once
// New detectors addressed by the line's plan. The engineer connects them one at a
// time; in each round the line is scanned at the usual factory settings (registers
// 0..18 of every address asked), and when nothing answers there the line's settings
// are searched for (TDiscoverOp). Each detector found that neither the plan nor the
// journal ties to a tag is given the address and line settings of the next row without
// a serial number (of its model, where the row names one): register 0 written at the
// address and settings it answered at, then the detector read back at its new address
// on its new settings, and tied to the row's tag in the journal. A detector tied
// already is named and left alone.
//
// The run switches the port's settings for the scan, the search and each read-back,
// and whichever way it ends (done, "Стоп", the port lost or changed, the window
// closed) gives the port back at the settings it had.

#include "device/Family.h"
#include "device/Reading.h"
#include "link/ByteChannel.h"
#include "operations/core/LineOwner.h"
#include "operations/core/ops/DiscoverOp.h"
#include "operations/core/plan/LinePlan.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace sdv {

class IJournal;

struct TPlanAddressOptions {
    QString PlanPath;  // the plan's file as the journal's ties name it
    int From = ScanFirstAddress;
    int To = ScanLastAddress;
    // Each read of the scan; 0: at line speed, the line time of the read of registers
    // 0..18 and its reply at the scan's settings plus the detector's turnaround allowed
    // (the search's rule, TDiscoverOptions::DefaultAllowanceMs).
    int ScanTimeoutMs = 0;
    int TimeoutMs = 1000;                    // each read-back
    // The settings the scan is made at (none: the port's own).
    std::optional<TLineSettings> ScanAt;
};

class TPlanAddressRun final : public TLineRun {
public:
    // What became of one detector found.
    struct TFound {
        enum class TKind : std::uint8_t {
            Known,      // tied to a tag already: left alone
            Planned,    // given a row, not written yet
            Addressed,  // written, read back at its new address, tied to the row's tag
            NoRow,      // no row left for it
            Occupied,   // its row's address is another detector's
            Failed,     // the write, the read-back or the tie went wrong (Result says)
        };
        TReading Reading;
        std::int32_t Serial = 0;
        TLineSettings At;  // the settings it answered at
        const TPlanRow* Row = nullptr;
        std::uint16_t Word = 0;  // register 0 it is given
        std::optional<TLineSettings> NewAt;  // the port's settings of Word
        TKind Kind = TKind::Planned;
        // "#1 : 09400201 (СДВ-11) → ГЗ-1 (#11): адрес 11, 19200, Чет, 1", "…: уже ГЗ-0 (#10)"
        QString Text;
        // "ГЗ-1 (#11): 09400201 назначен адрес 11, прочитан там", or what went wrong
        QString Result;
    };

    // journal: the ties read and written (it must be there). line: the port's name the
    // readings and the ties name.
    TPlanAddressRun(TLinePlan plan, IJournal* journal, QString line, TPlanAddressOptions options);

    // Empty unless the journal could not be read for the ties known (the run then ends
    // at once, Failed).
    const QString& Error() const { return error_; }

    // Before each round: the engineer is asked to connect the next detector (what
    // became of the round before's is RoundSummary), true to look for it. Not set: one
    // round. Not asked once every row has its serial number.
    std::function<bool(const TPlanAddressRun& run)> Connect;
    // Once a round's detectors are found and each given its row, when any is to be
    // written: true to write. Not set: written.
    std::function<bool(const TPlanAddressRun& run)> Ask;
    // Before each read of the scan.
    std::function<void(int address)> OnScanStep;
    // Nothing answered the scan (at these settings): the search for the line's settings begins.
    std::function<void(const TLineSettings& scannedAt)> OnSearch;
    // A detector found and what it is to become (Text), and then what became of it (Result).
    std::function<void(const TFound& found)> OnFound;
    std::function<void(const TFound& found)> OnAddressed;
    // Once at its end, whichever way.
    std::function<void(const TPlanAddressRun& run, TLineEnd why)> OnDone;

    const TLinePlan& Plan() const { return plan_; }
    // Every detector found, every round, in order.
    const std::vector<TFound>& Found() const { return found_; }
    // The index in Found of the round's first detector.
    std::size_t RoundBegin() const { return roundBegin_; }
    int Rounds() const { return rounds_; }
    // Rounds in which no detector answered at all.
    int NothingFound() const { return nothingFound_; }
    // The round's detectors that are to be written.
    std::size_t ToWrite() const;
    // The first row no detector has taken yet (null: none left).
    const TPlanRow* NextRow() const;
    bool Stopped() const { return stopped_; }
    // The summary: every detector found and what became of it, a line each, then a
    // line for each round that found none.
    QStringList Summary() const;
    // The same of the last round (before the next begins: the round before's).
    QStringList RoundSummary() const;

protected:
    void Start() override;
    void StepEnded(const TLineEnded& ended) override;
    void OnEnded(TLineEnd why) override;

private:
    enum class TPhase : std::uint8_t { Scan, Search, HitReads, Writing, ReadBack };
    void Round();
    void Next();
    void ScanNext();
    void ReadHit();
    void Decide();
    void WriteNext();
    void ReadBack();
    void Settle(TFound& f, TFound::TKind kind, const QString& result);
    bool SwitchTo(const TLineSettings& line, QString* error);
    void Fail(const QString& error);
    QString FoundText(const TFound& f) const;

    TLinePlan plan_;
    IJournal* journal_;
    QString line_;
    TPlanAddressOptions options_;
    QString error_;
    std::map<std::int32_t, QString> known_;  // serial -> tag the plan or the journal ties it to
    std::set<QString> taken_;                // tags with their serial number
    std::optional<TLineSettings> original_;  // the port's settings when the run began
    TLineSettings roundAt_;                  // the settings of the round's detectors
    TPhase phase_ = TPhase::Scan;
    int nextAddress_ = 0;
    std::vector<TReading> round_;  // the detectors the round found, as read
    std::vector<TDiscoverHit> hits_;
    std::size_t nextHit_ = 0;
    std::vector<TFound> found_;
    std::size_t roundBegin_ = 0;
    std::size_t next_ = 0;  // the next of the round's detectors to write
    bool written_ = false;  // its register 0 was confirmed
    bool readBack_ = false;
    int rounds_ = 0;
    int nothingFound_ = 0;
    bool roundEmpty_ = false;
    bool stopped_ = false;
};

namespace PlanAddressText {
inline const QString NotFound = QStringLiteral("Новый прибор не найден ни при заводских настройках линии, ни поиском настроек.");
}  // namespace PlanAddressText

}  // namespace sdv
