// The bus scan on a simulated line: every address 1..247 probed once, the families by
// serial number, the family nodes, the actions and the button it switches, the port
// opened by the first scan, and the cases in which no scan starts or a node is left out.

#include "support/WindowFixture.h"
#include "support/HoldLine.h"

#include "app/Images.h"
#include "app/widgets/ToolPanel.h"
#include "operations/Scan.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <optional>
#include <vector>

namespace sdv::test {
namespace {

// Checks the probes by the bytes written to the simulated line, independently of the counters and
// status texts the form keeps itself.
class ScanTest : public WindowFixture {
protected:
    // Addresses of the probes on the line (read of registers 1..2), in order.
    std::vector<int> Probes() const
    {
        std::vector<int> out;
        // A probe is an 8-byte Modbus RTU frame: address, function 03, start 0001, count 0002 and
        // two bytes of CRC. The full read of a detector starts at 0 with 19 registers and is
        // passed over. The cast to an unsigned byte keeps addresses above 127 from turning
        // negative where char is signed. With no line the list stays empty.
        if (const SimLine* line = Line())
            for (const QByteArray& b : line->Written())
                if (b.size() == 8 && b[1] == 0x03 && b[2] == 0 && b[3] == 1 && b[4] == 0 && b[5] == 2)
                    out.push_back(static_cast<std::uint8_t>(b[0]));
        return out;
    }
};

// The serial number decides the family and the address decides the order, so the six detectors are
// spread to open the family nodes in a known order and to have two families filled twice. 9499999
// and 9500000 are neighbours on the two sides of a family border.
TEST_F(ScanTest, FullScanProbesEveryAddressOnceAndFilesDetectorsUnderTheirFamilies)
{
    AddDetector(SimModel::Sdv11, 1, 9400123);
    AddDetector(SimModel::Sdv10, 17, 8000001);
    AddDetector(SimModel::Sdv13, 40, 9600001);
    AddDetector(SimModel::Sdv11, 120, 9499999);
    AddDetector(SimModel::Krt1, 200, 8600000);
    AddDetector(SimModel::Sdv12, 247, 9500000);

    ASSERT_TRUE(Scan());

    std::vector<int> expected;
    for (int a = 1; a <= 247; ++a)
        expected.push_back(a);
    EXPECT_EQ(Probes(), expected);  // address 0 (broadcast) is never probed
    // Every probe counts as sent, but only the six detectors answer, hence 247 against 6.
    EXPECT_EQ(form->TxCount, 247);
    EXPECT_EQ(Status(1), "Tx: 247");
    EXPECT_EQ(Status(2), "Rx: 6");

    // Family nodes in the order their first detector was found; the family 2 node
    // was made by an СДВ-13 and also holds the KRT-1 found later.
    EXPECT_EQ(TreeTexts(), (QStringList{"СДВ-11", "  #1 : 09400123", "  #120 : 09499999",  //
                                        "СДВ-10", "  #17 : 08000001",                      //
                                        "СДВ-13", "  #40 : 09600001", "  #200 : 08600000", //
                                        "СДВ-12", "  #247 : 09500000"}));
    // The family number is the index into FamilyNodes and one less than the node's image: СДВ-10
    // is family 3 and has image 4. A family node gives -1 as its address, which tells it from a
    // detector's node.
    for (const auto& [caption, family] : {std::pair{"СДВ-11", 0}, {"СДВ-10", 3}, {"СДВ-13", 2}, {"СДВ-12", 1}}) {
        QTreeWidgetItem* node = FamilyNode(caption);
        ASSERT_NE(node, nullptr) << caption;
        EXPECT_EQ(TFormMain::NodeImage(node), family + 1) << caption;
        EXPECT_EQ(form->FamilyNodes[static_cast<std::size_t>(family)], node) << caption;
        EXPECT_TRUE(node->isExpanded()) << caption;
        EXPECT_EQ(TFormMain::NodeAddress(node), -1) << caption;
    }
    // Here 40 and 200 carry the same family 2 although one is an СДВ-13 and the other a KRT-1; the
    // family alone does not give the model's name.
    for (const auto& [address, family, serial] :
         {std::tuple{1, 0u, 9400123}, {17, 3u, 8000001}, {40, 2u, 9600001}, {120, 0u, 9499999}, {200, 2u, 8600000},
          {247, 1u, 9500000}}) {
        QTreeWidgetItem* node = Node(address);
        ASSERT_NE(node, nullptr) << address;
        EXPECT_EQ(TFormMain::NodeImage(node), Img24::Device) << address;
        const TDevice* d = form->Devices.At(address);
        ASSERT_NE(d, nullptr) << address;
        EXPECT_EQ(d->Family, family) << address;
        EXPECT_EQ(d->Serial, serial) << address;
    }
    EXPECT_EQ(form->Devices.Count(), 6);

    // The scan ended by itself after 247.
    EXPECT_FALSE(form->Searching());
    // The timer has to be off as well: left running, it would tick on after the end of the scan.
    EXPECT_FALSE(form->TimerFind.Enabled());
    EXPECT_EQ(form->ScanAddress(), 0);
    EXPECT_EQ(Status(3), "Поиск окончен");
    ASSERT_FALSE(LogLines().isEmpty());
    EXPECT_EQ(LogLines().last(), "Поиск окончен");
    // Each detector found left its two register lines; silent addresses left nothing.
    EXPECT_EQ(LogLines().size(), 6 * 2 + 1);
    // Serial 9400123 is 0x008F6F3B, so register 1 holds its upper half, 008F, and register 2 the
    // lower half, 6F3B. With two such lines for each of six detectors and the closing line, the
    // log has 13.
    EXPECT_EQ(LogLines().first(), "Прибор:1  Функция:03  Регистр:0001 = 008F");
}

TEST_F(ScanTest, SerialNumberGivesTheFamilyAndItsCaption)
{
    // The serial is unsigned here because it is put into two registers as raw bits; the program
    // reads them back as a signed number, which the rows from 0x80000000 on make visible.
    const struct {
        std::uint32_t serial;
        const char* caption;  // null: ignored
        int family;
    } rows[] = {
        {8499999, "СДВ-10", 3}, {8500000, "KRT-1D", 1}, {8599999, "KRT-1D", 1}, {8600000, "KRT-1", 2},
        {9399999, "KRT-1", 2},  {9400000, "СДВ-11", 0}, {9500000, "СДВ-12", 1}, {9699999, "СДВ-13", 2},
        {9700000, nullptr, 0},  {0x7FFFFFFF, nullptr, 0},
        {0x80000000, "СДВ-10", 3},  // registers 0x8000 0x0000: a negative serial number
        {0xFFFFFFFF, "СДВ-10", 3}, {0, "СДВ-10", 3},
    };
    // The bus holds one detector at a time, always at address 9. Each scan discards the tree and
    // the records of the one before, so the rows do not affect each other.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.serial);
        bus.Clear();
        AddDetector(SimModel::Sdv10, 9, r.serial).SetSerial(r.serial);
        ASSERT_TRUE(Scan());
        // A serial number outside the table leaves nothing at all: no detector node, no record and
        // no empty family node.
        if (!r.caption) {
            EXPECT_TRUE(TreeTexts().isEmpty());
            EXPECT_FALSE(form->Devices.Has(9));
            continue;
        }
        // The zero is put in front of the signed number as it is and is no padding to a width:
        // serial 0 becomes "00" and 0xFFFFFFFF, which is -1, becomes "0-1".
        const QString text = QStringLiteral("#9 : 0") + QString::number(static_cast<std::int32_t>(r.serial));
        EXPECT_EQ(TreeTexts(), (QStringList{r.caption, "  " + text}));
        ASSERT_NE(FamilyNode(r.caption), nullptr);
        EXPECT_EQ(TFormMain::NodeImage(FamilyNode(r.caption)), r.family + 1);
        ASSERT_TRUE(form->Devices.Has(9));
        EXPECT_EQ(form->Devices.At(9)->Family, static_cast<std::uint32_t>(r.family));
        EXPECT_EQ(form->Devices.At(9)->Serial, static_cast<std::int32_t>(r.serial));
    }
}

TEST_F(ScanTest, FamilyNodeIsCaptionedByTheFirstDetectorOfTheFamily)
{
    // Two ranges of serial numbers share one family: 85xxxxx and 95xxxxx are family 1, 86xxxxx and
    // 96xxxxx are family 2. The scan goes up through the addresses, so the detector at 3 is found
    // before the one at 8 and gives the node its caption; swapping the serials swaps the caption.
    const struct {
        std::uint32_t first, second;
        QStringList tree;
    } rows[] = {
        {8500000, 9500001, {"KRT-1D", "  #3 : 08500000", "  #8 : 09500001"}},
        {9500001, 8500000, {"СДВ-12", "  #3 : 09500001", "  #8 : 08500000"}},
        {8600000, 9600000, {"KRT-1", "  #3 : 08600000", "  #8 : 09600000"}},
        {9600000, 8600000, {"СДВ-13", "  #3 : 09600000", "  #8 : 08600000"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.tree.first().toStdString());
        bus.Clear();
        AddDetector(SimModel::Sdv12, 3, r.first);
        AddDetector(SimModel::Sdv12, 8, r.second);
        ASSERT_TRUE(Scan());
        EXPECT_EQ(TreeTexts(), r.tree);
        // The second detector must join the node of the first, not open one under its own name.
        EXPECT_EQ(form->DevTree->topLevelItemCount(), 1);
    }
}

TEST_F(ScanTest, FamilyTable)
{
    // The sorting by itself, at every edge of the table.
    const struct {
        std::int32_t serial;
        std::optional<std::uint32_t> family;
        // The index of the caption, finer than the family: 8500000 and 9500000 are both family 1
        // but have names 4 (KRT-1D) and 1 (СДВ-12). It does not count in the rows without a
        // family.
        int name;
    } rows[] = {
        {INT32_MIN, 3, 3}, {-1, 3, 3},      {0, 3, 3},          {8499999, 3, 3},    {8500000, 1, 4},
        {8599999, 1, 4},   {8600000, 2, 5}, {9399999, 2, 5},    {9400000, 0, 0},    {9499999, 0, 0},
        {9500000, 1, 1},   {9599999, 1, 1}, {9600000, 2, 2},    {9699999, 2, 2},    {9700000, {}, 0},
        {INT32_MAX, {}, 0},
    };
    for (const auto& r : rows) {
        const std::optional<TSerialFamily> f = FamilyOfSerial(r.serial);
        // Fatal on a mismatch, because the row's family is dereferenced below on the strength of
        // the result having one.
        ASSERT_EQ(f.has_value(), r.family.has_value()) << r.serial;
        if (f) {
            EXPECT_EQ(f->Family, *r.family) << r.serial;
            EXPECT_EQ(f->NameIndex, r.name) << r.serial;
        }
    }
}

TEST_F(ScanTest, ScanSwitchesActionsAndTheFindButton)
{
    AddDetector(SimModel::Sdv11, 2);
    // Enabled by hand first, so that the checks during the scan see it switch them off rather than
    // find them off already.
    for (QAction* a : {form->ActZero, form->ActZero2, form->ActCalb, form->ActInit, form->ActReadLog, form->ActDelLog})
        a->setEnabled(true);
    form->DevPanel->setEnabled(true);

    // A click on the button, not a trigger of the action, so the test also covers which action the
    // button holds at the moment.
    form->BtFind->click();  // the user presses "Найти"
    ASSERT_TRUE(form->Searching());
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActStop);
    EXPECT_EQ(form->BtFind->actions(), QList<QAction*>{form->ActStop});  // no drop-down of the former action
    EXPECT_EQ(form->BtFind->text(), "Стоп");
    EXPECT_EQ(form->BtFind->toolTip(), "Остановить поиск");
    EXPECT_TRUE(form->TimerFind.Enabled());
    EXPECT_FALSE(form->DevPanel->isEnabled());
    for (QAction* a : {form->ActZero, form->ActZero2, form->ActCalb, form->ActInit, form->ActReadLog, form->ActDelLog})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(form->ActRenew->isEnabled());
    EXPECT_FALSE(form->ActSaveToFile->isEnabled());

    // Three ticks of 600 ms: addresses 1 to 3 have been probed, and the reply of 2 has had a whole
    // interval to arrive.
    RunFor(3 * 600);
    EXPECT_EQ(Status(3), "Поиск: 3");
    EXPECT_NE(Node(2), nullptr);

    form->BtFind->click();  // now "Стоп"
    EXPECT_FALSE(form->Searching());
    EXPECT_FALSE(form->TimerFind.Enabled());
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActFind);
    EXPECT_EQ(form->BtFind->actions(), QList<QAction*>{form->ActFind});
    EXPECT_EQ(form->BtFind->text(), "Найти");
    EXPECT_EQ(form->BtFind->toolTip(), "Начать поиск приборов");
    for (QAction* a : {form->ActRenew, form->ActSaveToFile, form->ActReadLog, form->ActDelLog})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    // left as they were by the stop
    for (QAction* a : {form->ActZero, form->ActZero2, form->ActCalb, form->ActInit})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(form->DevPanel->isEnabled());
    EXPECT_EQ(form->ScanAddress(), 0);
    EXPECT_EQ(Status(3), "Поиск окончен");
    EXPECT_EQ(LogLines().last(), "Поиск окончен");

