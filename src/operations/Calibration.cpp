// Zero, span and reset of the selected detector: single commands written to register 6,
// each an operation confirmed by the detector's echo (TSingleWriteOp, kind
// Calibration). The zero of a toxic-gas sensor on older firmware runs the detector's
// plain-text service mode instead (TServiceModeOp).

#include "app/PortHandlers.h"
#include "app/UnitMain.h"
#include "device/NumberText.h"
#include "operations/core/CalibrationPlan.h"
#include "operations/core/OperationTexts.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"
#include "operations/core/Zero.h"
#include "operations/UnitDlg.h"
#include "operations/WriteSequence.h"
#include "operations/core/ops/ReadOps.h"
#include "operations/core/ops/ServiceModeOp.h"
#include "operations/core/ops/WriteOps.h"
#include "service/core/ToxicZeroRule.h"

#include <QLocale>
#include <QPlainTextEdit>

#include <cmath>

namespace sdv {

namespace {

// The longest wait for the outstanding read of automatic reading. The read is
// answered or times out within the master's time-out; this only keeps a wait from
// hanging when nothing ever clears the flag.
constexpr int ReadWaitLimitMs = 10000;

namespace Text {
const QString& DeviceFault = ZeroText::DeviceFault;
const QString& NoGas = CalibText::NoGas;
const QString AskZero = QStringLiteral("Установить показания в 0?");
const QString& AskReset = CalibText::AskReset;
const QString DialogCaption = QStringLiteral("ПГС:");
}  // namespace Text

// The gas row of a record in the catalogue in use (the low byte of register 3), or null.
const GasEntry* DeviceGas(const TFormMain& f, const TDevice& d)
{
    return GasRow(f.Catalog, d.Reg(Reg::GasIndex) & 0xFF);
}

// Sends a calibration command (register 6) to the detector of node as an operation of
// its own. While another operation holds the line nothing is sent and the user is
// told: false. The master's error passes through (the operation has ended then).
bool SendCommand(TFormMain& f, QTreeWidgetItem* node, std::uint16_t value,
                 std::optional<TCalibrationGas> gas = std::nullopt)
{
    auto op = std::make_unique<TSingleWriteOp>(TLineOp::Calibration, TFormMain::NodeAddress(node), Reg::Concentration,
                                               value, TReadOp::TimeoutMs);
    if (gas)
        op->SetCalibrationGas(*gas);
    if (!f.BeginLine(std::move(op))) {
        f.RefuseBusy();
        return false;
    }
    return true;
}

// The first steps of the zero: refused for a detector in fault (with a message) and
// during a scan or a write sequence (without one); otherwise the outstanding read is
// awaited, automatic reading paused and the question asked. True when the answer is
// Yes and the detector is still selected; reading then stays paused.
bool PrepareZero(TFormMain& f)
{
    const TDevice* d = f.ShownSelected();
    if (!d)
        return false;
    if (RefusedInFault(*d, TFormMain::NodeAddress(f.SelectedNode), TJournalAction::Zero, f.Recorder,
                       [&f](const QString& text) { f.ShowMessage(text); }))
        return false;
    if (f.Searching() || f.Writing())
        return false;
    f.WaitForPendingRead();
    f.TimerRead.SetEnabled(false);
    if (!f.Confirm(Text::AskZero))
        return false;
    // the node may have gone, or the panel been filled for another detector, while
    // the question was open
    return f.ShownSelected() != nullptr;
}

}  // namespace

void TFormMain::WaitForPendingRead()
{
    Clock().RunUntil([this] { return !ReadPending(); }, ReadWaitLimitMs);
}

void TFormMain::ActZeroExecute()
{
    if (!SelectedNode)
        return;
    const bool readTimerOn = TimerRead.Enabled();
    if (!PrepareZero(*this))
        return;
    SendCommand(*this, SelectedNode, ConcCommand::SetZero);
    TimerRead.SetEnabled(readTimerOn);
}

void TFormMain::ActZero2Execute()
{
    if (!SelectedNode)
        return;
    if (ZeroThroughServiceMode(Devices, Catalog, NodeAddress(SelectedNode)) && RefuseServiceOnFixedLine(*this))
        return;
    const bool readTimerOn = TimerRead.Enabled();
    if (!PrepareZero(*this))
        return;
    // reading as it was before the question; the service mode pauses it itself
    TimerRead.SetEnabled(readTimerOn);
    const int address = NodeAddress(SelectedNode);
    if (!ZeroThroughServiceMode(Devices, Catalog, address)) {
        SendCommand(*this, SelectedNode, ConcCommand::SetZero);
        return;
    }
    auto op = std::make_unique<TServiceModeOp>(address, TServiceTask::ToxicZero, QString(),
                                               [this, address] { return ToxicZeroLimitsOf(Devices, Catalog, address); });
    if (!BeginLine(std::move(op)))
        RefuseBusy();
}

void TFormMain::ActCalbExecute()
{
    const TDevice* d = ShownSelected();
    if (!d)
        return;
    const int row = d->Reg(Reg::GasIndex) & 0xFF;
    const GasEntry* g = DeviceGas(*this, *d);
    const int unitCode = g ? g->UnitCodeFor(UnitIndexOf(d->Reg(Reg::FaultWord))) : 0;
    const std::int64_t tag = static_cast<std::int64_t>(d->Reg(Reg::RangeHigh)) * 65536 + unitCode * 256 + row;

    // warnings only: the dialog opens in every case
    if (InFault(*d))
        ShowMessage(Text::DeviceFault);
    else if (d->Reg(Reg::Concentration) == 0)
        ShowMessage(Text::NoGas);

    if (!FormDlg)
        return;
    // the dialog belongs to this detector: its span goes to it and to no other
    FormDlg->Target = SelectedDetector();
    FormDlg->setWindowTitle(Text::DialogCaption + QStringLiteral(" #") + QString::number(FormDlg->Target.Address));
    FormDlg->Tag = tag;
    if (FormDlg->isVisible())
        FormDlg->FormShow();  // open already: its values are set anew all the same
    else
        FormDlg->show();
    FormDlg->raise();
    FormDlg->activateWindow();
}

bool TFormMain::SendSpan(float x)
{
    if (Searching() || Writing() || !SelectedNode || !PanelShowsSelected())
        return false;
    return SendSpan(x, SelectedDetector());
}

bool TFormMain::SendSpan(float x, const TDetectorRef& target, std::optional<TCalibrationGas> gas)
{
    if (Searching() || Writing())
        return false;
    QTreeWidgetItem* const node = NodeOf(target);
    if (!node) {
        ShowMessage(LineText::DetectorGone);
        return false;
    }
    if (RefuseOtherLine(target))
        return false;
    const int address = target.Address;
    const TDevice* d = Devices[address];
    if (!d)
        return false;
    const bool secondUnitOld = (d->Reg(Reg::FaultWord) & FaultBit::SecondUnit) != 0
                               && IsFirmwareOlder(address, SpanUnitLimit, SpanUnitLimit);
    if (secondUnitOld && !RoundHalfEven(static_cast<long double>(x) / d->UnitFactor))
        return false;  // no factor known for this detector: nothing sensible to send
    if (!gas) {
        // x in the register's units: the concentration in the unit of the detector's gas
        const GasEntry* g = DeviceGas(*this, *d);
        const int unit = g ? g->UnitCodeFor(UnitIndexOf(d->Reg(Reg::FaultWord))) : -1;
        const int decimals = unit == UnitCode::Lel ? 1 : (g ? g->Digits : 0);
        gas = TCalibrationGas{x / PowerOfTen(decimals), g ? UnitName(unit) : QString(), decimals};
    }
    const std::optional<std::uint16_t> whole = SpanCommandValue(x, secondUnitOld, d->UnitFactor);
    if (!whole) {
        ShowMessage(WriteText::BadValue);  // a span the register cannot hold is never wrapped
        Recorder.Refused(address, TJournalAction::Span, WriteText::BadValue);
        return false;
    }
    return SendCommand(*this, node, *whole, gas);
}

void TFormMain::ActInitExecute()
{
    const TDevice* d = ShownSelected();
    if (!d)
        return;
    const bool readTimerOn = TimerRead.Enabled();
    if (RefusedInFault(*d, NodeAddress(SelectedNode), TJournalAction::Reset, Recorder,
                       [this](const QString& text) { ShowMessage(text); }))
        return;
    if (Searching() || Writing())
        return;
    TimerRead.SetEnabled(false);
    if (!Confirm(Text::AskReset) || !ShownSelected())
        return;
    SendCommand(*this, SelectedNode, ConcCommand::ResetCalibration);
    SetStatusText(3, QString());
    TimerRead.SetEnabled(readTimerOn);
}

}  // namespace sdv
