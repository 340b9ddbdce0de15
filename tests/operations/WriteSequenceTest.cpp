// The option write sequence on a simulated line: the registers in their order on the
// wire, the values written, the status texts, the end with and without a re-read, and
// the failures that end it. The 20 mA trim rows of the same step function.

#include "WriteFixture.h"

#include "operations/WriteSequence.h"
#include "operations/core/ops/WriteOps.h"
#include "support/HoldLine.h"

#include <QToolButton>

namespace sdv::test {
namespace {

// The closing text of a sequence that went through, compared as a whole, so any extra dialog makes
// the lists differ.
const QString OptionsWritten = QStringLiteral("Параметры изменены!");
// Shown when the detector stops answering. A write refused by the detector gives a different,
// shorter text.
const QString WriteFailed = QStringLiteral("Ошибка записи параметров!");

class WriteSequenceTest : public WriteFixture {
protected:
    // A detector of methane in %НКПР at the address (thresholds 20 and 40 of a range
    // of 100), found and read.
    SimDetector& Methane(int address = 1)
    {
        // The cast is needed because braces do not allow an int variable to narrow to the 8-bit
        // address. The returned detector is the live one, so a test can set its registers and
        // faults while the line runs.
        SimDetector& d = AddDetector({.Address = static_cast<std::uint8_t>(address), .GasRow = SimGasIndex::Methane});
        ScanAndRead(address);
        return d;
    }
};

// ------------------------------------------------------------------ order on the wire

enum class Blocking { Hidden, Unchanged, Changed };
// The gas list decides two things: Other adds the gas write at the end, and Disabled also leaves
// out the re-read after the sequence.
enum class Gas { Disabled, Same, Other };

// One state of the panel with the register numbers expected on the wire. Threshold 1 is given as
// text because it is typed into the edit like a user's entry.
struct OrderCase {
    const char* Name;
    int GasRow;
    const char* Limit1;  // threshold 2 stays as read
    Blocking Block;
    bool UnitListEnabled;
    Gas GasChoice;
    std::vector<int> Expected;
    bool Reread;
    bool Asked = false;  // threshold 1 not below threshold 2: confirmed first
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.Name; }

class WriteOrderTest : public WriteSequenceTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(WriteOrderTest, RegistersInTheirOrder)
{
    const OrderCase& c = GetParam();
    SimDetector& d = AddDetector({.Address = 7, .GasRow = c.GasRow});
    ScanAndRead(7);
    // The blocking boxes must be visible after the read; otherwise the hidden case would differ in
    // nothing from the others.
    ASSERT_FALSE(form->CBoxBlock1->isHidden());
    form->EditLimit1->SetText(QString::fromLatin1(c.Limit1));
    // The hidden box is toggled as well. Its new state must not lead to a write of register 5, so
    // visibility counts before the change does.
    if (c.Block == Blocking::Hidden) {
        form->CBoxBlock1->hide();
        form->CBoxBlock1->setChecked(!form->CBoxBlock1->isChecked());
    } else if (c.Block == Blocking::Changed) {
        form->CBoxBlock2->setChecked(!form->CBoxBlock2->isChecked());
    }
    // An enabled unit list is enough for the unit command to be sent, even when its choice stays
    // as read.
    form->CBoxUnit->setEnabled(c.UnitListEnabled);
    if (c.GasChoice == Gas::Disabled)
        form->CBoxGas->setEnabled(false);
    else
        ASSERT_TRUE(form->CBoxGas->isEnabled());
    // Taking the next entry makes the chosen gas differ from the detector's, which is what adds
    // register 3.
    if (c.GasChoice == Gas::Other)
        form->CBoxGas->setCurrentIndex(form->CBoxGas->currentIndex() + 1);