    // Nothing is probed after the stop.
    const std::size_t probes = Probes().size();
    // More than eight probe intervals, enough for a timer still running to betray itself.
    RunFor(5000);
    EXPECT_EQ(Probes().size(), probes);
}

TEST_F(ScanTest, LastAddressIsProbedAndTheNextTickEndsTheScan)
{
    AddDetector(SimModel::Sdv11, 247);
    form->ActFind->trigger();
    // Reaching 247 takes 247 × 600 = 148200 ms, so the limit must lie above that.
    ASSERT_TRUE(RunUntil([this] { return form->ScanAddress() == 247; }, 200000));
    EXPECT_TRUE(form->Searching());
    EXPECT_EQ(Status(3), "Поиск: 247");
    EXPECT_EQ(Probes().back(), 247);

    // The last address gets a full interval too: up to 599 ms after its probe the scan is still on
    // and can take the reply, and the tick at 600 ms ends it.
    RunFor(599);
    EXPECT_TRUE(form->Searching());  // the reply of 247 arrives meanwhile
    EXPECT_NE(Node(247), nullptr);
    RunFor(1);
    EXPECT_FALSE(form->Searching());
    EXPECT_EQ(Status(3), "Поиск окончен");
    // The tick that ends the scan sends nothing, so the count stays at 247.
    EXPECT_EQ(Probes().size(), 247u);
    EXPECT_EQ(form->TxCount, 247);
}

