// Every way an operation ends leaves the detector right and the program free: reads
// asked for while another operation holds the line, the window closed, the port
// changed or lost during the service mode or while the program holds a detector's
// output, a message box of the service mode left open. What reached the detector is
// what the tests look at.

#include "operations/WriteFixture.h"

#include "app/widgets/DeviceBox.h"
#include "link/PortList.h"
#include "operations/core/OperationTexts.h"

#include <QCheckBox>
#include <QComboBox>

namespace sdv::test {
namespace {

const QString Calibration = QStringLiteral("Ошибка градуировки!");
const QString LeftIn5 = QStringLiteral("Прибор #5 не вернулся в режим Modbus. Необходим перезапуск прибора!");

class OperationEndsTest : public TwoPortFixture {
protected:
    OperationEndsTest()
    {
        // every end of an operation, as the window hears it
        const auto window = form->Line.OnEnd;
        form->Line.OnEnd = [this, window](const TLineEnded& e) {
            ends.push_back(e);
            window(e);
        };
    }

    // A double click on the node of an address; nothing waits for its read.
    void DoubleClickNode(int address)
    {
        const QPoint p = NodePoint(Node(address));
        MouseDown(p);
        DoubleClick(p);
    }
    bool RunUntilFree(int limitMs = 30000)
    {
        return RunUntil([this] { return form->Line.Idle() && form->Modbus.RequestCount() == 0; }, limitMs);
    }
    // Calls fn once the exchange log shows line (looked for while the service mode's
    // exchange lets events run).
    void WhenLogged(const QString& line, std::function<void()> fn)
    {
        watch = [this, line, fn] {
            if (LogLines().contains(line))
                fn();
            else
                clock.Schedule(5, watch);
        };
        clock.Schedule(0, watch);
    }
    static bool Heard(const SimDetector& d, const QByteArray& command)
    {
        return std::find(d.ServiceCommands().begin(), d.ServiceCommands().end(), command) != d.ServiceCommands().end();
    }

    std::vector<TLineEnded> ends;
    std::function<void()> watch;
};

// A double click on a detector that does not answer, then the event-log download of
// another one: the read's time-out is the read's, not the switch's.
TEST_F(OperationEndsTest, ADoubleClickReadIsNeverTakenForTheServiceSwitch)
{
    SimDetector& silent = AddDetector({.Address = 5});
    SimDetector& d = AddDetector({.Address = 6});
    ScanAndRead(6);
    silent.Faults.Silent = true;

    DoubleClickNode(5);
    MouseDown(NodePoint(Node(6)));
    form->ActReadLogExecute();
    ASSERT_TRUE(RunUntilFree());

    EXPECT_FALSE(dialogs.Texts().contains(Calibration)) << dialogs.Texts().join('\n').toStdString();
    EXPECT_FALSE(d.InServiceMode());
    ASSERT_FALSE(d.ServiceCommands().empty());
    EXPECT_EQ(d.ServiceCommands().front(), QByteArray("#06RDLOG0\r"));
    EXPECT_EQ(d.ServiceCommands().back(), QByteArray("MODBUS\r"));
    EXPECT_FALSE(silent.InServiceMode());
    EXPECT_TRUE(silent.ServiceCommands().empty());
}

// The same double click while "Записать" runs: the chain is not ended by the read's
// time-out, and the detector takes every register of it.
TEST_F(OperationEndsTest, ADoubleClickReadWaitsForTheOptionSequence)
{
    SimDetector& d = AddDetector({.Address = 1, .GasRow = SimGasIndex::Methane});
    SimDetector& silent = AddDetector({.Address = 2});
    ScanAndRead(1);
    silent.Faults.Silent = true;
    form->CBoxUnit->setEnabled(true);
    form->SpBtSetOptions->click();
    ASSERT_TRUE(RunUntilTaken(d, 1));
    DoubleClickNode(2);
    RunChain();
    ASSERT_TRUE(RunUntilFree());

    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Параметры изменены!")});
    EXPECT_EQ(RegistersWritten(d), (std::vector<int>{11, 9, 10, 12, 13, 4, 6}));
    EXPECT_EQ(ReadsTaken(silent), 1) << "the double click's read went out after the sequence";
}

// A late reply of the double-clicked detector and a switch that is never answered:
// the program ends the switch, sends "MODBUS" and is free again.
TEST_F(OperationEndsTest, ALateReadAndAnUnansweredSwitchLeaveTheProgramFree)
{
    SimDetector& late = AddDetector({.Address = 5});
    SimDetector& d = AddDetector({.Address = 6});
    ScanAndRead(6);
    late.Faults.DelayUs = 700'000;
    d.Faults.Silent = true;

    DoubleClickNode(5);
    MouseDown(NodePoint(Node(6)));
    form->ActReadLogExecute();
    ASSERT_TRUE(RunUntilFree());

    EXPECT_EQ(dialogs.Texts(), (QStringList{Calibration, QStringLiteral("Ошибка: Необходим перезапуск прибора и SDV Tool!")}));
    EXPECT_TRUE(Heard(d, "MODBUS\r"));
    EXPECT_TRUE(form->ComBox->isEnabled());
    EXPECT_TRUE(form->bCfg->isEnabled());
    // and the next action works
    late.Faults.DelayUs = 0;
    dialogs.Clear();
    Read(5);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(form->PanelDetector.Address, 5);
}

// The window closed while the service mode holds the detector: it is sent back to
// Modbus before the port closes, whichever step it was at.
struct CloseCase {
    const char* Name;
    const char* CloseAt;  // the log line after which the window is closed; empty: at once
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.Name; }

class CloseDuringServiceTest : public OperationEndsTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseDuringServiceTest, SendsTheDetectorBackToModbusFirst)
{
    const CloseCase& c = GetParam();
    SimDetector& d = AddDetector({.Address = 5});
    ScanAndRead(5);
    bool closed = false;
    QObject::connect(form.get(), &TFormMain::Closed, [&] { closed = true; });

