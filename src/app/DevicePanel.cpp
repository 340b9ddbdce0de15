/*
 * Carries the device panel's controls into a plain TPanelState and back, so that register decoding
 * works on a copy and not on widgets. DecodeRegisters captures the panel, lets DecodeRegisterBlock
 * change the copy, and ApplyPanel writes back the fields that differ from the state captured
 * before. When the decoding has to show a message or remove a device, TPanelHost applies what is
 * ready, lets events run and captures both states anew. ThresholdOrderConfirmed uses the same
 * capture to see whether the planned write changed while its question was open.
 */
#include "app/DevicePanel.h"

#include "app/UnitMain.h"
#include "app/widgets/FloatSpinEdit.h"
#include "app/widgets/ToolPanel.h"
#include "device/Decode.h"
#include "device/NumberText.h"
#include "operations/core/WritePlan.h"
#include "operations/core/journal/PlanTags.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>

namespace sdv {

namespace {

// The widget's own flags, whatever its parents (the panel is disabled until the first
// decoding, and the window may not be shown yet).
bool OwnEnabled(const QWidget* w) { return !w->testAttribute(Qt::WA_ForceDisabled); }
bool OwnVisible(const QWidget* w) { return w->isVisibleTo(w->parentWidget()); }

// Flags equal in both states are not written, so what a handler did to the control while other
// fields were applied stays.
void SetFlags(QWidget* w, bool enabled, bool wasEnabled, bool visible, bool wasVisible)
{
    if (enabled != wasEnabled)
        w->setEnabled(enabled);
    if (visible != wasVisible)
        w->setVisible(visible);
}

TLabelState Capture(const QLabel* l) { return {l->text(), OwnEnabled(l), OwnVisible(l)}; }
void Apply(QLabel* l, const TLabelState& s, const TLabelState& b)
{
    if (s.Caption != b.Caption)
        l->setText(s.Caption);
    SetFlags(l, s.Enabled, b.Enabled, s.Visible, b.Visible);
}

TTextState Capture(const QLineEdit* e) { return {e->text(), OwnEnabled(e), OwnVisible(e)}; }
void Apply(QLineEdit* e, const TTextState& s, const TTextState& b)
{
    if (s.Text != b.Text)
        e->setText(s.Text);
    SetFlags(e, s.Enabled, b.Enabled, s.Visible, b.Visible);
}

TSpinState Capture(const TFloatSpinEdit* e) { return CaptureSpin(*e); }
// The range goes before the value, so that a value does not meet the old limits: with a maximum
// going from 100 to 300, a decoded 250 needs the 300 in place first.
void Apply(TFloatSpinEdit* e, const TSpinState& s, const TSpinState& b)
{
    if (s.Decimals != b.Decimals)
        e->SetDecimals(s.Decimals);
    if (s.Increment != b.Increment)
        e->SetIncrement(s.Increment);
    if (s.Maximum != b.Maximum)
        e->SetMaxValue(s.Maximum);
    if (s.Minimum != b.Minimum)
        e->SetMinValue(s.Minimum);
    // ValueSet has the value written even where it equals the old one; the text typed in the edit
    // may differ from that value, as TSpinState keeps Typed beside it.
    if (s.ValueSet || s.Value != b.Value)
        e->SetValue(s.Value);
    if (s.Hint != b.Hint)
        e->setToolTip(s.Hint);
    SetFlags(e, s.Enabled, b.Enabled, s.Visible, b.Visible);
}

TListState Capture(const QComboBox* c)
{
    TListState s;
    for (int i = 0; i < c->count(); ++i)
        s.Items.append(c->itemText(i));
    s.ItemIndex = c->currentIndex();
    s.Enabled = OwnEnabled(c);
    s.Visible = OwnVisible(c);
    s.Hint = c->toolTip();
    return s;
}
void Apply(QComboBox* c, const TListState& s, const TListState& b)
{
    if (s.Items != b.Items) {
        c->clear();
        c->addItems(s.Items);
        // Clearing sets the index to -1 and adding items to an empty box makes it 0, so the index
        // is set even when it did not change: 2 before and 2 after would otherwise end as 0. An
        // index of -1 leaves nothing chosen.
        c->setCurrentIndex(s.ItemIndex);
    } else if (s.ItemIndex != b.ItemIndex) {
        c->setCurrentIndex(s.ItemIndex);
    }
    if (s.Hint != b.Hint)
        c->setToolTip(s.Hint);
    SetFlags(c, s.Enabled, b.Enabled, s.Visible, b.Visible);
}

TCheckState Capture(const QCheckBox* c) { return {c->isChecked(), OwnEnabled(c), OwnVisible(c)}; }
void Apply(QCheckBox* c, const TCheckState& s, const TCheckState& b)
{
    SetFlags(c, s.Enabled, b.Enabled, s.Visible, b.Visible);
    if (s.Checked != b.Checked)
        c->setChecked(s.Checked);
}

TRadioState Capture(const QRadioButton* r) { return {r->isChecked(), OwnEnabled(r)}; }

// The three level buttons form one group: the one checked is checked (which clears
// the others); when none is, all are cleared.
void ApplyLevels(TFormMain& f, const TPanelState& s, const TPanelState& b)
{
    const std::pair<QRadioButton*, TRadioState TPanelState::*> buttons[] = {
        {f.RBt01mA, &TPanelState::RBt01mA}, {f.RBt04mA, &TPanelState::RBt04mA}, {f.RBt20mA, &TPanelState::RBt20mA}};
    for (const auto& [button, field] : buttons) {
        if ((s.*field).Enabled != (b.*field).Enabled)
            button->setEnabled((s.*field).Enabled);
    }
    bool changed = false;
    for (const auto& [button, field] : buttons)
        changed = changed || (s.*field).Checked != (b.*field).Checked;
    if (!changed)
        return;
    // Checking one button clears the others, so the loop stops at the first. Were two marked, the
    // lower current would win.
    for (const auto& [button, field] : buttons) {
        if ((s.*field).Checked) {
            button->setChecked(true);
            return;
        }
    }
    // Qt does not let the checked button of an exclusive group be unchecked, so exclusiveness is
    // lifted for the moment of clearing and then set again.
    for (const auto& [button, field] : buttons) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
}

TActionState Capture(const QAction* a) { return {a->isEnabled()}; }
void Apply(QAction* a, const TActionState& s, const TActionState& b)
{
    if (s.Enabled != b.Enabled)
        a->setEnabled(s.Enabled);
}
TActionState Capture(const QToolButton* t) { return {OwnEnabled(t)}; }
void Apply(QToolButton* t, const TActionState& s, const TActionState& b)
{
    if (s.Enabled != b.Enabled)
        t->setEnabled(s.Enabled);
}

// Compares the tables by address and length, not by content: two catalogs with equal rows at
// different addresses count as different.
bool SameCatalog(TGasCatalog a, TGasCatalog b) { return a.data() == b.data() && a.size() == b.size(); }

// The window's side of a decoding: the tree, the messages and the removal of a node.
// Before anything that lets other events run (a message box, the removal of a node),
// the panel is brought up to date; afterwards the decoding goes on from the controls
// as they are then.
class TPanelHost final : public IDecodeHost {
public:
    // The states are references to the caller's variables, so Flush and Resume work on what
    // DecodeRegisters applies at the end. The target node is asked for once, before the decoding
    // can change the tree.
    TPanelHost(TFormMain& form, TPanelState& state, TPanelState& before)
        : f_(form), state_(state), before_(before), target_(form.TargetNode())
    {
    }

