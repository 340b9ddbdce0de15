#pragma once
// The device panel shown in the other unit of the detector's gas: the unit labels,
// the concentration and the six edits of values in the gas's unit, converted by the
// detector's factor between its two units. Works on the panel as plain data; the
// window sets back what changed.

#include "device/Device.h"
#include "device/PanelState.h"

namespace sdv {

// Shows the panel in unit k (0 or 1) of the gas of d (its stored register 3 in the
// panel's catalogue): the unit labels take the unit list's text; the concentration of
// d's last read (its register 6, not the text shown) and every edit (limits × factor
// in single precision, the value × factor rounded to the unit's decimals and kept
// within the new limits) are converted; ShownUnit := k.
// False, and nothing changed, when the gas is not in the catalogue or the factor
// between the units is unknown.
bool ShowInUnit(TPanelState& panel, const TDevice& d, int k);

}  // namespace sdv
