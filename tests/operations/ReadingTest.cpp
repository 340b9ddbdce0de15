// Reading the selected detector: the read request on the line, automatic reading every
// 2 s with its button and the write buttons it locks, the stop that waits for the
// outstanding reply, the scan that ends reading, and the two one-shot read timers.

#include "support/WindowFixture.h"
#include "support/HoldLine.h"

#include "app/widgets/ToolPanel.h"

#include <QAction>
#include <QToolButton>
#include <QTreeWidget>

namespace sdv::test {
namespace {

// These tests work the window's read buttons and timers against two simulated detectors, then
// count what reached them. SetUp puts addresses 7 and 9 on the line and scans before each test, so
// both have nodes to select; the scan also raises TxCount, which is why tests compare with a value
// taken first. A click or a timer setting starts a read, RunFor moves the simulated clock, and
// ReadsHeard tells how many reads a detector got. ExpectIdle is the common end state after a stop.
class ReadingTest : public WindowFixture {
protected:
    void SetUp() override
    {
        det = &AddDetector(SimModel::Sdv11, 7, 9400007);
        other = &AddDetector(SimModel::Sdv12, 9, 9500009);
        ASSERT_TRUE(Scan());
    }

    void ExpectIdle()
    {
        EXPECT_FALSE(form->TimerRead.Enabled());
        EXPECT_FALSE(form->ReadPending());
        EXPECT_EQ(form->BtRead->defaultAction(), form->ActRenew);
        EXPECT_EQ(form->BtRead->actions(), QList<QAction*>{form->ActRenew});
        EXPECT_EQ(form->BtRead->text(), "Читать");
        for (QObject* o : std::initializer_list<QObject*>{form->ActWriteOpt, form->ActWriteAddr})
            EXPECT_TRUE(qobject_cast<QAction*>(o)->isEnabled()) << o->objectName().toStdString();
        // isEnabledTo leaves out the state of DevPanel itself, so this tells whether the button
        // has its own lock, whatever the panel's state.
        EXPECT_TRUE(form->SpBtSetOptions->isEnabledTo(form->DevPanel));
        EXPECT_TRUE(form->SpBtSetAddr->isEnabledTo(form->DevPanel));
        EXPECT_TRUE(form->ActReadLog->isEnabled());
        EXPECT_TRUE(form->ActDelLog->isEnabled());
        EXPECT_EQ(Status(3), "");
    }

    SimDetector* det = nullptr;
    SimDetector* other = nullptr;
};

TEST_F(ReadingTest, ReadRequestAsksForRegisters0To18WithATimeoutOf1000)
{
    // A value other than the read's 1000, so that a read which overwrote the master's setting
    // would show below.
    form->Modbus.SetTimeout(1500);
    const int tx = form->TxCount;
    ASSERT_TRUE(form->RequestRegisters(7));
    EXPECT_EQ(form->Line.Op(), TLineOp::Read);
    EXPECT_EQ(form->Modbus.Timeout(), 1500) << "the read's time-out is its own";
    EXPECT_EQ(form->TxCount, tx + 1);
    EXPECT_EQ(Status(1), QStringLiteral("Tx: %1").arg(tx + 1));
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_FALSE(det->Requests().empty());
    // The request carries a count, not a last index: registers 0 to 18 make 19, which is 0013 in
    // hex.
    EXPECT_EQ(det->Requests().back().toHex(), "0703000000130461");  // function 03, from 0, 19 registers, CRC
}

TEST_F(ReadingTest, NoDeviceSelectedAsksForOne)
{
    const int tx = form->TxCount;
    // nothing selected, then a family node as the selection
    for (QTreeWidgetItem* selected : {static_cast<QTreeWidgetItem*>(nullptr), FamilyNode("СДВ-11")}) {
        // Cleared on each pass, so that a size of 1 means this click alone raised the message.
        dialogs.Clear();
        form->SelectedNode = selected;
        form->BtRead->click();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].Text, "Укажите прибор!");
        EXPECT_EQ(dialogs.messages[0].Kind, TMsgKind::Warning);
        EXPECT_EQ(dialogs.messages[0].Buttons, TMsgButtons::OkCancel);
        EXPECT_EQ(dialogs.messages[0].Pos, form->MessagePos());
        EXPECT_EQ(form->TxCount, tx);
        EXPECT_FALSE(form->TimerRead.Enabled());
        EXPECT_EQ(form->BtRead->defaultAction(), form->ActRenew);
    }
    // Long enough for two ticks of 2000 ms, so a timer started in spite of the refusal would be
    // heard. The expected 0 also shows that the scan in SetUp does not count as a read.
    RunFor(5000);
    EXPECT_EQ(ReadsHeard(*det), 0);
}

