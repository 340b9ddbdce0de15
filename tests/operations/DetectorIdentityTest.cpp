// A detector is known by the line it was read on, its address and its serial number.
// After another port is chosen the tree keeps the nodes of the line before, but nothing
// made of their reads reaches the detectors of the open line: a write, a calibration
// or a service command is refused until the detector is read here, and a read that
// finds another serial number replaces the node's detector. An output this program
// holds is released by that identity before the tree goes (a scan, a search) and when
// the port changes or the window closes.

#include "operations/WriteFixture.h"
#include "operations/PanelActions.h"

#include "app/widgets/ToolPanel.h"
#include "operations/UnitDlg.h"
#include "operations/core/OperationTexts.h"
#include "sim/DemoLine.h"
#include "sim/SimCatalog.h"
#include "support/CaseName.h"
#include "support/MemoryJournal.h"

#include <QBrush>
#include <QPushButton>

namespace sdv::test {
namespace {

constexpr std::uint32_t NearSerial = 9412345;  // #5 of COM1
constexpr std::uint32_t FarSerial = 9400999;   // #5 of COM2
const QString Engineer = QStringLiteral("Петров П.П.");
const QString ReadOnOtherLine =
    QStringLiteral("Прибор #5 : 09412345 прочитан на другой линии (COM1). Прочитайте его на открытой линии.");
const QString Released = QStringLiteral("> Прибор #5: режим установки тока снят");
const QString LeftHeld =
    QStringLiteral("Прибор #5 остался в режиме установки тока: его выход не следует за концентрацией!");

class DetectorIdentityTest : public TwoPortFixture {
protected:
    DetectorIdentityTest()
    {
        journal->Settings.insert(QStringLiteral("engineer"), Engineer);
        SetProgramJournal(journal);
        // the detector each operation carries when it takes the line
        const auto window = form->Line.OnChange;
        form->Line.OnChange = [this, window] {
            const TOperation* op = form->Line.Current();
            if (op && op != last)
                begun.push_back(op->Detector());
            last = op;
            if (window)
                window();
        };
    }
    ~DetectorIdentityTest() override { SetProgramJournal(nullptr); }

    // #5 of each line, with other settings: the near one read into the panel on COM1,
    // then the port changed to COM2. What both took so far is forgotten.
    void ReadNearThenChoosePort(const SimDetectorSpec& farSpec = {.Address = 5, .Serial = FarSerial})
    {
        near = &AddDetector({.Address = 5, .Serial = NearSerial, .GasRow = SimGasIndex::Methane});
        near->SetRegister(Reg::Threshold1, 150);
        near->SetRegister(Reg::Threshold2, 300);
        far = &other.Add(farSpec);
        far->SetRegister(Reg::Threshold1, 70);
        far->SetRegister(Reg::Threshold2, 90);
        ScanAndRead(5);
        ChoosePort(OtherPort);
        ASSERT_NE(ports.OpenLine(OtherPort), nullptr);
        ports.OpenLine(OtherPort)->ClearWritten();
        near->ClearLog();
        far->ClearLog();
        farBefore = far->Registers();
        dialogs.Clear();
        journal->Records.clear();
        begun.clear();
    }
    bool RunUntilFree(int limitMs = 30000)
    {
        return RunUntil([this] { return form->Line.Idle() && form->Modbus.RequestCount() == 0; }, limitMs);
    }
    // Nothing at all reached the detector of the open line, nor its line.
    void ExpectNothingReachedFar()
    {
        EXPECT_TRUE(RequestsTaken(*far).empty()) << "the other line's #5 was sent something";
        EXPECT_EQ(far->Registers(), farBefore);
        EXPECT_TRUE(ports.OpenLine(OtherPort)->Written().empty()) << "frames went out on the open line";
        EXPECT_TRUE(RequestsTaken(*near).empty());
    }
    bool Recorded(std::int32_t serial) const
    {
        for (const TJournalRecord& r : journal->Records)
            if (r.Serial == serial)
                return true;
        return false;
    }
    bool Logged(const QString& line) const { return LogLines().contains(line); }