    const QStringList shown = WriteOptions();
    // When threshold 1 is not below threshold 2 the question comes first and the result second;
    // otherwise the result is the only dialog.
    EXPECT_EQ(shown.size(), c.Asked ? 2 : 1);
    EXPECT_EQ(shown.last(), OptionsWritten);
    EXPECT_EQ(RegistersWritten(d), c.Expected);
    EXPECT_EQ(ReadsTaken(d), c.Reread ? 1 : 0);
    EXPECT_FALSE(form->Writing());
    // The status panel is empty again once the sequence is over.
    EXPECT_EQ(Status(3), QString());
}

// The common part is 11 magnet concentration, 9 and 10 thresholds, 12 hysteresis, 13 zero zone and
// 4 relays. Added when needed are 5 blocking before the relays, then 6 unit and 3 gas at the end.
// Threshold 2 of methane is 40, so 20 gives 9 before 10, while 40 and 45 give 10 before 9 and a
// question.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteOrderTest,
    ::testing::Values(
        OrderCase{"threshold 1 below threshold 2", SimGasIndex::Methane, "20", Blocking::Unchanged, false, Gas::Same,
                  {11, 9, 10, 12, 13, 4}, true},
        OrderCase{"threshold 1 above threshold 2", SimGasIndex::Methane, "45", Blocking::Unchanged, false, Gas::Same,
                  {11, 10, 9, 12, 13, 4}, true, true},
        OrderCase{"threshold 1 equal to threshold 2", SimGasIndex::Methane, "40", Blocking::Unchanged, false,
                  Gas::Same, {11, 10, 9, 12, 13, 4}, true, true},
        OrderCase{"blocking boxes hidden", SimGasIndex::Methane, "20", Blocking::Hidden, false, Gas::Same,
                  {11, 9, 10, 12, 13, 4}, true},
        OrderCase{"blocking changed", SimGasIndex::Methane, "20", Blocking::Changed, false, Gas::Same,
                  {11, 9, 10, 12, 13, 5, 4}, true},
        OrderCase{"unit list enabled", SimGasIndex::Methane, "20", Blocking::Unchanged, true, Gas::Same,
                  {11, 9, 10, 12, 13, 4, 6}, true},
        OrderCase{"gas list disabled", SimGasIndex::Methane, "20", Blocking::Unchanged, false, Gas::Disabled,
                  {11, 9, 10, 12, 13, 4}, false},
        OrderCase{"other gas", SimGasIndex::Methane, "20", Blocking::Unchanged, false, Gas::Other,
                  {11, 9, 10, 12, 13, 4, 3}, true},
        OrderCase{"all of them", SimGasIndex::Methane, "45", Blocking::Changed, true, Gas::Other,
                  {11, 10, 9, 12, 13, 5, 4, 6, 3}, true, true},
        OrderCase{"two units, no gas list", SimGasIndex::HydrogenSulfide, "100", Blocking::Unchanged, true,
                  Gas::Disabled, {11, 9, 10, 12, 13, 4, 6}, false}));

TEST_F(WriteSequenceTest, StatusTextOfEveryWrite)
{
    SimDetector& d = Methane();
    // Together with the unit list and the other gas below, this brings in every optional write, so
    // all nine texts appear in one run.
    form->CBoxBlock1->setChecked(!form->CBoxBlock1->isChecked());
    form->CBoxUnit->setEnabled(true);
    form->CBoxGas->setCurrentIndex(1);
    form->SpBtSetOptions->click();
    // The timeout is checked right after the click, while the first write is still under way.
    EXPECT_EQ(form->Modbus.CurrentTimeout(), 1500);
    const QStringList expected{
        QStringLiteral("Запись для магнитной калибровки"), QStringLiteral("Запись порога №1"),
        QStringLiteral("Запись порога №2"),           QStringLiteral("Запись гистерезиса"),
        QStringLiteral("Запись нулевой зоны"),         QStringLiteral("Запись блокировок"),
        QStringLiteral("Запись настроек реле"),         QStringLiteral("Установка ед. измерения"),
        QStringLiteral("Установка измеряемого газа")};
    QStringList shown;
    // The line is run only until the detector has taken write number i, so the text read at that
    // moment belongs to this write and not to the next.
    for (qsizetype i = 1; i <= expected.size(); ++i) {
        ASSERT_TRUE(RunUntilTaken(d, static_cast<std::size_t>(i)));
        shown << Status(3);
    }
    EXPECT_EQ(shown, expected);
    // The last write is taken but the sequence has not ended yet; this lets it finish before the
    // clean-up is checked.
    RunChain();
    EXPECT_EQ(Status(3), QString());
    EXPECT_TRUE(form->Line.Idle());
    EXPECT_EQ(Status(1), QStringLiteral("Tx: %1").arg(form->TxCount));
}

// ------------------------------------------------------------------ values

struct ValueCase {
    // Describes one conversion of threshold 1 from the typed text to the register, with the range
    // it depends on.
    const char* Name;
    int GasRow;
    std::uint16_t Range;  // register 8 as the detector holds it; 0: the gas's full scale
    const char* Shown;    // range typed in EditURV; null: as read
    const char* Limit1;
    int Expected;  // register 9
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.Name; }

class WriteValueTest : public WriteSequenceTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(WriteValueTest, ThresholdOneAsWritten)
{
    const ValueCase& c = GetParam();
    SimDetector& d = AddDetector({.Address = 3, .GasRow = c.GasRow});
    // Set before the scan, so the window reads this range from the detector. Zero leaves the
    // simulator's own value.
    if (c.Range)
        d.SetRegister(Reg::RangeHigh, c.Range);
    ScanAndRead(3);
    if (c.Shown)
        form->EditURV->SetText(QString::fromLatin1(c.Shown));
    form->EditLimit1->SetText(QString::fromLatin1(c.Limit1));
    // Expecting the result text alone also shows that no question came up.
    EXPECT_EQ(WriteOptions(), QStringList{OptionsWritten});
    EXPECT_EQ(ValueWritten(d, Reg::Threshold1), c.Expected);
}

// The %НКПР and %об. values are written in tenths: 20.25 gives 202.5 and rounds to the even 202,
// 20.75 gives 207.5 and rounds to 208. Carbon monoxide is written in thousandths of the typed
// range: 25 of 50 is 500, and 0.5 of 40 is 12.5, rounded to 12. The methane case with an empty
// range shows that tenths need no range.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteValueTest,
    ::testing::Values(ValueCase{"%НКПР tenths", SimGasIndex::Methane, 0, nullptr, "20.5", 205},
                      ValueCase{"%НКПР half to even down", SimGasIndex::Methane, 0, nullptr, "20.25", 202},
                      ValueCase{"%НКПР half to even up", SimGasIndex::Methane, 0, nullptr, "20.75", 208},
                      ValueCase{"%НКПР without a range", SimGasIndex::Methane, 0, "", "20.5", 205},
                      ValueCase{"per mille of the range", SimGasIndex::CarbonMonoxide, 0, "50", "25", 500},
                      ValueCase{"per mille, half to even", SimGasIndex::CarbonMonoxide, 0, "40", "0.5", 12},
                      ValueCase{"%об. below the full scale", SimGasIndex::MethaneVolume, 5000, nullptr, "2.5", 25}));

