// Handlers whose behaviour is written with the operation they belong to. Each one
// moves out of this file into its operation's source file when that is written.

#include "app/UnitMain.h"
#include "operations/UnitDlg.h"
#include "service/UnitLog.h"

namespace sdv {

// ----- main window

// Downloads the event log through the service mode.
void TFormMain::ActReadLogExecute() {}
// Erases the event log through the service mode.
void TFormMain::ActDelLogExecute() {}

// Runs the service exchange.
void TFormMain::TimerWriteTimer() {}
// Pause of the event-log transfer.
void TFormMain::TimerDelayTimer() {}

// The port was closed: nothing that the service channel relies on.
void TFormMain::ComPortClose() {}

// ----- event-log window

// Fills the grid from the downloaded blocks.
bool TFormLog::DecodeEventLog(const TLogBlocks&) { return true; }
// Adds ".  Лог событий" to the caption.
void TFormLog::FormShow() {}
// Keeps the window at least its first size and the grid filling it.
void TFormLog::FormResize() {}
// Saves the table to a file.
void TFormLog::BtSaveClick() {}
// Reads the table from a file.
void TFormLog::BtOpenClick() {}

// ----- operations shared between subsystems


}  // namespace sdv
