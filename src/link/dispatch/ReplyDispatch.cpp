// The main window's handlers of the Modbus master's events: every reply and every
// time-out is counted, logged and handed to the operation that waits for it.

#include "app/UnitMain.h"
#include "app/widgets/ExchangeLogView.h"
#include "app/widgets/ToolPanel.h"
#include "device/OperationTexts.h"
#include "device/RegisterMap.h"
#include "link/ReplyLog.h"

#include <QToolButton>

namespace sdv {

namespace {

const QString GasChangeRefused = QStringLiteral("Параметры изменены!\rСмена газа невозможна.");
using WriteText::CalibrationTimedOut;
using WriteText::WriteRefused;
using WriteText::WriteFailed;
const QString TimeoutEntry = QStringLiteral("Timeout!");

// Register of the write-sequence step that writes the gas.
constexpr std::uint16_t GasWriteStep = Reg::GasIndex;
constexpr int ReadAgainMs = 1000;

void AppendLog(TExchangeLogView* log, const QString& entry) { log->appendPlainText(LogLines(entry)); }

// Clears two flags when it goes out of scope, also when an error escapes.
class TClearOnExit {
public:
    TClearOnExit(bool& a, bool& b) : a_(a), b_(b) {}
    ~TClearOnExit()
    {
        a_ = false;
        b_ = false;
    }
    TClearOnExit(const TClearOnExit&) = delete;
    TClearOnExit& operator=(const TClearOnExit&) = delete;

private:
    bool& a_;
    bool& b_;
};

}  // namespace

void TFormMain::ModbusModbusReply(TModbus*, const TModbusPacket& Reply, const TModbusRegisterList& Registers,
                                  const TModbusCoilList&)
{
    ReplySeen = true;
    ++RxCount;
    SetStatusText(2, QStringLiteral("Rx: ") + QString::number(RxCount));

    if (Reply.IsException()) {
        AppendLog(Log, ExceptionLogText(Reply));
        // Whatever waited for this reply is over.
        if (Writing) {
            TimerProgress.SetEnabled(false);
            if (CurrTrimming) {
                CurrTrimming = false;
                SpBtSetCurr->setEnabled(true);
            }
            Writing = false;
        }
        ReadPending = false;
        if (Calibrating) {
            Calibrating = false;
            LogReadRequested = false;
            LogEraseRequested = false;
            TimerProgress.SetEnabled(false);
        }
        if (WriteStep == GasWriteStep) {
            // The detector refused the gas of the write sequence.
            SetStatusText(3, QString());
            ShowMessage(GasChangeRefused);
            TimerReadOnes.SetInterval(ReadAgainMs);
            TimerReadOnes.SetEnabled(true);
        } else {
            ShowMessage(WriteRefused);
        }
        return;
    }

    if (Registers.Count() == 0)
        return;
    const int address = Reply.Address();
    const int func = Reply.Func();
    TReplySnapshot snapshot{};
    const QString dump = RegisterDump(address, func, Registers, snapshot);
    if (!dump.isEmpty())
        AppendLog(Log, dump);

    const std::uint16_t firstReg = Registers.GetRegNumber(0);
    if (Searching) {
        // A probe of the scan answered with the serial number (registers 1 and 2).
        if (Registers.Count() == 2)
            AddFoundDevice(address, SerialFromRegisters(Registers.GetRegValue(0), Registers.GetRegValue(1)));
        return;
    }
    if (func == 6 && Writing) {
        if (WriteSequenceStep(address, firstReg) == 2) {
            TimerReadOnes.SetInterval(ReadAgainMs);
            TimerReadOnes.SetEnabled(true);
        }
        return;
    }
    if (func == 6 && Calibrating) {
        if (ConfirmCalibration(firstReg, Registers.GetRegValue(0)) != 2)
            Calibrating = false;
        return;
    }

    // Everything else from the selected detector is shown on the device panel. The
    // flags are cleared also when the decoding fails, so that the panel's handlers do
    // not stay switched off.
    UiUpdating = true;
    TClearOnExit clear(ReadPending, UiUpdating);
    if (SelectedNode && NodeAddress(SelectedNode) == address) {
        const int lastReg = Registers.GetRegNumber(Registers.Count() - 1);
        if (DecodeRegisters(func, address, snapshot, firstReg, lastReg) != 0)
            DevPanel->setEnabled(true);
    }
}

void TFormMain::ModbusTimeout(TModbus*)
{
    // A time-out after a reply is only the master's idle report; during a scan an
    // address that does not answer is normal.
    if (ReplySeen || Searching)
        return;
    AppendLog(Log, TimeoutEntry);
    SetStatusText(3, QString());
    if (Writing) {
        TimerProgress.SetEnabled(false);
        if (CurrTrimming) {
            CurrTrimming = false;
            SpBtSetCurr->setEnabled(true);
        }
        ShowMessage(WriteFailed);
        Writing = false;
    } else if (Calibrating) {
        ShowMessage(CalibrationTimedOut);
        Calibrating = false;
        LogReadRequested = false;
        LogEraseRequested = false;
        TimerProgress.SetEnabled(false);
    }
    ReadPending = false;
    TimerWrite.SetEnabled(false);
}

}  // namespace sdv
