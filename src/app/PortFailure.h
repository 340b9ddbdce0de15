#pragma once
// The adapter unplugged (the port failed under an open line): the port component
// has closed the port already. Every operation that waits for the line ends here,
// so that the window is idle with the port closed and a new scan can start once
// the adapter is back, and the user is told once why.

#include <QString>

namespace sdv {

class TFormMain;

void PortLost(TFormMain& form, const QString& reason);

}  // namespace sdv
