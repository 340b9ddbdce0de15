#pragma once
// The device panel of the main window and its plain-data form TPanelState: the
// decoding of a reply works on a copy of the controls and the window sets back what
// the decoding changed, so the fields a partial block does not touch keep whatever
// the user typed into them.

#include "device/PanelState.h"

#include <optional>

namespace sdv {

class TFormMain;
class TFloatSpinEdit;

// The number written in a spin edit, or nothing when its text holds none (empty,
// letters, not finite). Unlike the edit's value, which falls back to its minimum.
std::optional<double> TypedNumber(const TFloatSpinEdit& edit);

// A spin edit as plain data (the panel's edits are captured so by CapturePanel).
TSpinState CaptureSpin(const TFloatSpinEdit& edit);

// The controls of the device panel (and the window's Catalog, ShownUnit and
// HideRow1) as they stand now. Spin edits report the number their text shows.
TPanelState CapturePanel(const TFormMain& form);

// Before the option sequence starts on the detector at address: when the panel's
// threshold 1 does not lie below threshold 2 (ThresholdOrderQuestion), the user is
// asked, naming both values, and only Yes goes on. Values that make no valid plan
// are let through here: the sequence's start refuses them. False, with nothing
// sent, on No, and when the question let the panel, the selection or the line
// change meanwhile (the values asked about would not be those written).
bool ThresholdOrderConfirmed(TFormMain& form, int address);

// Sets on the controls every property in which state differs from before (the state
// the controls were captured in), and the value of every spin edit that was
// assigned. A spin edit takes its decimals, increment and limits before its value,
// so the value is kept inside the new limits, not the old ones.
void ApplyPanel(TFormMain& form, const TPanelState& state, const TPanelState& before);

}  // namespace sdv