TEST_F(WriteSequenceTest, EveryFieldGoesToItsRegister)
{
    SimDetector& d = Methane();
    // All five values differ, so two swapped registers would be noticed. 12.3 stays below 23.4,
    // which keeps the question away.
    form->EditMagnet->SetText(QStringLiteral("50.1"));
    form->EditLimit1->SetText(QStringLiteral("12.3"));
    form->EditLimit2->SetText(QStringLiteral("23.4"));
    form->EditHyster->SetText(QStringLiteral("3.4"));
    form->EditZeroZone->SetText(QStringLiteral("4.5"));
    WriteOptions();
    EXPECT_EQ(ValueWritten(d, Reg::MagnetConc), 501);
    EXPECT_EQ(ValueWritten(d, Reg::Threshold1), 123);
    EXPECT_EQ(ValueWritten(d, Reg::Threshold2), 234);
    EXPECT_EQ(ValueWritten(d, Reg::Hysteresis), 34);
    EXPECT_EQ(ValueWritten(d, Reg::ZeroZone), 45);
    // The value seen on the wire must also be the one the detector now holds.
    for (int reg : {11, 9, 10, 12, 13})
        EXPECT_EQ(d.Register(reg), ValueWritten(d, reg)) << reg;
}

TEST_F(WriteSequenceTest, RelayWordKeepsTheOtherBitsOfTheStateWord)
{
    SimDetector& d = AddDetector({.Address = 1, .GasRow = SimGasIndex::Methane});
    // Has to be set before the scan, because the relay word is built from the state word that was
    // read.
    d.SetRegister(Reg::StateWord, 0xE4A0);  // relay 1 closed; bits 5, 7 and 13-15 set
    ScanAndRead(1);
    // Confirms that the closed relay was read, so choosing index 0 below is a real change that
    // must clear its bit.
    ASSERT_EQ(form->CBoxRelay1->currentIndex(), 1);
    form->CBoxBlock->setChecked(true);
    form->CBoxRelay1->setCurrentIndex(0);
    form->CBoxRelay2->setCurrentIndex(1);
    form->CBoxRelayD->setCurrentIndex(1);
    WriteOptions();
    // The mask 0xE2FF clears bits 8, 10, 11 and 12, which the panel sets itself. From 0xE4A0 it
    // keeps 0xE0A0, dropping relay 1 in bit 10. The three choices made above add 0x1900, so 0xF9A0
    // is written and bits 5, 7 and 13 to 15 survive.
    EXPECT_EQ(ValueWritten(d, Reg::StateWord), 0x0100 + 0x0800 + 0x1000 + (0xE4A0 & 0xE2FF));
}

