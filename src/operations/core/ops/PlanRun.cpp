/*
 * Reads a line's detectors one at a time, checks what answered against the plan and, once
 * confirmed, writes the differences. The run is a chain of steps: Start calls Next, which begins
 * one operation and returns, and StepEnded carries on when that operation ends. Next works through
 * reads_ until it is used up, makes the check and asks the questions, and from then on goes
 * through toWrite_. A write of register 0 is followed by a read at the new address before the next
 * detector is written. Callbacks may end the run, so Running() is tested again after them and
 * before more is sent.
 */
#include "operations/core/ops/PlanRun.h"

#include "device/Family.h"
#include "device/RegisterMap.h"
#include "link/Comm.h"
#include "operations/core/Operation.h"
#include "operations/core/journal/JournalAction.h"

#include <algorithm>
#include <set>

namespace sdv {

// Rows sharing an address give one read: rows at 3, 5 and 3 leave addresses_ as 3, 5.
TPlanRun::TPlanRun(TLinePlan plan, QString line, int timeoutMs, bool withLine)
    : plan_(std::move(plan)), line_(std::move(line)), timeoutMs_(timeoutMs), withLine_(withLine)
{
    std::set<int> seen;
    for (const TPlanRow& row : plan_.Rows)
        if (seen.insert(row.Address).second)
            addresses_.push_back(row.Address);
    for (const int a : addresses_)
        reads_.push_back({a, timeoutMs_, false});
    plannedReads_ = reads_.size();
}

// Replaces the reads the constructor queued. With planned addresses 5 and 40 and a scan of 1..32,
// reads_ becomes 1..32 followed by 40, and plannedReads_ is 1. Address 5 is covered by the scan
// and so uses the scan's time-out.
void TPlanRun::ScanFirst(int from, int to, int timeoutMs)
{
    reads_.clear();
    for (int a = from; a <= to; ++a)
        reads_.push_back({a, timeoutMs, true});
    plannedReads_ = 0;
    for (const int a : addresses_)
        if (a < from || a > to) {
            reads_.push_back({a, timeoutMs_, false});
            ++plannedReads_;
        }
}

void TPlanRun::Start()
{
    portLine_ = Line().Host()->Port().Settings();
    Next();
}

// readBack_ tells which step has ended: not Begun means the write of register 0, Begun means the
// read at the new address, and empty means any other read or write. When no read-back was started,
// control falls through to Next.
void TPlanRun::StepEnded(const TLineEnded&)
{
    if (!Running())
        return;
    if (readBack_ && !readBack_->Begun) {
        // register 0 confirmed: the detector is read back where it went
        if (ReadBackAtNewLine())
            return;
    } else if (readBack_) {
        ReadBackEnded();
        if (!Running())
            return;
    }
    Next();
}

// toWrite_ holds pointers into check_.Entries, so it must be rebuilt each time check_ is assigned.
// The partition is stable: within each of its two groups the detectors keep the order of the
// check.
void TPlanRun::ToWriteOfCheck()
{
    toWrite_.clear();
    for (const TLineCheckEntry& e : check_.Entries)
        if (e.Check.Writable() && !e.Check.NothingToWrite())
            toWrite_.push_back(&e);
    // the address and line settings last, after every other detector's writes
    std::stable_partition(toWrite_.begin(), toWrite_.end(), [](const TLineCheckEntry* e) { return !e->Check.LineWrite; });
}

void TPlanRun::Next()
{
    if (!checked_) {
        if (nextRead_ < reads_.size()) {
            ReadNext();
            return;
        }
        // Covers the case where the scan's read is the last one queued. When planned reads follow,
        // ReadNext reports the scan's end instead.
        if (!reads_.empty() && reads_.back().Scan && OnScanEnded)
            OnScanEnded();
        if (!Running())
            return;
        check_ = CheckLine(plan_, readings_, withLine_);
        checked_ = true;
        ToWriteOfCheck();
        // Looks at the differences rather than the writes, and skips refused entries, since a yes
        // would not get those written.
        const bool lineDiffers = std::any_of(check_.Entries.begin(), check_.Entries.end(), [](const TLineCheckEntry& e) {
            return e.Check.Refusal.isEmpty()
                   && std::any_of(e.Check.Diffs.begin(), e.Check.Diffs.end(), [](const TPlanDiff& d) { return d.Line; });
        });
        if (!withLine_ && lineDiffers && AskLine) {
            const bool yes = AskLine(*this);
            if (!Running())
                return;  // ended while the question was open
            if (yes) {
                // The second check uses the same readings, so nothing is read from the line again.
                withLine_ = true;
                check_ = CheckLine(plan_, readings_, true);
                ToWriteOfCheck();
            }
        }
        if (OnChecked)
            OnChecked(*this);
        if (!Running())
            return;
        if (!Ask || toWrite_.empty()) {
            Finish(TLineEnd::Done);
            return;
        }
        confirmed_ = Ask(*this);
        if (!Running())
            return;  // ended while the question was open
        if (!confirmed_) {
            Finish(TLineEnd::Done);
            return;
        }
        writing_ = true;
    }
    // Reached directly after the yes, and then after each finished write or read-back, because
    // checked_ is set by then.
    WriteNext();
}

void TPlanRun::ReadNext()
{
    const std::size_t i = nextRead_++;
    const TRead read = reads_[i];
    if (read.Scan) {
        if (OnScanStep)
            OnScanStep(read.Address);
    } else {
        // The step from the last scan read to the first planned one happens at a single index, so
        // the end is reported once.
        if (i > 0 && reads_[i - 1].Scan && OnScanEnded)
            OnScanEnded();
        // The scan's reads are subtracted from the index: with 33 reads of which 1 is planned, i =
        // 32 gives 32 - (33 - 1) = 0.
        if (OnReadStep && Running())
            OnReadStep(read.Address, i - (reads_.size() - plannedReads_), plannedReads_);
    }
    if (!Running())
        return;
    auto op = std::make_unique<TSettingsReadOp>(read.Address, read.TimeoutMs);
    op->Quiet = true;
    const int address = read.Address;
    op->OnRead = [this, address, scan = read.Scan](const TRegisterSnapshot& registers) {
        // a detector of no family of the program: not one of the scan's, as the device tree ignores it
        if (scan && !FamilyOfSerial(SerialFromRegisters(registers[Reg::SerialHigh], registers[Reg::SerialLow])))
            return;
        readings_.push_back(DecodeReading(line_, address, registers));
    };
    TSettingsReadOp* const readOp = op.get();
    // A failed read adds nothing to readings_; only an exception reply is reported here.
    op->OnFailed = [this, address, readOp](TLineEnd) {
        if (!readOp->Refusal.isEmpty() && OnRefused)
            OnRefused(address, readOp->Refusal);
    };
    if (!BeginStep(std::move(op)))
        Finish(TLineEnd::Failed);
}

void TPlanRun::WriteNext()
{
    if (nextWrite_ >= toWrite_.size()) {
        Finish(TLineEnd::Done);
        return;
    }
    const std::size_t i = nextWrite_++;
    const TLineCheckEntry& e = *toWrite_[i];
    if (OnWriteStep)
        OnWriteStep(e.Row, i, toWrite_.size());
    if (!Running())
        return;
    TSettingsPlan writes;
    writes.Writes = e.Check.Writes;
    writes.LineWrite = e.Check.LineWrite;
    writes.Expected = e.Check.Expected;
    const int address = e.Row.Address;
    const QString name = e.Row.Name();
    auto op = std::make_unique<TSettingsWriteOp>(address, writes, TJournalAction::SettingsWritten);
    op->Quiet = true;
    // The result is kept under the address the detector was written at, even when register 0 moves
    // it. The read-back and Summary look it up by that address.
    op->OnResult = [this, address, name](const TSettingsWriteResult& r) {
        results_[address] = r;
        Line().Told(name + QStringLiteral(": ") + r.Text);  // the journal's record names the tag
    };
    // Any earlier record is dropped, so that StepEnded takes an ordinary write for what it is. For
    // a write of register 0, the serial number from the check's readings is kept to recognise the
    // detector at its new address.
    readBack_.reset();
    if (e.Check.LineWrite) {
        std::int32_t serial = 0;
        for (const TReading& r : readings_)
            if (r.Detector.Address == address)
                serial = r.Detector.Serial;
        readBack_ = TReadBack{address, e.Check.LineWrite->Value, serial, false, false, QString()};
    }
    if (!BeginStep(std::move(op)))
        Finish(TLineEnd::Failed);
}

// Returns true when a read was begun or the run has ended, false when the caller is to go on to
// the next detector.
bool TPlanRun::ReadBackAtNewLine()
{
    TReadBack& back = *readBack_;
    const auto result = results_.find(back.Address);
    const bool confirmed = result != results_.end()
                           && std::find(result->second.Written.begin(), result->second.Written.end(), Reg::LineSettings)
                                  != result->second.Written.end();
    if (!confirmed) {
        readBack_.reset();  // not written: nothing moved
        return false;
    }
    QString error;
    const std::optional<TLineSettings> line = LineWord::PortSettings(back.Word);
    TComm& port = Line().Host()->Port();
    // The port is switched only if the word yields settings that differ from its current ones. If
    // the switch fails, the failure goes into the detector's result and the run continues.
    if (line && !(port.Settings() == *line) && !port.SetSettings(*line, &error)) {
        back.Failure = error;
        ReadBackEnded();
        return false;
    }
    const int address = LineWord::Address(back.Word);
    // Set before the step begins, so that its end is taken for the read-back's and not for the
    // write's.
    back.Begun = true;
    auto op = std::make_unique<TSettingsReadOp>(address, timeoutMs_);
    op->Quiet = true;
    op->OnRead = [this](const TRegisterSnapshot& registers) {
        // An answer alone is not enough: another detector may already sit at the new address, so
        // the serial number must match.
        readBack_->Read = SerialFromRegisters(registers[Reg::SerialHigh], registers[Reg::SerialLow]) == readBack_->Serial;
        if (!readBack_->Read)
            readBack_->Failure = QStringLiteral("ответил другой прибор");
    };
    TSettingsReadOp* const read = op.get();
    op->OnFailed = [this, read](TLineEnd why) {
        readBack_->Failure = !read->Refusal.isEmpty()    ? QStringLiteral("отказ: ") + read->Refusal
                             : why == TLineEnd::TimedOut ? QStringLiteral("нет ответа")
                                                         : QStringLiteral("не прочитан");
    };
    if (!BeginStep(std::move(op))) {
        Finish(TLineEnd::Failed);
        return true;
    }
    return true;
}

void TPlanRun::ReadBackEnded()
{
    // Copied because the reset on the next line destroys the record.
    const TReadBack back = *readBack_;
    readBack_.reset();
    // The port goes back before the next write, since the remaining detectors are addressed at the
    // settings the run began with.
    GiveBackPort();
    TSettingsWriteResult& result = results_[back.Address];
    const int address = LineWord::Address(back.Word);
    if (back.Read) {
        result.Text += QStringLiteral(" Прочитан по новому адресу #%1.").arg(address);
        return;
    }
    // The write itself was confirmed, but it does not count as complete until the detector is
    // found at its new address.
    result.Complete = false;
    result.Text += QStringLiteral(" Не прочитан по новому адресу #%1: %2.").arg(address).arg(back.Failure);
}

// portLine_ is kept after use, so this can run after each read-back and again at the end. It does
// nothing if the run never started.
void TPlanRun::GiveBackPort()
{
    if (!portLine_)
        return;
    TComm& port = Line().Host()->Port();
    QString error;
    if (!(port.Settings() == *portLine_))
        port.SetSettings(*portLine_, &error);
}

void TPlanRun::OnEnded(TLineEnd why)
{
    // Both are done before OnDone, whose handler may call Summary, which depends on stopped_.
    stopped_ = EndedFromOutside(why);
    GiveBackPort();
    if (OnDone)
        OnDone(*this, why);
}

std::vector<const TLineCheckEntry*> TPlanRun::ToWrite() const { return toWrite_; }

QString TPlanRun::Question() const
{
    QStringList lines;
    lines << QStringLiteral("Записать по плану (приборов: %1)?").arg(toWrite_.size());
    for (const TLineCheckEntry* e : toWrite_)
        for (const QString& d : e->Check.DiffTexts())
            lines << e->Row.Name() + QStringLiteral(": ") + d;
    return lines.join(QLatin1Char('\n'));
}

// Built from the differences and not from toWrite_, because this is asked while the line writes
// are still left out of the check.
QString TPlanRun::LineQuestion() const
{
    QStringList lines{QStringLiteral("Записать также адрес и настройки связи? Они будут записаны последними, "
                                     "по одному прибору, и каждый прибор будет прочитан по новому адресу.")};
    for (const TLineCheckEntry& e : check_.Entries) {
        if (!e.Check.Refusal.isEmpty())
            continue;
        for (const TPlanDiff& d : e.Check.Diffs)
            if (d.Line)
                lines << e.Row.Name() + QStringLiteral(": %1: %2 → %3").arg(d.Label, d.Now, d.Planned);
    }
    return lines.join(QLatin1Char('\n'));
}

// A recorded result takes precedence over the check's verdict, so a row whose write was attempted
// shows how that ended.
QStringList TPlanRun::Summary(bool asPlanned, const QString& lineLeft) const
{
    QStringList out;
    for (const TLineCheckEntry& e : check_.Entries) {
        const QString name = e.Row.Name() + QStringLiteral(": ");
        if (const auto r = results_.find(e.Row.Address); r != results_.end()) {
            out << name + r->second.Text;
            continue;
        }
        if (e.Check.AsPlanned()) {
            if (asPlanned)
                out << name + PlanVerdictText(e.Check.Verdict);
            continue;
        }
        // Found by the entry's own address in memory, so the loop must go over check_.Entries by
        // reference. A stop is named ahead of a missing confirmation when both apply.
        const bool planned = std::find(toWrite_.begin(), toWrite_.end(), &e) != toWrite_.end();
        QString why;
        if (planned)
            why = stopped_ ? QStringLiteral("остановлено") : !confirmed_ ? QStringLiteral("не подтверждено")
                                                                          : QStringLiteral("не начато");
        else if (e.Check.Verdict == TPlanVerdict::NotAnswering)
            why = PlanVerdictText(e.Check.Verdict);
        else if (!e.Check.Refusal.isEmpty())
            why = e.Check.Refusal;
        else if (e.Check.Verdict != TPlanVerdict::Differs)
            why = PlanVerdictText(e.Check.Verdict) + (e.Check.Reason.isEmpty() ? QString() : QStringLiteral(" (") + e.Check.Reason + QLatin1Char(')'));
        else
            why = lineLeft;
        out << name + QStringLiteral("не записано: ") + why;
    }
    return out;
}

}  // namespace sdv
