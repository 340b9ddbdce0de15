/*
 * Turns a block of register values into the stored record of one detector and the state of the
 * panel that shows it. The registers are taken in ascending order over a record that keeps earlier
 * values, so a handler can use the gas, state or range already stored there. Function 3 is a read,
 * whose values are stored as they come; function 6 is the echo of a write, where most handlers
 * only update the panel and a few change the record themselves. Calls to the host can make the
 * record disappear, so it is looked up again by address after them.
 */
#include "device/Decode.h"

#include "device/Family.h"
#include "device/NumberText.h"
#include "device/Reading.h"
#include "device/RegisterScale.h"

namespace sdv {

namespace {

constexpr bool Bit(std::uint16_t v, int n) { return ((v >> n) & 1) != 0; }

const QString CaptionSeparator = QStringLiteral("  -  ");

// A scale without a minimum leaves the edit's present one in place. The value is assigned last,
// when the limits and decimals are already those of the new scale.
void SetScale(TSpinState& edit, const TSpinScale& s)
{
    edit.Decimals = s.Decimals;
    edit.Increment = s.Increment;
    edit.Maximum = s.Maximum;
    if (s.Minimum)
        edit.Minimum = *s.Minimum;
    edit.Assign(s.Value);
}

// Serves a single call: it keeps references to the caller's table, panel and host, and must not
// outlive them.
class TDecoder {
public:
    TDecoder(TDeviceTable& devices, TPanelState& panel, IDecodeHost& host, int func, int address, bool readPending)
        : devices_(devices), panel_(panel), host_(host), func_(func), address_(address), readPending_(readPending)
    {
    }

    int Run(const TRegisterSnapshot& snap, int first, int last);

private:
    // Stop makes Run leave the loop at once with StateEcho; StateWord is the one handler that
    // returns it.
    enum class TNext { Go, Stop };

    // Looked up anew at each call, because a pointer kept across a host message could point to a
    // record that is gone.
    TDevice* Record() const { return devices_.At(address_); }
    // Unit index of the unit list: 1 for the second unit, otherwise the first.
    int UnitIndex() const { return panel_.CBoxUnit.ItemIndex == 1 ? 1 : 0; }
    // The dereference needs a catalogue with rows: BeforeRegisters puts one of the two tables in
    // the panel before any handler runs.
    const GasEntry& RowOf(int row) const { return *ShownGasRow(panel_.Catalog, row); }
    // Built from the record's StateText, so a handler must set that text first.
    QString PanelCaption(const TDevice& d) const
    {
        return host_.SelectedNodeText() + VersionText(d.Regs[Reg::FirmwareVersion]) + CaptionSeparator + d.StateText;
    }

    void BeforeRegisters(TDevice& d, const TRegisterSnapshot& snap, int first, int last);
    TNext Register(TDevice& d, int r, std::uint16_t v);
    void LineSettings(TDevice& d, std::uint16_t v);
    void GasIndex(const TDevice& d);
    TNext StateWord(TDevice& d, std::uint16_t v);
    void FaultWord(TDevice& d, std::uint16_t v);
    void Concentration(TDevice& d, std::uint16_t v);
    void RangeHigh(TDevice& d, std::uint16_t v);
    void Threshold(const TDevice& d, TSpinState& edit, std::uint16_t v, bool magnetConc);
    void FirmwareVersion(const TDevice& d);
    void LoopCurrent(std::uint16_t v);

