// Writing the address and line settings: the value of register 0, the refusals, and
// what the echo does to the tree and the table on a simulated line.

#include "WriteFixture.h"
#include "support/HoldLine.h"

namespace sdv::test {
namespace {

// Changes the address and line settings in the panel, clicks the button and checks three sides:
// the register write the detector took, the message shown, and the tree and device table
// afterwards. A test first puts detectors on the line and reads one, which fills the panel, then
// alters the panel with SetLine. A new address keeps the node and moves the table entry, whereas
// new line settings remove both. Refused or unchanged settings must leave the line untouched.
class AddressSettingsTest : public WriteFixture {
protected:
    SimDetector& Detector(std::uint8_t address)
    {
        // The serial number contains the address the detector started with, so it still identifies
        // the detector after an address change: address 1 gives 9400001.
        return AddDetector({.Address = address, .Serial = 9400000u + address});
    }

    // The panel's line settings: address and the three list indexes.
    void SetLine(const char* address, int baud, int parity, int stopBits)
    {
        // The address goes in as text, so that empty, non-numeric and fractional input can be
        // tried too. An index of -1 leaves a list without a choice.
        form->SEditAddr->SetText(QString::fromLatin1(address));
        form->CBoxBaud->setCurrentIndex(baud);
        form->CBoxPar->setCurrentIndex(parity);
        form->CBoxStopBit->setCurrentIndex(stopBits);
    }

    QStringList WriteAddress()
    {
        // Cleared first, so the texts returned belong to this click alone. Two seconds of virtual
        // time let the write and its echo finish.
        dialogs.Clear();
        form->SpBtSetAddr->click();
        RunFor(2000);
        return dialogs.Texts();
    }
};

// One set of panel values. RegisterZeroTest compares Expected with the value on the wire.
// LostDetectorTest sends nothing and uses it just to number its rows.
struct LineCase {
    const char* Address;
    int Baud, Parity, StopBits;
    std::uint16_t Expected;
};
// googletest prints the parameter through this function, so a row is shown by its hexadecimal
// value and not as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << std::hex << c.Expected; }

class RegisterZeroTest : public AddressSettingsTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(RegisterZeroTest, ValueSentToTheOldAddress)
{
    const LineCase& c = GetParam();
    SimDetector& d = Detector(1);
    ScanAndRead(1);
    const int tx = form->TxCount;
    SetLine(c.Address, c.Baud, c.Parity, c.StopBits);
    form->SpBtSetAddr->click();
    RunFor(50);
    const std::vector<WireRequest> taken = RequestsTaken(d);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], (WireRequest{6, 0, c.Expected}));
    EXPECT_EQ(form->TxCount, tx + 1);
    EXPECT_EQ(Status(1), QStringLiteral("Tx: %1").arg(tx + 1));
    EXPECT_FALSE(form->Writing());
}

// The high byte is the address, the low four bits are the baud index plus 1, bits 4 and 5 the
// parity index, and bits 6 and 7 the stop-bit index plus 1. For the first row 247 gives 0xF7, baud
// 7 gives 8, and parity 2 with stop index 1 gives binary 1010, or A: 0xF7A8.
INSTANTIATE_TEST_SUITE_P(Cases, RegisterZeroTest,
                         ::testing::Values(LineCase{"247", 7, 2, 1, 0xF7A8},  // 115200 baud, even parity, 2 stop bits
                                           LineCase{"1", 3, 0, 0, 0x0144},    // 9600 baud, no parity, 1 stop bit
                                           LineCase{"1", 5, 2, 0, 0x0166},    // only the baud rate changed
                                           LineCase{"1", 4, 1, 0, 0x0155},    // only the parity changed
                                           LineCase{"9.9", 4, 2, 0, 0x0965}));  // the address truncated

TEST_F(AddressSettingsTest, AddressChangeRenamesAndMovesTheDetector)
{
    SimDetector& d = Detector(1);
    ScanAndRead(1);
    QTreeWidgetItem* node = form->SelectedNode;
    SetLine("5", 4, 2, 0);  // the line as it is
    EXPECT_EQ(WriteAddress(), QStringList{QStringLiteral("Настройки связи изменены.")});
    EXPECT_EQ(d.Address(), 5);
    EXPECT_EQ(node->text(0), QStringLiteral("#5 : 09400001"));
    EXPECT_EQ(TFormMain::NodeAddress(node), 5);
    // The same tree item is kept and renamed, so the selection stays valid. A newly made item
    // would leave SelectedNode pointing to the old one.
    EXPECT_EQ(form->SelectedNode, node);
    EXPECT_EQ(form->Devices[1], nullptr);
    ASSERT_NE(form->Devices[5], nullptr);
    EXPECT_EQ(form->Devices[5]->Serial, 9400001);

    // the detector answers at its new address
    d.ClearLog();
    const int rx = form->RxCount;
    Read(5);
    EXPECT_EQ(ReadsTaken(d), 1);
    EXPECT_EQ(form->RxCount, rx + 1);
    EXPECT_EQ(form->SEditAddr->Value(), 5);
}

