// The user's changes of the measured gas, the unit and the measuring range. A gas or
// unit chosen here is written by the next option sequence; a unit change converts the
// values shown at once. Enter in the range edit writes register 8 straight away.

#include "app/DevicePanel.h"
#include "app/UnitMain.h"
#include "app/widgets/FloatSpinEdit.h"
#include "device/NumberText.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"
#include "operations/WriteSequence.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

namespace sdv {

namespace {

constexpr int EnterKey = 13;
// Significant digits of the concentration text.
constexpr int ConcentrationPrecision = 4;

// Which limits of a spin edit a unit change scales, in this order.
enum class TLimits { Maximum, MaximumMinimum, MinimumMaximum };

struct TScaledEdit {
    TFloatSpinEdit* Edit;
    TLimits Limits;
};

// A spin edit's limits and value in the new unit: limits × f (32-bit floats), the
// value × f rounded to `decimals` (halves to even), then held within the new limits.
// The value is taken before the limits change, so that they do not cut it first.
void ScaleEdit(const TScaledEdit& s, float f, int decimals)
{
    TFloatSpinEdit* e = s.Edit;
    const double value = e->Value();
    const auto scaleMin = [e, f] { e->SetMinValue(static_cast<float>(e->MinValue() * f)); };
    const auto scaleMax = [e, f] { e->SetMaxValue(static_cast<float>(e->MaxValue() * f)); };
    if (s.Limits == TLimits::MinimumMaximum)
        scaleMin();
    scaleMax();
    if (s.Limits == TLimits::MaximumMinimum)
        scaleMin();
    e->SetValue(RoundToDecimals(value * f, decimals));
}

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
    const GasEntry* g = GasRow(Catalog, d->Reg(Reg::GasIndex));
    const float f = k != 0 ? d->UnitFactor : 1.0f / d->UnitFactor;
    if (!g || !std::isfinite(f) || f == 0.0f)
        return;  // no conversion between the units known

    LGasUnit->setText(CBoxUnit->currentText());
    for (QLabel* l : {LURVUnit, LMagnetUnit, LLimit1Unit, LLimit2Unit, LHysterUnit, LZeroZoneUnit})
        l->setText(LGasUnit->text());

    const int decimals = g->UnitCodeFor(k) == UnitCode::Lel ? 1 : g->Digits;
    // A concentration text that holds no number (none read yet) stays as it is.
    if (const std::optional<double> conc = NumberFromText(EditConc->text()))
        EditConc->setText(FixedText(*conc * f, ConcentrationPrecision, decimals));

    for (const TScaledEdit& s :
         {TScaledEdit{EditURV, TLimits::MaximumMinimum}, TScaledEdit{EditLimit1, TLimits::Maximum},
          TScaledEdit{EditLimit2, TLimits::Maximum}, TScaledEdit{EditMagnet, TLimits::MinimumMaximum},
          TScaledEdit{EditHyster, TLimits::Maximum}, TScaledEdit{EditZeroZone, TLimits::Maximum}})
        ScaleEdit(s, f, decimals);

    ShownUnit = static_cast<std::uint8_t>(k);
}

void TFormMain::EditURVKeyDown(QObject*, int Key, Qt::KeyboardModifiers)
{
    if (Key != EnterKey || !SelectedNode)
        return;
    if (Writing() || ReadPending())
        return;
    if (!Line.Idle()) {
        RefuseBusy();
        return;
    }
    const int address = NodeAddress(SelectedNode);
    const TDevice* d = Devices[address];
    if (!d || !PanelShowsSelected())
        return;
    const std::optional<std::uint16_t> value = PlanRange(CapturePanel(*this), *d);
    if (!value) {
        RefuseField(TPanelField::EditURV);
        return;
    }
    StartSingleWrite(*this, address, Reg::RangeHigh, *value);
}

}  // namespace sdv
