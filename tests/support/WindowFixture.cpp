/*
 * Builds the main window over a simulated port and turns test steps into mouse events and runs of
 * the virtual clock. Detectors go on the bus first, Scan fills the tree, and Select and Read then
 * find a node by address and click its text. Clicks end by running what is due on the clock, and
 * scans and reads run it further until the window reports that it has finished.
 */
#include "support/WindowFixture.h"

#include "app/widgets/DeviceBox.h"
#include "device/RegisterMap.h"
#include "support/Frames.h"
#include "link/Crc16.h"
#include "support/TreeClicks.h"

#include <QAction>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>

namespace sdv::test {

// Members initialise in the header's order, so clock, dialogs and ports exist before bus and
// services refer to them.
WindowFixture::WindowFixture()
    : bus(ports.Add(PortName)), services{clock, dialogs, ports.Factory()}
{
    form = std::make_unique<TFormMain>(services);
    form->ComBox->SetPortLister([] { return QList<TPortEntry>{{PortName, PortName}}; });
    form->ComPort.SetPort(PortName);
    form->ComBox->Reload();
    form->ShowPortText();
    auto m = std::make_unique<TestMouse>();
    // The raw pointer is taken before the move, which leaves m null.
    mouse = m.get();
    form->CursorMouse = std::move(m);
    // Shown (offscreen) so that the tree lays out its nodes for the mouse.
    form->show();
    clock.RunDue();
}

WindowFixture::~WindowFixture()
{
    // The window goes first, while the clock, dialogs and ports it was given still exist; mouse
    // dangles from here on.
    form.reset();
}

SimDetector& WindowFixture::AddDetector(SimModel model, int address, std::uint32_t serial)
{
    SimDetectorSpec spec;
    spec.Model = model;
    // Addresses must fit in a byte: 300 would wrap to 44.
    spec.Address = static_cast<std::uint8_t>(address);
    spec.Serial = serial;
    return AddDetector(spec);
}

SimDetector& WindowFixture::AddDetector(const SimDetectorSpec& spec) { return bus.Add(spec); }

QByteArray WindowFixture::ReadRequest(int address) { return test::ReadRequest(address, 0, RegisterCount); }

int WindowFixture::ReadsHeard(const SimDetector& detector)
{
    const QByteArray read = ReadRequest(detector.Address());
    // Only byte-identical requests count, so a read of another register range is left out.
    return static_cast<int>(std::count(detector.Requests().cbegin(), detector.Requests().cend(), read));
}

bool WindowFixture::RunUntilIdle(int limitMs)
{
    return clock.RunUntil([this] { return form->Modbus.RequestCount() == 0; }, limitMs);
}

bool WindowFixture::Scan()
{
    form->ActFind->trigger();
    // Without this check, a scan that never started would pass for one that had ended.
    if (!form->Searching())
        return false;
    // 248 ticks of at most the master's time-out + 100 ms
    const int limit = 249 * (form->Modbus.Timeout() + 100);
    // With a time-out of 200 ms the limit is 249 * 300 = 74700 ms of virtual time.
    return clock.RunUntil([this] { return !form->Searching(); }, limit);
}

void WindowFixture::Select(int address, Qt::MouseButton button)
{
    QTreeWidgetItem* node = Node(address);
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_NE(node, nullptr) << "no node for address " << address;
    MouseDown(NodePoint(node), button);
}

void WindowFixture::Read(int address)
{
    QTreeWidgetItem* node = Node(address);
    ASSERT_NE(node, nullptr) << "no node for address " << address;
    const QPoint p = NodePoint(node);
    MouseDown(p);
    DoubleClick(p);
    EXPECT_TRUE(RunUntilIdle());
}

QTreeWidgetItem* WindowFixture::Node(int address) const { return DeviceNode(form->DevTree, address); }

QTreeWidgetItem* WindowFixture::FamilyNode(const QString& caption) const
{
    QTreeWidget* tree = form->DevTree;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == caption)
            return tree->topLevelItem(i);
    return nullptr;
}

QPoint WindowFixture::NodePoint(const QTreeWidgetItem* node) const
{
    QTreeWidget* tree = form->DevTree;
    // Scrolling comes first because the rectangle is relative to the viewport; points taken before
    // a scroll go stale.
    tree->scrollToItem(node);
    const QRect r = tree->visualItemRect(node);
    // past the image, on the first letters of the text
    return {r.left() + tree->iconSize().width() + 10, r.center().y()};
}

QPoint WindowFixture::EmptyPoint() const
{
    QTreeWidget* tree = form->DevTree;
    // Two pixels above the bottom edge, so it is empty only while the nodes end higher up.
    return {tree->viewport()->width() / 2, tree->viewport()->height() - 2};
}

void WindowFixture::MouseDown(const QPoint& p, Qt::MouseButton button)
{
    QWidget* viewport = form->DevTree->viewport();
    QTest::mousePress(viewport, button, Qt::NoModifier, p);
    QTest::mouseRelease(viewport, button, Qt::NoModifier, p);
    clock.RunDue();
}

void WindowFixture::DoubleClick(const QPoint& p)
{
    QTest::mouseDClick(form->DevTree->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    clock.RunDue();
}

QStringList WindowFixture::TreeTexts() const
{
    QStringList out;
    QTreeWidget* tree = form->DevTree;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* family = tree->topLevelItem(i);
        out << family->text(0);
        for (int j = 0; j < family->childCount(); ++j)
            out << QStringLiteral("  ") + family->child(j)->text(0);
    }
    return out;
}

}  // namespace sdv::test
