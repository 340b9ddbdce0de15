#include "operations/core/ops/PlanRun.h"

#include "device/Family.h"
#include "device/RegisterMap.h"
#include "operations/core/journal/JournalAction.h"

#include <algorithm>
#include <set>

namespace sdv {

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

void TPlanRun::Start() { Next(); }

void TPlanRun::StepEnded(const TLineEnded&)
{
    if (Running())
        Next();
}

void TPlanRun::Next()
{
    if (!checked_) {
        if (nextRead_ < reads_.size()) {
            ReadNext();
            return;
        }
        if (!reads_.empty() && reads_.back().Scan && OnScanEnded)
            OnScanEnded();
        if (!Running())
            return;
        check_ = CheckLine(plan_, readings_, withLine_);
        checked_ = true;
        for (const TLineCheckEntry& e : check_.Entries)
            if (e.Check.Writable() && !e.Check.NothingToWrite())
                toWrite_.push_back(&e);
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
        if (i > 0 && reads_[i - 1].Scan && OnScanEnded)
            OnScanEnded();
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
    op->OnResult = [this, address, name](const TSettingsWriteResult& r) {
        results_[address] = r;
        Line().Told(name + QStringLiteral(": ") + r.Text);  // the journal's record names the tag
    };
    if (!BeginStep(std::move(op)))
        Finish(TLineEnd::Failed);
}

void TPlanRun::OnEnded(TLineEnd why)
{
    stopped_ = EndedFromOutside(why);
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