// The state of both boxes before the write and the fault word that must result from it.
struct BlockingCase {
    bool Block1, Block2;
    int Expected;  // register 5; -1: not written
};
void PrintTo(const BlockingCase& c, std::ostream* os) { *os << c.Block1 << c.Block2; }

class BlockingWordTest : public WriteSequenceTest, public ::testing::WithParamInterface<BlockingCase> {};

TEST_P(BlockingWordTest, KeepsTheOtherBitsOfTheFaultWord)
{
    const BlockingCase& c = GetParam();
    SimDetector& d = AddDetector({.Address = 1, .GasRow = SimGasIndex::Methane});
    // Bit 10 is blocking 1 and bit 3 must come through untouched, whatever the boxes say.
    d.SetRegister(Reg::FaultWord, 0x0408);  // blocking 1 and the bus-break bit
    ScanAndRead(1);
    ASSERT_TRUE(form->CBoxBlock1->isChecked());
    form->CBoxBlock1->setChecked(c.Block1);
    form->CBoxBlock2->setChecked(c.Block2);
    form->CBoxGas->setEnabled(false);  // no re-read: the record keeps what was sent
    WriteOptions();
    // The value -1 stands for a register that was never written: boxes left as read send nothing.
    EXPECT_EQ(ValueWritten(d, Reg::FaultWord), c.Expected);
    // the record holds what the detector confirmed
    EXPECT_EQ(form->Devices[1]->Reg(Reg::FaultWord), c.Expected >= 0 ? c.Expected : 0x0408);
}

// Blocking 1 is 0x0400 and blocking 2 is 0x0800, each added to the kept 0x0008: both give 0x0C08,
// none gives 0x0008. The first case matches what was read, so nothing is written.
INSTANTIATE_TEST_SUITE_P(Cases, BlockingWordTest,
                         ::testing::Values(BlockingCase{true, false, -1}, BlockingCase{false, true, 0x0808},
                                           BlockingCase{true, true, 0x0C08}, BlockingCase{false, false, 0x0008}));

TEST_F(WriteSequenceTest, UnitCommandAndGasRow)
{
    SimDetector& d = Methane();
    form->CBoxUnit->setEnabled(true);
    form->CBoxUnit->setCurrentIndex(1);
    form->CBoxGas->setCurrentIndex(2);  // third entry of the list: the row of list position 3
    WriteOptions();
    // The command is 0xFF00 plus the list index, here 1.
    EXPECT_EQ(ValueWritten(d, Reg::Concentration), 0xFF01);
    // The register takes the catalog row and not the list position: position 3 leads to row 4.
    EXPECT_EQ(ValueWritten(d, Reg::GasIndex), 4);  // ethane
}

