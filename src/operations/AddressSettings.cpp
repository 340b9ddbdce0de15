// Writing the detector's Modbus address and line settings: one write of register 0.
// Its echo is no step of a chain: it reaches the register decoding, which renames the
// node and moves the record, or removes the detector after a change of the line.

#include "app/DevicePanel.h"
#include "app/UnitMain.h"
#include "device/RegisterMap.h"
#include "operations/WriteSequence.h"
#include "operations/core/ops/ReadOps.h"
#include "operations/core/ops/WriteOps.h"

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace sdv {

namespace {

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
    const TDevice* d = PanelWriteTarget();
    if (!d)
        return;
    const int oldAddress = NodeAddress(SelectedNode);

    const std::optional<TLineWordPlan> plan = PlanLineWord(CapturePanel(*this));
    if (!plan) {
        RefuseField(TPanelField::SEditAddr);
        return;
    }
    if (AddressTaken(*this, plan->Address)) {
        ShowMessage(WriteText::AddressTaken);
        return;
    }
    const std::uint16_t value = plan->Value;
    if (value == d->Reg(Reg::LineSettings)) {
        ShowMessage(WriteText::LineSettingsWritten);
        return;
    }
    BeginLine(std::make_unique<TSingleWriteOp>(TLineOp::Address, oldAddress, Reg::LineSettings, value,
                                               TReadOp::TimeoutMs));
}

}  // namespace sdv