    QString SelectedNodeText() const override { return f_.SelectedNode ? f_.SelectedNode->text(0) : QString(); }
    bool TargetIsSelected() const override { return Target() && Target() == f_.SelectedNode; }
    void SetTargetNodeText(int address, std::int32_t serial) override
    {
        if (QTreeWidgetItem* node = Target())
            node->setText(0, TaggedNodeText(ProgramJournal(), address, serial));
    }
    void SetTargetNodeAddress(int address) override { TFormMain::SetNodeAddress(Target(), address); }
    void SetSelectedNodeImage(int image) override { f_.SetNodeImage(f_.SelectedNode, image); }
    void RemoveDevice(int address) override
    {
        Flush();
        f_.RemoveDeviceNode(address, Target());
        Resume();
    }
    void ShowMessage(const QString& text) override
    {
        Flush();
        f_.ShowMessage(text);
        Resume();
    }

private:
    // The state before is left as it was, so Resume has to follow; without it the same differences
    // would be written again at the next apply, over what the events changed.
    void Flush() { ApplyPanel(f_, state_, before_); }
    // Both states become equal, so a later apply writes just what the decoding changes from here
    // on, and what the user did in the meantime is kept.
    void Resume()
    {
        state_ = CapturePanel(f_);
        before_ = state_;
    }