TEST_F(WriteSequenceTest, GasRowWithRowOneLeftOut)
{
    SimDetector& d = AddDetector({.Address = 1, .GasRow = SimGasIndex::Propane});
    d.SetRegister(Reg::FaultWord, FaultBit::HideRow1);
    ScanAndRead(1);
    // The fault word read from the detector must have taken row 1 out of the list, otherwise the
    // index below would mean another gas.
    ASSERT_EQ(form->HideRow1, 1);
    ASSERT_EQ(form->CBoxGas->currentIndex(), 0);  // propane heads the list without row 1
    // Index 1 in the shortened list is the same gas as index 2 in the full one, so the row left
    // out has to be added back before the row is looked up.
    form->CBoxGas->setCurrentIndex(1);
    WriteOptions();
    EXPECT_EQ(ValueWritten(d, Reg::GasIndex), 4);  // list position 3: ethane
}

// ------------------------------------------------------------------ refusals

TEST_F(WriteSequenceTest, NothingStartsWithoutSelectionDuringAWriteOrARead)
{
    SimDetector& d = Methane();
    // Calls the action itself rather than the button, so the refusal has to come from the action.
    // Three seconds of line time then give a delayed write the chance to appear; neither a write
    // nor a dialog may.
    const auto nothingSent = [&] {
        dialogs.Clear();
        form->ActWriteOptExecute();
        RunFor(3000);
        EXPECT_TRUE(RegistersWritten(d).empty());
        EXPECT_TRUE(dialogs.Texts().isEmpty());
    };
    ASSERT_TRUE(HoldLine(form->Line, TLineOp::Read, -1));
    nothingSent();
    // The line takes one operation at a time, so the read must end before the options can hold it.
    form->Line.End(TLineEnd::Stopped);
    ASSERT_TRUE(HoldLine(form->Line, TLineOp::Options, -1));
    nothingSent();
    form->Line.End(TLineEnd::Stopped);
    // Kept because the selection is overwritten next, and the family node is reached through this
    // one.
    QTreeWidgetItem* node = form->SelectedNode;
    form->SelectedNode = node->parent();  // a family node
    nothingSent();
    // No node selected at all must be handled like a family node, without a message.
    form->SelectedNode = nullptr;
    nothingSent();
}

// The parameter is the text typed as the range.
class NoRangeTest : public WriteSequenceTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NoRangeTest, RefusedBeforeAnythingIsSent)
{
    // Carbon monoxide is chosen because its thresholds are written as a share of the range, so an
    // unusable range leaves nothing to write. Methane takes an empty range without complaint.
    SimDetector& d = AddDetector({.Address = 1, .GasRow = SimGasIndex::CarbonMonoxide});
    ScanAndRead(1);
    // Counted after the scan, so the comparison below shows that the refusal put no frame of any
    // kind on the line.
    const int tx = form->TxCount;
    form->EditURV->SetText(QString::fromLatin1(GetParam()));
    EXPECT_EQ(WriteOptions(), QStringList{QStringLiteral("Неверное значение!")});
    EXPECT_TRUE(RegistersWritten(d).empty());
    EXPECT_EQ(form->TxCount, tx);
    EXPECT_FALSE(form->Writing());
}

// Empty, zero, not a number and negative: each ends in the same message.
INSTANTIATE_TEST_SUITE_P(Cases, NoRangeTest, ::testing::Values("", "0", "abc", "-50"));

// ------------------------------------------------------------------ failures

TEST_F(WriteSequenceTest, TimeOutInTheMiddleEndsWithoutRollingBack)
{
    SimDetector& d = Methane();
    form->EditMagnet->SetText(QStringLiteral("55"));
    form->EditLimit1->SetText(QStringLiteral("12.5"));
    form->SpBtSetOptions->click();
    // Writes of registers 11 and 9 are through at this point, so the silence that follows hits
    // register 10.
    ASSERT_TRUE(RunUntilTaken(d, 2));
    d.Faults.Silent = true;  // takes the write of threshold 2, answers nothing more
    // Lets the timeout pass and the sequence end.
    RunChain();
    EXPECT_EQ(dialogs.Texts(), QStringList{WriteFailed});
    // Register 10 is in the log because the detector received it; 12 and the rest were not sent.
    EXPECT_EQ(RegistersWritten(d), (std::vector<int>{11, 9, 10}));
    EXPECT_FALSE(form->Writing());
    EXPECT_EQ(Status(3), QString());
    EXPECT_EQ(ReadsTaken(d), 0);
    // Confirmed writes stay in the detector: 55 became 550 and 12.5 became 125.
    EXPECT_EQ(d.Register(Reg::MagnetConc), 550);
    EXPECT_EQ(d.Register(Reg::Threshold1), 125);
    // a new sequence starts from the beginning
    d.Faults.Silent = false;
    // Without an empty log the first attempt's writes would be counted together with the second's.
    d.ClearLog();
    EXPECT_EQ(WriteOptions(), QStringList{OptionsWritten});
    EXPECT_EQ(RegistersWritten(d), (std::vector<int>{11, 9, 10, 12, 13, 4}));
}

