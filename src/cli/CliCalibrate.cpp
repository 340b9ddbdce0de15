/*
 * Carries out the span, reset, output and trim commands on one detector. Run reads the detector
 * into state_ first, and each command takes its limits, units, firmware checks and register values
 * from that snapshot. The single-register commands go through Write, which sends the value, tells
 * the messages and reads the detector again, so a second write in the same command works on fresh
 * registers. Output and trim belong together: trim accepts only a current that the detector
 * already holds in its setting mode. Each path ends in ExitOk or ExitFailed, with the messages
 * given through io_.Err.
 */
#include "cli/CliCalibrate.h"

#include "cli/CliHost.h"
#include "cli/CliRun.h"
#include "device/NumberText.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"
#include "operations/core/CalibrationPlan.h"
#include "operations/core/OperationTexts.h"
#include "operations/core/Zero.h"
#include "operations/core/ops/ReadOps.h"
#include "operations/core/ops/WriteOps.h"

#include <QLocale>

#include <iostream>
#include <string>

namespace sdv::cli {

namespace {

// The names Run compares the command with; trim has none because it is what remains.
const QString SpanCommand = QStringLiteral("span");
const QString ResetCommand = QStringLiteral("reset");
const QString OutputCommand = QStringLiteral("output");

// Serves one command and is then dropped. It keeps references to the options, the link and the
// output, so these must outlive it.
class TCalibrate {
public:
    // The first argument must already be known to be a number from 1 to 247: the parsed result is
    // taken without asking whether there is one.
    TCalibrate(const TCliOptions& o, TCliLink& link, const TCliIo& io)
        : o_(o), link_(link), io_(io), address_(static_cast<int>(*ParseNumber(o.Arguments[0], 1, 247)))
    {
    }

    // Reads, then picks the command. The read has to succeed, since everything below looks into
    // state_.
    int Run()
    {
        const TRunResult r = Read();
        if (r.Why != TLineEnd::Done)
            return Failed(FailureText(address_, r));
        if (o_.Command == SpanCommand)
            return Span();
        if (o_.Command == ResetCommand)
            return Reset();
        if (o_.Command == OutputCommand)
            return Output();
        // Whatever is not span, reset or output is run as a trim, so a further command sent here
        // needs its own test above this line.
        return Trim();
    }

private:
    // Replaces state_ as a whole for the other methods; the result tells whether the detector
    // answered.
    TRunResult Read() { return TCliRun::ReadStateOf(link_, address_, state_); }
    const TDevice& Device() const { return state_.Device(); }
    // Only the low byte of the gas register picks the row: 0x0103 gives row 3. The row is
    // dereferenced at once, so it must exist for the detector read.
    const GasEntry& Gas() const { return *ShownGasRow(state_.Reading.Catalog, Device().Reg(Reg::GasIndex) & 0xFF); }
    // The unit index sits in the fault word beside the fault bits, and only the gas's row turns it
    // into a unit code.
    int UnitCodeOf() const { return Gas().UnitCodeFor(UnitIndexOf(Device().Reg(Reg::FaultWord))); }

    // Returns the exit status so that a caller can tell the reason and leave in one statement.
    int Failed(const QString& text) const
    {
        io_.Err(QStringLiteral("sdvtool-cli: ") + text);
        return ExitFailed;
    }
    // One write as the window sends it, its messages told; then the detector read
    // again (a calibration's as-left reading).
    int Write(TLineOp kind, std::uint16_t reg, std::uint16_t value, const QString& done,
              std::optional<TCalibrationGas> gas = std::nullopt)
    {
        TCliHost host(link_, io_);
        auto op = std::make_unique<TSingleWriteOp>(kind, address_, reg, value, TReadOp::TimeoutMs);
        // The gas has to be attached before the operation is moved into the link, after which op
        // is empty.
        if (gas)
            op->SetCalibrationGas(*gas);
        const TRunResult r = link_.Run(std::move(op), host, false);
        // The messages are told before the result is looked at, so they appear for a failed write
        // too.
        for (const QString& m : host.Messages)
            io_.Err(m);
        if (r.Why != TLineEnd::Done)
            return Failed(r.Error.isEmpty() ? QStringLiteral("detector %1 did not confirm the write").arg(address_)
                                            : r.Error);
        if (!done.isEmpty())
            io_.Err(done);
        // The result is dropped on purpose: the write is confirmed by now, and a failed reading
        // after it does not make the command fail.
        Read();
        return ExitOk;
    }