    std::shared_ptr<TMemoryJournal> journal = std::make_shared<TMemoryJournal>();
    SimDetector* near = nullptr;
    SimDetector* far = nullptr;
    std::array<std::uint16_t, RegisterCount> farBefore{};
    std::vector<TDetectorId> begun;
    const TOperation* last = nullptr;
};

// ------------------------------------------------------------------ after a port change

TEST_F(DetectorIdentityTest, TheOtherLinesDetectorGetsNothingOfTheFirstLinesRead)
{
    ReadNearThenChoosePort();
    // the tree keeps the node, marked with the line it was read on
    EXPECT_EQ(TreeTexts(), (QStringList{"СДВ-11", "  #5 : 09412345"}));
    EXPECT_EQ(form->Devices.IdAt(5), (TDetectorId{QStringLiteral("COM1"), 5, NearSerial}));
    EXPECT_EQ(Node(5)->toolTip(0), QStringLiteral("Прочитан на другой линии: COM1"));
    EXPECT_NE(Node(5)->foreground(0), QBrush()) << "not greyed";

    form->SpBtSetOptions->click();  // "Записать"
    RunChain();

    ExpectNothingReachedFar();
    EXPECT_EQ(dialogs.Texts(), QStringList{ReadOnOtherLine});
    EXPECT_FALSE(dialogs.Texts().contains(QStringLiteral("Параметры изменены!")));
    EXPECT_FALSE(Recorded(NearSerial)) << "a write filed under the first line's serial number";
    EXPECT_TRUE(journal->Records.empty());
    EXPECT_TRUE(begun.empty()) << "an operation took the line";
    EXPECT_TRUE(form->Line.Idle());
}

// Every action of the panel, and the service commands of the tree's pop-up menu.
std::vector<PanelAction> ActionsOfTheOtherLine()
{
    std::vector<PanelAction> actions = PanelActions();
    actions.push_back({"event-log download", [](TFormMain& f) { f.ActReadLogExecute(); }});
    actions.push_back({"event-log erase", [](TFormMain& f) { f.ActDelLogExecute(); }});
    return actions;
}

class RefusedOnOtherLineTest : public DetectorIdentityTest, public ::testing::WithParamInterface<PanelAction> {};

TEST_P(RefusedOnOtherLineTest, IsRefusedWithTheMessageAndSendsNothing)
{
    ReadNearThenChoosePort();
    GetParam().Act(*form);
    RunFor(5000);

    ExpectNothingReachedFar();
    EXPECT_TRUE(dialogs.Texts().contains(ReadOnOtherLine)) << dialogs.Texts().join(" | ").toStdString();
    EXPECT_TRUE(journal->Records.empty());
    EXPECT_TRUE(begun.empty());
    EXPECT_TRUE(form->Line.Idle());
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedOnOtherLineTest, ::testing::ValuesIn(ActionsOfTheOtherLine()),
                         CaseName<PanelAction>);

TEST_F(DetectorIdentityTest, TheCalibrationDialogOpenedOnTheLineBeforeSendsNothing)
{
    auto* dlg = new TFormDlg(form.get());  // owned by the main window, as the program makes it
    near = &AddDetector({.Address = 5, .Serial = NearSerial, .GasRow = SimGasIndex::Methane});
    far = &other.Add({.Address = 5, .Serial = FarSerial});
    ScanAndRead(5);
    form->ActCalbExecute();
    ASSERT_TRUE(dlg->isVisible());
    ChoosePort(OtherPort);
    far->ClearLog();
    dialogs.Clear();

    dlg->BtOk->click();
    RunFor(3000);

    EXPECT_TRUE(RequestsTaken(*far).empty());
    EXPECT_EQ(dialogs.Texts(), QStringList{ReadOnOtherLine});
    EXPECT_TRUE(journal->Records.empty());
}

TEST_F(DetectorIdentityTest, AReadOnTheOpenLineReplacesTheNodesDetectorAndTheWriteGoesToItAlone)
{
    ReadNearThenChoosePort();
    Read(5);
    // the node and the caption name the detector that answered, with its values
    EXPECT_EQ(TreeTexts(), (QStringList{"СДВ-11", "  #5 : 09400999"}));
    EXPECT_TRUE(form->DevPanel->Caption().startsWith(QStringLiteral("#5 : 09400999 (v")))
        << form->DevPanel->Caption().toStdString();
    EXPECT_EQ(form->Devices.IdAt(5), (TDetectorId{QStringLiteral("COM2"), 5, FarSerial}));
    EXPECT_EQ(form->Devices[5]->Regs, far->Registers());
    EXPECT_EQ(Node(5)->toolTip(0), QStringLiteral("Прочитан на открытой линии: COM2"));
    EXPECT_EQ(Node(5)->foreground(0), QBrush());
    ASSERT_EQ(begun.size(), 1u);
    EXPECT_EQ(begun[0], (TDetectorId{QStringLiteral("COM2"), 5, NearSerial})) << "the read: the serial as last read";
    dialogs.Clear();
    far->ClearLog();
    begun.clear();

    form->SpBtSetOptions->click();
    RunChain();

    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Параметры изменены!")});
    ASSERT_FALSE(RegistersWritten(*far).empty());
    EXPECT_EQ(far->Register(Reg::Threshold1), 70) << "its own values written back";
    EXPECT_EQ(far->Register(Reg::Threshold2), 90);
    EXPECT_TRUE(RequestsTaken(*near).empty());
    ASSERT_FALSE(begun.empty());
    EXPECT_EQ(begun[0], (TDetectorId{QStringLiteral("COM2"), 5, FarSerial}));
    EXPECT_FALSE(Recorded(NearSerial));
    EXPECT_TRUE(Recorded(FarSerial));
}

TEST_F(DetectorIdentityTest, ADetectorOfAnotherFamilyMovesTheNodeUnderItsFamily)
{
    ReadNearThenChoosePort({.Model = SimModel::Sdv12, .Address = 5, .Serial = 9500777});
    WindowFixture::Select(5);
    Read(5);
    EXPECT_EQ(TreeTexts(), (QStringList{"СДВ-12", "  #5 : 09500777"}));
    EXPECT_TRUE(form->DevPanel->Caption().startsWith(QStringLiteral("#5 : 09500777 (v")))
        << form->DevPanel->Caption().toStdString();
    EXPECT_EQ(form->SelectedNode, Node(5));
    EXPECT_EQ(form->Devices[5]->Family, 1u);
}

TEST_F(DetectorIdentityTest, ADetectorReadOnAPortChosenAgainIsThatLinesOwn)
{
    // the port changed and changed back: the detector read on COM1 belongs to COM1, open again
    near = &AddDetector({.Address = 5, .Serial = NearSerial});
    far = &other.Add({.Address = 5, .Serial = FarSerial});
    ScanAndRead(5);
    ChoosePort(OtherPort);
    ChoosePort(PortName);
    near->ClearLog();
    far->ClearLog();
    EXPECT_EQ(WriteOptions(), QStringList{QStringLiteral("Параметры изменены!")});
    EXPECT_FALSE(RegistersWritten(*near).empty());
    EXPECT_TRUE(RequestsTaken(*far).empty());
}

TEST(DetectorLineName, TheRefusalNamesALineAsThePortListDoes)
{
    EXPECT_EQ(TFormMain::LineName(DemoPortName), QStringLiteral("Демонстрационная линия"));
    EXPECT_EQ(TFormMain::LineName(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(LineText::OtherLine({DemoPortName, 3, 9400103}, TFormMain::LineName(DemoPortName)),
              QStringLiteral("Прибор #3 : 09400103 прочитан на другой линии (Демонстрационная линия). Прочитайте его "
                             "на открытой линии."));
}

// ------------------------------------------------------------------ held outputs

// #5 of COM1 found and read, its register 4 as it was, and its output held with the
// check box "Фиксировать ток" (fault set on it before the switch); what it took is
// forgotten.
class HeldOutputFixture : public DetectorIdentityTest {
public:
    using DetectorIdentityTest::ChoosePort;
    using DetectorIdentityTest::RunFor;
    using DetectorIdentityTest::Scan;

protected:
    SimDetector& Hold(const std::function<void(SimDetector&)>& fault = {})
    {
        SimDetector& d = AddDetector({.Address = 5, .Serial = NearSerial});
        ScanAndRead(5);
        state = d.Register(Reg::StateWord);
        if (fault)
            fault(d);
        form->ChBoxCurrFix->setChecked(true);
        EXPECT_TRUE(RunUntilFree());
        d.Faults = {};
        d.ClearLog();
        dialogs.Clear();
        return d;
    }
    // The writes of register 4 the detector took.
    static std::vector<std::uint16_t> StateWrites(const SimDetector& d)
    {
        std::vector<std::uint16_t> out;
        for (const WireRequest& r : RequestsTaken(d))
            if (r.Function == 6 && r.Reg == Reg::StateWord)
                out.push_back(r.Value);
        return out;
    }

    std::uint16_t state = 0;
};

struct HeldCase {
    const char* Name;
    // what the user does after holding #5's output on COM1
    std::function<void(HeldOutputFixture&, TFormMain&)> Then;
};

class HeldOutputIdentityTest : public HeldOutputFixture, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldOutputIdentityTest, TheHeldOutputIsReleasedByTheWriteTheCheckBoxSends)
{
    SimDetector& d = Hold();
    ASSERT_NE(d.Register(Reg::StateWord) & StateBit::CurrentSetup, 0);

    GetParam().Then(*this, *form);
    form->close();
    RunUntilFree();

    EXPECT_EQ(d.Register(Reg::StateWord), state) << "register 4 bit 9 left set";
    // one release: the register as it was, without the bit of the setting mode
    EXPECT_EQ(StateWrites(d), std::vector<std::uint16_t>{state});
    EXPECT_TRUE(Logged(Released));
    EXPECT_FALSE(dialogs.Texts().contains(LeftHeld));
}

const HeldCase HeldCases[] = {
    {"scan then close", [](HeldOutputFixture& t, TFormMain&) { ASSERT_TRUE(t.Scan()); }},
    {"two scans then close",
     [](HeldOutputFixture& t, TFormMain&) {
         ASSERT_TRUE(t.Scan());
         ASSERT_TRUE(t.Scan());
     }},
    {"port change then close", [](HeldOutputFixture& t, TFormMain&) { t.ChoosePort(QStringLiteral("COM2")); }},
    {"search then close",
     [](HeldOutputFixture& t, TFormMain& f) {
         f.BtDiscover->click();
         t.RunFor(200);
         f.BtFind->click();  // "Стоп"
     }},
    {"close", [](HeldOutputFixture&, TFormMain&) {}},
};
INSTANTIATE_TEST_SUITE_P(Ways, HeldOutputIdentityTest, ::testing::ValuesIn(HeldCases), CaseName<HeldCase>);

class ReleaseFirstTest : public HeldOutputFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(ReleaseFirstTest, TheReleaseGoesOutBeforeTheScanOrTheSearchBegins)
{
    const bool search = GetParam();
    SimDetector& d = Hold();

    if (search)
        form->BtDiscover->click();
    else
        form->ActFind->trigger();
    RunFor(100);

    // the detector heard the release first
    ASSERT_FALSE(RequestsTaken(d).empty());
    EXPECT_EQ(RequestsTaken(d).front(), (WireRequest{6, Reg::StateWord, state}));
    EXPECT_EQ(d.Register(Reg::StateWord), state);
    EXPECT_TRUE(Logged(Released));
    EXPECT_TRUE(form->HeldOutputs.empty());
    EXPECT_EQ(form->Line.Op(), search ? TLineOp::Discover : TLineOp::Scan);
    form->ActStop->trigger();
    EXPECT_TRUE(form->Line.Idle());
}

INSTANTIATE_TEST_SUITE_P(Ways, ReleaseFirstTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "search" : "scan"); });

TEST_F(HeldOutputFixture, ASwitchWhoseEchoWasLostCountsAsHeld)
{
    SimDetector& d = Hold([](SimDetector& sim) { sim.Faults.Silent = true; });  // takes the write, never answers
    ASSERT_NE(d.Register(Reg::StateWord) & StateBit::CurrentSetup, 0);

    ASSERT_TRUE(Scan());

    EXPECT_EQ(StateWrites(d), std::vector<std::uint16_t>{state});
    EXPECT_EQ(d.Register(Reg::StateWord), state);
    EXPECT_TRUE(Logged(Released));
}

TEST_F(HeldOutputFixture, ASwitchTheDetectorRefusedIsNotHeld)
{
    SimDetector& d = Hold([](SimDetector& sim) { sim.Faults.Exceptions[Reg::StateWord] = SimException::DeviceFailure; });
    EXPECT_TRUE(form->HeldOutputs.empty());

    form->close();

    EXPECT_TRUE(RegistersWritten(d).empty()) << "a release of what was never held";
    EXPECT_FALSE(dialogs.Texts().contains(LeftHeld));
}

TEST_F(HeldOutputFixture, AHeldDetectorReplacedAtItsAddressIsNamedAndTheNewOneGetsNothing)
{
    bus.Remove(Hold());
    // another detector takes its place on the line, and a read finds it
    SimDetector& other5 = AddDetector({.Address = 5, .Serial = FarSerial});
    Read(5);
    EXPECT_EQ(TreeTexts(), (QStringList{"СДВ-11", "  #5 : 09400999"}));
    other5.ClearLog();
    dialogs.Clear();

    form->close();

    EXPECT_TRUE(RegistersWritten(other5).empty()) << "the release reached another detector";
    EXPECT_TRUE(dialogs.Texts().contains(LeftHeld));
}

TEST_F(HeldOutputFixture, AHeldDetectorMovedByTheAddressWriteIsReleasedAtItsNewAddress)
{
    SimDetector& d = Hold();
    form->SEditAddr->SetValue(9);
    form->ActWriteAddrExecute();
    ASSERT_TRUE(RunUntilFree());
    ASSERT_EQ(d.Address(), 9);
    ASSERT_NE(Node(9), nullptr);
    dialogs.Clear();

    form->close();

    EXPECT_EQ(d.Register(Reg::StateWord), state);
    EXPECT_TRUE(Logged(QStringLiteral("> Прибор #9: режим установки тока снят")));
}

}  // namespace
}  // namespace sdv::test
