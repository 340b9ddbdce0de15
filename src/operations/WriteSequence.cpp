// The option write sequence and the step function of every chain of writes.
//
// The detector takes one register per request; each echo of a write leads to the
// next write. The values a chain writes are taken from the panel when it starts, so
// a panel refilled for another detector meanwhile changes nothing in the chain.

#include "operations/WriteSequence.h"

#include "app/UnitMain.h"
#include "app/widgets/FloatSpinEdit.h"
#include "device/NumberText.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLocale>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sdv {

// The detector of a chain and what it writes.
struct TFormMain::TWriteSequence {
    int Address = -1;
    TGasCatalog Catalog;  // the catalogue in use when the chain started

    // Option sequence: register values of the panel's fields.
    bool OptionsValid = false;
    std::uint16_t Magnet = 0;
    std::uint16_t Limit1 = 0;
    std::uint16_t Limit2 = 0;
    std::uint16_t Hyster = 0;
    std::uint16_t ZeroZone = 0;
    bool BlockingShown = false;
    std::uint16_t BlockingBits = 0;  // relay blockings of register 5
    std::uint16_t RelayBits = 0;     // reading blocking and relay modes of register 4
    bool UnitListEnabled = false;
    int UnitIndex = 0;
    bool GasListEnabled = false;
    int ChosenGasRow = 2;

    // The edit whose value cannot be written (beyond its limits or the register's).
    TFloatSpinEdit* BadEdit = nullptr;

    // 20 mA trim: the measured current, and whether the last write went out (the
    // next echo of register 6 ends the trim).
    double MeasuredCurrent = 0.0;
    bool TrimLastStep = false;
};