    form->ActReadLogExecute();
    const QString closeAt = QString::fromUtf8(c.CloseAt);
    if (closeAt.isEmpty())
        form->close();
    else
        WhenLogged(closeAt, [this] { form->close(); });
    ASSERT_TRUE(RunUntil([&] { return closed; }, 30000));

    EXPECT_FALSE(d.InServiceMode());
    if (!closeAt.isEmpty()) {
        ASSERT_FALSE(d.ServiceCommands().empty());
        EXPECT_EQ(d.ServiceCommands().back(), QByteArray("MODBUS\r"));
    }
    EXPECT_FALSE(form->ComPort.Active());
    EXPECT_TRUE(form->Line.Idle());
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back().Why, TLineEnd::Closed);
    EXPECT_FALSE(dialogs.Texts().contains(LeftIn5));
    EXPECT_FALSE(form->TimerRead.Enabled());
}

INSTANTIATE_TEST_SUITE_P(Steps, CloseDuringServiceTest,
                         ::testing::Values(CloseCase{"switch_echo_awaited", ""},
                                           CloseCase{"pause_after_the_switch", "> ASCII"},
                                           CloseCase{"download", "> Чтение блока №1"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A port lost during the exchange ends it as lost, and the detector that could not be
// sent back is named.
TEST_F(OperationEndsTest, APortLostDuringTheExchangeEndsItAsLost)
{
    SimDetector& d = AddDetector({.Address = 5});
    ScanAndRead(5);
    form->ActReadLogExecute();
    WhenLogged(QStringLiteral("> Чтение блока №1"), [this] { ports.Unplug(PortName); });
    ASSERT_TRUE(RunUntil([this] { return form->Line.Idle(); }, 30000));
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back().Why, TLineEnd::PortLost);
    EXPECT_TRUE(d.InServiceMode());
    EXPECT_EQ(dialogs.Texts().back(), LeftIn5);
    EXPECT_TRUE(form->Modbus.Active());
}

// The message of a failed block is shown once the detector is back in Modbus; a
// close asked for while it is open is carried out after it.
TEST_F(OperationEndsTest, AServiceMessageHeldOpenKeepsNoDetectorOffModbus)
{
    SimDetector& d = AddDetector({.Address = 5});
    ScanAndRead(5);
    d.ServiceFaults.SilentBlock = 0;
    bool closed = false;
    QObject::connect(form.get(), &TFormMain::Closed, [&] { closed = true; });
    bool inModbusDuringBox = false;
    dialogs.onMessage = [&](const ShownMessage&) {
        inModbusDuringBox = !d.InServiceMode() && form->ComPort.Settings().BaudRate == 19200;
        clock.RunFor(13000);  // the user reads the box
        form->close();
        EXPECT_FALSE(closed) << "not while the box is open";
    };
    form->ActReadLogExecute();
    ASSERT_TRUE(RunUntil([&] { return closed; }, 60000));
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Чтение лога. Ошибка чтения блока №0!")});
    EXPECT_TRUE(inModbusDuringBox);
    EXPECT_FALSE(form->ComPort.Active());
}

// After an option sequence the message of a refused zero is the zero's.
TEST_F(OperationEndsTest, ARefusedZeroAfterAGasWriteSaysWhatTheZerosRefusalSays)
{
    SimDetector& d = AddDetector({.Address = 1, .GasRow = SimGasIndex::Methane});
    ScanAndRead(1);
    form->CBoxGas->setEnabled(true);
    form->CBoxGas->setCurrentIndex(SimGasIndex::Propane);
    WriteOptions();
    ASSERT_EQ(RegistersWritten(d).back(), Reg::GasIndex);
    RunFor(3000);
    Read(1);
    dialogs.Clear();
    d.Faults.Exceptions[Reg::Concentration] = SimException::DeviceFailure;
    form->TimerReadOnes.SetEnabled(false);
    form->ActZeroExecute();
    ASSERT_TRUE(RunUntilFree());
    EXPECT_EQ(dialogs.Texts(), (QStringList{QStringLiteral("Установить показания в 0?"), QStringLiteral("Ошибка записи!")}));
    EXPECT_FALSE(form->TimerReadOnes.Enabled()) << "no re-read of a gas change";
}

// An output this program holds in the setting mode is released when the window
// closes or another port is chosen, by the write the check box sends.
class HeldOutputTest : public OperationEndsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HeldOutputTest, IsReleasedOnCloseAndPortChange)
{
    const bool close = GetParam();
    SimDetector& d = AddDetector({.Address = 5});
    ScanAndRead(5);
    form->ChBoxCurrFix->setChecked(true);
    ASSERT_TRUE(RunUntilFree());
    ASSERT_NE(d.Register(Reg::StateWord) & StateBit::CurrentSetup, 0);

    if (close)
        form->close();
    else
        ChoosePort(OtherPort);
    RunUntilFree();

    EXPECT_EQ(d.Register(Reg::StateWord) & StateBit::CurrentSetup, 0) << "released";
    EXPECT_TRUE(LogLines().contains(QStringLiteral("> Прибор #5: режим установки тока снят")));
    EXPECT_FALSE(dialogs.Texts().contains(QStringLiteral("Операция прервана: выбран другой порт.")));
}

INSTANTIATE_TEST_SUITE_P(Ways, HeldOutputTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "close" : "port_change"); });