    // Checks the typed gas against the limits, turns it into the register's value and sends it.
    // The --gas value must be present, as it is dereferenced unasked.
    int Span()
    {
        const double typed = *o_.Gas;
        const TSpanGasLimits limits = SpanGasLimits(Gas(), UnitCodeOf(), Device().Reg(Reg::RangeHigh));
        // Both limits are themselves allowed. A refusal goes into the journal as well, though
        // nothing was sent.
        if (typed < limits.Minimum || typed > limits.Maximum) {
            link_.Recorder().Refused(address_, TJournalAction::Span, WriteText::BadValue);
            return Failed(WriteText::BadValue + QStringLiteral(" (%1 .. %2 %3)")
                                                    .arg(limits.Minimum)
                                                    .arg(limits.Maximum)
                                                    .arg(UnitName(UnitCodeOf())));
        }
        // warnings only, as the window's calibration-gas dialog gives them
        if (InFault(Device()))
            io_.Err(ZeroText::DeviceFault);
        else if (Device().Reg(Reg::Concentration) == 0)
            io_.Err(CalibText::NoGas);
        const bool secondUnitOld = (Device().Reg(Reg::FaultWord) & FaultBit::SecondUnit) != 0
                                   && IsFirmwareOlder(Device(), SpanUnitLimit, SpanUnitLimit);
        // Two steps: the typed number becomes the value the window's dialog would hold, and that
        // becomes the command value, which depends on the unit factor and on older firmware
        // showing its second unit.
        const std::optional<std::uint16_t> value =
            SpanCommandValue(SpanDialogValue(Gas(), UnitCodeOf(), typed), secondUnitOld, Device().UnitFactor);
        if (!value) {
            link_.Recorder().Refused(address_, TJournalAction::Span, WriteText::BadValue);
            return Failed(WriteText::BadValue);
        }
        // the gas as typed, with the unit of the detector's gas, for the journal
        const int decimals = UnitCodeOf() == UnitCode::Lel ? 1 : Gas().Digits;
        // Two forms of the same gas travel together: *value goes to the detector, the typed number
        // with unit and decimals to the journal.
        return Write(TLineOp::Calibration, Reg::Concentration, *value, QString(),
                     TCalibrationGas{typed, UnitName(UnitCodeOf()), decimals});
    }

    int Reset()
    {
        // Tested before the question, so that nobody is asked to confirm a reset that would be
        // refused.
        if (InFault(Device())) {
            link_.Recorder().Refused(address_, TJournalAction::Reset, ZeroText::DeviceFault);
            return Failed(ZeroText::DeviceFault);
        }
        if (!o_.Yes) {
            io_.Err(CalibText::AskReset + QStringLiteral(" [y/N]"));
            std::string answer;
            // Only y, Y and yes agree. An empty line, "Yes" or the end of the input counts as no,
            // so a script without input writes nothing unless it gives --yes.
            if (!std::getline(std::cin, answer) || (answer != "y" && answer != "Y" && answer != "yes"))
                return Failed(QStringLiteral("nothing written"));
        }
        // The reset is a command code written into the register that otherwise reads as the
        // concentration.
        return Write(TLineOp::Calibration, Reg::Concentration, ConcCommand::ResetCalibration, QString());
    }