namespace {

using TSequence = TFormMain::TWriteSequence;

constexpr int SequenceTimeoutMs = 1500;
constexpr int TrimPauseMs = 2000;
constexpr int TrimLastPauseMs = 500;
// A pause waits for Timer5sec's tick; beyond this much longer it stops waiting.
constexpr int PauseSlackMs = 1000;
// The trim's first write: 6 := 1000 (the 20 mA level of a full-scale range).
constexpr std::uint16_t TrimStartLevel = 1000;
// The last row of a catalogue the gas list looks at.
constexpr int LastGasRow = 89;

// A list's choice; a list without one counts as its first entry, so that no
// negative index ever reaches a register.
int ListIndex(const QComboBox* box) { return std::max(box->currentIndex(), 0); }

// The catalogue row the gas list's choice stands for. The list leaves out the rows
// without a list position (and row 1 when hideRow1 is 1); its entry i is the row whose
// ListPosition is i + hideRow1 + 1. Row 2 when none is (the last match wins).
int ChosenGasRow(TGasCatalog catalog, int listIndex, int hideRow1)
{
    const int position = listIndex + hideRow1 + 1;
    int chosen = 2;
    const int last = std::min(static_cast<int>(catalog.size()) - 1, LastGasRow);
    for (int row = hideRow1 + 1; row <= last; ++row)
        if (catalog[static_cast<std::size_t>(row)].ListPosition == position)
            chosen = row;
    return chosen;
}

// The number typed in a spin edit when it lies within the edit's limits.
std::optional<double> LimitedNumber(const TFloatSpinEdit& edit)
{
    const std::optional<double> v = TypedNumber(edit);
    if (v && *v >= edit.MinValue() && *v <= edit.MaxValue())
        return v;
    return std::nullopt;
}

// The panel's values for the option sequence. OptionsValid stays false when they
// cannot be turned into register values: no gas row, a unit that scales by the
// measuring range while EditURV holds no number within its limits, or a value that is
// no number, lies beyond its edit's limits or beyond the register's range (BadEdit).
std::shared_ptr<TSequence> TakeValues(TFormMain& f, int address)
{
    auto seq = std::make_shared<TSequence>();
    seq->Address = address;
    seq->Catalog = f.Catalog;
    seq->UnitListEnabled = f.CBoxUnit->isEnabled();
    seq->UnitIndex = ListIndex(f.CBoxUnit);
    seq->GasListEnabled = f.CBoxGas->isEnabled();
    seq->ChosenGasRow = ChosenGasRow(f.Catalog, ListIndex(f.CBoxGas), f.HideRow1);
    seq->BlockingShown = !f.CBoxBlock1->isHidden();
    seq->BlockingBits = static_cast<std::uint16_t>((f.CBoxBlock1->isChecked() ? FaultBit::BlockRelay1 : 0)
                                                   + (f.CBoxBlock2->isChecked() ? FaultBit::BlockRelay2 : 0));
    seq->RelayBits = static_cast<std::uint16_t>((f.CBoxBlock->isChecked() ? StateBit::BlockReadings : 0)
                                                + ListIndex(f.CBoxRelay1) * StateBit::Relay1Closed
                                                + ListIndex(f.CBoxRelay2) * StateBit::Relay2Closed
                                                + ListIndex(f.CBoxRelayD) * StateBit::RelayDClosed);
    seq->MeasuredCurrent = f.EditCurr->Value();

    const TDevice* d = f.Devices[address];
    const GasEntry* g = d ? GasRow(f.Catalog, d->Reg(Reg::GasIndex)) : nullptr;
    if (!g)
        return seq;
    const std::uint8_t unit = g->UnitCodeFor(f.CBoxUnit->currentIndex() > 0 ? 1 : 0);
    const std::optional<double> range = LimitedNumber(*f.EditURV);
    if (unit != UnitCode::Lel && !(range && *range > 0.0)) {
        seq->BadEdit = f.EditURV;
        return seq;
    }
    const std::optional<float> factor =
        ValueFactor(*g, unit, range.value_or(std::numeric_limits<double>::quiet_NaN()), d->Reg(Reg::RangeHigh));
    if (!factor)
        return seq;
    bool ok = true;
    const auto scaled = [&](TFloatSpinEdit* edit) {
        const std::optional<double> typed = LimitedNumber(*edit);
        const std::optional<std::uint16_t> v = typed ? ScaleToRegister(*typed, *factor) : std::nullopt;
        if (ok && !v)
            seq->BadEdit = edit;
        ok = ok && v.has_value();
        return v.value_or(0);
    };
    seq->Magnet = scaled(f.EditMagnet);
    seq->Limit1 = scaled(f.EditLimit1);
    seq->Limit2 = scaled(f.EditLimit2);
    seq->Hyster = scaled(f.EditHyster);
    seq->ZeroZone = scaled(f.EditZeroZone);
    seq->OptionsValid = ok;
    return seq;
}

// Ends a chain without a word (the window's end of an operation tidies up).
void DropSequence(TFormMain& f)
{
    if (f.Writing())
        f.EndLine(TLineEnd::Failed);
}

// Ends a chain that cannot go on (an echo no step expects, a detector gone).
int FailSequence(TFormMain& f)
{
    DropSequence(f);
    f.ShowMessage(WriteText::WriteFailed);
    return 1;
}

// Sends a write of a chain; a write the master refuses drops the chain.
void SendInChain(TFormMain& f, int address, std::uint16_t reg, std::uint16_t value)
{
    try {
        SendWrite(f, address, reg, value);
    } catch (...) {
        DropSequence(f);
        throw;
    }
}

// Sends the next write of a chain, unless the chain was ended meanwhile (a pause
// lets other events run: the port may have changed, another chain begun).
int SendNext(TFormMain& f, const TSequence& seq, std::uint16_t reg, std::uint16_t value,
             const QString& status = QString())
{
    if (f.Sequence.get() != &seq || !f.Writing())
        return 1;
    if (!status.isNull())
        f.SetStatusText(3, status);
    const int address = seq.Address;
    f.WriteStep = reg;
    SendInChain(f, address, reg, value);
    return 1;
}

// A pause of the trim: Timer5sec runs with the interval and disables itself on its
// tick; events run meanwhile.
void Pause(TFormMain& f, int ms)
{
    f.Timer5sec.SetInterval(ms);
    f.Timer5sec.SetEnabled(true);
    f.Clock().RunUntil([&f] { return !f.Timer5sec.Enabled(); }, ms + PauseSlackMs);
    f.Timer5sec.SetEnabled(false);
}

int EndOptions(TFormMain& f, const TSequence& seq)
{
    const bool readAgain = seq.GasListEnabled && f.SelectedNode == f.TargetNode;
    f.EndLine(TLineEnd::Done);
    f.ShowMessage(WriteText::OptionsWritten);
    return readAgain ? 2 : 1;
}

int EndRange(TFormMain& f)
{
    const bool readAgain = f.SelectedNode == f.TargetNode;
    f.EndLine(TLineEnd::Done);
    f.ShowMessage(WriteText::RangeWritten);
    return readAgain ? 2 : 1;
}

// The trim's echo of register 6: the correction, or the end after the last write.
int TrimLevelConfirmed(TFormMain& f, const TSequence& seq)
{
    if (seq.TrimLastStep) {
        f.EndLine(TLineEnd::Done);
        f.ShowMessage(WriteText::TrimDone);
        return 1;
    }
    const std::optional<std::uint16_t> v = ScaleToRegister(seq.MeasuredCurrent, 100.0);
    if (!v)
        return FailSequence(f);
    f.WriteStep = Reg::LoopCurrent;
    Pause(f, TrimPauseMs);
    f.Modbus.SetTimeout(SequenceTimeoutMs);
    return SendNext(f, seq, Reg::LoopCurrent, *v);
}

// The trim's echo of register 18: register 6 back to the 20 mA level of the range.
int TrimCorrectionConfirmed(TFormMain& f, TSequence& seq, const TDevice& d)
{
    const GasEntry* g = GasRow(seq.Catalog, d.Reg(Reg::GasIndex));
    if (!g)
        return FailSequence(f);
    const std::uint8_t unit = g->UnitCodeFor(UnitIndexOf(d.Reg(Reg::FaultWord)));
    std::uint16_t level = TrimStartLevel;
    if (unit == UnitCode::Lel) {
        const std::optional<std::int64_t> v =
            g->FullScale != 0 ? RoundHalfEven(static_cast<long double>(d.Reg(Reg::RangeHigh)) / g->FullScale * 1000)
                              : std::nullopt;
        if (!v)
            return FailSequence(f);
        level = Low16(*v);
    }
    f.WriteStep = Reg::Concentration;
    seq.TrimLastStep = true;
    Pause(f, TrimLastPauseMs);
    f.Modbus.SetTimeout(SequenceTimeoutMs);
    return SendNext(f, seq, Reg::Concentration, level);
}

}  // namespace

