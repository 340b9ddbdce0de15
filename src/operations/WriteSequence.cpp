// The option write sequence and the step function of every chain of writes.
//
// The detector takes one register per request; each echo of a write leads to the
// next write. The values a chain writes are taken from the panel when it starts, so
// a panel refilled for another detector meanwhile changes nothing in the chain.

#include "operations/WriteSequence.h"

#include "app/DevicePanel.h"
#include "app/UnitMain.h"
#include "app/widgets/FloatSpinEdit.h"
#include "device/NumberText.h"
#include "device/RegisterMap.h"

namespace sdv {

namespace {

using TSequence = TFormMain::TWriteSequence;

constexpr int SequenceTimeoutMs = 1500;
constexpr int TrimPauseMs = 2000;
constexpr int TrimLastPauseMs = 500;
// A pause waits for Timer5sec's tick; beyond this much longer it stops waiting.
constexpr int PauseSlackMs = 1000;

// The values a chain writes, taken from the panel when it starts.
std::shared_ptr<TSequence> TakeValues(TFormMain& f, int address)
{
    const TPanelState panel = CapturePanel(f);
    auto seq = std::make_shared<TSequence>();
    seq->Address = address;
    seq->Catalog = f.Catalog;
    seq->Options = PlanOptions(panel, f.Devices[address]);
    seq->MeasuredCurrent = panel.EditCurr.Value;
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
    const bool readAgain = seq.Options.GasListEnabled && f.SelectedNode == f.TargetNode;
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
    const std::optional<std::uint16_t> level = TrimEndLevel(seq.Catalog, d);
    if (!level)
        return FailSequence(f);
    f.WriteStep = Reg::Concentration;
    seq.TrimLastStep = true;
    Pause(f, TrimLastPauseMs);
    f.Modbus.SetTimeout(SequenceTimeoutMs);
    return SendNext(f, seq, Reg::Concentration, *level);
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

std::optional<double> TFormMain::CheckedValue(TFloatSpinEdit* edit)
{
    if (const std::optional<double> v = LimitedNumber(CaptureSpin(*edit)))
        return v;
    ShowMessage(WriteText::BadValue);
    edit->setFocus();
    return std::nullopt;
}

void TFormMain::RefuseField(TPanelField field)
{
    ShowMessage(WriteText::BadValue);
    if (TFloatSpinEdit* edit = FieldEdit(field))
        edit->setFocus();
}

TFloatSpinEdit* TFormMain::FieldEdit(TPanelField field) const
{
    switch (field) {
    case TPanelField::EditURV:
        return EditURV;
    case TPanelField::EditMagnet:
        return EditMagnet;
    case TPanelField::EditLimit1:
        return EditLimit1;
    case TPanelField::EditLimit2:
        return EditLimit2;
    case TPanelField::EditHyster:
        return EditHyster;
    case TPanelField::EditZeroZone:
        return EditZeroZone;
    case TPanelField::SEditAddr:
        return SEditAddr;
    case TPanelField::EditCurr:
        return EditCurr;
    case TPanelField::None:
        break;
    }
    return nullptr;
}

// ====================================================================== handlers

void TFormMain::ActWriteOptExecute()
{
    if (!SelectedNode)
        return;
    if (!LineFreeForWrite())
        return;
    const int address = NodeAddress(SelectedNode);
    if (!Devices.Has(address))
        return;  // a family node stands for no detector
    if (!PanelShowsSelected() || !ThresholdOrderConfirmed(*this, address) || !BeginLine(TLineOp::Options, SelectedNode))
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
        if (!Sequence->Options.Valid) {
            const TPanelField bad = Sequence->Options.BadField;
            EndLine(TLineEnd::Failed);
            RefuseField(bad);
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

    if (CurrTrimming()) {
        switch (reg) {
        case Reg::Temperature:
            Modbus.SetTimeout(SequenceTimeoutMs);
            return SendNext(*this, seq, Reg::Concentration, TrimStartLevel);
        case Reg::Concentration:
            return TrimLevelConfirmed(*this, seq);
        case Reg::LoopCurrent:
            return TrimCorrectionConfirmed(*this, seq, *d);
        default:
            return FailSequence(*this);
        }
    }
    if (reg == Reg::RangeHigh)
        return EndRange(*this);

    const TOptionStep step = NextOptionWrite(seq.Options, reg, *d, Limit1First);
    switch (step.Kind) {
    case TOptionStepKind::Write:
        if (step.Write.Reg == Reg::GasIndex)
            Modbus.SetTimeout(SequenceTimeoutMs);
        return SendNext(*this, seq, step.Write.Reg, step.Write.Value, step.Write.Status);
    case TOptionStepKind::Done:
        return EndOptions(*this, seq);
    case TOptionStepKind::Unexpected:
        break;
    }
    // An echo no step expects: the chain cannot go on.
    return FailSequence(*this);
}

}  // namespace sdv