TEST_F(ScanTest, ProbeIntervalIsTheMastersTimeoutAndAHundred)
{
    AddDetector(SimModel::Sdv11, 1);
    // The first scan opens the port and sets the time-out to 500 ms.
    EXPECT_FALSE(form->ComPort.Active());
    form->ActFind->trigger();
    EXPECT_TRUE(form->ComPort.Active());
    EXPECT_EQ(form->Modbus.Timeout(), 500);
    // 500 ms of time-out and 100 more. A probe has therefore been answered or given up before the
    // next one goes out.
    EXPECT_EQ(form->TimerFind.Interval(), 600);
    // The first probe goes out one interval after the start, the next one later.
    RunFor(599);
    EXPECT_TRUE(Probes().empty());
    RunFor(1);
    EXPECT_EQ(Probes(), std::vector<int>{1});
    RunFor(599);
    EXPECT_EQ(Probes().size(), 1u);
    RunFor(1);
    EXPECT_EQ(Probes(), (std::vector<int>{1, 2}));
    // Stopped by hand so that the complete scan below starts from rest.
    form->ActStop->trigger();

    // The time-out stays 500 ms for later scans ...
    ASSERT_TRUE(Scan());
    EXPECT_EQ(form->Modbus.Timeout(), 500);
    // ... also after a read and a write: their own time-outs (1000 and 1500 ms) are not
    // left to the master, and the next scan still probes every 600 ms.
    Read(1);
    form->SpBtSetOptions->click();
    // The write goes on after the click, and the master's time-out may be judged only once the
    // line is free again.
    ASSERT_TRUE(RunUntil([this] { return form->Line.Idle(); }));
    EXPECT_EQ(form->Modbus.Timeout(), 500);
    form->ActFind->trigger();
    EXPECT_EQ(form->TimerFind.Interval(), 600);
    // Can safely follow the trigger because the first probe goes out a whole interval later; the
    // empty log then shows the probes of this scan alone.
    Line()->ClearWritten();
    RunFor(599);
    EXPECT_TRUE(Probes().empty());
    RunFor(1);
    EXPECT_EQ(Probes(), std::vector<int>{1});
}