void SendWrite(TFormMain& form, int address, std::uint16_t reg, std::uint16_t value)
{
    form.ReplySeen = false;
    form.Modbus.WriteRegister(reg, value, static_cast<std::uint8_t>(address));
    form.CountRequest();
}

bool StartSingleWrite(TFormMain& form, int address, std::uint16_t reg, std::uint16_t value)
{
    if (!form.BeginLine(TLineOp::Range, form.SelectedNode))
        return false;
    form.Sequence = std::make_shared<TSequence>();
    form.Sequence->Address = address;
    form.Sequence->Catalog = form.Catalog;
    SendInChain(form, address, reg, value);
    return true;
}

std::optional<double> TypedNumber(const TFloatSpinEdit& edit)
{
    const QString text = edit.Text();
    if (std::optional<double> v = NumberFromText(text))
        return v;
    // the edit takes "." and "," alike, whatever the locale's separator
    QString plain = text;
    plain.replace(QLatin1Char(','), QLatin1Char('.'));
    return NumberFromText(plain, QLocale::c());
}

std::optional<double> TFormMain::CheckedValue(TFloatSpinEdit* edit)
{
    if (const std::optional<double> v = LimitedNumber(*edit))
        return v;
    ShowMessage(WriteText::BadValue);
    edit->setFocus();
    return std::nullopt;
}

// ====================================================================== handlers

void TFormMain::ActWriteOptExecute()
{
    if (!SelectedNode)
        return;
    if (Writing() || ReadPending())
        return;
    if (!Line.Idle()) {
        RefuseBusy();
        return;
    }
    const int address = NodeAddress(SelectedNode);
    if (!Devices.Has(address))
        return;  // a family node stands for no detector
    if (!PanelShowsSelected() || !BeginLine(TLineOp::Options, SelectedNode))
        return;
    Limit1First = false;
    Modbus.SetTimeout(SequenceTimeoutMs);
    WriteSequenceStep(address, Reg::LineSettings);
}

