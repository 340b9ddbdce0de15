/*
 * Takes several detectors through register reads and writes one step at a time, each step being an
 * operation handed to BeginStep. The operation's callbacks store its outcome in the run, and
 * StepEnded then moves on to the next step. The settings copy reads its source, reads and plans
 * each target, asks once, and writes to the targets that have something to change; a target's
 * failure is kept as text and the run goes on. The line report only reads, and keeps one result
 * for each read that ended.
 */
#include "operations/core/ops/RunOps.h"

#include "device/RegisterMap.h"
#include "operations/core/OperationTexts.h"

#include <QStringList>

namespace sdv {

namespace {

std::int32_t SerialOf(const TRegisterSnapshot& registers)
{
    return SerialFromRegisters(registers[Reg::SerialHigh], registers[Reg::SerialLow]);
}

// A target has something to ask about: a difference other than the line settings.
bool HasQuestion(const TSettingsCopyRun::TTarget& t)
{
    // A refused target is skipped by the writing, so its differences give no reason to ask.
    if (!t.Refusal.isEmpty())
        return false;
    for (const TSettingDiff& d : t.Plan.Diffs)
        if (!d.Line)
            return true;
    return false;
}

}  // namespace

// ------------------------------------------------------------------ the copy

TSettingsCopyRun::TSettingsCopyRun(TRunTarget source, const std::vector<TRunTarget>& targets)
    : source_(std::move(source))
{
    for (const TRunTarget& t : targets)
        targets_.push_back({t, {}, {}, std::nullopt});
}

void TSettingsCopyRun::Start()
{
    if (Status)
        Status(QStringLiteral("Чтение настроек: ") + source_.Name);
    auto op = std::make_unique<TSettingsReadOp>(source_.Address);
    op->OnRead = [this](const TRegisterSnapshot& registers) {
        const std::int32_t serial = SerialOf(registers);
        if (serial != source_.Serial) {
            // With the wrong serial number sourceRead_ stays false, so StepEnded ends the run
            // before any target is read.
            if (Tell)
                Tell(SettingsText::OtherDetector(source_.Address, serial), true);
            return;
        }
        settings_ = SettingsOfRead(registers);
        sourceRead_ = true;
    };
    if (!BeginStep(std::move(op)))
        Done(false);
}

void TSettingsCopyRun::StepEnded(const TLineEnded&)
{
    switch (phase_) {
    case TPhase::Source:
        if (!sourceRead_) {
            Done(false);  // told by the read itself
            return;
        }
        phase_ = TPhase::Reading;
        next_ = 0;
        break;
    case TPhase::Reading:
    case TPhase::Writing:
        // A failed step moves the index too: its callback has already put the failure in the
        // target, so one silent detector does not hold up the others.
        ++next_;
        break;
    }
    Next();
}

// Both passes over the targets share next_: it runs to the end for the reads, goes back to 0 after
// the question, and runs again for the writes. The first write starts in the same call that asked,
// by falling through to the loop below.
void TSettingsCopyRun::Next()
{
    if (phase_ == TPhase::Reading) {
        if (next_ < targets_.size()) {
            ReadTarget(next_);
            return;
        }
        bool anything = false;
        for (const TTarget& t : targets_)
            anything = anything || HasQuestion(t);
        // The summary is still told here, since it names the refusals and the targets that already
        // match.
        if (!anything) {
            Done(true);
            return;
        }
        // With no Ask set the answer counts as no, so nothing is written without consent.
        if (!Ask || !Ask(*this)) {
            Done(false);
            return;
        }
        phase_ = TPhase::Writing;
        next_ = 0;
    }
    // With target 0 refused, target 1 matching and target 2 differing, next_ goes from 0 to 2 and
    // only target 2 is written.
    while (next_ < targets_.size() && (!targets_[next_].Refusal.isEmpty() || targets_[next_].Plan.Nothing()))
        ++next_;
    if (next_ >= targets_.size()) {
        Done(true);
        return;
    }
    WriteTarget(next_);
}

void TSettingsCopyRun::ReadTarget(std::size_t i)
{
    TTarget& t = targets_[i];
    if (Status)
        Status(QStringLiteral("Чтение настроек: %1 (%2 из %3)").arg(t.Ref.Name).arg(i + 1).arg(targets_.size()));
    auto op = std::make_unique<TSettingsReadOp>(t.Ref.Address);
    op->Quiet = true;
    op->OnRead = [this, i](const TRegisterSnapshot& registers) {
        TTarget& target = targets_[i];
        const std::int32_t serial = SerialOf(registers);
        if (serial != target.Ref.Serial) {
            target.Refusal = SettingsText::OtherDetector(target.Ref.Address, serial);
            return;
        }
        // The plan's refusal is copied to the target's own field, so that the writing and the
        // summary test one place for an unread, mistaken or refused detector.
        target.Plan = PlanSettingsWrite(settings_, target.Ref.Address, registers, false);
        target.Refusal = target.Plan.Refusal;
    };
    op->OnFailed = [this, i](TLineEnd) { targets_[i].Refusal = SettingsText::NotRead; };
    // The step did not begin, so the index moves on here instead of in StepEnded. Next can come
    // back into this method, one call deeper for each target.
    if (!BeginStep(std::move(op))) {
        t.Refusal = LineText::Busy;
        ++next_;
        Next();
    }
}

void TSettingsCopyRun::WriteTarget(std::size_t i)
{
    TTarget& t = targets_[i];
    if (Status)
        Status(QStringLiteral("Копирование настроек: %1 (%2 из %3)").arg(t.Ref.Name).arg(i + 1).arg(targets_.size()));
    auto op = std::make_unique<TSettingsWriteOp>(t.Ref.Address, t.Plan, TJournalAction::SettingsCopied);
    op->Quiet = true;
    // The write operation reports through this callback when it succeeds, fails or is interrupted,
    // so a partly written target keeps its list of written registers.
    op->OnResult = [this, i](const TSettingsWriteResult& r) { targets_[i].Result = r; };
    if (!BeginStep(std::move(op))) {
        t.Refusal = LineText::Busy;
        ++next_;
        Next();
    }
}

void TSettingsCopyRun::Done(bool tell)
{
    // Set before Finish, because OnEnded passes the value on to OnDone.
    tell_ = tell;
    Finish(TLineEnd::Done);
}

void TSettingsCopyRun::OnEnded(TLineEnd why)
{
    // Must precede OnDone: the summary's wording and its warning both depend on stopped_.
    stopped_ = EndedFromOutside(why);
    if (why == TLineEnd::Closed || (why != TLineEnd::Done && !sourceRead_))
        tell_ = false;  // the window goes, or nothing was read to tell of
    if (OnDone)
        OnDone(*this, tell_);
}

QString TSettingsCopyRun::Summary() const
{
    QStringList all, part, refused, left;
    // The order of the tests matters. A refusal comes first; then a result with two registers
    // written out of three is a part, and one with none written is a refusal. A target with
    // nothing to write has no result and counts as having taken all, unless the run was stopped.
    for (const TTarget& t : targets_) {
        if (!t.Refusal.isEmpty())
            refused << t.Ref.Name + QStringLiteral(" — ") + t.Refusal;
        else if (t.Result && t.Result->Complete)
            all << t.Ref.Name;
        else if (t.Result && !t.Result->Written.empty())
            part << t.Ref.Name + QStringLiteral(" — ") + t.Result->Text;
        else if (t.Result)
            refused << t.Ref.Name + QStringLiteral(" — ") + t.Result->Text;
        else if (t.Plan.Ok() && t.Plan.Nothing() && !stopped_)
            all << t.Ref.Name;
        else
            left << t.Ref.Name;
    }
    QString text = QStringLiteral("Копирование настроек прибора %1").arg(source_.Name)
                   + (stopped_ ? QStringLiteral(" прервано.") : QStringLiteral(" окончено."));
    const auto add = [&text](const QString& head, const QStringList& lines) {
        if (!lines.isEmpty())
            text += QLatin1Char('\n') + head + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    };
    add(QStringLiteral("Приняли всё:"), all);
    add(QStringLiteral("Приняли часть:"), part);
    add(QStringLiteral("Отказ:"), refused);
    add(QStringLiteral("Не записаны:"), left);
    return text;
}

bool TSettingsCopyRun::SummaryWarns() const
{
    // A stopped run warns even when each target it reached took everything.
    if (stopped_)
        return true;
    for (const TTarget& t : targets_)
        if (!t.Refusal.isEmpty() || (t.Result && !t.Result->Complete))
            return true;
    return false;
}

// ------------------------------------------------------------------ the line report

TLineReportRun::TLineReportRun(std::vector<TRunTarget> targets, int timeoutMs)
    : targets_(std::move(targets)), timeoutMs_(timeoutMs)
{
}

void TLineReportRun::Start() { Next(); }

void TLineReportRun::Next()
{
    // The number of results is also the index of the next target: with two results stored,
    // targets_[2] is read next. Each read must therefore add exactly one result, failed or not.
    const std::size_t i = results_.size();
    if (i >= targets_.size()) {
        Finish(TLineEnd::Done);
        return;
    }
    if (OnStep)
        OnStep(i);
    // OnStep may have ended the run, and then no further read may begin.
    if (!Running())
        return;
    // Why starts as Done and changes only in OnFailed, so a detector with another serial number
    // still shows a read that ended well.
    reading_ = TResult{targets_[i], std::nullopt, 0, TLineEnd::Done, QString()};
    auto op = std::make_unique<TSettingsReadOp>(targets_[i].Address, timeoutMs_);
    op->Quiet = true;
    op->OnRead = [this](const TRegisterSnapshot& registers) {
        reading_->SerialRead = SerialOf(registers);
        // If 5 is expected and 7 answers, SerialRead is 7 and Registers stays empty; an expected 0
        // takes whatever answers.
        if (reading_->Ref.Serial == 0 || reading_->SerialRead == reading_->Ref.Serial)
            reading_->Registers = registers;
    };
    // The pointer is taken before the operation is moved away. It is used only inside the
    // operation's own OnFailed call, after the read has set its Refusal.
    TSettingsReadOp* const read = op.get();
    op->OnFailed = [this, read](TLineEnd why) {
        reading_->Why = why;
        reading_->Refusal = read->Refusal;
    };
    if (!BeginStep(std::move(op)))
        Finish(TLineEnd::Failed);
}

void TLineReportRun::StepEnded(const TLineEnded&)
{
    // The slot is emptied before OnRead is called, so the same result cannot be stored twice.
    if (reading_) {
        results_.push_back(*reading_);
        reading_.reset();
        if (OnRead)
            OnRead(results_.back());
    }
    // The run may have ended by now, for instance from within OnRead.
    if (Running())
        Next();
}

void TLineReportRun::OnEnded(TLineEnd why)
{
    if (OnDone)
        OnDone(*this, why);
}

}  // namespace sdv