TEST_F(ScanTest, PortThatCannotBeOpenedIsReportedAndNoScanStarts)
{
    AddDetector(SimModel::Sdv11, 4);
    ASSERT_TRUE(Scan());
    // Closed again, since a port left open from the first scan would not have to be opened and the
    // error would not come up.
    form->ComPort.SetActive(false);
    ports.SetOpenError(PortName, SimPortError::Busy);
    // A value other than 500, so that the scan can be seen to set the time-out before it fails to
    // open the port.
    form->Modbus.SetTimeout(1000);
    const QStringList tree = TreeTexts();

    form->ActFind->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].Text, "Device \"COM1\" Open Error !!!\rDevice or resource busy");
    EXPECT_EQ(dialogs.messages[0].Pos, form->MessagePos());
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_FALSE(form->Searching());
    EXPECT_FALSE(form->TimerFind.Enabled());
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActFind);
    // The failed opening must come before the tree and the records are thrown away: the user keeps
    // what the last scan found.
    EXPECT_EQ(form->Modbus.Timeout(), 500);  // the only change
    EXPECT_EQ(TreeTexts(), tree);
    EXPECT_TRUE(form->Devices.Has(4));

    // Once the port can be opened, the scan runs.
    ports.SetOpenError(PortName, QString());
    ASSERT_TRUE(Scan());
    EXPECT_EQ(TreeTexts(), tree);
}

