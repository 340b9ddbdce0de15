// The main window's handlers of the Modbus master's events: every reply and every
// time-out is counted, logged and handed to the operation that waits for it.

#include "app/UnitMain.h"
#include "app/widgets/ExchangeLogView.h"
#include "app/widgets/ToolPanel.h"
#include "operations/core/OperationTexts.h"
#include "device/RegisterMap.h"
#include "link/ReplyLog.h"
#include "operations/core/LineOperation.h"

#include <QToolButton>

namespace sdv {

namespace {

const QString GasChangeRefused = QStringLiteral("Параметры изменены!\rСмена газа невозможна.");
using WriteText::CalibrationTimedOut;
using WriteText::WriteRefused;
using WriteText::WriteFailed;
const QString TimeoutEntry = QStringLiteral("Timeout!");
// The echo of a write that is not what was written: the detector did not take it.
const QString EchoDiffers = QStringLiteral("Ответ не совпадает с запросом!");

// Register of the write-sequence step that writes the gas.
constexpr std::uint16_t GasWriteStep = Reg::GasIndex;
constexpr int ReadAgainMs = 1000;

void AppendLog(TExchangeLogView* log, const QString& entry) { log->appendPlainText(LogLines(entry)); }

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// True when the echo of a function-06 write names the register and value of the
// request it answers. The switch into the service mode is taken by its register
// alone: the detector may echo another value there.
bool EchoMatches(const TModbusPacket* request, const TModbusRegisterList& echo)
{
    if (!request || request->Func() != 6 || echo.Count() != 1)
        return true;  // nothing to hold the echo against
    const std::uint16_t reg = Be16(request->data + 2);
    const std::uint16_t value = Be16(request->data + 4);
    return echo.GetRegNumber(0) == reg && (reg == Reg::Command || echo.GetRegValue(0) == value);
}

bool IsCalibration(TLineOp op) { return op == TLineOp::Calibration || op == TLineOp::ServiceSwitch; }

}  // namespace

// The detector refused what was asked of it (an exception reply, or the echo of
// another value than the one written): whatever waited for the reply ends, the scan
// goes on.
void TFormMain::ReplyRefused()
{
    if (!Searching())
        EndLine(TLineEnd::Refused);
    if (WriteStep == GasWriteStep) {
        // The detector refused the gas of the write sequence.
        SetStatusText(3, QString());
        ShowMessage(GasChangeRefused);
        TimerReadOnes.SetInterval(ReadAgainMs);
        TimerReadOnes.SetEnabled(true);
    } else {
        ShowMessage(WriteRefused);
    }
}

void TFormMain::ModbusModbusReply(TModbus* sender, const TModbusPacket& Reply, const TModbusRegisterList& Registers,
                                  const TModbusCoilList&)
{
    ReplySeen = true;
    ++RxCount;
    SetStatusText(2, QStringLiteral("Rx: ") + QString::number(RxCount));

    if (Reply.IsException()) {
        AppendLog(Log, ExceptionLogText(Reply));
        ReplyRefused();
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

    if (func == 6 && !EchoMatches(sender ? sender->GetCurrentRequest() : nullptr, Registers)) {
        AppendLog(Log, EchoDiffers);
        ReplyRefused();
        return;
    }

    const std::uint16_t firstReg = Registers.GetRegNumber(0);
    if (Searching()) {
        // A probe of the scan answered with the serial number (registers 1 and 2).
        if (Registers.Count() == 2)
            AddFoundDevice(address, SerialFromRegisters(Registers.GetRegValue(0), Registers.GetRegValue(1)));
        return;
    }
    if (func == 6 && Writing()) {
        if (WriteSequenceStep(address, firstReg) == 2) {
            TimerReadOnes.SetInterval(ReadAgainMs);
            TimerReadOnes.SetEnabled(true);
        }
        return;
    }
    if (func == 6 && IsCalibration(Line.Op())) {
        if (ConfirmCalibration(firstReg, Registers.GetRegValue(0)) != 2)
            EndLine(TLineEnd::Done);
        return;
    }

    // Everything else from the selected detector is shown on the device panel. The
    // pending read and a single write of the current output or the address end with
    // it, also when the decoding fails.
    const TLineOp op = Line.Op();
    const bool ownEcho = func == 6 && (op == TLineOp::Output || op == TLineOp::Address) && Line.Address() == address;
    const std::uint64_t serial = Line.Serial();
    struct TEndAfterDecode {
        TFormMain& f;
        bool end;
        std::uint64_t serial;
        ~TEndAfterDecode()
        {
            f.UiUpdating = false;
            if (end && f.Line.Serial() == serial)
                f.EndLine(TLineEnd::Done);
        }
    } after{*this, op == TLineOp::Read || ownEcho, serial};
    UiUpdating = true;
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
    if (ReplySeen || Searching())
        return;
    AppendLog(Log, TimeoutEntry);
    SetStatusText(3, QString());
    // The exchange of the service mode holds the port with the master switched off:
    // no time-out of the master is its.
    const TLineOp op = Line.Op();
    if (op == TLineOp::Service)
        return;
    if (op == TLineOp::ServiceSwitch) {
        // The echo of the switch did not come, but the detector may have switched all
        // the same: the exchange that follows only sends it back to Modbus.
        Line.EnterServiceToReturn();
        TimerWrite.SetEnabled(true);
        ShowMessage(CalibrationTimedOut);
        return;
    }
    EndLine(TLineEnd::TimedOut);
    if (TLineOperation::IsWriteChain(op))
        ShowMessage(WriteFailed);
    else if (IsCalibration(op))
        ShowMessage(CalibrationTimedOut);
}

}  // namespace sdv
