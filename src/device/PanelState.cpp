/*
 * Keeps the panel's values and selections consistent without any window. DesignPanelState builds
 * the starting panel, taking the fixed lists from the item functions; afterwards Assign, Select,
 * TrySelect and CheckLevel change single controls. List selections are plain positions, so
 * reordering the items would change what a stored index means.
 */
#include "device/PanelState.h"

namespace sdv {

double TSpinState::Limited(double v) const
{
    // Equal limits mean no limit: with the default 0 and 0, a value of 250 passes unchanged, while
    // limits 1 and 100 turn it into 100.
    if (Maximum != Minimum) {
        if (v < Minimum)
            v = Minimum;
        if (v > Maximum)
            v = Maximum;
    }
    return v;
}

void TSpinState::Assign(double v)
{
    Value = Limited(v);
    // Overwrites a number typed but not yet confirmed, so a later write takes the assigned value,
    // after limiting.
    Typed = Value;
    ValueSet = true;
}

QString TListState::Text() const
{
    return ItemIndex >= 0 && ItemIndex < Items.size() ? Items[ItemIndex] : QString();
}

void TListState::Select(int index)
{
    // A bad index clears the selection here, whereas TrySelect keeps the previous one.
    ItemIndex = index >= 0 && index < Items.size() ? index : -1;
}

bool TListState::TrySelect(int index)
{
    if (index < 0 || index >= Items.size())
        return false;
    ItemIndex = index;
    return true;
}

void TPanelState::CheckLevel(TRadioState TPanelState::*level)
{
    // Visiting all three buttons keeps at most one checked; a null member pointer clears them all.
    for (TRadioState TPanelState::*r : {&TPanelState::RBt01mA, &TPanelState::RBt04mA, &TPanelState::RBt20mA})
        (this->*r).Checked = r == level;
}

int TPanelState::CheckedLevel() const
{
    // With one button checked the sum is its level in mA; with none it is 0.
    return 1 * int(RBt01mA.Checked) + 4 * int(RBt04mA.Checked) + 20 * int(RBt20mA.Checked);
}

const QStringList& RelayModeItems()
{
    static const QStringList items{QStringLiteral("Нормально разомкнутое"), QStringLiteral("Нормально замкнутое")};
    return items;
}

const QStringList& BaudItems()
{
    // The position is the index: 3 selects 9600.
    static const QStringList items{QStringLiteral("1200"),  QStringLiteral("2400"),  QStringLiteral("4800"),
                                   QStringLiteral("9600"),  QStringLiteral("19200"), QStringLiteral("38400"),
                                   QStringLiteral("57600"), QStringLiteral("115200")};
    return items;
}

const QStringList& ParityItems()
{
    static const QStringList items{QStringLiteral("Нет"), QStringLiteral("Нечет"), QStringLiteral("Чет")};
    return items;
}

const QStringList& StopBitsItems()
{
    static const QStringList items{QStringLiteral("1"), QStringLiteral("2")};
    return items;
}

TPanelState DesignPanelState()
{
    TPanelState p;
    p.GasCaption = QStringLiteral("Измеряемый газ:");

    // Writes the fields directly instead of through Assign, so ValueSet stays false and nothing is
    // limited; the starting value passed in must already lie within the limits.
    const auto spin = [](TSpinState& s, double increment, float minimum, float maximum, int decimals, double value) {
        s.Increment = increment;
        s.Minimum = minimum;
        s.Maximum = maximum;
        s.Decimals = decimals;
        s.Value = value;
        s.Typed = value;
    };
    const auto unitLabel = [](TLabelState& l) { l.Caption = QStringLiteral("..."); };

    p.Label6.Caption = QStringLiteral("Концентрация:");
    p.EditConc.Enabled = false;
    unitLabel(p.LGasUnit);
    spin(p.EditURV, 0.01, 1.0f, 100.0f, 2, 1.0);
    unitLabel(p.LURVUnit);
    p.EditI.Enabled = false;
    p.EditTemp.Enabled = false;

    p.LabelGas.Caption = QStringLiteral("Газ:");
    p.LabelUnit.Caption = QStringLiteral("Единица измерения:");
    spin(p.EditMagnet, 0.1, 10.0f, 100.0f, 2, 10.0);
    unitLabel(p.LMagnetUnit);
    p.CBoxBlock.Visible = false;
    for (TSpinState* s : {&p.EditLimit1, &p.EditLimit2, &p.EditHyster, &p.EditZeroZone})
        spin(*s, 0.1, 0.0f, 100.0f, 2, 0.0);
    for (TLabelState* l : {&p.LLimit1Unit, &p.LLimit2Unit, &p.LHysterUnit, &p.LZeroZoneUnit})
        unitLabel(*l);
    for (TListState* l : {&p.CBoxRelay1, &p.CBoxRelay2, &p.CBoxRelayD}) {
        // Only the items are filled in; ItemIndex stays -1, so nothing is selected until a later
        // call.
        l->Items = RelayModeItems();
        l->Hint = QStringLiteral("Состояние реле в рабочем режиме");
    }

    p.CBoxBaud.Items = BaudItems();
    p.CBoxPar.Items = ParityItems();
    p.CBoxStopBit.Items = StopBitsItems();
    spin(p.SEditAddr, 1.0, 1.0f, 247.0f, 0, 1.0);

    for (TRadioState* r : {&p.RBt01mA, &p.RBt04mA, &p.RBt20mA})
        r->Enabled = false;
    // The other two buttons are unchecked by default, so CheckedLevel starts at 4, in step with
    // the 4.0 given to EditCurr below.
    p.RBt04mA.Checked = true;
    p.LabelEditCurr.Caption = QStringLiteral("Измеренное значение:");
    p.LabelEditCurr.Enabled = false;
    spin(p.EditCurr, 0.01, 0.0f, 100.0f, 2, 4.0);
    p.EditCurr.Enabled = false;
    p.Label15.Caption = QStringLiteral("мА");
    p.Label15.Enabled = false;
    p.SpBtSetCurr.Enabled = false;

    for (TActionState* a : {&p.ActZero, &p.ActZero2, &p.ActCalb, &p.ActInit})
        a->Enabled = false;
    return p;
}

}  // namespace sdv