TEST_F(ScanTest, NoScanWhileReadingWritingOrCalibrating)
{
    AddDetector(SimModel::Sdv11, 4);
    ASSERT_TRUE(Scan());
    // With the port closed and the time-out at 1000 ms, even a scan that begins and gives up would
    // leave a trace: it would open the port or set 500 ms.
    form->ComPort.SetActive(false);
    form->Modbus.SetTimeout(1000);
    const QStringList tree = TreeTexts();
    for (TLineOp op : {TLineOp::Read, TLineOp::Options, TLineOp::Calibration, TLineOp::Output}) {
        // Puts the operation on the line for detector 4 with no real exchange, so each kind of
        // operation can be tried in the same way.
        ASSERT_TRUE(HoldLine(form->Line, op, 4));
        form->ActFind->trigger();
        EXPECT_FALSE(form->Searching());
        EXPECT_FALSE(form->ComPort.Active());
        EXPECT_EQ(form->Modbus.Timeout(), 1000);
        EXPECT_FALSE(form->TimerFind.Enabled());
        EXPECT_EQ(form->BtFind->defaultAction(), form->ActFind);
        EXPECT_EQ(TreeTexts(), tree);
        EXPECT_TRUE(dialogs.messages.empty());
        // Frees the line for the operation of the next round.
        form->Line.End(TLineEnd::Stopped);
    }
}

TEST_F(ScanTest, TwoDetectorsAtOneAddressAreBothLeftOut)
{
    // Two detectors that share an address cannot be told apart on the line, so neither serial
    // number may be filed under 8. The scan says nothing about it and goes on to 9.
    AddDetector(SimModel::Sdv11, 8, 9400001);
    AddDetector(SimModel::Sdv12, 8, 9500002);
    AddDetector(SimModel::Sdv11, 9, 9400003);
    ASSERT_TRUE(Scan());
    EXPECT_EQ(Node(8), nullptr);
    EXPECT_FALSE(form->Devices.Has(8));
    EXPECT_EQ(TreeTexts(), (QStringList{"СДВ-11", "  #9 : 09400003"}));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ScanTest, DetectorsThatFailTheProbeAreLeftOutAndTheScanGoesOn)
{
    AddDetector(SimModel::Sdv11, 3).Faults.BadCrc = true;
    // Answers 700 ms after its probe, when the probe of 5 is already out at 600 ms. The late reply
    // must be filed neither under 4 nor under 5.
    AddDetector(SimModel::Sdv11, 4).Faults.DelayUs = 700'000;  // past the 500 ms time-out
    // The exception is tied to the upper serial register, which is one of the two a probe reads,
    // so the probe itself is refused.
    AddDetector(SimModel::Sdv11, 5).Faults.Exceptions[Reg::SerialHigh] = SimException::DeviceFailure;
    AddDetector(SimModel::Sdv11, 6, 9400006);
    ASSERT_TRUE(Scan());
    EXPECT_EQ(TreeTexts(), (QStringList{"СДВ-11", "  #6 : 09400006"}));
    EXPECT_EQ(form->Devices.Count(), 1);
    // the refusal is reported as every exception reply is
    EXPECT_EQ(dialogs.Texts(), QStringList{"Ошибка записи!"});
    // None of the three failures cuts the scan short or has an address probed a second time.
    EXPECT_EQ(Probes().size(), 247u);
}