    TDeviceTable& devices_;
    TPanelState& panel_;
    IDecodeHost& host_;
    const int func_;
    // Where the record was when the call began. After LineSettings has moved it, Record() no
    // longer looks where it went.
    const int address_;
    // When true, the echo of a state word does not end the decoding early.
    const bool readPending_;
};

int TDecoder::Run(const TRegisterSnapshot& snap, int first, int last)
{
    // A refusal comes before anything is changed. For example, first 4 with last 3 is refused, and
    // first equal to last decodes one register.
    if (first < 0 || first > Reg::Last || last > Reg::Last || first > last)
        return DecodeResult::Refused;
    TDevice* d = Record();
    if (!d)
        return DecodeResult::Refused;

    BeforeRegisters(*d, snap, first, last);
    for (int r = first; r <= last; ++r) {
        // A message box lets other events run: the record may have gone meanwhile.
        d = Record();
        // A record lost on the way ends the loop quietly; the result is still Decoded.
        if (!d)
            break;
        const std::uint16_t v = snap[static_cast<std::size_t>(r)];
        // An echo is not stored here, except for the state word: LineSettings has to compare the
        // new value with the old one still in the record.
        if (func_ == 3 || r == Reg::StateWord)
            d->Regs[static_cast<std::size_t>(r)] = v;
        if (Register(*d, r, v) == TNext::Stop)
            return DecodeResult::StateEcho;
    }
    return DecodeResult::Decoded;
}

// Takes from the block what the handlers of lower registers already depend on, so that they do not
// work with the version or catalogue of an earlier read.
void TDecoder::BeforeRegisters(TDevice& d, const TRegisterSnapshot& snap, int first, int last)
{
    const auto holds = [&](int r) { return first <= r && r <= last; };
    panel_.PanelVisible = true;
    const bool firmwareHere = func_ == 3 && holds(Reg::FirmwareVersion);
    // Copied ahead of the firmware tests below, which are given the whole record.
    if (func_ == 3 && holds(Reg::Reserved17))
        d.Regs[Reg::Reserved17] = snap[Reg::Reserved17];
    if (firmwareHere) {
        d.Regs[Reg::FirmwareVersion] = snap[Reg::FirmwareVersion];
        // Older firmware has one blocking box and newer has two; the two sets are never visible
        // together.
        const bool oneBlocking = IsFirmwareOlder(d, 0x0760, 0x0990);
        panel_.CBoxBlock.Visible = oneBlocking;
        panel_.CBoxBlock1.Visible = !oneBlocking;
        panel_.CBoxBlock2.Visible = !oneBlocking;
    }
    // The catalogue follows the detector's firmware: an echo of a write carries no
    // version, and the version of the detector's last read still holds for it. A
    // detector never read counts as current.
    const bool older =
        (firmwareHere || d.Regs[Reg::FirmwareVersion] != 0) && IsFirmwareOlder(d, 0x0630, 0x0690);
    // The record and the panel get the same view, so row numbers mean the same gas in both.
    d.DeviceCatalog = panel_.Catalog = older ? OlderFirmwareCatalog() : CurrentCatalog();
}

TDecoder::TNext TDecoder::Register(TDevice& d, int r, std::uint16_t v)
{
    switch (r) {
    case Reg::LineSettings: LineSettings(d, v); break;
    case Reg::GasIndex: GasIndex(d); break;
    case Reg::StateWord: return StateWord(d, v);
    case Reg::FaultWord: FaultWord(d, v); break;
    case Reg::Concentration: Concentration(d, v); break;
    case Reg::Temperature: panel_.EditTemp.Text = TemperatureText(TemperatureOf(v)); break;
    case Reg::RangeHigh: RangeHigh(d, v); break;
    case Reg::Threshold1: Threshold(d, panel_.EditLimit1, v, false); break;
    case Reg::Threshold2: Threshold(d, panel_.EditLimit2, v, false); break;
    case Reg::MagnetConc: Threshold(d, panel_.EditMagnet, v, true); break;
    case Reg::Hysteresis: Threshold(d, panel_.EditHyster, v, false); break;
    case Reg::ZeroZone: Threshold(d, panel_.EditZeroZone, v, false); break;
    case Reg::FirmwareVersion: FirmwareVersion(d); break;
    case Reg::LoopCurrent: LoopCurrent(v); break;
    default: break;  // serial number, spare registers
    }
    return TNext::Go;
}

// A read shows the line settings and stores them. An echo means that the detector has already
// changed over, so its record must either be removed or follow it to the new address.
void TDecoder::LineSettings(TDevice& d, std::uint16_t v)
{
    panel_.SEditAddr.Assign(LineWord::Address(v));
    panel_.CBoxBaud.Select(LineWord::BaudIndex(v));
    panel_.CBoxPar.Select(LineWord::ParityIndex(v));
    panel_.CBoxStopBit.Select(LineWord::StopBitsIndex(v));

    TDevice* rec = &d;
    if (func_ == 6) {
        // The address write was confirmed.
        host_.SetTargetNodeText(LineWord::Address(v), rec->Serial);
        host_.ShowMessage(DecodeText::LineSettingsChanged);
        // The message may have let the record go, so d must not be used from here on; rec takes
        // its place.
        rec = Record();
        if (!rec)
            return;
        // Compared with the stored word, which still holds the settings from before the write.
        if (LineWord::LineChanged(v, rec->Regs[Reg::LineSettings])) {
            // The detector now talks at other line settings: it is gone from this line.
            host_.RemoveDevice(address_);
            return;
        }
    }
    rec->Regs[Reg::LineSettings] = v;
    if (func_ != 6)
        return;

    // Only the address changed: the record follows the detector.
    const int to = LineWord::Address(v);
    // The new word is already in the record when it moves. If the table cannot move it, the user
    // is told and the node keeps its address.
    if (!devices_.Move(address_, to)) {
        host_.ShowMessage(DecodeText::CriticalError);
        return;
    }
    host_.SetTargetNodeAddress(to);
    // Taken from the new address, since the record has left address_.
    if (host_.TargetIsSelected())
        panel_.PanelCaption = host_.SelectedNodeText() + CaptionSeparator + devices_.At(to)->StateText;
}

// Works from the stored index, not from a value passed in.
void TDecoder::GasIndex(const TDevice& d)
{
    const GasEntry& row = RowOf(d.Regs[Reg::GasIndex]);
    panel_.GasCaption = StateTextOf(TStateText::GasCaption).toString() + QLatin1Char(' ') + row.Name.toString()
                        + QStringLiteral(" (") + row.Formula.toString() + QLatin1Char(')');
}

TDecoder::TNext TDecoder::StateWord(TDevice& d, std::uint16_t v)
{
    // Set before the caption, which includes it. If the fault bit is set, FaultWord later replaces
    // this text with the particular fault.
    d.StateText = OperatingStateText(v, d.Regs[Reg::GasIndex]);
    panel_.PanelCaption = PanelCaption(d);

    panel_.CBoxBlock.Checked = Bit(v, 8);
    panel_.CBoxRelay1.Select(Bit(v, 10) ? 1 : 0);
    panel_.CBoxRelay2.Select(Bit(v, 11) ? 1 : 0);
    panel_.CBoxRelayD.Select(Bit(v, 12) ? 1 : 0);

    // In the current output setting mode the concentration means nothing.
    const bool setup = Bit(v, 9);
    // Example: v = 0x0200 has just bit 9 set, so the concentration is hidden, the zero and
    // calibration actions are disabled, and the controls of the fixed current are enabled.
    panel_.Label6.Visible = !setup;
    panel_.LGasUnit.Visible = !setup;
    panel_.EditConc.Visible = !setup;

    // Run has already stored v for this register whatever the function code, so this is the
    // opposite of setup.
    const bool calibration = !Bit(d.Regs[Reg::StateWord], 9);
    for (TActionState* a : {&panel_.ActZero, &panel_.ActZero2, &panel_.ActCalb, &panel_.ActInit})
        a->Enabled = calibration;

    panel_.ChBoxCurrFix.Checked = setup;
    const bool fixed = panel_.ChBoxCurrFix.Checked;
    for (TRadioState* rb : {&panel_.RBt01mA, &panel_.RBt04mA, &panel_.RBt20mA})
        rb->Enabled = fixed;
    panel_.LabelEditCurr.Enabled = fixed;
    panel_.EditCurr.Enabled = fixed;
    panel_.Label15.Enabled = fixed;
    panel_.SpBtSetCurr.Enabled = fixed;

    // The echo of a state word ends the decoding here, unless the caller says that a read is still
    // pending.
    return func_ == 6 && !readPending_ ? TNext::Stop : TNext::Go;
}

void TDecoder::FaultWord(TDevice& d, std::uint16_t v)
{
    const GasEntry& row = RowOf(d.Regs[Reg::GasIndex]);
    // A gas with one unit has the same code twice; the list then shows the name twice and is
    // disabled below.
    panel_.CBoxUnit.Items = QStringList{UnitName(row.Unit1), UnitName(row.Unit2)};
    // Selected before the concentration, range and thresholds are scaled: UnitIndex() reads the
    // unit from this list, not from the register.
    panel_.CBoxUnit.Select(UnitIndexOf(v));
    panel_.ShownUnit = static_cast<std::uint8_t>(panel_.CBoxUnit.ItemIndex);

    // On older firmware the unit of hydrogen cannot be chosen, even though its row may offer two.
    const bool unitFixed = d.Regs[Reg::GasIndex] == HydrogenRow && IsFirmwareOlder(d, 0x0630, 0x0820);
    panel_.CBoxUnit.Enabled = !unitFixed && row.Unit2 != row.Unit1;
    panel_.LabelUnit.Enabled = panel_.CBoxUnit.Enabled;

    panel_.CBoxBlock1.Checked = Bit(v, 10);
    panel_.CBoxBlock2.Checked = Bit(v, 11);

    // The state word says only that there is a fault; which one is in this register, so the text
    // and the caption are made again here.
    if (Bit(d.Regs[Reg::StateWord], 0)) {
        host_.SetSelectedNodeImage(NodeImage::DeviceFault);
        d.StateText = FaultStateText(v);
        panel_.PanelCaption = PanelCaption(d);
    } else {
        host_.SetSelectedNodeImage(NodeImage::Device);
    }
}

void TDecoder::Concentration(TDevice& d, std::uint16_t v)
{
    const GasEntry& row = RowOf(d.Regs[Reg::GasIndex]);
    panel_.EditConc.Text = ConcentrationText(ConcentrationOf(row, row.UnitCodeFor(UnitIndex()), v));

    panel_.LGasUnit.Caption = panel_.CBoxUnit.Text();
    for (TLabelState* l : {&panel_.LURVUnit, &panel_.LMagnetUnit, &panel_.LLimit1Unit, &panel_.LLimit2Unit,
                           &panel_.LHysterUnit, &panel_.LZeroZoneUnit})
        l->Caption = panel_.LGasUnit.Caption;

    // A reference, so that the change of the warm-up bit below stays in the record.
    std::uint16_t& state = d.Regs[Reg::StateWord];
    if (!Bit(state, 9))
        return;
    // Current output setting mode: the register holds the fixed level.
    if (func_ == 3) {
        // In this mode the warm-up bit stands for the 1 mA level, so it is tested before the value
        // of the register.
        if (state & StateBit::WarmUp)
            panel_.CheckLevel(&TPanelState::RBt01mA);
        else if (v == ConcCommand::Output4mA)
            panel_.CheckLevel(&TPanelState::RBt04mA);
        else
            panel_.CheckLevel(&TPanelState::RBt20mA);
    } else if (func_ == 6) {
        // The stored state word remembers a fixed 1 mA in its warm-up bit.
        if (v == ConcCommand::Output1mA) {
            panel_.CheckLevel(&TPanelState::RBt01mA);
            state = static_cast<std::uint16_t>(state | StateBit::WarmUp);
        } else {
            panel_.CheckLevel(v == ConcCommand::Output4mA ? &TPanelState::RBt04mA : &TPanelState::RBt20mA);
            state = static_cast<std::uint16_t>(state & ~StateBit::WarmUp);
        }
    }
    // The edit allows 0.3 either side of the checked level: for a level of 4 it runs from 3.7 to
    // 4.3 and starts at 4. The level must be checked first, and the limits set before the value.
    const int level = panel_.CheckedLevel();
    panel_.EditCurr.Minimum = static_cast<float>(level - 0.3);
    panel_.EditCurr.Maximum = static_cast<float>(level + 0.3);
    panel_.EditCurr.Assign(level);
    panel_.EditI.Text = LoopCurrentText({panel_.EditCurr.Value, QStringLiteral("мА"), 2});
}

void TDecoder::RangeHigh(TDevice& d, std::uint16_t v)
{
    // The row is the low byte of the gas register; the high byte is masked off.
    const GasEntry& row = RowOf(d.Regs[Reg::GasIndex] & 0xFF);
    const bool editable = row.RangeEditable != 0;
    panel_.EditURV.Enabled = editable;
    panel_.EditURV.Hint = editable ? DecodeText::RangeHint : QString();

    // Worked out from v, because an echo leaves the stored range as it was. It is kept in the
    // record and must be ready before RangeScale, which takes it.
    d.UnitFactor = DeviceUnitFactor(row, v);
    const int unitIndex = UnitIndex();
    SetScale(panel_.EditURV, RangeScale(row, row.UnitCodeFor(unitIndex), unitIndex, v, d.UnitFactor));
    panel_.LURVUnit.Caption = panel_.CBoxUnit.Text();
}

// Shared by the five edits that are scaled like a threshold. The scale depends on the gas, the
// chosen unit and the range held in the record, so a change of any of these calls for decoding
// them again.
void TDecoder::Threshold(const TDevice& d, TSpinState& edit, std::uint16_t v, bool magnetConc)
{
    const GasEntry& row = RowOf(d.Regs[Reg::GasIndex] & 0xFF);
    const double k = ThresholdScale(row, row.UnitCodeFor(UnitIndex()), d.Regs[Reg::RangeHigh]);
    SetScale(edit, ThresholdEditScale(row, k, v, magnetConc));
}

void TDecoder::FirmwareVersion(const TDevice& d)
{
    const bool hideByFirmware = IsFirmwareOlderByFamily(d, 0x0520, 0x0500, 0x0630);
    // Row 1 is hidden by older firmware, or otherwise by bit 14 of the fault word; the result is 1
    // or 0 because it is also subtracted from list positions below.
    panel_.HideRow1 = hideByFirmware ? 1 : (Bit(d.Regs[Reg::FaultWord], 14) ? 1 : 0);

    const int s = d.Regs[Reg::GasIndex] & 0xFF;
    const GasEntry* row = GasRow(panel_.Catalog, s);
    TListState& list = panel_.CBoxGas;
    list.Items.clear();
    // Covers a row number outside the catalogue, a gas not offered to the user, and row 1 while it
    // is hidden.
    if (!row || row->ListPosition == 0 || (s == 1 && panel_.HideRow1 == 1)) {
        // The gas cannot be chosen: the list shows only it.
        list.Items.append(RowOf(s).Name.toString());
        list.ItemIndex = 0;
        panel_.LabelGas.Enabled = false;
        list.Enabled = false;
    } else {
        for (int r : GasListRows(panel_.Catalog, panel_.HideRow1))
            list.Items.append(panel_.Catalog[static_cast<std::size_t>(r)].Name.toString());
        // ListPosition counts from 1 and the list from 0, and a hidden row 1 shifts it by one
        // more: position 5 is index 4, or 3 when the row is hidden. If that cannot be selected,
        // the first gas is.
        if (!list.TrySelect(row->ListPosition - panel_.HideRow1 - 1))
            list.Select(0);
        list.Hint = row->Name.toString() + QStringLiteral(" : ") + row->Formula.toString();
        panel_.LabelGas.Enabled = true;
        list.Enabled = true;
    }

    // Comes after the list is filled, because the branch above may have enabled it: such firmware
    // shows the gas but does not let it be changed.
    if (IsFirmwareOlderByFamily(d, 0x0520, 0x0480, 0x0590)) {
        panel_.LabelGas.Enabled = false;
        list.Enabled = false;
    }
    // Only switches the unit off; switching it on is left to FaultWord.
    if (IsFirmwareOlderByFamily(d, 0x0520, 0x0500, 0x0600)) {
        panel_.LabelUnit.Enabled = false;
        panel_.CBoxUnit.Enabled = false;
    }
}

// Needs no record, so nothing here can go stale when the message is shown; Run looks the record up
// again before the next register.
void TDecoder::LoopCurrent(std::uint16_t v)
{
    if (func_ == 3)
        panel_.EditI.Text = LoopCurrentText(LoopCurrentOf(v));
    else if (func_ == 6)
        host_.ShowMessage(DecodeText::CorrectionOk);  // the correction of the output was confirmed
}

}  // namespace

int DecodeRegisterBlock(TDeviceTable& devices, TPanelState& panel, IDecodeHost& host, int func, int address,
                        const TRegisterSnapshot& snapshot, int first, int last, bool readPending)
{
    return TDecoder(devices, panel, host, func, address, readPending).Run(snapshot, first, last);
}

// A number outside the catalogue gives its last row, so there is a gas to show: 200 in a catalogue
// of 90 rows gives row 89. Null comes back only for an empty catalogue.
const GasEntry* ShownGasRow(TGasCatalog catalog, int row)
{
    if (const GasEntry* e = GasRow(catalog, row))
        return e;
    return catalog.empty() ? nullptr : &catalog.back();
}

// The zero is put before the serial number whatever its length: address 5 and serial 1234 give "#5
// : 01234".
QString DeviceNodeText(int address, std::int32_t serial)
{
    return QLatin1Char('#') + QString::number(address) + QStringLiteral(" : 0") + QString::number(serial);
}

}  // namespace sdv
