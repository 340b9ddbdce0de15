#pragma once
// A line checked against its plan, and set up by it: every planned address read in
// turn (registers 0..18, a read of its own with its time-out each), after a scan of a
// range of addresses when asked for one, the check made of what answered; then, when
// asked and answered yes, each detector that differs written through the write of
// settings (only what differs, the option sequence's order, each echo awaited, then
// the read-back), one after the other. The address and line settings only when asked
// for: last, after every other detector's writes, one detector at a time, each then
// read back at its new address on its new settings, the port given back at its own.
// Ended from outside (the user's stop, the port lost or changed, the window's close),
// nothing more is sent, and the port is left at the settings it had.

#include "operations/core/LineOwner.h"
#include "operations/core/ops/SettingsOps.h"
#include "operations/core/plan/PlanCheck.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace sdv {

class TPlanRun final : public TLineRun {
public:
    // line: the port's name the readings are decoded for; timeoutMs: each read's
    // time-out; withLine: the address and line settings written too.
    TPlanRun(TLinePlan plan, QString line, int timeoutMs, bool withLine);

    // Before the planned reads, every address from..to asked for its registers 0..18
    // (timeoutMs each): a detector of a family of the program that answers is checked
    // (one the plan does not name is found so), and a planned address the scan asked
    // is not asked again. Set before the run begins.
    void ScanFirst(int from, int to, int timeoutMs);

    // Before each read of the scan, and once after its last.
    std::function<void(int address)> OnScanStep;
    std::function<void()> OnScanEnded;
    // Before each planned read (the address, its index among the planned reads, their count).
    std::function<void(int address, std::size_t i, std::size_t count)> OnReadStep;
    // A detector answered a read with an exception reply (its text).
    std::function<void(int address, const QString& refusal)> OnRefused;
    // Once, when the line is checked: before the question, whatever follows.
    std::function<void(const TPlanRun& run)> OnChecked;
    // Once the line is checked, when some detector's planned address or line settings
    // differ and they were not asked for (withLine): true to write them too. Not set:
    // not written. Asked before Ask.
    std::function<bool(const TPlanRun& run)> AskLine;
    // Once the line is checked, the one question for the writes: true to write. Not
    // set: the run ends with the check. Not asked when nothing is to be written.
    std::function<bool(const TPlanRun& run)> Ask;
    // Before each detector's write (the row, its index among those written, their count).
    std::function<void(const TPlanRow& row, std::size_t i, std::size_t count)> OnWriteStep;
    // Once at its end, whichever way.
    std::function<void(const TPlanRun& run, TLineEnd why)> OnDone;

    const TLinePlan& Plan() const { return plan_; }
    // The check, once every planned address was asked.
    bool Checked() const { return checked_; }
    const TLineCheck& Check() const { return check_; }
    // The rows the question is about: written when the answer is yes.
    std::vector<const TLineCheckEntry*> ToWrite() const;
    // The question: every detector's differences ("ГЗ-1 (#1): Порог №1: …").
    QString Question() const;
    // The question of AskLine: the detectors whose address or line settings differ.
    QString LineQuestion() const;
    // The address and line settings are written too (asked for, or answered yes).
    bool WithLine() const { return withLine_; }
    // Asked and answered yes.
    bool Confirmed() const { return confirmed_; }
    // How each detector's write ended, by its address.
    const std::map<int, TSettingsWriteResult>& Results() const { return results_; }
    // A line per tag in the plan's order: what was written, or why not (lineLeft: why a
    // row whose only differences are its address and line settings was not written);
    // the rows as planned too when asPlanned is set.
    QStringList Summary(bool asPlanned = true,
                        const QString& lineLeft = QStringLiteral("адрес и настройки линии не записываются")) const;
    bool Stopped() const { return stopped_; }

protected:
    void Start() override;
    void StepEnded(const TLineEnded& ended) override;
    void OnEnded(TLineEnd why) override;

private:
    void Next();
    void ReadNext();
    void WriteNext();
    void ToWriteOfCheck();
    bool ReadBackAtNewLine();
    void ReadBackEnded();
    void GiveBackPort();

    TLinePlan plan_;
    QString line_;
    int timeoutMs_;
    bool withLine_;
    struct TRead {
        int Address = 0;
        int TimeoutMs = 0;
        bool Scan = false;
    };
    std::vector<int> addresses_;  // the planned addresses, each once, in the plan's order
    std::vector<TRead> reads_;    // the scan's, then the planned ones it did not ask
    std::size_t plannedReads_ = 0;
    std::size_t nextRead_ = 0;
    std::vector<TReading> readings_;
    bool checked_ = false;
    TLineCheck check_;
    bool confirmed_ = false;
    std::vector<const TLineCheckEntry*> toWrite_;
    std::size_t nextWrite_ = 0;
    bool writing_ = false;
    std::map<int, TSettingsWriteResult> results_;
    // the detector whose register 0 was written, read back at its new address and settings
    struct TReadBack {
        int Address = 0;     // where it was written
        std::uint16_t Word = 0;
        std::int32_t Serial = 0;
        bool Begun = false;  // its read is out
        bool Read = false;
        QString Failure;
    };
    std::optional<TReadBack> readBack_;
    std::optional<TLineSettings> portLine_;  // the port's settings when the run began
    bool stopped_ = false;
};

}  // namespace sdv
