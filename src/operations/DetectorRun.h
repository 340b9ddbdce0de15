#pragma once
// The window's side of a run over several detectors (a copy of settings, the line
// report's reads; operations/core/ops/RunOps.h): automatic reading waits for it, and
// "Найти" is "Стоп" until it ends.

#include "app/UnitMain.h"
#include "operations/ButtonBinding.h"

#include <QPointer>

#include <memory>

namespace sdv {

// Takes the line for the run: false, with nothing begun, while another operation
// holds it. ended runs at the run's end with whether automatic reading was on.
inline bool BeginDetectorRun(TFormMain& f, const std::shared_ptr<TLineRun>& run)
{
    if (!f.Line.Idle())
        return false;
    const bool readingWasOn = f.TimerRead.Enabled();
    f.TimerRead.SetEnabled(false);
    BindButton(f.BtFind, f.ActStop);
    if (f.Line.BeginRun(run))
        return true;
    BindButton(f.BtFind, f.ActFind);
    f.TimerRead.SetEnabled(readingWasOn);
    return false;
}

// A close asked for while a run held the line goes on once it has ended.
inline void CloseWhenAsked(TFormMain& f)
{
    if (f.ClosePending && f.Line.Idle())
        f.Clock().Schedule(0, [window = QPointer<TFormMain>(&f)] {
            if (window)
                window->close();
        });
}

// At the run's end (not after the window's close): "Найти" back, reading as it was.
inline void EndDetectorRun(TFormMain& f, bool readingWasOn)
{
    BindButton(f.BtFind, f.ActFind);
    f.SetStatusText(3, QString());
    if (readingWasOn && f.ComPort.Active())
        f.TimerRead.SetEnabled(true);
    CloseWhenAsked(f);
}

}  // namespace sdv
