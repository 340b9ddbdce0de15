// The device tree driven with the mouse: selection by mouse-down, reading by double
// click, the event-log menu on the right button, and the removal of device nodes with
// the references that pointed to them.

#include "support/HoldLine.h"
#include "support/WindowFixture.h"

#include "app/widgets/ToolPanel.h"

#include <QAction>
#include <QMenu>
#include <QTreeWidget>

namespace sdv::test {
namespace {

class DeviceTreeTest : public WindowFixture {
protected:
    void SetUp() override
    {
        d2 = &AddDetector(SimModel::Sdv11, 2, 9400002);
        d3 = &AddDetector(SimModel::Sdv11, 3, 9400003);
        d5 = &AddDetector(SimModel::Sdv10, 5, 8000005);
        ASSERT_TRUE(Scan());
        ASSERT_EQ(TreeTexts(), (QStringList{"СДВ-11", "  #2 : 09400002", "  #3 : 09400003", "СДВ-10", "  #5 : 08000005"}));
    }

    int Reads() const { return ReadsHeard(*d2) + ReadsHeard(*d3) + ReadsHeard(*d5); }

    SimDetector* d2 = nullptr;
    SimDetector* d3 = nullptr;
    SimDetector* d5 = nullptr;
};

TEST_F(DeviceTreeTest, MouseDownSelectsADeviceNodeWithoutReadingIt)
{
    const int tx = form->TxCount;
    Select(3);
    EXPECT_EQ(form->ClickedNode, Node(3));
    EXPECT_EQ(form->SelectedNode, Node(3));
    EXPECT_EQ(form->TxCount, tx);
    RunFor(3000);
    EXPECT_EQ(Reads(), 0);

    // A family node is clicked but not selected.
    MouseDown(NodePoint(FamilyNode("СДВ-10")));
    EXPECT_EQ(form->ClickedNode, FamilyNode("СДВ-10"));
    EXPECT_EQ(form->SelectedNode, Node(3));

    // Empty space, and the row beside a node's text, hold no node: nothing changes.
    MouseDown(EmptyPoint());
    const QRect row = form->DevTree->visualItemRect(Node(2));
    MouseDown({form->DevTree->viewport()->width() - 3, row.center().y()});
    MouseDown({2, row.center().y()});  // the indentation left of the node
    EXPECT_EQ(form->ClickedNode, FamilyNode("СДВ-10"));
    EXPECT_EQ(form->SelectedNode, Node(3));

    // The right button selects as well.
    Select(5, Qt::RightButton);
    EXPECT_EQ(form->ClickedNode, Node(5));
    EXPECT_EQ(form->SelectedNode, Node(5));
    EXPECT_EQ(form->TxCount, tx);
}

TEST_F(DeviceTreeTest, DoubleClickReadsTheSelectedDetectorOnce)
{
    const int tx = form->TxCount;
    const QPoint p = NodePoint(Node(3));
    MouseDown(p);
    DoubleClick(p);
    EXPECT_EQ(form->DevPanel->Caption(), "#3 : 09400003");  // until the reply is decoded
    EXPECT_EQ(form->Modbus.CurrentTimeout(), 1000);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(form->TxCount, tx + 1);
    EXPECT_EQ(Status(1), QStringLiteral("Tx: %1").arg(tx + 1));
    ASSERT_FALSE(d3->Requests().empty());
    EXPECT_EQ(d3->Requests().back(), ReadRequest(3));
    EXPECT_EQ(ReadsHeard(*d3), 1);
    EXPECT_TRUE(form->DevPanel->isEnabled());  // the reply filled the panel
    EXPECT_FALSE(form->ReadPending());
    EXPECT_FALSE(form->TimerRead.Enabled());

    // A double click on empty space reads the node clicked last once more.
    DoubleClick(EmptyPoint());
    RunUntilIdle();
    EXPECT_EQ(ReadsHeard(*d3), 2);
    EXPECT_EQ(form->SelectedNode, Node(3));
    EXPECT_EQ(Reads(), 2);
}

TEST_F(DeviceTreeTest, DoubleClickOnAFamilyNodeReadsNothing)
{
    Select(2);
    const QPoint family = NodePoint(FamilyNode("СДВ-10"));
    MouseDown(family);
    DoubleClick(family);
    RunFor(3000);
    EXPECT_EQ(Reads(), 0);
    EXPECT_EQ(form->SelectedNode, Node(2));
    EXPECT_EQ(form->ClickedNode, FamilyNode("СДВ-10"));
}

TEST_F(DeviceTreeTest, DoubleClickWithNothingSelectedReadsNothing)
{
    DoubleClick(EmptyPoint());
    RunFor(3000);
    EXPECT_EQ(Reads(), 0);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(DeviceTreeTest, RightButtonOffersTheEventLogOnlyForFirmwareThatKeepsALog)
{
    mouse->Pos = {150, 120};
    const struct {
        int address;
        std::uint16_t firmware;
        bool menu;
    } rows[] = {
        {2, 0x0000, false},  // not read yet
        {2, 0x0853, true},   {2, 0x0603, false}, {2, 0x0703, true},  {2, 0x0845, true},
        {2, 0x0835, false},  {2, 0x0164, true},  // the special version of family 0
        {5, 0x0853, false},  // СДВ-10 keeps no event log at all
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.address << " 0x" << std::hex << r.firmware);
        form->Devices.At(r.address)->Regs[Reg::FirmwareVersion] = r.firmware;
        Select(r.address, Qt::RightButton);
        EXPECT_EQ(form->SelectedNode, Node(r.address));
        // the menu opens for every detector (its settings can be saved), the
        // event-log items only where the firmware keeps a log
        EXPECT_TRUE(form->MenuLog->isVisible());
        EXPECT_EQ(form->MenuLog->pos(), mouse->Pos);
        EXPECT_EQ(form->N1->isVisible(), r.menu);
        EXPECT_EQ(form->N2->isVisible(), r.menu);
        EXPECT_TRUE(form->ActSaveSettings->isVisible());
        form->MenuLog->hide();

        // never on the left button
        Select(r.address);
        EXPECT_FALSE(form->MenuLog->isVisible());
    }
}

TEST_F(DeviceTreeTest, EventLogMenuAfterARealRead)
{
    d2->SetFirmware(0x0853);
    Read(2);
    ASSERT_EQ(form->Devices.At(2)->Regs[Reg::FirmwareVersion], 0x0853);
    Select(2, Qt::RightButton);
    EXPECT_TRUE(form->MenuLog->isVisible());
    // The items are the event-log actions.
    form->ActReadLog->setEnabled(true);
    EXPECT_TRUE(form->N1->isEnabled());
    form->MenuLog->hide();
}

TEST_F(DeviceTreeTest, RemovingTheLastDeviceOfAFamilyRemovesTheFamilyNode)
{
    // The selected node goes: the device panel is hidden, the references are cleared.
    Select(5);
    ASSERT_TRUE(HoldLine(form->Line, TLineOp::Output, 5));
    ASSERT_EQ(form->TargetNode(), form->SelectedNode);
    form->DevPanel->show();
    form->RemoveDeviceNode(5, form->TargetNode());
    EXPECT_FALSE(form->Devices.Has(5));
    EXPECT_EQ(TreeTexts(), (QStringList{"СДВ-11", "  #2 : 09400002", "  #3 : 09400003"}));
    EXPECT_EQ(form->FamilyNodes[3], nullptr);
    EXPECT_EQ(form->SelectedNode, nullptr);
    EXPECT_EQ(form->ClickedNode, nullptr);
    EXPECT_EQ(form->TargetNode(), nullptr);
    EXPECT_TRUE(form->DevPanel->isHidden());
    form->Line.End(TLineEnd::Stopped);

    // A node that is not selected: the panel is left alone, the family node stays
    // while it has a device.
    form->DevPanel->show();
    Select(2);
    MouseDown(NodePoint(FamilyNode("СДВ-11")));
    form->RemoveDeviceNode(3, Node(3));
    EXPECT_FALSE(form->DevPanel->isHidden());
    EXPECT_EQ(TreeTexts(), (QStringList{"СДВ-11", "  #2 : 09400002"}));
    EXPECT_EQ(form->SelectedNode, Node(2));
    EXPECT_EQ(form->ClickedNode, FamilyNode("СДВ-11"));

    // The last one: the family node goes, and the click on it is forgotten.
    form->RemoveDeviceNode(2, Node(2));
    EXPECT_EQ(form->DevTree->topLevelItemCount(), 0);
    EXPECT_EQ(form->FamilyNodes[0], nullptr);
    EXPECT_EQ(form->ClickedNode, nullptr);
    EXPECT_EQ(form->SelectedNode, nullptr);
    EXPECT_TRUE(form->DevPanel->isHidden());
    EXPECT_EQ(form->Devices.Count(), 0);

    // Reads that come later find nothing to read.
    DoubleClick(EmptyPoint());
    form->TimerReadOnes.SetInterval(1000);
    form->TimerReadOnes.SetEnabled(true);
    RunFor(3000);
    EXPECT_EQ(Reads(), 0);

    // A later scan makes the family nodes again.
    ASSERT_TRUE(Scan());
    EXPECT_EQ(TreeTexts(), (QStringList{"СДВ-11", "  #2 : 09400002", "  #3 : 09400003", "СДВ-10", "  #5 : 08000005"}));
    EXPECT_NE(form->FamilyNodes[3], nullptr);
}

TEST_F(DeviceTreeTest, RemovalThatFindsNoRecordOrNoFamilyNodeChangesNothing)
{
    Select(2);
    const QStringList tree = TreeTexts();
    form->RemoveDeviceNode(7, Node(2));  // no record at 7
    form->RemoveDeviceNode(0, Node(2));
    form->RemoveDeviceNode(300, Node(2));
    form->Devices.At(3)->Serial = 9700000;  // a serial number of no family
    form->RemoveDeviceNode(3, Node(3));
    EXPECT_EQ(TreeTexts(), tree);
    EXPECT_TRUE(form->Devices.Has(3));
    EXPECT_EQ(form->SelectedNode, Node(2));
    EXPECT_FALSE(form->DevPanel->isHidden());
}

}  // namespace
}  // namespace sdv::test
