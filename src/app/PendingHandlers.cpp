// Handlers whose behaviour is written with the operation they belong to. Each one
// moves out of this file into its operation's source file when that is written.

#include "app/UnitMain.h"
#include "operations/UnitDlg.h"
#include "service/UnitLog.h"

namespace sdv {

// ----- main window

// The port was closed: nothing that the service channel relies on.
void TFormMain::ComPortClose() {}

// ----- operations shared between subsystems


}  // namespace sdv
