// The device tree: selection by the mouse, a double click that reads the selected
// detector, the event-log menu on the right button, and the removal of nodes with
// the node references that point to them.

#include "app/UnitMain.h"
#include "operations/core/OperationTexts.h"
#include "app/widgets/ToolPanel.h"
#include "device/Decode.h"
#include "device/Family.h"
#include "operations/core/journal/PlanTags.h"
#include "operations/Scan.h"
#include "sim/DemoLine.h"

#include <QAction>
#include <QBrush>
#include <QFontMetrics>
#include <QMenu>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace sdv {

namespace {

// Firmware from which on the detector keeps an event log the menu can reach.
constexpr std::uint16_t LogMenuLimitA = 0x700;
constexpr std::uint16_t LogMenuLimitB = 0x840;

bool IsDeviceNode(const QTreeWidgetItem* node) { return node && node->parent(); }

// The node whose image or text stands at p (viewport coordinates); the rest of a
// row (the indentation, the space right of the text) holds no node.
QTreeWidgetItem* NodeAt(const QTreeWidget& tree, const QPoint& p)
{
    QTreeWidgetItem* node = tree.itemAt(p);
    if (!node)
        return nullptr;
    const QRect row = tree.visualItemRect(node);
    const int margin = tree.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &tree) + 1;
    const int image = node->icon(0).isNull() ? 0 : tree.iconSize().width() + 2 * margin;
    const int text = QFontMetrics(node->font(0)).horizontalAdvance(node->text(0)) + 2 * margin;
    if (p.x() < row.left() || p.x() >= row.left() + image + text)
        return nullptr;
    return node;
}

bool Within(const QTreeWidgetItem* node, const QTreeWidgetItem* root)
{
    for (; node; node = node->parent())
        if (node == root)
            return true;
    return false;
}

}  // namespace

void TFormMain::ClearDeviceTree()
{
    ++TreeSerial;  // what was meant for a detector of the old tree goes nowhere
    PanelDetector = TDetectorRef{};
    ClickedNode = nullptr;
    SelectedNode = nullptr;
    FamilyNodes.fill(nullptr);
    DevTree->clear();
    TrendSelect(-1);
}

void TFormMain::DeleteTreeNode(QTreeWidgetItem* node)
{
    if (!node)
        return;
    for (QTreeWidgetItem** ref : {&ClickedNode, &SelectedNode})
        if (Within(*ref, node))
            *ref = nullptr;
    for (QTreeWidgetItem*& family : FamilyNodes)
        if (Within(family, node))
            family = nullptr;
    delete node;  // takes the node and its children out of the tree
}

void TFormMain::DevTreeMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y)
{
    const auto* tree = qobject_cast<QTreeWidget*>(Sender);
    if (!tree)
        return;
    QTreeWidgetItem* node = NodeAt(*tree, QPoint(X, Y));
    if (!node)
        return;
    ClickedNode = node;
    if (!IsDeviceNode(node))
        return;
    SelectedNode = node;
    TrendSelect(NodeAddress(node));
    if (Button == Qt::RightButton && CursorMouse) {
        // the event-log items only for firmware that keeps a log
        const bool log = !IsFirmwareOlder(NodeAddress(node), LogMenuLimitA, LogMenuLimitB);
        N1->setVisible(log);
        N2->setVisible(log);
        MenuLog->popup(CursorMouse->CursorPos());
    }
}

void TFormMain::DevTreeDblClick(QObject* Sender)
{
    if (Searching())
        ActStop->trigger();
    if (!qobject_cast<QTreeWidget*>(Sender))
        return;
    if (IsDeviceNode(SelectedNode) && SelectedNode == ClickedNode) {
        ShowNodeCaption(SelectedNode);
        if (Line.Idle()) {
            RequestRegisters(NodeAddress(SelectedNode));
            return;
        }
        // another operation holds the line: the read follows once it is free
        TimerReadOnes.SetInterval(1000);
        TimerReadOnes.SetEnabled(true);
    }
}

QTreeWidgetItem* TFormMain::NodeOf(const TDetectorRef& ref) const
{
    if (ref.Tree != TreeSerial || Devices.IdAt(ref.Address) != static_cast<const TDetectorId&>(ref))
        return nullptr;
    return DeviceNode(ref.Address);
}

QTreeWidgetItem* TFormMain::DeviceNode(int address) const
{
    if (!DevTree || !Devices.Has(address))
        return nullptr;
    for (QTreeWidgetItemIterator it(DevTree); *it; ++it)
        if (IsDeviceNode(*it) && NodeAddress(*it) == address)
            return *it;
    return nullptr;
}

