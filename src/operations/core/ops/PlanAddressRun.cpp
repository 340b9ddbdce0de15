/*
 * Gives new detectors the address and line settings of free plan rows and ties each to its row's
 * tag in the journal. A round scans the addresses or, when that reads nothing, searches for the
 * line's settings; Decide then matches detectors to rows, WriteNext writes register 0 and ReadBack
 * checks the result. Each exchange is a child operation begun with BeginStep, and StepEnded picks
 * the next move from phase_. taken_ and known_ last over all rounds, while round_ and hits_ belong
 * to one. The port's settings change with the work, and OnEnded puts them back.
 */
#include "operations/core/ops/PlanAddressRun.h"

#include "device/PanelState.h"
#include "device/RegisterMap.h"
#include "link/Comm.h"
#include "operations/core/Operation.h"
#include "operations/core/journal/JournalRecord.h"
#include "operations/core/ops/DiscoverOp.h"
#include "operations/core/ops/SettingsOps.h"
#include "operations/core/ops/WriteOps.h"

#include <QDateTime>

#include <algorithm>

namespace sdv {

namespace {

std::int32_t SerialOf(const TRegisterSnapshot& registers)
{
    return SerialFromRegisters(registers[Reg::SerialHigh], registers[Reg::SerialLow]);
}

QString ModelOf(const TReading& r) { return r.Model.isEmpty() ? QStringLiteral("?") : r.Model; }

// Register 0 of a detector given the row's address and the line settings it plans (the
// detector's own where the row plans none).
std::uint16_t PlannedLineWord(const TPlanRow& row, std::uint16_t now)
{
    int baud = LineWord::BaudIndex(now);
    // The register holds an index into BaudRates, not the rate itself, so a planned rate is looked
    // up there.
    if (row.Baud)
        baud = static_cast<int>(std::find(BaudRates.begin(), BaudRates.end(), *row.Baud) - BaudRates.begin());
    const int parity = row.Parity ? *row.Parity : LineWord::ParityIndex(now);
    // A plan's 1 or 2 stop bits become index 0 or 1; LineWordText adds the 1 back.
    const int stop = row.StopBits ? *row.StopBits - 1 : LineWord::StopBitsIndex(now);
    return LineWord::Make(row.Address, baud, parity, stop);
}

// Register 0's line settings in the panel's words: "19200, Чет, 1".
QString LineWordText(std::uint16_t word)
{
    return QStringLiteral("%1, %2, %3")
        .arg(BaudRates[static_cast<std::size_t>(std::max(LineWord::BaudIndex(word), 0))])
        .arg(ParityItems().value(LineWord::ParityIndex(word)))
        .arg(LineWord::StopBitsIndex(word) + 1);
}

QString EndText(TLineEnd why, const QString& refusal)
{
    // A refusal text, where there is one, is more exact than the reason for the end, so it is
    // preferred.
    if (!refusal.isEmpty())
        return QStringLiteral("отказ: ") + refusal;
    return why == TLineEnd::TimedOut ? QStringLiteral("нет ответа") : QStringLiteral("прибор отказал");
}

}  // namespace

// Gathers what the plan and the journal already know before the line is used. A failure is only
// kept in error_ here; Start turns it into a failed end.
TPlanAddressRun::TPlanAddressRun(TLinePlan plan, IJournal* journal, QString line, TPlanAddressOptions options)
    : plan_(std::move(plan)), journal_(journal), line_(std::move(line)), options_(std::move(options))
{
    if (!journal_) {
        error_ = QStringLiteral("журнал недоступен: новые приборы не привязать к позициям плана");
        return;
    }
    // the tags taken and the serial numbers known, by the plan and by the journal
    for (const TPlanRow& row : plan_.Rows) {
        const TTagTiesFound ties = journal_->Ties({std::nullopt, row.Tag});
        if (!ties.Ok()) {
            error_ = QStringLiteral("журнал не прочитан: ") + ties.Error;
            return;
        }
        // known_ maps a serial number to the name of its row, so that Decide can tell a detector
        // that already has a place.
        if (row.Serial)
            known_[*row.Serial] = row.Name();
        for (const TTagTie& t : ties.Ties)
            known_[t.Serial] = row.Name();
        // A row with a serial number or a tie is not offered to a new detector. A blank tag goes
        // in as well, which leaves out every row without a tag.
        if (row.Serial || !ties.Ties.empty() || row.Tag.isEmpty())
            taken_.insert(row.Tag);
    }
}

// Null when the tag of each row is taken; Round then ends the run instead of asking for another
// detector.
const TPlanRow* TPlanAddressRun::NextRow() const
{
    for (const TPlanRow& row : plan_.Rows)
        if (taken_.count(row.Tag) == 0)
            return &row;
    return nullptr;
}

// Counting starts at roundBegin_, so what earlier rounds left in found_ does not matter.
std::size_t TPlanAddressRun::ToWrite() const
{
    return static_cast<std::size_t>(std::count_if(found_.begin() + static_cast<std::ptrdiff_t>(roundBegin_), found_.end(),
                                                  [](const TFound& f) { return f.Kind == TFound::TKind::Planned; }));
}

void TPlanAddressRun::Start()
{
    if (!error_.isEmpty()) {
        Finish(TLineEnd::Failed);
        return;
    }
    // Saved once, before any switch: each round scans at these settings unless ScanAt is given,
    // even if a search has moved the port since.
    original_ = Line().Host()->Port().Settings();
    Round();
}

// True at once when the port already has these settings, so callers can ask before each step
// without setting the port again.
bool TPlanAddressRun::SwitchTo(const TLineSettings& line, QString* error)
{
    TComm& port = Line().Host()->Port();
    return port.Settings() == line || port.SetSettings(line, error);
}

void TPlanAddressRun::Fail(const QString& error)
{
    error_ = error;
    Finish(TLineEnd::Failed);
}

// Starts one pass over the line. Without Connect there is just one; with it, ReadHit and WriteNext
// come back here until the user declines or the rows run out.
void TPlanAddressRun::Round()
{
    if (Connect) {
        if (!NextRow()) {
            Finish(TLineEnd::Done);  // every row has its detector
            return;
        }
        const bool go = Connect(*this);
        if (!Running())
            return;  // ended while the question was open
        if (!go) {
            Finish(TLineEnd::Done);
            return;
        }
    }
    // Cleared only after Connect has returned: while it asks, RoundSummary can still tell what the
    // last round came to.
    round_.clear();
    hits_.clear();
    roundBegin_ = found_.size();
    roundEmpty_ = false;
    ++rounds_;
    roundAt_ = options_.ScanAt.value_or(*original_);
    QString error;
    if (!SwitchTo(roundAt_, &error)) {
        Fail(error);
        return;
    }
    phase_ = TPhase::Scan;
    nextAddress_ = options_.From;
    ScanNext();
}

// Scans From to To inclusive, one read a call; StepEnded calls it again after each read, answered
// or not. Past the end it goes to Decide if a detector was read, else to the search.
void TPlanAddressRun::ScanNext()
{
    if (nextAddress_ > options_.To) {
        if (!round_.empty()) {
            Decide();
            return;
        }
        // nothing at the factory settings: the search for the line's settings, one detector
        phase_ = TPhase::Search;
        if (OnSearch)
            OnSearch(roundAt_);
        if (!Running())
            return;
        // With default options and no GoOn or InsistOnProbing handler, the search stops at the
        // first detector and does not probe a line that another master polls. Its hits are copied
        // out because the operation itself is handed over to BeginStep.
        auto op = std::make_unique<TDiscoverOp>(TDiscoverOptions{});
        op->OnOutcome = [this](const TDiscoverOp& d, TLineEnd) { hits_ = d.Hits(); };
        if (!BeginStep(std::move(op)))
            Finish(TLineEnd::Failed);
        return;
    }
    const int address = nextAddress_++;
    if (OnScanStep)
        OnScanStep(address);
    if (!Running())
        return;
    // Most addresses of a scan may be silent, so the time-out follows the line's speed. For 19
    // registers the request and reply are 8 + 43 = 51 bytes; at 19200 baud and 11 bits a byte that
    // is 29.2 ms, so 30 + 50 = 80 ms.
    const int atLineSpeed = TDiscoverOp::ReadTimeoutMs(roundAt_, RegisterCount, TDiscoverOptions::DefaultAllowanceMs);
    auto op = std::make_unique<TSettingsReadOp>(address, options_.ScanTimeoutMs > 0 ? options_.ScanTimeoutMs : atLineSpeed);
    op->Quiet = true;
    op->OnRead = [this, address](const TRegisterSnapshot& registers) {
        // a detector of no family of the program is ignored, as the device tree ignores it
        if (FamilyOfSerial(SerialOf(registers)))
            round_.push_back(DecodeReading(line_, address, registers));
    };
    if (!BeginStep(std::move(op)))
        Finish(TLineEnd::Failed);
}

// A hit holds only an address and a serial number, so the detector is read in full here for its
// model and its present register 0.
void TPlanAddressRun::ReadHit()
{
    // the detectors the search found at the settings it left the port at
    const TLineSettings at = Line().Host()->Port().Settings();
    // Passes over hits that answered with an exception, and hits at settings other than the port's
    // present ones, where a read would not reach them.
    while (nextHit_ < hits_.size() && (hits_[nextHit_].Refused || !(hits_[nextHit_].Line == at)))
        ++nextHit_;
    if (nextHit_ >= hits_.size()) {
        if (!round_.empty()) {
            Decide();
            return;
        }
        // Neither the scan nor the search gave a readable detector. The round is counted for
        // Summary and marked for RoundSummary.
        ++nothingFound_;
        roundEmpty_ = true;
        if (!Connect) {
            Finish(TLineEnd::Done);
            return;
        }
        Round();
        return;
    }
    const int address = hits_[nextHit_++].Address;
    auto op = std::make_unique<TSettingsReadOp>(address, options_.TimeoutMs);
    op->Quiet = true;
    op->OnRead = [this, address](const TRegisterSnapshot& registers) {
        round_.push_back(DecodeReading(line_, address, registers));
    };
    if (!BeginStep(std::move(op)))
        Finish(TLineEnd::Failed);
}

// Gives each detector of the round a kind and a text, reserves rows for the new ones, asks once
// for them all and starts the writing.
void TPlanAddressRun::Decide()
{
    for (const TReading& r : round_) {
        TFound f;
        f.Reading = r;
        f.Serial = SerialOf(r.Registers);
        f.At = roundAt_;
        const QString who = QStringLiteral("#%1 : 0%2 (%3)").arg(r.Detector.Address).arg(f.Serial).arg(ModelOf(r));
        // The order matters: known_ is asked first, then the journal, and only a detector that
        // neither knows is matched to a row.
        if (const auto k = known_.find(f.Serial); k != known_.end()) {
            f.Kind = TFound::TKind::Known;
            f.Text = who + QStringLiteral(": уже ") + k->second;
        } else if (const TTagTiesFound ties = journal_->Ties({f.Serial, {}}); !ties.Ok()) {
            Fail(QStringLiteral("журнал не прочитан: ") + ties.Error);
            return;
        } else if (!ties.Ties.empty()) {
            // tied to a tag of another plan
            f.Kind = TFound::TKind::Known;
            f.Text = who + QStringLiteral(": уже ") + ties.Ties.front().Tag + QStringLiteral(" (") + ties.Ties.front().Plan
                     + QLatin1Char(')');
        } else {
            // The first free row in plan order is taken if its model is blank or equal to the
            // detector's.
            for (const TPlanRow& candidate : plan_.Rows)
                if (taken_.count(candidate.Tag) == 0 && (candidate.Model.isEmpty() || candidate.Model == r.Model)) {
                    f.Row = &candidate;
                    break;
                }
            // Writing an address at which another detector of this round answers would put two on
            // one address. If the detector at 1 is due address 2 and another sits at 2, the first
            // becomes Occupied. A detector already at its planned address passes, as it is not
            // compared with itself.
            const auto occupied = f.Row ? std::find_if(round_.begin(), round_.end(),
                                                       [&](const TReading& other) {
                                                           return other.Detector.Address == f.Row->Address && &other != &r;
                                                       })
                                        : round_.end();
            if (!f.Row) {
                f.Kind = TFound::TKind::NoRow;
                f.Text = who + QStringLiteral(": нет строки плана без заводского номера для ") + ModelOf(r);
            } else if (occupied != round_.end()) {
                f.Kind = TFound::TKind::Occupied;
                f.Text = who + QStringLiteral(": адрес %1 (%2) занят прибором 0%3")
                                   .arg(f.Row->Address)
                                   .arg(f.Row->Name())
                                   .arg(SerialOf(occupied->Registers));
                // The tag was not taken, so the row stays free for another detector.
                f.Row = nullptr;
            } else {
                // Reserved now rather than after the write, so that the next detector of this
                // round gets a different row.
                taken_.insert(f.Row->Tag);
                f.Word = PlannedLineWord(*f.Row, r.Registers[Reg::LineSettings]);
                f.NewAt = LineWord::PortSettings(f.Word);
                f.Text = QStringLiteral("%1 → %2: адрес %3, %4").arg(who, f.Row->Name()).arg(f.Row->Address).arg(LineWordText(f.Word));
            }
        }
        // found_ grows only in this loop, before any write begins; the references to its elements
        // held by ReadBack's handlers rely on that.
        found_.push_back(f);
        if (OnFound)
            OnFound(found_.back());
        if (!Running())
            return;
    }
    // One question covers the whole round; without an Ask handler the writes go ahead.
    if (ToWrite() > 0 && Ask) {
        const bool yes = Ask(*this);
        if (!Running())
            return;  // ended while the question was open
        if (!yes) {
            // The reserved rows are given back, but the kind stays Planned, which FoundText words
            // as not written.
            for (std::size_t i = roundBegin_; i < found_.size(); ++i)
                if (found_[i].Kind == TFound::TKind::Planned)
                    taken_.erase(found_[i].Row->Tag);
            Finish(TLineEnd::Done);
            return;
        }
    }
    phase_ = TPhase::Writing;
    next_ = roundBegin_;
    WriteNext();
}

// Moves next_ to the next Planned entry and writes its register 0. With none left, the round is
// over.
void TPlanAddressRun::WriteNext()
{
    while (next_ < found_.size() && found_[next_].Kind != TFound::TKind::Planned)
        ++next_;
    if (next_ >= found_.size()) {
        if (!Connect) {
            Finish(TLineEnd::Done);
            return;
        }
        Round();
        return;
    }
    TFound& f = found_[next_];
    // ReadBack leaves its own phase behind, so it is set again for each detector; StepEnded would
    // otherwise take the end of the write for the end of a read.
    phase_ = TPhase::Writing;
    written_ = false;
    QString error;
    // The write has to go out at the settings the detector was found at, not at those it is about
    // to get.
    if (!SwitchTo(f.At, &error)) {
        Settle(f, TFound::TKind::Failed, f.Row->Name() + QStringLiteral(": ") + error);
        ++next_;
        WriteNext();
        return;
    }
    const int address = f.Reading.Detector.Address;
    auto op = std::make_unique<TSingleWriteOp>(TLineOp::Address, address, Reg::LineSettings, f.Word, ChainTimeoutMs);
    op->SetDetector({line_, address, f.Serial});
    op->OnDone = [this] { written_ = true; };
    if (!BeginStep(std::move(op)))
        Finish(TLineEnd::Failed);
}

// Checks the write by reading the detector at its new address and settings. The serial number is
// compared because an answer alone could come from another detector at that address.
void TPlanAddressRun::ReadBack()
{
    TFound& f = found_[next_];
    phase_ = TPhase::ReadBack;
    readBack_ = false;
    // on its new settings, the port back at the round's once it is read
    QString error;
    if (f.NewAt && !SwitchTo(*f.NewAt, &error)) {
        Settle(f, TFound::TKind::Failed, f.Row->Name() + QStringLiteral(": ") + error);
        ++next_;
        WriteNext();
        return;
    }
    auto op = std::make_unique<TSettingsReadOp>(f.Row->Address, options_.TimeoutMs);
    op->Quiet = true;
    op->OnRead = [this, &f](const TRegisterSnapshot& registers) {
        readBack_ = SerialOf(registers) == f.Serial;
        if (!readBack_)
            f.Result = QStringLiteral("ответил другой прибор");
    };
    TSettingsReadOp* const read = op.get();
    op->OnFailed = [this, &f, read](TLineEnd why) {
        if (!EndedFromOutside(why))
            f.Result = EndText(why, read->Refusal);
    };
    if (!BeginStep(std::move(op)))
        Finish(TLineEnd::Failed);
}

// Closes the work on one detector and brings taken_ and known_ into line with the outcome before
// OnAddressed is told.
void TPlanAddressRun::Settle(TFound& f, TFound::TKind kind, const QString& result)
{
    f.Kind = kind;
    f.Result = result;
    if (kind == TFound::TKind::Failed && f.Row)
        taken_.erase(f.Row->Tag);  // the row is free again for the next detector
    if (kind == TFound::TKind::Addressed)
        known_[f.Serial] = f.Row->Name();
    if (OnAddressed)
        OnAddressed(f);
}

// Takes the run on after each child operation. While writing and reading back, success is judged
// by written_ and readBack_, which the handlers set; ended.Why only words a failed write.
void TPlanAddressRun::StepEnded(const TLineEnded& ended)
{
    if (!Running())
        return;
    switch (phase_) {
    case TPhase::Scan:
        ScanNext();
        return;
    case TPhase::Search:
        // The search may have left the port at new settings. They become the round's, and Decide
        // stores them as the place where its detectors are written.
        roundAt_ = Line().Host()->Port().Settings();
        phase_ = TPhase::HitReads;
        nextHit_ = 0;
        ReadHit();
        return;
    case TPhase::HitReads:
        ReadHit();
        return;
    case TPhase::Writing:
        if (written_) {
            ReadBack();
            return;
        }
        Settle(found_[next_], TFound::TKind::Failed,
               QStringLiteral("%1: 0%2 адрес не записан: %3")
                   .arg(found_[next_].Row->Name())
                   .arg(found_[next_].Serial)
                   .arg(EndText(ended.Why, QString())));
        ++next_;
        WriteNext();
        return;
    case TPhase::ReadBack: {
        TFound& f = found_[next_];
        QString error;
        // The port goes back before the result is judged, since the next detector of the round
        // still listens at the settings it was found at.
        if (!SwitchTo(f.At, &error)) {
            Fail(error);
            return;
        }
        // Addressed is reached only when the same serial number was read at the new address and
        // the journal has stored the tie.
        if (!readBack_) {
            Settle(f, TFound::TKind::Failed,
                   QStringLiteral("%1: 0%2 не прочитан по новому адресу: %3").arg(f.Row->Name()).arg(f.Serial).arg(f.Result));
        } else if (!journal_->Tie({f.Row->Tag, f.Row->Place, f.Row->Address, f.Serial, line_, options_.PlanPath, QDateTime(),
                                   QDateTime::currentDateTimeUtc()},
                                  &error)) {
            Settle(f, TFound::TKind::Failed,
                   QStringLiteral("%1: 0%2 не привязан к позиции в журнале: %3").arg(f.Row->Name()).arg(f.Serial).arg(error));
        } else {
            Settle(f, TFound::TKind::Addressed,
                   QStringLiteral("%1: 0%2 назначен адрес %3, прочитан там").arg(f.Row->Name()).arg(f.Serial).arg(f.Row->Address));
        }
        ++next_;
        WriteNext();
        return;
    }
    }
}

// stopped_ is set before OnDone, so that a summary made there words unfinished entries rightly.
// original_ is empty when Start failed on error_, and the port was then never switched.
void TPlanAddressRun::OnEnded(TLineEnd why)
{
    stopped_ = EndedFromOutside(why);
    // the port given back at the settings it had
    if (original_) {
        QString error;
        SwitchTo(*original_, &error);
    }
    if (OnDone)
        OnDone(*this, why);
}

// A Planned entry has not been settled, so its text gets an ending here; for the others the
// result, once there is one, replaces the text of Decide.
QString TPlanAddressRun::FoundText(const TFound& f) const
{
    if (f.Kind == TFound::TKind::Planned)
        return f.Text + QStringLiteral(": ") + (stopped_ ? QStringLiteral("остановлено") : QStringLiteral("не записано"));
    return f.Result.isEmpty() ? f.Text : f.Result;
}

QStringList TPlanAddressRun::Summary() const
{
    QStringList out;
    for (const TFound& f : found_)
        out << FoundText(f);
    // Rounds that found nothing have no entry in found_, so they are told by their count, after
    // the detectors.
    for (int i = 0; i < nothingFound_; ++i)
        out << PlanAddressText::NotFound;
    return out;
}

QStringList TPlanAddressRun::RoundSummary() const
{
    if (roundEmpty_)
        return {PlanAddressText::NotFound};
    QStringList out;
    for (std::size_t i = roundBegin_; i < found_.size(); ++i)
        out << FoundText(found_[i]);
    return out;
}

}  // namespace sdv