TEST_F(ReadingTest, AutomaticReadingEvery2Seconds)
{
    Select(7);
    const int tx = form->TxCount;
    form->BtRead->click();
    EXPECT_EQ(form->TxCount, tx + 1);
    EXPECT_TRUE(form->ReadPending());
    EXPECT_TRUE(form->TimerRead.Enabled());
    EXPECT_EQ(form->TimerRead.Interval(), 2000);
    EXPECT_EQ(form->BtRead->defaultAction(), form->ActReadStop);
    EXPECT_EQ(form->BtRead->actions(), QList<QAction*>{form->ActReadStop});
    EXPECT_EQ(form->BtRead->text(), "Стоп");
    EXPECT_EQ(form->BtRead->toolTip(), "Остановить автоматическое чтение данных");
    EXPECT_EQ(Status(3), "Автоматическое чтение");
    EXPECT_EQ(form->DevPanel->Caption(), "#7 : 09400007");
    EXPECT_FALSE(form->ActWriteOpt->isEnabled());
    EXPECT_FALSE(form->SpBtSetOptions->isEnabledTo(form->DevPanel));
    EXPECT_FALSE(form->ActWriteAddr->isEnabled());
    EXPECT_FALSE(form->SpBtSetAddr->isEnabledTo(form->DevPanel));

    // The first read goes out with the click itself. Stopping at 1999 ms and then adding 1 ms pins
    // the second read to 2000 ms exactly.
    RunFor(1999);
    EXPECT_EQ(ReadsHeard(*det), 1);
    EXPECT_FALSE(form->ReadPending());  // answered
    EXPECT_TRUE(form->DevPanel->isEnabled());
    RunFor(1);
    EXPECT_EQ(ReadsHeard(*det), 2);
    // Five more ticks: 2 reads so far and 5 now make 7.
    RunFor(5 * 2000);
    EXPECT_EQ(ReadsHeard(*det), 7);
    EXPECT_EQ(form->TxCount, tx + 7);
    EXPECT_EQ(ReadsHeard(*other), 0);

    form->BtRead->click();  // "Стоп"
    ExpectIdle();
    RunFor(10000);
    EXPECT_EQ(ReadsHeard(*det), 7);
}

TEST_F(ReadingTest, StopWaitsForTheOutstandingRead)
{
    Select(7);
    // 400 ms, well inside the read's time-out of 1000 ms, so the reply ends the wait and not the
    // time-out.
    det->Faults.DelayUs = 400'000;
    form->BtRead->click();
    const qint64 sent = clock.NowMs();
    ASSERT_TRUE(form->ReadPending());
    // Nothing here calls RunFor: the stop itself lets the clock run until the read is over, so the
    // time that passes across this click is the length of the wait.
    form->BtRead->click();
    // the reply (about 400 ms later) ended the wait
    EXPECT_GE(clock.NowMs() - sent, 400);
    EXPECT_LT(clock.NowMs() - sent, 1000);
    EXPECT_EQ(form->RxCount, 3);  // two probes and the read
    ExpectIdle();

    // A detector that stays silent: the wait ends with the time-out.
    det->Faults.Silent = true;
    form->BtRead->click();
    const qint64 silent = clock.NowMs();
    form->BtRead->click();
    // With no reply the stop has to last the full 1000 ms time-out; the upper bound allows 100 ms
    // on top of it. The window must then be as idle as after an answered read.
    EXPECT_GE(clock.NowMs() - silent, 1000);
    EXPECT_LT(clock.NowMs() - silent, 1100);
    EXPECT_EQ(LogLines().last(), "Timeout!");
    ExpectIdle();
}

TEST_F(ReadingTest, StopWithNoReadOutstandingReturnsAtOnce)
{
    // No read has been started, so everything is locked by hand. ExpectIdle passes only if the
    // stop itself unlocks each of these, not merely those that a read had locked.
    form->ActReadLog->setEnabled(false);
    form->ActDelLog->setEnabled(false);
    form->ActWriteOpt->setEnabled(false);
    form->ActWriteAddr->setEnabled(false);
    form->SpBtSetOptions->setEnabled(false);
    form->SpBtSetAddr->setEnabled(false);
    const qint64 now = clock.NowMs();
    form->ActReadStop->trigger();
    EXPECT_EQ(clock.NowMs(), now);
    ExpectIdle();
}

