// sdvtool-cli write: one register written to a detector, confirmed by its echo, a range
// or threshold that leaves an alarm unreachable refused on the detector's own read.

#include "cli/CliHost.h"
#include "cli/CliRun.h"

#include "device/Catalog.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"
#include "operations/core/OperationTexts.h"
#include "operations/core/WritePlan.h"
#include "operations/core/ops/WriteOps.h"

namespace sdv::cli {

namespace {

// The journal's action of a write of any register: what the register is to the
// detector (before: its registers as read just before, if they were).
TJournalAction RawWriteAction(std::uint16_t reg, std::uint16_t value, const std::optional<TRegisterSnapshot>& before)
{
    switch (reg) {
    case Reg::LineSettings: return TJournalAction::Address;
    case Reg::GasIndex:
    case Reg::RangeHigh: return TJournalAction::GasRange;
    case Reg::LoopCurrent: return TJournalAction::OutputTrim;
    case Reg::Concentration:
        if ((value & 0xFF00) == ConcCommand::SelectUnit)
            return TJournalAction::GasRange;
        if (value == ConcCommand::SetZero)
            return TJournalAction::Zero;
        if (value == ConcCommand::ResetCalibration)
            return TJournalAction::Reset;
        return TJournalAction::OutputHold;
    case Reg::StateWord:
        return before && (((*before)[Reg::StateWord] ^ value) & StateBit::CurrentSetup) != 0 ? TJournalAction::OutputHold
                                                                                             : TJournalAction::Options;
    default: return TJournalAction::Options;
    }
}

}  // namespace

int RunWrite(TCliRun& run)
{
    const TCliOptions& o = run.Options;
    const auto reg = static_cast<std::uint16_t>(*ParseNumber(o.Arguments[1], 0, 18));
    const auto value = static_cast<std::uint16_t>(*ParseNumber(o.Arguments[2], 0, 0xFFFF));
    std::optional<TRegisterSnapshot> before;
    if ((reg == Reg::RangeHigh || reg == Reg::Threshold1 || reg == Reg::Threshold2) && !o.Force) {
        // a range or threshold that leaves an alarm unreachable: refused, on the detector's own read
        TDetectorState state;
        const TRunResult read = run.ReadState(state);
        if (read.Why != TLineEnd::Done)
            return run.Failed(QStringLiteral("not written: the detector was not read to check its thresholds;"), read);
        before = state.Registers;
        TDevice after = state.Device();
        after.Regs[reg] = value;
        const GasEntry* g = GasRow(state.Reading.Catalog, after.Reg(Reg::GasIndex) & 0xFF);
        const QStringList low =
            g ? ThresholdsNotBelowRange(*g, g->UnitCodeFor(UnitIndexOf(after.Reg(Reg::FaultWord))), after.Reg(Reg::RangeHigh),
                                        after.Reg(Reg::Threshold1), after.Reg(Reg::Threshold2))
              : QStringList{};
        if (!low.isEmpty())
            return run.Failed(low.join(QLatin1Char(' ')) + QStringLiteral(" Not written (--force writes it all the same)."));
    } else {
        before = run.ReadForJournal();
    }
    if (Stopped())
        return run.Failed(QStringLiteral("interrupted"));
    TCliHost host(run.Link, run.Io);
    // one write confirmed by its echo, as the window's single writes
    auto op = std::make_unique<TSingleWriteOp>(TLineOp::Register, run.Address(), reg, value);
    op->SetAction(RawWriteAction(reg, value, before));
    const TRunResult r = run.Link.Run(std::move(op), host);
    switch (r.Why) {
    case TLineEnd::Done:
        run.Err(QStringLiteral("register %1 = %2 confirmed by detector %3").arg(reg).arg(value).arg(run.Address()));
        return ExitOk;
    case TLineEnd::Refused:
        return r.Replied && r.LastReply.IsException() ? run.Failed(WriteText::WriteRefused, r)
                                                      : run.Failed(QString(), r);
    case TLineEnd::TimedOut:
        return run.Failed(WriteText::WriteFailed, r);
    default:
        return run.Failed(QString(), r);
    }
}

}  // namespace sdv::cli
