// The main window's side of the operations that hold the line: the front end they run
// on (TWindowHost), taking the line, and the one place where the window is tidied up
// after an operation ended, whichever way.

#include "app/UnitMain.h"
#include "app/widgets/DeviceBox.h"
#include "app/widgets/ToolPanel.h"
#include "device/RegisterMap.h"
#include "operations/core/OperationTexts.h"
#include "operations/core/ops/ReadOps.h"
#include "operations/core/ops/WriteOps.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace sdv {

namespace {

// The interval ReadAgain() gives TimerReadOnes.
constexpr int ReadAgainMs = 1000;
// How long the release of a held output may take at close or a port change.
constexpr int ReleaseWaitMs = 3000;

// The operations reach the window only through this adapter. It owns nothing and keeps a bare
// reference, so the form must outlive it.
class TWindowHost final : public IOperationHost {
public:
    explicit TWindowHost(TFormMain& f) : f_(f) {}

    IClock& Clock() override { return f_.Clock(); }
    TModbus& Master() override { return f_.Modbus; }
    TComm& Port() override { return f_.ComPort; }
    void RequestSent() override { f_.CountRequest(); }
    void Status(const QString& text) override { f_.SetStatusText(3, text); }
    // The text is not shown from here: it is stored for TimerProgress, before the timer starts. An
    // empty text only stops the timer; what stands in the status bar stays.
    void Progress(const QString& text) override
    {
        if (text.isEmpty()) {
            f_.TimerProgress.SetEnabled(false);
            return;
        }
        f_.ProgressText = text;
        f_.TimerProgress.SetEnabled(true);
    }
    void Message(const QString& text) override { f_.ShowMessage(text); }
    void LogLine(const QString& line) override { f_.Log->appendPlainText(line); }
    void Failure(const QString& text) override { f_.ShowError(text); }
    // Returns whether the reading timer was running, so that the caller can tell whether there is
    // anything to resume.
    bool PauseReading() override
    {
        const bool on = f_.TimerRead.Enabled();
        f_.TimerRead.SetEnabled(false);
        return on;
    }
    // Does not look at what PauseReading() returned, that is up to the caller. With the port
    // closed the timer stays off.
    void ResumeReading() override
    {
        if (f_.ComPort.Active())
            f_.TimerRead.SetEnabled(true);
    }
    void Found(int address, std::int32_t serial) override { f_.AddFoundDevice(address, serial); }
    void RegistersCame(int func, int address, const TRegisterSnapshot& registers, int first, int last) override
    {
        // Everything of the selected detector is shown on the device panel; nothing a
        // change handler sees meanwhile is the user's.
        struct TUpdating {
            // A guard object, so that the flag is cleared even if the decoding throws. It sets
            // false and does not restore the earlier value, so guards must not be nested.
            TFormMain& f;
            explicit TUpdating(TFormMain& form) : f(form) { f.UiUpdating = true; }
            ~TUpdating() { f.UiUpdating = false; }
        } updating(f_);
        // The address is compared first: registers of a detector that is not selected are never
        // decoded into the panel. A decoding that returns 0 leaves the panel's enabling as it was.
        if (f_.SelectedNode && TFormMain::NodeAddress(f_.SelectedNode) == address
            && f_.DecodeRegisters(func, address, registers, first, last) != 0)
            f_.DevPanel->setEnabled(true);
    }
    // A request for a detector that is no longer the selected one is dropped.
    void ReadAgain(int address) override
    {
        if (!f_.SelectedNode || TFormMain::NodeAddress(f_.SelectedNode) != address)
            return;
        f_.TimerReadOnes.SetInterval(ReadAgainMs);
        f_.TimerReadOnes.SetEnabled(true);
    }

private:
    TFormMain& f_;
};

}  // namespace

// Callers get the interface only; the class itself stays local to this unit.
std::unique_ptr<IOperationHost> MakeWindowHost(TFormMain& form) { return std::make_unique<TWindowHost>(form); }

namespace {

// An operation that sends the detector something it acts on: a write, a calibration
// command, the service mode (reads, the scan and the search only ask).
bool ReachesDetector(TLineOp kind)
{
    return kind != TLineOp::None && kind != TLineOp::Scan && kind != TLineOp::Discover && kind != TLineOp::Read;
}

}  // namespace

bool TFormMain::BeginLine(std::unique_ptr<TOperation> op)
{
    if (op && op->Address() > 0 && op->Detector().Address < 0) {
        // The detector it works on: the port open now, its address and its serial number
        // as last read. A detector read on another line is sent nothing (the handlers
        // refuse first; this is the last guard).
        const TDetectorId read = Devices.IdAt(op->Address());
        if (ReachesDetector(op->Kind()) && RefuseOtherLine(read))
            return false;
        op->SetDetector({ComPort.Port(), op->Address(), read.Serial});
    }
    return Line.Begin(std::move(op));
}

