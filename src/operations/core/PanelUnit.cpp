#include "operations/core/PanelUnit.h"

#include "device/NumberText.h"
#include "device/Reading.h"
#include "device/RegisterMap.h"

#include <cmath>

namespace sdv {

namespace {

// Which limits of an edit a unit change scales.
enum class TLimits { Maximum, Both };

// An edit's limits and value in the new unit: limits × f (32-bit floats), the value
// × f rounded to `decimals` (halves to even), then held within the new limits. The
// value is taken before the limits change, so that they do not cut it first.
void ScaleEdit(TSpinState& e, TLimits limits, float f, int decimals)
{
    const double value = e.Value;
    e.Maximum = e.Maximum * f;
    if (limits == TLimits::Both)
        e.Minimum = e.Minimum * f;
    e.Assign(RoundToDecimals(value * f, decimals));
}

}  // namespace

bool ShowInUnit(TPanelState& panel, const TDevice& d, int k)
{
    const GasEntry* g = GasRow(panel.Catalog, d.Reg(Reg::GasIndex));
    const float f = k != 0 ? d.UnitFactor : 1.0f / d.UnitFactor;
    if (!g || !std::isfinite(f) || f == 0.0f)
        return false;  // no conversion between the units known

    panel.LGasUnit.Caption = panel.CBoxUnit.Text();
    for (TLabelState* l : {&panel.LURVUnit, &panel.LMagnetUnit, &panel.LLimit1Unit, &panel.LLimit2Unit,
                           &panel.LHysterUnit, &panel.LZeroZoneUnit})
        l->Caption = panel.LGasUnit.Caption;

    const int decimals = g->UnitCodeFor(k) == UnitCode::Lel ? 1 : g->Digits;
    // The concentration of the detector's last read in the unit k; an empty text (none
    // read yet) stays as it is.
    if (!panel.EditConc.Text.isEmpty()) {
        const TReading read = DecodeReading(QString(), 0, d.Regs);
        TQuantity conc = read.Concentration;
        if (k != read.UnitIndex)
            conc.Value *= f;
        conc.Decimals = decimals;
        panel.EditConc.Text = ConcentrationText(conc);
    }

    ScaleEdit(panel.EditURV, TLimits::Both, f, decimals);
    ScaleEdit(panel.EditLimit1, TLimits::Maximum, f, decimals);
    ScaleEdit(panel.EditLimit2, TLimits::Maximum, f, decimals);
    ScaleEdit(panel.EditMagnet, TLimits::Both, f, decimals);
    ScaleEdit(panel.EditHyster, TLimits::Maximum, f, decimals);
    ScaleEdit(panel.EditZeroZone, TLimits::Maximum, f, decimals);

    panel.ShownUnit = static_cast<std::uint8_t>(k);
    return true;
}

}  // namespace sdv
