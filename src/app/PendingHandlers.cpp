// Handlers whose behaviour is written with the operation they belong to. Each one
// moves out of this file into its operation's source file when that is written.

#include "app/UnitMain.h"
#include "operations/UnitDlg.h"
#include "service/UnitLog.h"

namespace sdv {

// ----- main window

// Starts the bus scan.
void TFormMain::ActFindExecute() {}
// Ends the bus scan.
void TFormMain::ActStopExecute() {}
// Starts automatic reading of the selected detector.
void TFormMain::ActRenewExecute() {}
// Stops automatic reading.
void TFormMain::ActReadStopExecute() {}
// Plain Modbus zero.
void TFormMain::ActZeroExecute() {}
// Zero of the tool bar (service-mode branch for toxic sensors of older firmware).
void TFormMain::ActZero2Execute() {}
// Opens the calibration-gas dialog.
void TFormMain::ActCalbExecute() {}
// Resets the calibration.
void TFormMain::ActInitExecute() {}
// Saves the exchange log to a file.
void TFormMain::ActSaveToFileExecute() {}
// Corrects the current output by the measured current.
void TFormMain::ActWriteCurrExecute() {}
// Downloads the event log through the service mode.
void TFormMain::ActReadLogExecute() {}
// Erases the event log through the service mode.
void TFormMain::ActDelLogExecute() {}

// Runs the service exchange.
void TFormMain::TimerWriteTimer() {}
// One probe of the bus scan.
void TFormMain::TimerFindTimer() {}
// One read of automatic reading.
void TFormMain::TimerReadTimer() {}
// The single read after a write sequence.
void TFormMain::TimerReadOnesTimer() {}
// The read after the current output was released; pause of the write sequence.
void TFormMain::Timer5secTimer() {}
// Progress marks of long operations.
void TFormMain::TimerProgressTimer() {}
// Pause of the event-log transfer.
void TFormMain::TimerDelayTimer() {}

// Ends a scan and reads the selected detector once.
void TFormMain::DevTreeDblClick(QObject*) {}
// Selects the node under the mouse; the event-log menu on the right button.
void TFormMain::DevTreeMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}

// Routes a reply to the operation that waits for it.
void TFormMain::ModbusModbusReply(TModbus*, const TModbusPacket&, const TModbusRegisterList&, const TModbusCoilList&)
{
}
// Reports a time-out and ends the operation that waited.
void TFormMain::ModbusTimeout(TModbus*) {}

// Switches the current output setting mode on or off.
void TFormMain::ChBoxCurrFixClick() {}
// Fixes the current output at 1 mA.
void TFormMain::RBt01mAClick() {}
// Fixes the current output at 4 mA.
void TFormMain::RBt04mAClick() {}
// Fixes the current output at 20 mA.
void TFormMain::RBt20mAClick() {}
// The port was closed: nothing that the service channel relies on.
void TFormMain::ComPortClose() {}

// ----- calibration-gas dialog

// Unpacks Tag, centres on the main window and sets the edit's limits.
void TFormDlg::FormShow() {}
// Sends the span and closes the dialog when it was sent.
void TFormDlg::BtOkClick() {}
// Closes the dialog.
void TFormDlg::BtCancelClick() {}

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

// Read request of registers 0..18.
void TFormMain::RequestRegisters(int) {}
// Scan hit.
void TFormMain::AddFoundDevice(int, std::int32_t) {}
// Removal of a device node.
void TFormMain::RemoveDeviceNode(int, QTreeWidgetItem*) {}
// Register decoding.
int TFormMain::DecodeRegisters(int, int, const std::array<std::uint16_t, 19>&, int, int) { return 0; }
// Calibration confirmation.
int TFormMain::ConfirmCalibration(int, std::uint16_t) { return 0; }

}  // namespace sdv
