#pragma once
// How sdv-sim is ended from outside, the part that differs by platform: Ctrl+C and
// SIGTERM on Linux (QuitSignals_posix.cpp), Ctrl+C, Ctrl+Break and a closed console on
// Windows (QuitSignals_win.cpp). Each ends the event loop; the line is closed after it.

class QCoreApplication;

namespace sdv {

// False when the stops cannot be caught.
bool QuitOnStopSignals(QCoreApplication& app);

}  // namespace sdv
