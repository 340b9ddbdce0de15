// One operation holds the line at a time, and every way it can end leaves the window
// idle: the port changed under it, a message box held open during a scan or
// automatic reading, a second service action while the first one's switch is on.

#include "operations/WriteFixture.h"
#include "support/CaseName.h"

#include "app/widgets/DeviceBox.h"
#include "operations/core/OperationTexts.h"
#include "link/PortList.h"
#include "operations/core/ops/WriteOps.h"

#include <QRadioButton>

namespace sdv::test {
namespace {

class LineOwnerTest : public TwoPortFixture {};

// ------------------------------------------------------------------ the port changed

struct PortChangeCase {
    const char* Name;
    std::function<void(LineOwnerTest&, TFormMain&)> Start;
};
void PrintTo(const PortChangeCase& c, std::ostream* os) { *os << c.Name; }

class PortChangeTest : public LineOwnerTest, public ::testing::WithParamInterface<PortChangeCase> {};

TEST_P(PortChangeTest, ChoosingAnotherPortEndsTheOperationAndTheNextOnesWork)
{
    SimDetector& d = AddDetector({.Address = 5, .Firmware = 0x0650});
    SimDetector& far = other.Add({.Address = 9});
    ScanAndRead(5);
    // the operation's request is answered, but only after the port has changed
    d.Faults.DelayUs = 400'000;
    const std::size_t heardBefore = RequestsTaken(d).size();

    GetParam().Start(*this, *form);
    RunFor(100);
    ASSERT_FALSE(form->Line.Idle());
    ASSERT_EQ(RequestsTaken(d).size(), heardBefore + 1) << "the operation's first request is on the old line";

    ChoosePort(OtherPort);

    EXPECT_TRUE(form->Line.Idle());
    EXPECT_FALSE(form->Writing());
    EXPECT_FALSE(form->Calibrating());
    EXPECT_FALSE(form->TimerProgress.Enabled());
    EXPECT_TRUE(Status(3).isEmpty());
    EXPECT_EQ(dialogs.LastText(), QStringLiteral("Операция прервана: выбран другой порт."));
    // the late reply reaches nothing: the window stays idle, the chain does not go on
    // on the old line, and nothing of the old operation goes out on the new one
    RunFor(20000);
    EXPECT_TRUE(form->Line.Idle());
    EXPECT_EQ(dialogs.LastText(), QStringLiteral("Операция прервана: выбран другой порт."));
    EXPECT_EQ(RequestsTaken(d).size(), heardBefore + 1);
    EXPECT_TRUE(far.Requests().empty());

    // the new line: a scan and a write work, and only they reach it
    ASSERT_TRUE(Scan());
    ASSERT_NE(Node(9), nullptr);
    Read(9);
    dialogs.Clear();
    for (const WireRequest& r : RequestsTaken(far))
        EXPECT_EQ(r.Function, 3) << r;
    const std::size_t farBefore = RequestsTaken(far).size();
    form->SpBtSetOptions->click();
    RunChain();
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Параметры изменены!")});
    const std::vector<WireRequest> taken = RequestsTaken(far);
    ASSERT_GT(taken.size(), farBefore);
    EXPECT_EQ(taken[farBefore].Function, 6) << "the option sequence's first write";
    EXPECT_EQ(RequestsTaken(d).size(), heardBefore + 1) << "nothing for the new line went to the old one";
}

const PortChangeCase PortChangeCases[] = {
    {"option sequence", [](LineOwnerTest&, TFormMain& f) { f.SpBtSetOptions->click(); }},
    {"zero", [](LineOwnerTest&, TFormMain& f) { f.ActZeroExecute(); }},
    {"trim",
     [](LineOwnerTest&, TFormMain& f) {
         const int a = TFormMain::NodeAddress(f.SelectedNode);
         f.SpBtSetCurr->setEnabled(false);
         ASSERT_TRUE(f.BeginLine(std::make_unique<TTrimOp>(a, 20.1, f.Catalog, *f.Devices[a], QStringLiteral("20 мА"))));
         ASSERT_FALSE(f.SpBtSetCurr->isEnabled());
     }},
    {"current output level", [](LineOwnerTest&, TFormMain& f) { f.RBt20mA->setChecked(true); }},
};
INSTANTIATE_TEST_SUITE_P(Table, PortChangeTest, ::testing::ValuesIn(PortChangeCases), CaseName<PortChangeCase>);

TEST_F(LineOwnerTest, TheTrimPausedInsideItsChainEndsWithThePort)
{
    SimDetector& d = AddDetector({.Address = 5, .Firmware = 0x0650});
    d.SetRegister(Reg::StateWord, StateBit::CurrentSetup);
    ScanAndRead(5);
    ASSERT_TRUE(form->BeginLine(std::make_unique<TTrimOp>(5, 20.1, form->Catalog, *form->Devices[5], QString())));
    // the echo of 6 := 1000 starts the 2 s pause; the port changes inside it
    clock.Schedule(1000, [this] {
        ChoosePort(OtherPort);
        ChoosePort(PortName);
    });
    RunFor(8000);
    EXPECT_TRUE(form->SpBtSetCurr->isEnabled());
    EXPECT_TRUE(form->Line.Idle());
    EXPECT_EQ(RegistersWritten(d), std::vector<int>{Reg::Concentration});  // nothing after the pause
}

// ------------------------------------------------------------------ a box held open

TEST_F(LineOwnerTest, AScanWithAnExceptionBoxHeldOpenFindsEveryDetector)
{
    for (int a : {2, 120, 200, 246, 247})
        AddDetector(SimModel::Sdv11, a, 9400000 + static_cast<std::uint32_t>(a));
    AddDetector(SimModel::Sdv11, 3).Faults.Exceptions[Reg::SerialHigh] = SimException::DeviceFailure;
    int boxes = 0;
    dialogs.onMessage = [&](const ShownMessage&) {
        if (++boxes == 1)
            clock.RunFor(30000);  // the user reads the box for half a minute
    };

    form->ActFind->trigger();
    ASSERT_TRUE(RunUntil([this] { return !form->Searching(); }, 400000));

    EXPECT_EQ(boxes, 1);
    for (int a : {2, 120, 200, 246, 247})
        EXPECT_NE(Node(a), nullptr) << a;
    EXPECT_EQ(form->TxCount, 247);  // one probe an address, none skipped, none twice
    EXPECT_EQ(form->Modbus.RequestCount(), 0);
}

TEST_F(LineOwnerTest, AutomaticReadingQueuesNoReadWhileAnErrorBoxIsOpen)
{
    SimDetector& d = AddDetector(SimModel::Sdv11, 5);
    ScanAndRead(5);
    d.Faults.Exceptions[Reg::LineSettings] = SimException::DeviceFailure;
    int open = 0;
    int mostOpen = 0;
    int boxes = 0;
    std::vector<int> queued;
    dialogs.onMessage = [&](const ShownMessage&) {
        ++boxes;
        mostOpen = std::max(mostOpen, ++open);
        if (boxes == 1) {
            const std::uint64_t heard = d.RequestCount();
            for (int i = 0; i < 10; ++i) {
                clock.RunFor(2000);
                queued.push_back(form->Modbus.RequestCount());
            }
            EXPECT_EQ(d.RequestCount(), heard);  // nothing went out while the box was open
        }
        --open;
    };

    form->ActRenew->trigger();
    RunFor(30000);
    form->ActReadStop->trigger();

    EXPECT_EQ(mostOpen, 1);
    for (int n : queued)
        EXPECT_LE(n, 1);
    EXPECT_GE(boxes, 2);  // reading goes on after the box is closed
    EXPECT_EQ(form->Modbus.RequestCount(), 0);
}

// ------------------------------------------------------------------ the service switch

TEST_F(LineOwnerTest, ASecondServiceActionDuringTheSwitchPauseIsRefused)
{
    SimDetector& a = AddDetector(SimModel::Sdv11, 5);
    SimDetector& b = AddDetector(SimModel::Sdv11, 6);
    ScanAndRead(5);
    form->ActReadLogExecute();
    ASSERT_TRUE(RunUntil([&] { return LogLines().contains(QStringLiteral("> ASCII")); }, 5000));
    ASSERT_EQ(form->Line.Op(), TLineOp::Service);  // the 500 ms before the exchange
    WindowFixture::Select(6);
    dialogs.Clear();
    b.ClearLog();
    form->ActDelLogExecute();
    form->ActZero2Execute();

    EXPECT_TRUE(RequestsTaken(b).empty());
    EXPECT_EQ(form->Line.Address(), 5);
    EXPECT_EQ(form->Line.Task(), TServiceTask::ReadLog);
    EXPECT_TRUE(dialogs.Texts().contains(QStringLiteral("Дождитесь окончания текущей операции.")));
    ASSERT_TRUE(RunUntil([this] { return form->Line.Idle(); }, 60000));
    EXPECT_FALSE(b.InServiceMode());
    EXPECT_FALSE(a.InServiceMode());
}

}  // namespace
}  // namespace sdv::test
