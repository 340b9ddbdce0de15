// Writing the detector's Modbus address and line settings: one write of register 0.
// Its echo is no step of a chain: it reaches the register decoding, which renames the
// node and moves the record, or removes the detector after a change of the line.

#include "app/UnitMain.h"
#include "app/widgets/FloatSpinEdit.h"
#include "device/RegisterMap.h"
#include "operations/WriteSequence.h"

#include <QComboBox>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cmath>

namespace sdv {

namespace {

constexpr int FirstAddress = 1;
constexpr int LastAddress = 247;

// True when a node of the tree other than the selected one stands for the address.
bool AddressTaken(const TFormMain& f, int address)
{
    const int own = TFormMain::NodeAddress(f.SelectedNode);
    for (QTreeWidgetItemIterator it(f.DevTree); *it; ++it) {
        const int a = TFormMain::NodeAddress(*it);
        if (a == address && a > 0 && address != own)
            return true;
    }
    return false;
}

}  // namespace

void TFormMain::ActWriteAddrExecute()
{
    if (!SelectedNode)
        return;
    if (Writing() || ReadPending())
        return;
    if (!Line.Idle()) {
        RefuseBusy();
        return;
    }
    const int oldAddress = NodeAddress(SelectedNode);
    const TDevice* d = Devices[oldAddress];
    if (!d)
        return;  // a family node stands for no detector
    if (!PanelShowsSelected())
        return;

    // The edit takes any number typed until it loses the focus; an address outside
    // the Modbus range, or a list without a choice, would put a detector where
    // nobody can reach it.
    const std::optional<double> typed = TypedNumber(*SEditAddr);
    const double truncated = typed ? std::trunc(*typed) : 0.0;
    if (!typed || truncated < FirstAddress || truncated > LastAddress || CBoxBaud->currentIndex() < 0
        || CBoxPar->currentIndex() < 0 || CBoxStopBit->currentIndex() < 0) {
        ShowMessage(WriteText::BadValue);
        SEditAddr->setFocus();
        return;
    }
    const int address = static_cast<int>(truncated);

    if (AddressTaken(*this, address)) {
        ShowMessage(WriteText::AddressTaken);
        return;
    }
    const std::uint16_t value =
        LineWord::Make(address, CBoxBaud->currentIndex(), CBoxPar->currentIndex(), CBoxStopBit->currentIndex());
    ReplySeen = false;
    if (value == d->Reg(Reg::LineSettings)) {
        ShowMessage(WriteText::LineSettingsWritten);
        return;
    }
    if (!BeginLine(TLineOp::Address, SelectedNode))
        return;
    try {
        SendWrite(*this, oldAddress, Reg::LineSettings, value);
    } catch (...) {
        Line.EndIf(TLineOp::Address, TLineEnd::Failed);
        throw;
    }
}

}  // namespace sdv
