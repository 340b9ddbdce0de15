// The service exchange: once the detector has confirmed the switch into its
// plain-text service mode (register 99), TimerWrite's single tick takes the port away
// from the Modbus master, sets the fixed service line, runs one service operation
// (event-log download or erase, or the toxic-sensor zero) and gives the port back
// with the user's settings, the master active and automatic reading as it was. The
// port is given back whatever happened in between, an error escaping the operation
// included.

#include "app/UnitMain.h"
#include "service/UnitLog.h"
#include "service/WindowHooks.h"
#include "service/core/ServiceCommands.h"
#include "service/core/ServiceTexts.h"

#include <QPlainTextEdit>
#include <QTreeWidgetItem>

namespace sdv {

namespace {

// Gives the port back to the Modbus master when it goes out of scope: the request
// flags cleared, the time-outs at 0, the user's line settings, the master attached
// and active, automatic reading on again if it ran before. Runs on the normal path
// and when an error leaves the exchange; nothing it does may throw.
class TPortGiveBack {
public:
    TPortGiveBack(TFormMain& form, IDataProcessor* processor) : f_(form), processor_(processor) {}
    TPortGiveBack(const TPortGiveBack&) = delete;
    TPortGiveBack& operator=(const TPortGiveBack&) = delete;
    ~TPortGiveBack()
    {
        try {
            Run();
        } catch (...) {
            // Nothing better is left to do here: the steps below are as far as they got.
        }
    }

private:
    void Run()
    {
        f_.Line.EndIf(TLineOp::Service, TLineEnd::Done);

        TComm& port = f_.ComPort;
        QString error;
        const bool restored =
            LeaveServiceLine(port, TUserLine{f_.SavedBaudRate, f_.SavedStopBits, f_.SavedParity}, &error);
        port.SetDataProcessor(processor_);
        f_.Modbus.SetActive(true);
        f_.TimerRead.SetEnabled(f_.ReadTimerWasOn);
        if (!restored)
            f_.ShowError(error);
    }

    TFormMain& f_;
    IDataProcessor* processor_;
};

}  // namespace

void TFormMain::TimerWriteTimer()
{
    // 1. once per confirmation of register 99, and only while its exchange still
    // holds the line (a port changed or lost meanwhile has ended it)
    TimerWrite.SetEnabled(false);
    if (Line.Op() != TLineOp::Service)
        return;

    // 2. what is given back afterwards
    IDataProcessor* const processor = ComPort.DataProcessor();
    SavedBaudRate = ComPort.BaudRate();
    SavedStopBits = ComPort.StopBits();
    SavedParity = ComPort.Parity();
    const TPortGiveBack giveBack(*this, processor);

    // 3.-5. the service line
    QString error;
    const auto detach = [this] {
        Modbus.SetActive(false);
        ComPort.SetDataProcessor(nullptr);
    };
    if (!EnterServiceLine(ComPort, detach, &error))
        ShowError(error);  // the operation then finds no detector and says so

    // 6.-9. one operation; its messages are shown while the port is still in the
    // service settings
    if (LogReadRequested()) {
        const int result = ReadEventLog();
        if (result == 1) {
            ShowMessage(MsgRestartNeeded());
        } else if (result == 0 && FormLog) {
            FormLog->setWindowTitle(TargetNode ? TargetNode->text(0) : QString());
            FormLog->DecodeEventLog(LogBlocks);
            FormLog->show();
            FormLog->raise();
        }
        TimerProgress.SetEnabled(false);
        SetStatusText(3, QString());
    } else if (LogEraseRequested()) {
        if (EraseEventLog() == 1)
            ShowMessage(MsgRestartNeeded());
        else
            ShowMessage(MsgLogErased());
        TimerProgress.SetEnabled(false);
        SetStatusText(3, QString());
    } else {
        if (ToxicZero())
            ShowMessage(MsgZeroDone());
        else
            ShowMessage(MsgRestartNeeded());
    }
    // 10.-12. by giveBack
}

TServiceHooks WindowServiceHooks(TFormMain& form)
{
    TServiceHooks hooks;
    hooks.LogLine = [&form](const QString& line) { form.Log->appendPlainText(line); };
    hooks.Message = [&form](const QString& text) { form.ShowMessage(text); };
    return hooks;
}

bool TFormMain::ReturnToModbus() { return sdv::ReturnToModbus(ComPort, ServiceBuffer, WindowServiceHooks(*this)); }

}  // namespace sdv
