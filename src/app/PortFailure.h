#pragma once
// The adapter unplugged (the port failed under an open line): the port component
// has closed the port already. Every operation that waits for the line ends here,
// so that the window is idle with the port closed and a new scan can start once
// the adapter is back, and the user is told once why.

#include <QString>

namespace sdv {

class TFormMain;

void PortLost(TFormMain& form, const QString& reason);

// The user chose another port, which the port component is about to switch to: what
// runs on the old line ends there (the service mode sends its detector back to
// Modbus), and an output this program holds is released, before the port switches.
void PortChanging(TFormMain& form);
// ... and has switched and reopened it: every operation that waited for the old line
// has ended, and the user is told when a write or calibration was cut short.
void PortChanged(TFormMain& form);

}  // namespace sdv
