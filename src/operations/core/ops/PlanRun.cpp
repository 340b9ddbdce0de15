#include "operations/core/ops/PlanRun.h"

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
        if (nextRead_ < addresses_.size()) {
            ReadNext();
            return;
        }
        check_ = CheckLine(plan_, readings_, withLine_);
        checked_ = true;
        for (const TLineCheckEntry& e : check_.Entries)
            if (e.Check.Writable() && !e.Check.NothingToWrite())
                toWrite_.push_back(&e);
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
    const int address = addresses_[i];
    if (OnReadStep)
        OnReadStep(address, i, addresses_.size());
    if (!Running())
        return;
    auto op = std::make_unique<TSettingsReadOp>(address, timeoutMs_);
    op->Quiet = true;
    op->OnRead = [this, address](const TRegisterSnapshot& registers) {
        readings_.push_back(DecodeReading(line_, address, registers));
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

QStringList TPlanRun::Summary() const
{
    QStringList out;
    for (const TLineCheckEntry& e : check_.Entries) {
        const QString name = e.Row.Name() + QStringLiteral(": ");
        if (const auto r = results_.find(e.Row.Address); r != results_.end()) {
            out << name + r->second.Text;
            continue;
        }
        if (e.Check.AsPlanned()) {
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
            why = QStringLiteral("адрес и настройки линии не записываются");
        out << name + QStringLiteral("не записано: ") + why;
    }
    return out;
}

}  // namespace sdv