// Only nodes with a parent are compared, as top-level nodes stand for no detector. Null when the
// line has no address or the tree has no such node.
QTreeWidgetItem* TFormMain::TargetNode() const
{
    const int address = Line.Address();
    if (address < 0 || !DevTree)
        return nullptr;
    for (QTreeWidgetItemIterator it(DevTree); *it; ++it)
        if ((*it)->parent() && NodeAddress(*it) == address)
            return *it;
    return nullptr;
}

// 0 when the current operation is not a scan or there is none: the cast of a null pointer gives
// null.
int TFormMain::ScanAddress() const
{
    const auto* scan = dynamic_cast<const TScanOp*>(Line.Current());
    return scan ? scan->ScanAddress() : 0;
}

void TFormMain::RefuseBusy() { ShowMessage(LineText::Busy); }

// Refuses silently while a write or a pending read is under way, and with a message when anything
// else holds the line.
bool TFormMain::LineFreeForWrite()
{
    if (Writing() || ReadPending())
        return false;
    if (!Line.Idle()) {
        RefuseBusy();
        return false;
    }
    return true;
}

// The widgets are null until the layout is built, hence the tests.
void TFormMain::LineChanged()
{
    const bool open = !Line.InService();
    if (ComBox)
        ComBox->setEnabled(open);
    // the search for the line's settings sets them itself until it ends
    if (bCfg)
        bCfg->setEnabled(open && !Line.Discovering());
}

void TFormMain::LineEnded(const TLineEnded& ended)
{
    switch (ended.Op) {
    case TLineOp::Scan:
        ScanStopped();
        break;
    case TLineOp::Discover:
        DiscoverStopped();
        break;
    case TLineOp::Options:
    case TLineOp::Range:
    case TLineOp::Trim:
        TimerProgress.SetEnabled(false);
        if (ended.Op == TLineOp::Trim)
            SpBtSetCurr->setEnabled(true);
        // a trim that ended well leaves its progress marks standing
        if (ended.Op != TLineOp::Trim || ended.Why != TLineEnd::Done)
            SetStatusText(3, QString());
        break;
    case TLineOp::ServiceSwitch:
    case TLineOp::Service:
        TimerProgress.SetEnabled(false);
        SetStatusText(3, QString());
        break;
    case TLineOp::GasTest:
    case TLineOp::None:
    case TLineOp::Read:
    case TLineOp::Address:
    case TLineOp::Output:
    case TLineOp::Register:
    case TLineOp::Calibration:
        break;
    }
    // A close asked for while the detector was being put right goes on now.
    if (ClosePending && Line.Idle())
        Clock().Schedule(0, [this] { close(); });
}

int TFormMain::HeldAddress(const TDetectorId& held) const
{
    if (!held.OnLine(ComPort.Port()))
        return -1;  // a detector of another line is not reached from this one
    if (Devices.IdAt(held.Address) == held)
        return held.Address;
    // an address write moved it
    for (int a = 1; a < TDeviceTable::SlotCount; ++a)
        if (Devices.IdAt(a) == TDetectorId{held.Line, a, held.Serial})
            return a;
    // another detector answers at its address: the write would reach that one
    return Devices.Has(held.Address) ? -1 : held.Address;
}

void TFormMain::ReleaseHeldOutputs()
{
    const std::vector<THeldOutput> held = std::exchange(HeldOutputs, {});
    for (const THeldOutput& h : held) {
        const int address = HeldAddress(h.Detector);
        const QString name = QStringLiteral("#") + QString::number(address > 0 ? address : h.Detector.Address);
        bool released = false;
        if (address > 0 && ComPort.Active() && Line.Idle()) {
            const auto value = static_cast<std::uint16_t>(h.State & ~StateBit::CurrentSetup);
            auto op = std::make_unique<TSingleWriteOp>(TLineOp::Output, address, Reg::StateWord, value,
                                                       TReadOp::TimeoutMs);
            op->SetDetector({h.Detector.Line, address, h.Detector.Serial});
            op->OnDone = [&released] { released = true; };
            try {
                if (BeginLine(std::move(op)))
                    Clock().RunUntil([this] { return Line.Idle(); }, ReleaseWaitMs);
            } catch (const std::exception&) {
                released = false;
            }
        }
        if (released) {
            Log->appendPlainText(QStringLiteral("> Прибор ") + name + QStringLiteral(": режим установки тока снят"));
        } else {
            ShowMessage(QStringLiteral("Прибор ") + name
                            + QStringLiteral(" остался в режиме установки тока: его выход не следует за "
                                             "концентрацией!"),
                        TMsgKind::Warning);
        }
    }
}

IOperationHost& TFormMain::Host() { return *host_; }

}  // namespace sdv