int TFormMain::WriteSequenceStep(int address, int reg)
{
    if (reg > Reg::Last)
        return 0;

    // The starts take the values the chain writes.
    if (reg == Reg::LineSettings) {
        Sequence = TakeValues(*this, address);
        if (!Sequence->OptionsValid) {
            TFloatSpinEdit* const bad = Sequence->BadEdit;
            EndLine(TLineEnd::Failed);
            ShowMessage(WriteText::BadValue);
            if (bad)
                bad->setFocus();
            return 1;
        }
    } else if (reg == Reg::Temperature && CurrTrimming()) {
        Sequence = TakeValues(*this, address);
    }

    // Only the detector of the chain moves it on.
    const std::shared_ptr<TWriteSequence> keep = Sequence;
    TDevice* d = Devices[address];
    if (!keep || keep->Address != address || !d)
        return FailSequence(*this);
    TWriteSequence& seq = *keep;
    const bool options = seq.OptionsValid;

    switch (reg) {
    case Reg::LineSettings:
        return SendNext(*this, seq, Reg::MagnetConc, seq.Magnet, QStringLiteral("Запись для магнитной калибровки"));
    case Reg::MagnetConc:
        if (!options)
            break;
        Limit1First = seq.Limit1 < d->Reg(Reg::Threshold2);
        if (Limit1First)
            return SendNext(*this, seq, Reg::Threshold1, seq.Limit1, QStringLiteral("Запись порога №1"));
        return SendNext(*this, seq, Reg::Threshold2, seq.Limit2, QStringLiteral("Запись порога №2"));
    case Reg::Threshold1:
        if (!options)
            break;
        if (Limit1First)
            return SendNext(*this, seq, Reg::Threshold2, seq.Limit2, QStringLiteral("Запись порога №2"));
        return SendNext(*this, seq, Reg::Hysteresis, seq.Hyster, QStringLiteral("Запись гистерезиса"));
    case Reg::Threshold2:
        if (!options)
            break;
        if (Limit1First)
            return SendNext(*this, seq, Reg::Hysteresis, seq.Hyster, QStringLiteral("Запись гистерезиса"));
        return SendNext(*this, seq, Reg::Threshold1, seq.Limit1, QStringLiteral("Запись порога №1"));
    case Reg::Hysteresis:
        if (!options)
            break;
        return SendNext(*this, seq, Reg::ZeroZone, seq.ZeroZone, QStringLiteral("Запись нулевой зоны"));
    case Reg::ZeroZone:
    case Reg::FaultWord: {
        if (!options)
            break;
        std::uint16_t& fault = d->Regs[Reg::FaultWord];
        if (reg == Reg::ZeroZone && seq.BlockingShown && seq.BlockingBits != (fault & FaultBit::Blocking)) {
            // the other bits of register 5 keep their last-read values
            fault = static_cast<std::uint16_t>(fault & ~FaultBit::Blocking);
            return SendNext(*this, seq, Reg::FaultWord, static_cast<std::uint16_t>(seq.BlockingBits | fault),
                            QStringLiteral("Запись блокировок"));
        }
        const auto relay =
            static_cast<std::uint16_t>(seq.RelayBits + (d->Reg(Reg::StateWord) & StateBit::RelayWordKeep));
        return SendNext(*this, seq, Reg::StateWord, relay, QStringLiteral("Запись настроек реле"));
    }
    case Reg::StateWord:
    case Reg::Concentration:
        if (reg == Reg::StateWord && seq.UnitListEnabled)
            return SendNext(*this, seq, Reg::Concentration,
                            static_cast<std::uint16_t>(ConcCommand::SelectUnit + seq.UnitIndex),
                            QStringLiteral("Установка ед. измерения"));
        if (CurrTrimming())
            return TrimLevelConfirmed(*this, seq);
        if (!options)
            break;
        if (seq.GasListEnabled && seq.ChosenGasRow != d->Reg(Reg::GasIndex)) {
            SetStatusText(3, QStringLiteral("Установка измеряемого газа"));
            Modbus.SetTimeout(SequenceTimeoutMs);
            return SendNext(*this, seq, Reg::GasIndex, static_cast<std::uint16_t>(seq.ChosenGasRow));
        }
        return EndOptions(*this, seq);
    case Reg::GasIndex:
        return EndOptions(*this, seq);
    case Reg::RangeHigh:
        return EndRange(*this);
    case Reg::Temperature:
        if (!CurrTrimming())
            break;
        Modbus.SetTimeout(SequenceTimeoutMs);
        return SendNext(*this, seq, Reg::Concentration, TrimStartLevel);
    case Reg::LoopCurrent:
        if (!CurrTrimming())
            break;
        return TrimCorrectionConfirmed(*this, seq, *d);
    default:
        break;
    }
    // An echo no step expects: the chain cannot go on.
    return FailSequence(*this);
}

}  // namespace sdv
