// Reading the selected detector: the one read request of registers 0..18, automatic
// reading every 2 s (ActRenew / ActReadStop with TimerRead), the single re-read after
// a write sequence (TimerReadOnes) and the delayed re-read after the current output
// was released (Timer5sec).

#include "app/UnitMain.h"
#include "app/widgets/ToolPanel.h"
#include "operations/ButtonBinding.h"
#include "device/RegisterMap.h"
#include "operations/core/ops/ReadOps.h"

#include <QPlainTextEdit>

#include <QAction>
#include <QToolButton>
#include <QTreeWidget>

namespace sdv {

namespace {

// Timer5sec reads only with an interval above this; shorter ones are pauses.
constexpr int Timer5secReadAboveMs = 10000;
// A re-read that finds the line held tries again this much later.
constexpr int ReadRetryMs = 1000;
const QString PortClosedText = QStringLiteral("Порт закрыт.");

}  // namespace

bool TFormMain::RequestRegisters(int address)
{
    if (!ComPort.Active()) {
        // nothing goes out, and nothing is counted
        Log->appendPlainText(PortClosedText);
        SetStatusText(3, PortClosedText);
        return false;
    }
    return BeginLine(std::make_unique<TReadOp>(address));
}

void TFormMain::ActRenewExecute()
{
    if (Searching())
        return;
    if (!SelectedNode || !SelectedNode->parent()) {
        ShowMessage(QStringLiteral("Укажите прибор!"), TMsgKind::Warning, TMsgButtons::OkCancel);
        return;
    }
    ShowNodeCaption(SelectedNode);
    // One read at a time: while another request is queued or on the line, or another
    // operation holds it, the next tick reads.
    if (Line.Idle() && Modbus.RequestCount() == 0)
        RequestRegisters(NodeAddress(SelectedNode));
    BindButton(BtRead, ActReadStop);
    TimerRead.SetEnabled(true);
    SetStatusText(3, QStringLiteral("Автоматическое чтение"));
    // no option or address write while reading
    ActWriteOpt->setEnabled(false);
    SpBtSetOptions->setEnabled(false);
    ActWriteAddr->setEnabled(false);
    SpBtSetAddr->setEnabled(false);
}

void TFormMain::ActReadStopExecute()
{
    TimerRead.SetEnabled(false);
    BindButton(BtRead, ActRenew);
    WaitForPendingRead();
    Line.EndIf(TLineOp::Read, TLineEnd::Stopped);
    ActWriteOpt->setEnabled(true);
    SpBtSetOptions->setEnabled(true);
    ActWriteAddr->setEnabled(true);
    SpBtSetAddr->setEnabled(true);
    ActReadLog->setEnabled(true);
    ActDelLog->setEnabled(true);
    SetStatusText(3, QString());
}

void TFormMain::TimerReadTimer()
{
    if (Searching())
        ActReadStop->trigger();
    else if (Line.Idle())
        ActRenew->trigger();
}

void TFormMain::TimerReadOnesTimer()
{
    // another operation holds the line: the read waits for the next tick
    if (!Line.Idle())
        return;
    TimerReadOnes.SetEnabled(false);
    if (!SelectedNode)
        return;
    ShowNodeCaption(SelectedNode);
    RequestRegisters(NodeAddress(SelectedNode));
}

void TFormMain::Timer5secTimer()
{
    Timer5sec.SetEnabled(false);
    if (Timer5sec.Interval() <= Timer5secReadAboveMs || !SelectedNode)
        return;
    if (Line.Idle()) {
        RequestRegisters(NodeAddress(SelectedNode));
        return;
    }
    // the line is held: the read follows once it is free
    TimerReadOnes.SetInterval(ReadRetryMs);
    TimerReadOnes.SetEnabled(true);
}

}  // namespace sdv
