// The option write sequence: the panel's values are checked and turned into their
// register plan when "Записать" is pressed, and the chain of writes runs as an
// operation of its own (TOptionChainOp), each write after the echo of the one before.
// The values are taken from the panel when it starts, so a panel refilled for another
// detector meanwhile changes nothing in the chain.

#include "operations/WriteSequence.h"

#include "app/DevicePanel.h"
#include "app/UnitMain.h"
#include "app/widgets/FloatSpinEdit.h"
#include "operations/core/ops/WriteOps.h"

namespace sdv {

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
    const TDevice* d = PanelWriteTarget();
    if (!d)
        return;
    const int address = NodeAddress(SelectedNode);
    const TOptionPlan plan = PlanOptions(CapturePanel(*this), d);
    if (!plan.Valid) {
        RefuseField(plan.BadField);
        return;
    }
    // the question let events run: the record is taken again
    if (!ThresholdOrderConfirmed(*this, address) || !(d = Devices[address]))
        return;
    auto op = std::make_unique<TOptionChainOp>(address, plan, *d);
    // the record follows what the detector confirmed
    op->OnWritten = [this, ref = SelectedDetector()](std::uint16_t reg, std::uint16_t value) {
        TDevice* record = Devices[ref.Address];
        if (record && record->Serial == ref.Serial && ref.Tree == TreeSerial && reg < record->Regs.size())
            record->Regs[reg] = value;
    };
    BeginLine(std::move(op));
}

}  // namespace sdv