TEST_F(ReadingTest, ScanEndsAutomaticReadingAtItsNextTick)
{
    Select(7);
    form->BtRead->click();
    // Leaves time for the reply, so the scan below starts with no read outstanding.
    RunFor(500);
    ASSERT_FALSE(form->ReadPending());
    form->BtFind->click();
    ASSERT_TRUE(form->Searching());
    EXPECT_EQ(form->TimerFind.Interval(), 600);  // the read's own time-out is not left to the master
    EXPECT_TRUE(form->TimerRead.Enabled());
    // ActRenew does nothing while the scan runs
    const int reads = ReadsHeard(*det);
    form->ActRenew->trigger();
    EXPECT_EQ(ReadsHeard(*det), reads);

    RunFor(1500);  // the tick of TimerRead at 2000 ms after the read
    EXPECT_FALSE(form->TimerRead.Enabled());
    EXPECT_EQ(form->BtRead->defaultAction(), form->ActRenew);
    EXPECT_TRUE(form->ActWriteOpt->isEnabled());
    EXPECT_TRUE(form->SpBtSetAddr->isEnabledTo(form->DevPanel));
    EXPECT_TRUE(form->Searching());  // the scan goes on
    ASSERT_TRUE(RunUntil([this] { return !form->Searching(); }, 300000));
    EXPECT_EQ(ReadsHeard(*det), reads);
}

TEST_F(ReadingTest, TicksSendNothingWhileCalibrating)
{
    Select(7);
    form->BtRead->click();
    RunFor(500);
    ASSERT_TRUE(HoldLine(form->Line, TLineOp::Calibration, -1));
    // Three ticks come while the line is held. They send nothing, yet the timer stays on, unlike
    // under a scan, where the tick ends automatic reading.
    RunFor(3 * 2000);
    EXPECT_EQ(ReadsHeard(*det), 1);
    EXPECT_TRUE(form->TimerRead.Enabled());
    form->Line.End(TLineEnd::Stopped);
    // Any 2000 ms stretch holds one tick, so exactly one read follows once the line is free.
    RunFor(2000);
    EXPECT_EQ(ReadsHeard(*det), 2);
    form->ActReadStop->trigger();
}

TEST_F(ReadingTest, Timer5secReadsOnlyWithItsLongInterval)
{
    Select(7);
    // Only the 15000 ms interval leads to a read; with the others the timer runs out without
    // sending.
    for (const auto& [interval, reads] : {std::pair{2000, 0}, {500, 0}, {10000, 0}, {15000, 1}}) {
        SCOPED_TRACE(interval);
        const int before = ReadsHeard(*det);
        const int tx = form->TxCount;
        form->Timer5sec.SetInterval(interval);
        form->Timer5sec.SetEnabled(true);
        RunFor(interval - 1);
        EXPECT_TRUE(form->Timer5sec.Enabled());
        // Three more intervals show that the timer fires once: for 15000 the checks fall at 14999
        // and 59999 ms, where a repeating timer would have read at 15000, 30000 and 45000.
        RunFor(3 * interval);
        EXPECT_FALSE(form->Timer5sec.Enabled());
        EXPECT_EQ(ReadsHeard(*det) - before, reads);
        EXPECT_EQ(form->TxCount - tx, reads);
    }
    // no selection: nothing to read
    form->RemoveDeviceNode(7, Node(7));
    form->Timer5sec.SetInterval(15000);
    form->Timer5sec.SetEnabled(true);
    RunFor(20000);
    EXPECT_FALSE(form->Timer5sec.Enabled());
    // The one read is that of the 15000 ms pass above; the run without a selection adds none.
    EXPECT_EQ(ReadsHeard(*det), 1);
}

TEST_F(ReadingTest, TimerReadOnesReadsTheSelectedDetectorOnce)
{
    Select(9);
    // Emptied so that the caption expected after the tick must have been written by this read.
    form->DevPanel->SetCaption(QString());
    form->TimerReadOnes.SetInterval(1000);
    form->TimerReadOnes.SetEnabled(true);
    RunFor(999);
    EXPECT_EQ(ReadsHeard(*other), 0);
    RunFor(1);
    EXPECT_FALSE(form->TimerReadOnes.Enabled());
    EXPECT_EQ(form->DevPanel->Caption(), "#9 : 09500009");
    // Would hold two ticks of automatic reading, so a count still at 1 proves a single read.
    RunFor(5000);
    EXPECT_EQ(ReadsHeard(*other), 1);
    EXPECT_FALSE(form->ReadPending());  // the re-read is no automatic reading
}

}  // namespace
}  // namespace sdv::test
