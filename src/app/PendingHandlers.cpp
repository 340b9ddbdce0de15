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
// Saves the exchange log to a file.
void TFormMain::ActSaveToFileExecute() {}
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

// Read request of registers 0..18.
void TFormMain::RequestRegisters(int) {}
// Scan hit.
void TFormMain::AddFoundDevice(int, std::int32_t) {}
// Removal of a device node.
void TFormMain::RemoveDeviceNode(int, QTreeWidgetItem*) {}
// Register decoding.
int TFormMain::DecodeRegisters(int, int, const std::array<std::uint16_t, 19>&, int, int) { return 0; }

}  // namespace sdv
