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

// Ends the exchange when it goes out of scope: the request flags cleared, the port
// given back (time-outs at 0, the user's line settings, the master attached and
// active), automatic reading on again if it ran before. Runs on the normal path and
// when an error leaves the exchange; nothing it does may throw.
class TPortGiveBack {
public:
    TPortGiveBack(TFormMain& form, TServiceLine& line) : f_(form), line_(line) {}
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

        QString error;
        const bool restored = line_.GiveBack(&error);
        f_.TimerRead.SetEnabled(f_.ReadTimerWasOn);
        if (!restored)
            f_.ShowError(error);
    }

    TFormMain& f_;
    TServiceLine& line_;
};

// Steps 6.-9.: the operation the request flags choose, with its final message.
void RunServiceOperation(TFormMain& f);

}  // namespace

void TFormMain::TimerWriteTimer()
{
    // 1. once per confirmation of register 99, and only while its exchange still
    // holds the line (a port changed or lost meanwhile has ended it)
    TimerWrite.SetEnabled(false);
    if (Line.Op() != TLineOp::Service)
        return;

    // 2.-5. what is given back afterwards, and the service line
    IDataProcessor* const processor = ComPort.DataProcessor();
    const auto detach = [this] {
        Modbus.SetActive(false);
        ComPort.SetDataProcessor(nullptr);
    };
    const auto attach = [this, processor] {
        ComPort.SetDataProcessor(processor);
        Modbus.SetActive(true);
    };
    TServiceLine line(ComPort, detach, attach);
    SavedBaudRate = line.User().BaudRate;
    SavedStopBits = line.User().StopBits;
    SavedParity = line.User().Parity;
    const TPortGiveBack giveBack(*this, line);
    if (!line.EnterError().isEmpty())
        ShowError(line.EnterError());  // the operation then finds no detector and says so

    // 6.-9. one operation; its messages are shown while the port is still in the
    // service settings
    RunOnServiceLine(ComPort, [this] { RunServiceOperation(*this); }, WindowServiceHooks(*this));
    // 10.-12. by giveBack
}

namespace {

void RunServiceOperation(TFormMain& f)
{
    if (f.Line.Task() == TServiceTask::ReturnOnly) {
        // after a switch that went unanswered: most likely the detector never heard
        // it, so an unanswered "MODBUS\r" says nothing new to the user
        f.ReturnToModbus();
        f.TimerProgress.SetEnabled(false);
        f.SetStatusText(3, QString());
        return;
    }
    if (f.LogReadRequested()) {
        const int result = f.ReadEventLog();
        if (result == 1) {
            f.ShowMessage(MsgRestartNeeded());
        } else if (result == 0 && FormLog) {
            FormLog->setWindowTitle(f.TargetNode ? f.TargetNode->text(0) : QString());
            FormLog->DecodeEventLog(f.LogBlocks);
            FormLog->show();
            FormLog->raise();
        }
        f.TimerProgress.SetEnabled(false);
        f.SetStatusText(3, QString());
    } else if (f.LogEraseRequested()) {
        if (f.EraseEventLog() == 1)
            f.ShowMessage(MsgRestartNeeded());
        else
            f.ShowMessage(MsgLogErased());
        f.TimerProgress.SetEnabled(false);
        f.SetStatusText(3, QString());
    } else {
        if (f.ToxicZero())
            f.ShowMessage(MsgZeroDone());
        else
            f.ShowMessage(MsgRestartNeeded());
    }
}

}  // namespace

TServiceHooks WindowServiceHooks(TFormMain& form)
{
    TServiceHooks hooks;
    hooks.LogLine = [&form](const QString& line) { form.Log->appendPlainText(line); };
    hooks.Message = [&form](const QString& text) { form.ShowMessage(text); };
    return hooks;
}

bool TFormMain::ReturnToModbus() { return sdv::ReturnToModbus(ComPort, ServiceBuffer, WindowServiceHooks(*this)); }

}  // namespace sdv