TEST_F(ScanTest, NewScanThrowsAwayTheTreeTheRecordsAndTheNodeReferences)
{
    AddDetector(SimModel::Sdv11, 5, 9400005);
    SimDetector& gone = AddDetector(SimModel::Sdv10, 6);
    ASSERT_TRUE(Scan());
    // Fills both node references, so that the new scan has something to clear.
    Select(5);
    ASSERT_NE(form->SelectedNode, nullptr);
    ASSERT_NE(form->ClickedNode, nullptr);
    bus.Remove(gone);

    // Triggered without running on, to look at the state before the first probe goes out.
    form->ActFind->trigger();
    EXPECT_EQ(form->DevTree->topLevelItemCount(), 0);
    EXPECT_EQ(form->Devices.Count(), 0);
    // The items these pointers refer to are deleted with the old tree; a pointer kept here would
    // dangle and be used at the next click or read.
    EXPECT_EQ(form->SelectedNode, nullptr);
    EXPECT_EQ(form->ClickedNode, nullptr);
    EXPECT_EQ(form->TargetNode(), nullptr);
    for (QTreeWidgetItem* f : form->FamilyNodes)
        EXPECT_EQ(f, nullptr);

    ASSERT_TRUE(RunUntil([this] { return !form->Searching(); }, 200000));
    EXPECT_EQ(TreeTexts(), (QStringList{"СДВ-11", "  #5 : 09400005"}));
    EXPECT_FALSE(form->Devices.Has(6));
}

TEST_F(ScanTest, DoubleClickEndsTheScan)
{
    AddDetector(SimModel::Sdv11, 1);
    form->ActFind->trigger();
    // Ten ticks, so ten probes. The count must still be 10 after the double click, which shows
    // that ending the scan did not start a read as well.
    RunFor(10 * 600);
    ASSERT_TRUE(form->Searching());
    DoubleClick(EmptyPoint());
    EXPECT_FALSE(form->Searching());
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActFind);
    EXPECT_EQ(Status(3), "Поиск окончен");
    EXPECT_EQ(form->TxCount, 10);  // no read: nothing was selected
}

TEST_F(ScanTest, ReadDuringAScanDoesNothing)
{
    AddDetector(SimModel::Sdv11, 1);
    ASSERT_TRUE(Scan());
    // Selected before the scan starts, so there was a detector to read when the scan took over.
    Select(1);
    form->ActFind->trigger();
    // Taken after the start, so that the comparison covers the read request and nothing the scan
    // did at its beginning.
    const int tx = form->TxCount;
    form->ActRenew->trigger();
    EXPECT_EQ(form->TxCount, tx);
    EXPECT_FALSE(form->ReadPending());
    EXPECT_FALSE(form->TimerRead.Enabled());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ScanTest, ClosingTheWindowDuringAScanStopsIt)
{
    AddDetector(SimModel::Sdv11, 1);
    form->ActFind->trigger();
    RunFor(3 * 600);
    // Closing must stop the timer and close the port together: a tick after it would probe through
    // a closed port and a window on its way out.
    form->close();
    EXPECT_FALSE(form->Searching());
    EXPECT_FALSE(form->TimerFind.Enabled());
    EXPECT_FALSE(form->ComPort.Active());
    EXPECT_EQ(form->Devices.Count(), 0);
}

}  // namespace
}  // namespace sdv::test
