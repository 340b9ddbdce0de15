#pragma once
// The console sdvtool-cli runs in, the part that differs by platform: the stop it is
// asked for (Ctrl+C, the terminal or console closed, the system ending the program)
// and how its text reaches the screen. Console_posix.cpp (signals) and
// Console_win.cpp (the console control handler) implement it.

namespace sdv::cli {

// From now on a stop only raises StopRequested: the command in progress looks at it,
// sends a detector in its service mode back to Modbus and gives the port its settings
// back before the program ends. A second stop ends the program at once, after saying
// which detector may be left in its service mode.
void CatchStops();

// The first stop asked for: raises StopRequested and says what is done first. False
// on the second, which ends the program at once (said here too). Safe in a signal
// handler: no allocation, no locks.
bool TakeStop();

// Writes text to standard error as it is (the platform's own call, safe in a signal
// handler).
void WriteErrorRaw(const char* text);

}  // namespace sdv::cli
