// The user's changes of the measured gas, the unit and the measuring range. A gas or
// unit chosen here is written by the next option sequence; a unit change converts the
// values shown at once. Enter in the range edit writes register 8 straight away.

#include "app/DevicePanel.h"
#include "app/UnitMain.h"
#include "device/RegisterMap.h"
#include "operations/WriteSequence.h"
#include "operations/core/ops/ReadOps.h"
#include "operations/core/ops/WriteOps.h"
#include "operations/core/PanelUnit.h"

#include <QComboBox>

namespace sdv {

namespace {

constexpr int EnterKey = 13;

}  // namespace

void TFormMain::CBoxGasChange()
{
    // The gas chosen is written by the next option sequence.
}

void TFormMain::CBoxUnitChange()
{
    if (UiUpdating)
        return;
    const int k = CBoxUnit->currentIndex();
    if (k < 0 || k == ShownUnit || !SelectedNode)
        return;
    const TDevice* d = Devices[NodeAddress(SelectedNode)];
    if (!d)
        return;
    TPanelState panel = CapturePanel(*this);
    const TPanelState before = panel;
    if (ShowInUnit(panel, *d, k))
        ApplyPanel(*this, panel, before);
}

void TFormMain::EditURVKeyDown(QObject*, int Key, Qt::KeyboardModifiers)
{
    if (Key != EnterKey)
        return;
    const TDevice* d = PanelWriteTarget();
    if (!d)
        return;
    const int address = NodeAddress(SelectedNode);
    const TPanelState panel = CapturePanel(*this);
    const std::optional<std::uint16_t> value = PlanRange(panel, *d);
    if (!value) {
        RefuseField(TPanelField::EditURV);
        return;
    }
    // a range at or below a threshold leaves its alarm unreachable: asked first
    const QStringList low = ThresholdsNotBelowRange(panel.Catalog, *d, PanelUnitCode(panel, *d), *value);
    if (!low.isEmpty() && !Confirm(RangeBelowThresholdQuestion(low), TMsgButtons::YesNoDefaultNo))
        return;
    BeginLine(std::make_unique<TSingleWriteOp>(TLineOp::Range, address, Reg::RangeHigh, *value, TReadOp::TimeoutMs));
}

}  // namespace sdv