TDetectorRef TFormMain::SelectedDetector() const
{
    const int address = SelectedNode ? NodeAddress(SelectedNode) : -1;
    return Devices.Has(address) ? TDetectorRef{Devices.IdAt(address), TreeSerial} : TDetectorRef{};
}

bool TFormMain::PanelShowsSelected()
{
    const TDetectorRef selected = SelectedDetector();
    if (selected.Address < 0)
        return false;  // no detector selected: nothing to say
    if (selected != PanelDetector) {
        ShowMessage(LineText::NotRead);
        return false;
    }
    return !RefuseOtherLine(selected);
}

const TDevice* TFormMain::ShownSelected()
{
    const TDevice* d = SelectedNode ? Devices[NodeAddress(SelectedNode)] : nullptr;
    return d && PanelShowsSelected() ? d : nullptr;
}

const TDevice* TFormMain::PanelWriteTarget()
{
    if (!SelectedNode || !LineFreeForWrite())
        return nullptr;
    return ShownSelected();
}

bool TFormMain::RefuseOtherLine(const TDetectorId& detector)
{
    if (detector.Address < 0 || detector.OnLine(ComPort.Port()))
        return false;  // no detector, or one of this line
    ShowMessage(LineText::OtherLine(detector, LineName(detector.Line)), TMsgKind::Warning);
    return true;
}

QString TFormMain::LineName(const QString& port) { return port == DemoPortName ? DemoLineText : port; }

void TFormMain::MarkNodeLine(QTreeWidgetItem* node) const
{
    const TDevice* d = node ? Devices[NodeAddress(node)] : nullptr;
    if (!d)
        return;
    const bool open = d->Line == ComPort.Port();
    node->setToolTip(0, (open ? QStringLiteral("Прочитан на открытой линии: ")
                              : QStringLiteral("Прочитан на другой линии: "))
                            + LineName(d->Line));
    // a detector of another line stands greyed until it is read on the open one
    node->setForeground(0, open ? QBrush() : palette().brush(QPalette::Disabled, QPalette::Text));
}

void TFormMain::MarkNodeLines() const
{
    if (!DevTree)
        return;
    for (QTreeWidgetItemIterator it(DevTree); *it; ++it)
        if (IsDeviceNode(*it))
            MarkNodeLine(*it);
}

void TFormMain::DetectorRead(int address, std::int32_t serial)
{
    TDevice* d = Devices[address];
    if (!d)
        return;
    if (d->Serial == serial) {
        d->Line = ComPort.Port();
        MarkNodeLine(DeviceNode(address));
        return;
    }
    // Another detector answers at the node's address (another port was chosen, or the
    // detector was replaced): the node and its record stand for this one from now on,
    // under its family; nothing of the one before is kept. The record is renewed where
    // it is, so that whoever holds it holds this detector's.
    QTreeWidgetItem* node = DeviceNode(address);
    const std::optional<TSerialFamily> family = FamilyOfSerial(serial);
    const std::uint32_t before = d->Family;
    *d = TDevice{};
    d->Family = family ? family->Family : before;
    d->Serial = serial;
    d->Line = ComPort.Port();
    if (!node)
        return;
    node->setText(0, TaggedNodeText(ProgramJournal(), address, serial));
    MarkNodeLine(node);
    QTreeWidgetItem* from = node->parent();
    if (family && family->Family != before && from) {
        from->removeChild(node);
        FamilyNodeOf(*family)->addChild(node);
        if (from->childCount() == 0)
            DeleteTreeNode(from);
        DevTree->expandAll();
    }
    if (Trend.Address() == address) {
        TrendSelect(-1);  // the trend of the detector before ends with it
        TrendSelect(address);
    }
}

void TFormMain::RemoveDeviceNode(int address, QTreeWidgetItem* node)
{
    const TDevice* device = Devices.At(address);
    if (!device)
        return;
    const std::optional<TSerialFamily> family = FamilyOfSerial(device->Serial);
    if (!family || !FamilyNodes[family->Family])
        return;
    Devices.Remove(address);
    if (node && node == SelectedNode)
        DevPanel->hide();
    DeleteTreeNode(node);
    QTreeWidgetItem* familyNode = FamilyNodes[family->Family];
    if (familyNode && familyNode->childCount() == 0)
        DeleteTreeNode(familyNode);
}

}  // namespace sdv
