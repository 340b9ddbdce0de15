#pragma once
// A run of operations on several detectors in turn (a copy of settings, the line
// report's reads): automatic reading waits for it, and "Найти" is "Стоп" until it ends.

#include "app/UnitMain.h"
#include "operations/ButtonBinding.h"

namespace sdv {

// Returns whether automatic reading was on, for EndDetectorRun.
inline bool BeginDetectorRun(TFormMain& f)
{
    const bool readingWasOn = f.TimerRead.Enabled();
    f.TimerRead.SetEnabled(false);
    BindButton(f.BtFind, f.ActStop);
    return readingWasOn;
}

inline void EndDetectorRun(TFormMain& f, bool readingWasOn)
{
    BindButton(f.BtFind, f.ActFind);
    f.SetStatusText(3, QString());
    if (readingWasOn && f.ComPort.Active())
        f.TimerRead.SetEnabled(true);
}

}  // namespace sdv