TEST_F(WriteSequenceTest, ExceptionInTheMiddleEndsTheSequence)
{
    SimDetector& d = Methane();
    // The detector answers this register with an exception instead of an echo. The sequence must
    // stop at once instead of waiting for a timeout or going on to register 13.
    d.Faults.Exceptions[Reg::Hysteresis] = SimException::IllegalValue;
    EXPECT_EQ(WriteOptions(), QStringList{QStringLiteral("Ошибка записи!")});
    // The refused write of 12 is the last one logged.
    EXPECT_EQ(RegistersWritten(d), (std::vector<int>{11, 9, 10, 12}));
    EXPECT_FALSE(form->Writing());
    EXPECT_EQ(ReadsTaken(d), 0);
}

TEST_F(WriteSequenceTest, RefusedGasWriteIsReportedAndReadAgain)
{
    SimDetector& d = Methane();
    // The gas is the last write, so everything before it is already in the detector. That is why
    // this refusal is reported as a success with a remark and not as a failed write.
    d.Faults.Exceptions[Reg::GasIndex] = SimException::IllegalValue;
    form->CBoxGas->setCurrentIndex(1);
    form->SpBtSetOptions->click();
    // Runs only until the dialog appears and not to the end of the chain, because the fault has to
    // be removed before the re-read starts.
    ASSERT_TRUE(RunUntil([&] { return !dialogs.Texts().isEmpty(); }, 20000));
    d.Faults.Exceptions.clear();  // (the fault would refuse the re-read too)
    RunFor(1500);
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Параметры изменены!\rСмена газа невозможна.")});
    EXPECT_EQ(RegistersWritten(d), (std::vector<int>{11, 9, 10, 12, 13, 4, 3}));
    // The re-read brings the panel back to the gas the detector kept.
    EXPECT_EQ(ReadsTaken(d), 1);
    EXPECT_EQ(d.Register(Reg::GasIndex), SimGasIndex::Methane);
    EXPECT_FALSE(form->Writing());
}

TEST_F(WriteSequenceTest, AnotherDetectorSelectedBeforeTheLastEcho)
{
    SimDetector& a = AddDetector({.Address = 1, .GasRow = SimGasIndex::Methane});
    SimDetector& b = AddDetector({.Address = 2, .GasRow = SimGasIndex::Methane});
    // Values unlike those of detector 1, so a panel or record mixed up between the two would show
    // in the checks below.
    b.SetRegister(Reg::Threshold1, 111);
    b.SetRegister(Reg::Hysteresis, 33);
    b.SetRegister(Reg::ZeroZone, 44);
    ScanAndRead(1);
    form->EditLimit1->SetText(QStringLiteral("15"));
    form->EditHyster->SetText(QStringLiteral("2.5"));
    form->EditZeroZone->SetText(QStringLiteral("3.5"));
    form->SpBtSetOptions->click();
    // Stops after registers 11 and 9, so the hysteresis and the zero zone are still to be sent
    // when the selection changes.
    ASSERT_TRUE(RunUntilTaken(a, 2));
    // a double click on detector 2: its read waits until the sequence has ended, and
    // the panel's values typed meanwhile change nothing in the sequence
    const QPoint p = NodePoint(Node(2));
    MouseDown(p);
    DoubleClick(p);
    // Typed after the start and before the hysteresis goes out. The register must still get 25
    // from the 2.5 typed earlier, which shows that the values were fixed when the sequence began.
    form->EditHyster->SetText(QStringLiteral("7.5"));
    ASSERT_TRUE(form->Writing());
    EXPECT_EQ(ReadsTaken(b), 0);
    RunChain();
    // Waits for the panel as well as for the read: 33 in the register shows as 3.3 once the reply
    // has been decoded.
    ASSERT_TRUE(RunUntil([&] { return ReadsTaken(b) == 1 && form->EditHyster->Value() == 3.3; }));
    EXPECT_EQ(dialogs.Texts(), QStringList{OptionsWritten});
    EXPECT_EQ(RegistersWritten(a), (std::vector<int>{11, 9, 10, 12, 13, 4}));
    EXPECT_EQ(ValueWritten(a, Reg::Threshold1), 150);
    EXPECT_EQ(ValueWritten(a, Reg::Hysteresis), 25);
    EXPECT_EQ(ValueWritten(a, Reg::ZeroZone), 35);
    EXPECT_EQ(ReadsTaken(a), 0);  // no re-read: another detector is selected
    // The values typed for detector 1 must not reach detector 2, although it was selected while
    // they were being written.
    EXPECT_TRUE(RegistersWritten(b).empty());
    EXPECT_EQ(ReadsTaken(b), 1);
}