TEST_F(AddressSettingsTest, LineSettingsChangeRemovesTheDetector)
{
    SimDetector& d = Detector(1);
    Detector(2);
    ScanAndRead(1);
    SetLine("1", 3, 2, 0);  // 9600 baud
    EXPECT_EQ(WriteAddress(), QStringList{QStringLiteral("Настройки связи изменены.")});
    EXPECT_EQ(d.Line().BaudRate, 9600u);
    // The write succeeded, but the detector now talks at 9600 baud while the port still runs at
    // the old speed, so it cannot stay in the tree.
    EXPECT_EQ(Node(1), nullptr);
    EXPECT_EQ(form->Devices[1], nullptr);
    EXPECT_EQ(form->SelectedNode, nullptr);
    EXPECT_NE(Node(2), nullptr);  // the other detector stays
}

TEST_F(AddressSettingsTest, AddressOfAnotherDetectorIsRefused)
{
    SimDetector& d = Detector(1);
    Detector(2);
    ScanAndRead(1);
    const int tx = form->TxCount;
    // The baud rate is changed as well, which shows that a taken address stops the whole write and
    // not just the address part.
    SetLine("2", 3, 2, 0);
    EXPECT_EQ(WriteAddress(), QStringList{QStringLiteral("Адрес используется другим прибором!")});
    EXPECT_TRUE(RequestsTaken(d).empty());
    EXPECT_EQ(form->TxCount, tx);
    EXPECT_EQ(dialogs.messages.at(0).Pos, form->MessagePos());
}

TEST_F(AddressSettingsTest, NothingChangedIsReportedAndNothingSent)
{
    SimDetector& d = Detector(3);
    ScanAndRead(3);
    const int tx = form->TxCount;
    // The panel still holds what was read. The usual success message appears, so the request log
    // and TxCount are what show that nothing went out.
    EXPECT_EQ(WriteAddress(), QStringList{QStringLiteral("Настройки связи изменены.")});
    EXPECT_TRUE(form->Line.Idle());
    EXPECT_TRUE(RequestsTaken(d).empty());
    EXPECT_EQ(form->TxCount, tx);
}

TEST_F(AddressSettingsTest, NothingHappensDuringAWriteOrAReadOrWithoutSelection)
{
    SimDetector& d = Detector(1);
    ScanAndRead(1);
    d.ClearLog();
    // The settings must differ from those read. Unchanged ones would bring up the success message
    // even without a write.
    SetLine("9", 3, 2, 0);
    const auto nothing = [&] {
        EXPECT_TRUE(WriteAddress().isEmpty());
        EXPECT_TRUE(RequestsTaken(d).empty());
    };
    ASSERT_TRUE(HoldLine(form->Line, TLineOp::Options, -1));
    nothing();
    // The line has to be released before it can be held for the next kind of operation.
    form->Line.End(TLineEnd::Stopped);
    ASSERT_TRUE(HoldLine(form->Line, TLineOp::Read, -1));
    nothing();
    form->Line.End(TLineEnd::Stopped);
    QTreeWidgetItem* node = form->SelectedNode;
    // The parent of a detector's node is a tree item too, but it stands for no detector.
    form->SelectedNode = node->parent();
    nothing();
    form->SelectedNode = nullptr;
    nothing();
}

class LostDetectorTest : public AddressSettingsTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LostDetectorTest, SettingsRefused)
{
    const LineCase& c = GetParam();
    SimDetector& d = Detector(1);
    ScanAndRead(1);
    SetLine(c.Address, c.Baud, c.Parity, c.StopBits);
    // The input is checked before anything is sent. The rows cover addresses outside 1..247, text
    // that is no number, and each of the three lists without a choice.
    EXPECT_EQ(WriteAddress(), QStringList{QStringLiteral("Неверное значение!")});
    EXPECT_TRUE(RequestsTaken(d).empty());
}

// Settings that would put the detector where nobody reaches it.
INSTANTIATE_TEST_SUITE_P(Cases, LostDetectorTest,
                         ::testing::Values(LineCase{"0", 4, 2, 0, 0}, LineCase{"248", 4, 2, 0, 1},
                                           LineCase{"300", 4, 2, 0, 2}, LineCase{"", 4, 2, 0, 3},
                                           LineCase{"x", 4, 2, 0, 4}, LineCase{"5", -1, 2, 0, 5},
                                           LineCase{"5", 4, -1, 0, 6}, LineCase{"5", 4, 2, -1, 7}));

}  // namespace
}  // namespace sdv::test