    // Holds the current at a level or releases it. Holding takes up to two writes: the setting
    // mode on, then the level.
    int Output()
    {
        const QString level = o_.Arguments[1].toLower();
        const std::uint16_t state = Device().Reg(Reg::StateWord);
        const bool held = (state & StateBit::CurrentSetup) != 0;
        if (level == QLatin1String("off")) {
            if (!held) {
                io_.Err(QStringLiteral("the current output of detector %1 is not held").arg(address_));
                return ExitOk;
            }
            // Clears the one bit and sends the others back as read, since the write replaces the
            // whole register.
            return Write(TLineOp::Output, Reg::StateWord, static_cast<std::uint16_t>(state & ~StateBit::CurrentSetup),
                         QStringLiteral("the current output follows the reading again"));
        }
        // The level is expected to be 1, 4 or 20 here; the choice below takes whatever is neither
        // 1 nor 4 as 20 mA.
        const int ma = level.toInt();
        if (!held) {
            // the setting mode starts at 4 mA
            const int r = Write(TLineOp::Output, Reg::StateWord, static_cast<std::uint16_t>(state | StateBit::CurrentSetup),
                                ma == 4 ? QStringLiteral("the current output holds 4 mA") : QString());
            // From the released state, level 4 is done after one write, while 1 and 20 go on to
            // the second. A failed switch-on stops here, as a level code means nothing outside the
            // setting mode.
            if (r != ExitOk || ma == 4)
                return r;
        }
        const std::uint16_t value = ma == 1   ? ConcCommand::Output1mA
                                    : ma == 4 ? ConcCommand::Output4mA
                                              : TwentyMaLevel(state_.Reading.Catalog, Device());
        return Write(TLineOp::Output, Reg::Concentration, value,
                     QStringLiteral("the current output holds %1 mA").arg(ma));
    }

    // Corrects the held level by the measured current, with one write or, for 20 mA on older
    // firmware, a chain of them.
    int Trim()
    {
        // Without the setting mode the concentration register holds a reading, and no held level
        // could be told from it.
        if ((Device().Reg(Reg::StateWord) & StateBit::CurrentSetup) == 0)
            return Failed(QStringLiteral("the current output of detector %1 is not held: sdvtool-cli output %1 1|4|20 first")
                              .arg(address_));
        const int level = HeldLevelMa(Device().Reg(Reg::Concentration));
        // Filled as if the number had been typed into the window's edit, so that MeasuredCurrent
        // judges it by the same rules. With 20 mA held the limits are 19.7 and 20.3.
        TSpinState edit;
        edit.Value = *o_.MeasuredMa;
        edit.Typed = *o_.MeasuredMa;
        edit.Minimum = static_cast<float>(level) - 0.3f;
        edit.Maximum = static_cast<float>(level) + 0.3f;
        const std::optional<double> measured = MeasuredCurrent(edit);
        if (!measured)
            return Failed(WriteText::BadValue + QStringLiteral(" (%1 mA held: %2 .. %3 mA)")
                                                    .arg(level)
                                                    .arg(level - 0.3)
                                                    .arg(level + 0.3));
        const QString text = QStringLiteral("Коррекция %1 мА").arg(level);
        // Both conditions are needed: levels 1 and 4 take the single write below on older firmware
        // too. This branch does not go through Write, so it tells the host's messages itself and
        // does not read the detector again.
        if (level == 20 && IsFirmwareOlder(Device(), TrimLimitA, TrimLimitB)) {
            TCliHost host(link_, io_);
            const TRunResult r = link_.Run(
                std::make_unique<TTrimOp>(address_, *measured, state_.Reading.Catalog, Device(), text), host, false);
            for (const QString& m : host.Messages)
                io_.Err(m);
            if (r.Why != TLineEnd::Done)
                return Failed(r.Error.isEmpty() ? QStringLiteral("the trim of detector %1 did not end").arg(address_)
                                                : r.Error);
            return ExitOk;
        }
        const std::optional<std::uint16_t> v = ScaleToRegister(*measured, 100.0);
        if (!v)
            return Failed(WriteText::BadValue);
        return Write(TLineOp::Output, Reg::LoopCurrent, *v, WriteText::TrimDone);
    }

    // The three references belong to the caller of RunCalibrateCommand.
    const TCliOptions& o_;
    TCliLink& link_;
    const TCliIo& io_;
    int address_;
    // Holds nothing of the detector until Run has read it; each confirmed write reads into it
    // anew.
    TDetectorState state_;
};

}  // namespace

int RunCalibrateCommand(const TCliOptions& options, TCliLink& link, const TCliIo& io)
{
    // The temporary lives until Run has returned, so no state passes from one command to the next.
    return TCalibrate(options, link, io).Run();
}

}  // namespace sdv::cli