// An echo of another value than the one written: the detector did not take it, the
// sequence ends there with the refusal and nothing after it goes out.
TEST_F(WriteSequenceTest, AnEchoOfAnotherValueEndsTheSequence)
{
    SimDetector& d = Methane();
    // Threshold 1 goes from 20 to 21, so 210 is written, while the echo carries 257 and cannot
    // match.
    form->EditLimit1->SetValue(form->EditLimit1->Value() + 1);
    d.Faults.EchoValues[Reg::Threshold1] = 0x0101;
    form->SpBtSetOptions->click();
    RunChain();
    EXPECT_FALSE(form->Writing());
    // The dialog is the same as for an exception; only the log line tells that the echo was wrong.
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Ошибка записи!")});
    EXPECT_TRUE(LogLines().contains(QStringLiteral("Ответ не совпадает с запросом!")));
    EXPECT_EQ(Status(3), QString());
    // Gives a write sent too late the time to show up before the log is examined.
    RunFor(3000);
    const std::vector<int> written = RegistersWritten(d);
    // back() on an empty vector is undefined, so the check comes first.
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), Reg::Threshold1) << "nothing after the refused write";
}

TEST_F(WriteSequenceTest, InactiveMasterDropsTheSequence)
{
    SimDetector& d = Methane();
    // With the master inactive the first write cannot be sent. The sequence must be gone as soon
    // as the click returns, without running the line.
    form->Modbus.SetActive(false);
    form->SpBtSetOptions->click();
    EXPECT_FALSE(form->Writing());
    EXPECT_EQ(dialogs.errors.size(), 1);  // the master's error, shown by the window
    RunFor(3000);
    EXPECT_TRUE(RegistersWritten(d).empty());
}

// ------------------------------------------------------------------ 20 mA trim

class TrimTest : public WriteSequenceTest {
protected:
    // Starts the trim as the current output's correction does.
    void StartTrim(double measured)
    {
        // The limits are set before the value, so that 20.15 is inside them when it is assigned.
        form->EditCurr->SetMinValue(19.7);
        form->EditCurr->SetMaxValue(20.3);
        form->EditCurr->SetValue(measured);
        // Disabled here so that the tests can see the end of the trim enable it again, both after
        // success and after a failure.
        form->SpBtSetCurr->setEnabled(false);
        const int a = TFormMain::NodeAddress(form->SelectedNode);
        // The operation gets the address, the measured value, the catalog and the record when it
        // is created. BeginLine gives false if the line is taken, and then the test stops here.
        ASSERT_TRUE(form->BeginLine(std::make_unique<TTrimOp>(a, form->EditCurr->Value(), form->Catalog,
                                                              *form->Devices[a], QStringLiteral("Коррекция 20 мА "))));
    }
};