    // The node of the detector the operation works on, while it is still in the tree
    // (a message box of the decoding lets events run, and the node may go meanwhile).
    QTreeWidgetItem* Target() const
    {
        if (!target_ || !f_.DevTree)
            return nullptr;
        // The stored pointer is compared and not followed, as its node may be deleted already.
        for (QTreeWidgetItemIterator it(f_.DevTree); *it; ++it)
            if (*it == target_)
                return target_;
        return nullptr;
    }

    TFormMain& f_;
    TPanelState& state_;
    TPanelState& before_;
    QTreeWidgetItem* target_;
};

}  // namespace

// Reads the text as typed, not the edit's value. Text refused by the first attempt is tried again
// with a point for each comma: 12,5 becomes 12.5 and is read in the C locale. The result is empty
// when neither attempt finds a number.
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

TSpinState CaptureSpin(const TFloatSpinEdit& e)
{
    TSpinState s;
    s.Value = e.Value();
    s.Typed = TypedNumber(e);
    s.Minimum = static_cast<float>(e.MinValue());
    s.Maximum = static_cast<float>(e.MaxValue());
    s.Decimals = e.Decimals();
    s.Increment = e.Increment();
    s.Enabled = OwnEnabled(&e);
    s.Visible = OwnVisible(&e);
    s.Hint = e.toolTip();
    return s;
}

// Tells whether the write may go on as far as the order of the thresholds is concerned. No
// detector at the address, or no question to ask, counts as yes. After the user agrees, the
// conditions are checked anew.
bool ThresholdOrderConfirmed(TFormMain& f, int address)
{
    const TDevice* d = f.Devices[address];
    if (!d)
        return true;
    const TPanelState panel = CapturePanel(f);
    const TOptionPlan plan = PlanOptions(panel, d);
    const std::optional<QString> question = ThresholdOrderQuestion(panel, plan);
    if (!question)
        return true;
    const QTreeWidgetItem* node = f.SelectedNode;
    if (!f.Confirm(*question))
        return false;
    // The box let other events run: what is written must still be what was asked about.
    d = f.Devices[address];
    // A threshold edited from 20 to 30 while the box was open, if it changes the plan, gives
    // false; so do another selected node, a vanished detector or a line no longer free.
    return d && f.SelectedNode == node && PlanOptions(CapturePanel(f), d) == plan && f.LineFreeForWrite();
}

// Has to name the same fields as ApplyPanel: one that is not captured would be compared as its
// default, and one that is not applied would be lost.
TPanelState CapturePanel(const TFormMain& f)
{
    TPanelState s;
    s.PanelCaption = f.DevPanel->Caption();
    s.PanelVisible = f.DevPanel->isVisibleTo(f.DevPanel->parentWidget());
    if (const TToolSection* section = f.DevPanel->Section(0))
        s.GasCaption = section->Caption();

    s.Label6 = Capture(f.Label6);
    s.EditConc = Capture(f.EditConc);
    s.LGasUnit = Capture(f.LGasUnit);
    s.EditURV = Capture(f.EditURV);
    s.LURVUnit = Capture(f.LURVUnit);
    s.EditI = Capture(f.EditI);
    s.EditTemp = Capture(f.EditTemp);

    s.LabelGas = Capture(f.LabelGas);
    s.CBoxGas = Capture(f.CBoxGas);
    s.LabelUnit = Capture(f.LabelUnit);
    s.CBoxUnit = Capture(f.CBoxUnit);
    s.EditMagnet = Capture(f.EditMagnet);
    s.LMagnetUnit = Capture(f.LMagnetUnit);
    s.CBoxBlock1 = Capture(f.CBoxBlock1);
    s.CBoxBlock2 = Capture(f.CBoxBlock2);
    s.CBoxBlock = Capture(f.CBoxBlock);
    s.EditLimit1 = Capture(f.EditLimit1);
    s.LLimit1Unit = Capture(f.LLimit1Unit);
    s.EditLimit2 = Capture(f.EditLimit2);
    s.LLimit2Unit = Capture(f.LLimit2Unit);
    s.EditHyster = Capture(f.EditHyster);
    s.LHysterUnit = Capture(f.LHysterUnit);
    s.EditZeroZone = Capture(f.EditZeroZone);
    s.LZeroZoneUnit = Capture(f.LZeroZoneUnit);
    s.CBoxRelay1 = Capture(f.CBoxRelay1);
    s.CBoxRelay2 = Capture(f.CBoxRelay2);
    s.CBoxRelayD = Capture(f.CBoxRelayD);

    s.CBoxBaud = Capture(f.CBoxBaud);
    s.CBoxPar = Capture(f.CBoxPar);
    s.CBoxStopBit = Capture(f.CBoxStopBit);
    s.SEditAddr = Capture(f.SEditAddr);

    s.ChBoxCurrFix = Capture(f.ChBoxCurrFix);
    s.RBt01mA = Capture(f.RBt01mA);
    s.RBt04mA = Capture(f.RBt04mA);
    s.RBt20mA = Capture(f.RBt20mA);
    s.LabelEditCurr = Capture(f.LabelEditCurr);
    s.EditCurr = Capture(f.EditCurr);
    s.Label15 = Capture(f.Label15);
    s.SpBtSetCurr = Capture(f.SpBtSetCurr);

    s.ActZero = Capture(f.ActZero);
    s.ActZero2 = Capture(f.ActZero2);
    s.ActCalb = Capture(f.ActCalb);
    s.ActInit = Capture(f.ActInit);

    s.Catalog = f.Catalog;
    s.ShownUnit = f.ShownUnit;
    s.HideRow1 = f.HideRow1;
    return s;
}

// Writing a control can run its signal handlers, so the order here counts, and fields that are
// equal in s and b are skipped.
void ApplyPanel(TFormMain& f, const TPanelState& s, const TPanelState& b)
{
    if (s.PanelVisible != b.PanelVisible)
        f.DevPanel->setVisible(s.PanelVisible);
    if (s.PanelCaption != b.PanelCaption)
        f.DevPanel->SetCaption(s.PanelCaption);
    if (s.GasCaption != b.GasCaption) {
        if (TToolSection* section = f.DevPanel->Section(0))
            section->SetCaption(s.GasCaption);
    }

    Apply(f.Label6, s.Label6, b.Label6);
    Apply(f.EditConc, s.EditConc, b.EditConc);
    Apply(f.LGasUnit, s.LGasUnit, b.LGasUnit);
    Apply(f.EditURV, s.EditURV, b.EditURV);
    Apply(f.LURVUnit, s.LURVUnit, b.LURVUnit);
    Apply(f.EditI, s.EditI, b.EditI);
    Apply(f.EditTemp, s.EditTemp, b.EditTemp);

    Apply(f.LabelGas, s.LabelGas, b.LabelGas);
    Apply(f.CBoxGas, s.CBoxGas, b.CBoxGas);
    Apply(f.LabelUnit, s.LabelUnit, b.LabelUnit);
    Apply(f.CBoxUnit, s.CBoxUnit, b.CBoxUnit);
    Apply(f.EditMagnet, s.EditMagnet, b.EditMagnet);
    Apply(f.LMagnetUnit, s.LMagnetUnit, b.LMagnetUnit);
    Apply(f.CBoxBlock1, s.CBoxBlock1, b.CBoxBlock1);
    Apply(f.CBoxBlock2, s.CBoxBlock2, b.CBoxBlock2);
    Apply(f.CBoxBlock, s.CBoxBlock, b.CBoxBlock);
    Apply(f.EditLimit1, s.EditLimit1, b.EditLimit1);
    Apply(f.LLimit1Unit, s.LLimit1Unit, b.LLimit1Unit);
    Apply(f.EditLimit2, s.EditLimit2, b.EditLimit2);
    Apply(f.LLimit2Unit, s.LLimit2Unit, b.LLimit2Unit);
    Apply(f.EditHyster, s.EditHyster, b.EditHyster);
    Apply(f.LHysterUnit, s.LHysterUnit, b.LHysterUnit);
    Apply(f.EditZeroZone, s.EditZeroZone, b.EditZeroZone);
    Apply(f.LZeroZoneUnit, s.LZeroZoneUnit, b.LZeroZoneUnit);
    Apply(f.CBoxRelay1, s.CBoxRelay1, b.CBoxRelay1);
    Apply(f.CBoxRelay2, s.CBoxRelay2, b.CBoxRelay2);
    Apply(f.CBoxRelayD, s.CBoxRelayD, b.CBoxRelayD);

    Apply(f.CBoxBaud, s.CBoxBaud, b.CBoxBaud);
    Apply(f.CBoxPar, s.CBoxPar, b.CBoxPar);
    Apply(f.CBoxStopBit, s.CBoxStopBit, b.CBoxStopBit);
    Apply(f.SEditAddr, s.SEditAddr, b.SEditAddr);

    // The level buttons before the measured-current edit: their handlers set the edit's
    // range too, and the decoded range has the last word.
    Apply(f.ChBoxCurrFix, s.ChBoxCurrFix, b.ChBoxCurrFix);
    ApplyLevels(f, s, b);
    Apply(f.LabelEditCurr, s.LabelEditCurr, b.LabelEditCurr);
    Apply(f.EditCurr, s.EditCurr, b.EditCurr);
    Apply(f.Label15, s.Label15, b.Label15);
    Apply(f.SpBtSetCurr, s.SpBtSetCurr, b.SpBtSetCurr);

    Apply(f.ActZero, s.ActZero, b.ActZero);
    Apply(f.ActZero2, s.ActZero2, b.ActZero2);
    Apply(f.ActCalb, s.ActCalb, b.ActCalb);
    Apply(f.ActInit, s.ActInit, b.ActInit);

    // Set after the controls, so a handler run by the lines above still reads the old values of
    // these three members.
    if (!SameCatalog(s.Catalog, b.Catalog))
        f.Catalog = s.Catalog;
    if (s.ShownUnit != b.ShownUnit)
        f.ShownUnit = s.ShownUnit;
    if (s.HideRow1 != b.HideRow1)
        f.HideRow1 = s.HideRow1;
}

// Takes registers first to last, both included: func 3 is a read of holding registers, 6 the echo
// of a single write. Gives back the result of DecodeRegisterBlock. When that is Refused, changes
// made in the state are still applied, but the panel's detector, the read mark and the trend are
// left alone here.
int TFormMain::DecodeRegisters(int func, int address, const TRegisterSnapshot& snapshot, int first,
                               int last)
{
    // A read names the detector that answered: the node stands for it on this line
    // before anything of it is shown under the node's caption.
    if (func == 3 && first <= Reg::SerialHigh && last >= Reg::SerialLow)
        DetectorRead(address, SerialFromRegisters(snapshot[Reg::SerialHigh], snapshot[Reg::SerialLow]));
    // The capture and the host come after DetectorRead, so they start from the tree and the panel
    // as it leaves them.
    TPanelState before = CapturePanel(*this);
    TPanelState state = before;
    TPanelHost host(*this, state, before);
    const int result = DecodeRegisterBlock(Devices, state, host, func, address, snapshot, first, last, ReadPending());
    ApplyPanel(*this, state, before);
    if (result != DecodeResult::Refused) {
        // The panel shows this detector from now on; an echo that moved it to another
        // address (the address write) takes the panel along.
        const TDetectorRef selected = SelectedDetector();
        // A read takes the panel over if the address still has a device after the decoding. For an
        // echo the serial must match: with the panel on address 5 and the same detector now
        // selected at 9, the panel moves to 9; an echo for an address other than 5 changes
        // nothing.
        if (func == 3 && Devices[address])
            PanelDetector = TDetectorRef{Devices.IdAt(address), TreeSerial};
        else if (func == 6 && address == PanelDetector.Address && selected.Serial == PanelDetector.Serial)
            PanelDetector = selected;
        // True when the range read covers the state word; a read that stops before it or starts
        // behind it says nothing about it.
        if (func == 3 && first <= Reg::StateWord && last >= Reg::StateWord)
            HeldStateRead(Devices.IdAt(address), snapshot[Reg::StateWord]);
    }
    if (result != DecodeResult::Refused && func == 3)
        MarkPanelRead();
    // The trend is given the decoded state, not the controls; a read that does not cover the
    // concentration is not passed on.
    if (result != DecodeResult::Refused && func == 3 && first <= Reg::Concentration && last >= Reg::Concentration)
        TrendReading(address, state);
    return result;
}

}  // namespace sdv
