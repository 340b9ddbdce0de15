#pragma once
// The runs over several detectors (operations/core/LineOwner.h, TLineRun): the copy
// of one detector's settings to others, and the reads of the line report. Each holds
// the line from its first step to its last; each step is an operation of its own (a
// read of a detector's registers, a write of settings with its read-back), so that the
// service journal keeps one record per detector written to.

#include "operations/core/LineOwner.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/ops/SettingsOps.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace sdv {

// One detector of a run: its address and the serial number it must have (0: any).
struct TRunTarget {
    int Address = 0;
    std::int32_t Serial = 0;
    QString Name;  // as the user is told it ("#5 : 09400105 (СДВ-11)")
};

// ------------------------------------------------------------------ the copy

// The source read, each target read and planned, one question for all, then each
// target written and checked in turn. Ended from outside, nothing more is written;
// the summary says which detectors took all, which took part and which refused.
class TSettingsCopyRun final : public TLineRun {
public:
    struct TTarget {
        TRunTarget Ref;
        TSettingsPlan Plan;
        QString Refusal;  // not written at all, and why
        std::optional<TSettingsWriteResult> Result;
    };

    TSettingsCopyRun(TRunTarget source, const std::vector<TRunTarget>& targets);

    // The one question, once every target has been read and planned: true to write.
    // Not asked when no target has anything to write.
    std::function<bool(const TSettingsCopyRun& run)> Ask;
    // The step on its way, for the status line ("Чтение настроек: ...").
    std::function<void(const QString& text)> Status;
    // A message of the run (the source read from another detector).
    std::function<void(const QString& text, bool warning)> Tell;
    // Once at its end: whether it has a summary to tell (not after a cancelled
    // question, a source that could not be read, or the window's close).
    std::function<void(const TSettingsCopyRun& run, bool tell)> OnDone;

    const TRunTarget& Source() const { return source_; }
    const std::vector<TTarget>& Targets() const { return targets_; }
    // Ended from outside (the user's stop, the port lost or changed).
    bool Stopped() const { return stopped_; }
    // The summary as the user is told it, and whether it is a warning.
    QString Summary() const;
    bool SummaryWarns() const;

protected:
    void Start() override;
    void StepEnded(const TLineEnded& ended) override;
    void OnEnded(TLineEnd why) override;

private:
    enum class TPhase : std::uint8_t { Source, Reading, Writing };
    void Next();
    void ReadTarget(std::size_t i);
    void WriteTarget(std::size_t i);
    void Done(bool tell);

    TRunTarget source_;
    std::vector<TTarget> targets_;
    TDetectorSettings settings_;
    TPhase phase_ = TPhase::Source;
    std::size_t next_ = 0;
    bool stopped_ = false;
    bool tell_ = true;
    bool sourceRead_ = false;
};

// ------------------------------------------------------------------ the line report

// Registers 0..18 of each target in turn, each a read of its own with its time-out.
// Ended from outside, the reads stop and the run is not Done.
class TLineReportRun final : public TLineRun {
public:
    struct TResult {
        TRunTarget Ref;
        std::optional<TRegisterSnapshot> Registers;  // none: not answered, or another detector
        std::int32_t SerialRead = 0;                 // the serial number that answered (0: none)
        TLineEnd Why = TLineEnd::Done;               // how its read ended
        QString Refusal;                             // an exception reply's text
    };

    // timeoutMs: each read's time-out.
    TLineReportRun(std::vector<TRunTarget> targets, int timeoutMs);

    // Before each read (its index), and after each (its result).
    std::function<void(std::size_t i)> OnStep;
    std::function<void(const TResult& result)> OnRead;
    // Once at its end, whichever way (Done: every target was asked).
    std::function<void(const TLineReportRun& run, TLineEnd why)> OnDone;

    const std::vector<TRunTarget>& Targets() const { return targets_; }
    const std::vector<TResult>& Results() const { return results_; }

protected:
    void Start() override;
    void StepEnded(const TLineEnded& ended) override;
    void OnEnded(TLineEnd why) override;

private:
    void Next();

    std::vector<TRunTarget> targets_;
    int timeoutMs_;
    std::vector<TResult> results_;
    std::optional<TResult> reading_;
};

}  // namespace sdv