TEST_F(OperationEndsTest, AHeldOutputThatCannotBeReleasedIsNamed)
{
    SimDetector& d = AddDetector({.Address = 5});
    ScanAndRead(5);
    form->ChBoxCurrFix->setChecked(true);
    ASSERT_TRUE(RunUntilFree());
    d.Faults.Exceptions[Reg::StateWord] = SimException::DeviceFailure;
    form->close();
    EXPECT_NE(d.Register(Reg::StateWord) & StateBit::CurrentSetup, 0);
    EXPECT_TRUE(dialogs.Texts().contains(QStringLiteral(
        "Прибор #5 остался в режиме установки тока: его выход не следует за концентрацией!")));
    EXPECT_FALSE(form->ComPort.Active());
}

// An option sequence ended by a port change takes its time-out with it: the next scan
// probes every 600 ms.
TEST_F(OperationEndsTest, ASequenceEndedByAPortChangeLeavesNoTimeoutBehind)
{
    SimDetector& d = AddDetector({.Address = 1, .GasRow = SimGasIndex::Methane});
    ScanAndRead(1);
    d.Faults.Silent = true;
    form->SpBtSetOptions->click();
    ChoosePort(OtherPort);
    EXPECT_TRUE(form->Line.Idle());
    form->ActFind->trigger();
    EXPECT_EQ(form->TimerFind.Interval(), 600);
    RunFor(6000);
    EXPECT_GE(form->ScanAddress(), 9);
    form->ActStop->trigger();
}

// A read asked for with the port closed after a loss says so and sends nothing.
TEST_F(OperationEndsTest, AReadOnAClosedPortSaysSoAndCountsNothing)
{
    AddDetector({.Address = 5});
    ScanAndRead(5);
    ports.Unplug(PortName);
    RunFor(100);
    const std::int32_t tx = form->TxCount;
    form->Log->clear();
    DoubleClickNode(5);
    RunFor(3000);
    EXPECT_EQ(form->TxCount, tx);
    EXPECT_EQ(LogLines(), QStringList{QStringLiteral("Порт закрыт.")});
    EXPECT_EQ(Status(3), QStringLiteral("Порт закрыт."));
}

}  // namespace
}  // namespace sdv::test
