#pragma once
// The console sdv-sim runs in, the part that differs by platform: how it is ended from
// outside, Ctrl+C and SIGTERM on Linux (SimConsole_posix.cpp), Ctrl+C, Ctrl+Break and a
// closed console on Windows (SimConsole_win.cpp), each ending the event loop (the line is
// closed after it); and its text, UTF-8 (Windows' console is told so).

class QCoreApplication;

namespace sdv {

// False when the stops cannot be caught.
bool SetUpConsole(QCoreApplication& app);

}  // namespace sdv
