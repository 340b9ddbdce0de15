// The bus scan: every Modbus address from 1 to 247 is asked for registers 1 and 2
// (the serial number), one address per tick of TimerFind. Each detector that
// answers gets a record in Devices and a node under its family's node in DevTree.

#include "operations/Scan.h"

#include "app/UnitMain.h"
#include "app/widgets/ToolPanel.h"
#include "operations/ButtonBinding.h"
#include "device/RegisterMap.h"
#include "operations/core/journal/PlanTags.h"
#include "operations/core/ops/ReadOps.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTreeWidget>

namespace sdv {

namespace {

constexpr int ScanOpenTimeoutMs = ScanTimeoutMs;  // master's time-out when the scan opens the port
constexpr int ScanTimerMarginMs = 100;  // a probe that is not answered has timed out before the next one
constexpr int LastAddress = ScanLastAddress;

}  // namespace

void TFormMain::ActFindExecute()
{
    if (!Line.Idle())
        return;
    if (!ComPort.Active()) {
        Modbus.SetTimeout(ScanOpenTimeoutMs);
        QString error;
        if (!ComPort.SetActive(true, &error)) {
            ShowMessage(error, TMsgKind::Error);
            return;
        }
    }
    // an output this program holds is let go while its detector is still known
    ReleaseHeldOutputs();
    if (!Line.Idle())
        return;
    DevPanel->setEnabled(false);

    // The previous tree and records go; the node references go with the tree.
    ClearDeviceTree();
    Devices.Clear();

    if (!BeginLine(std::make_unique<TScanOp>(LastAddress, 0)))
        return;
    TimerFind.SetInterval(Modbus.Timeout() + ScanTimerMarginMs);
    TimerFind.SetEnabled(true);
    BindButton(BtFind, ActStop);
    for (QAction* a : {ActZero, ActZero2, ActCalb, ActInit, ActReadLog, ActDelLog})
        a->setEnabled(false);
}

void TFormMain::TimerFindTimer()
{
    // One probe at a time (TScanOp::Probe); the scan ends once the probe of the last
    // address was answered or timed out.
    if (auto* scan = dynamic_cast<TScanOp*>(Line.Current()))
        scan->Probe();
    else
        TimerFind.SetEnabled(false);
}

void TFormMain::AddFoundDevice(int address, std::int32_t serial)
{
    const std::optional<TSerialFamily> family = FamilyOfSerial(serial);
    TDevice* d = family ? Devices.Create(address, family->Family, serial) : nullptr;
    if (!d)
        return;
    d->Line = ComPort.Port();  // the detector belongs to the line it answered on

    // the tag the journal ties the serial number to follows the node's text
    auto* node = new QTreeWidgetItem(FamilyNodeOf(*family), QStringList{TaggedNodeText(ProgramJournal(), address, serial)});
    SetNodeImage(node, 0);
    DevTree->expandAll();
    SetNodeAddress(node, address);
    MarkNodeLine(node);
}

QTreeWidgetItem* TFormMain::FamilyNodeOf(const TSerialFamily& family)
{
    QTreeWidgetItem*& familyNode = FamilyNodes[family.Family];
    if (!familyNode) {
        familyNode = new QTreeWidgetItem(
            QStringList{FamilyName(family)});
        DevTree->addTopLevelItem(familyNode);
        SetNodeImage(familyNode, static_cast<int>(family.Family) + 1);
    }
    return familyNode;
}

void TFormMain::ActStopExecute()
{
    if (StopSettings())
        return;
    if (Searching() || Line.Discovering())
        EndLine(TLineEnd::Stopped);  // the end tidies up (ScanStopped, DiscoverStopped)
    else
        ScanStopped();
}

void TFormMain::ScanStopped()
{
    TimerFind.SetEnabled(false);
    BindButton(BtFind, ActFind);
    for (QAction* a : {ActRenew, ActSaveToFile, ActReadLog, ActDelLog})
        a->setEnabled(true);
    SetStatusText(3, QStringLiteral("Поиск окончен"));
    Log->appendPlainText(StatusText(3));
}

}  // namespace sdv