// A gas with a stored range, and the level that has to come back in the last write.
struct TrimCase {
    const char* Name;
    int GasRow;
    std::uint16_t Range;
    std::uint16_t Last;  // register 6 of the last write
};
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.Name; }

class TrimWritesTest : public TrimTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(TrimWritesTest, ThreeWritesWithTheirPauses)
{
    const TrimCase& c = GetParam();
    SimDetector& d = AddDetector({.Address = 1, .GasRow = c.GasRow});
    // The three registers are set before the scan, because the trim works from the record that the
    // scan fills.
    d.SetRegister(Reg::RangeHigh, c.Range);
    d.SetRegister(Reg::StateWord, StateBit::CurrentSetup);  // holding 20 mA
    d.SetRegister(Reg::Concentration, 1000);
    ScanAndRead(1);
    // The simulated clock is read before the start, so the first pause is measured together with
    // the first write.
    const qint64 start = clock.NowMs();
    StartTrim(20.15);
    EXPECT_EQ(form->Modbus.CurrentTimeout(), 1500);

    ASSERT_TRUE(RunUntilTaken(d, 2));
    const qint64 second = clock.NowMs();
    // Only lower bounds are checked, since the time on the wire comes on top of each pause.
    EXPECT_GE(second - start, 2000);  // the pause after the echo of 6
    ASSERT_TRUE(RunUntilTaken(d, 3));
    EXPECT_GE(clock.NowMs() - second, 500);
    RunChain();

    // Function 6 of Modbus writes a single register. The measured current goes out in hundredths
    // of a milliampere, 20.15 as 2015. The first value is 1000 in all cases; only the last one
    // depends on the range.
    const std::vector<WireRequest> expected{{6, 6, 1000}, {6, 18, 2015}, {6, 6, c.Last}};
    EXPECT_EQ(RequestsTaken(d), expected);
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Коррекция - Ок")});
    EXPECT_FALSE(form->Writing());
    EXPECT_FALSE(form->CurrTrimming());
    EXPECT_TRUE(form->SpBtSetCurr->isEnabled());
    // Both timers must be off, or a later tick would act on a trim that no longer exists.
    EXPECT_FALSE(form->Timer5sec.Enabled());
    EXPECT_FALSE(form->TimerProgress.Enabled());
}

// The last level is the range times 1000 over the gas's full scale: 440 of 440 gives 1000 and 220
// of 440 gives 500. For the other two gases 5000 is the full scale, which gives 1000 again.
INSTANTIATE_TEST_SUITE_P(Cases, TrimWritesTest,
                         ::testing::Values(TrimCase{"%НКПР full range", SimGasIndex::Methane, 440, 1000},
                                           TrimCase{"%НКПР half range", SimGasIndex::Methane, 220, 500},
                                           TrimCase{"%об.", SimGasIndex::MethaneVolume, 5000, 1000},
                                           TrimCase{"млн-1", SimGasIndex::CarbonMonoxide, 5000, 1000}));

TEST_F(TrimTest, TimeOutEndsTheTrim)
{
    SimDetector& d = Methane();
    StartTrim(20.0);
    // Register 6 has been written when the detector falls silent, so the pending write is the one
    // of register 18.
    ASSERT_TRUE(RunUntilTaken(d, 1));
    d.Faults.Silent = true;
    RunChain();
    // the failure says what the detector confirmed and which write it did not
    EXPECT_EQ(dialogs.Texts(), QStringList{WriteFailed + QStringLiteral("\nПрибор подтвердил: регистр 6 = 1000.\n"
                                                                        "Не подтверждена запись: регистр 18 = 2000.")});
    EXPECT_FALSE(form->CurrTrimming());
    EXPECT_TRUE(form->SpBtSetCurr->isEnabled());
    // an option sequence afterwards runs through its own rows
    d.Faults.Silent = false;
    // Leaves only the option writes in the log. Their usual order shows that nothing of the broken
    // trim remains in the step function.
    d.ClearLog();
    EXPECT_EQ(WriteOptions(), QStringList{OptionsWritten});
    EXPECT_EQ(RegistersWritten(d), (std::vector<int>{11, 9, 10, 12, 13, 4}));
}

}  // namespace
}  // namespace sdv::test
