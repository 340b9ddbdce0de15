// Reply and time-out dispatch of the main window: counters, exchange-log entries,
// routing by the operation flags, exception replies and time-outs.

#include "DispatchFixture.h"

#include "app/widgets/ToolPanel.h"
#include "sim/SimDetector.h"

#include <QPlainTextEdit>
#include <QToolButton>

namespace sdv::test {
namespace {

QString Hex(int v, int digits) { return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper(); }

QString RegLine(int address, int func, int reg, int value)
{
    return QStringLiteral("Прибор:%1  Функция:%2  Регистр:%3 = %4")
        .arg(QString::number(address), Hex(func, 2), Hex(reg, 4), Hex(value, 4));
}

TEST_F(DispatchTest, FullReadIsLoggedAndDecoded)
{
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(form->Line.Begin(TLineOp::Read, 5));
    Read();

    const QStringList expected = {
        QStringLiteral("Прибор:5  Функция:03  Регистр:0000 = 0565"),
        QStringLiteral("Прибор:5  Функция:03  Регистр:0001 = 008F"),
        QStringLiteral("Прибор:5  Функция:03  Регистр:0002 = 6F25"),
        QStringLiteral("Прибор:5  Функция:03  Регистр:0003 = 0001"),
        QStringLiteral("Прибор:5  Функция:03  Регистр:0004 = 0000"),
        QStringLiteral("Прибор:5  Функция:03  Регистр:0005 = 0000"),
        QStringLiteral("Прибор:5  Функция:03  Регистр:0006 = 007D"),
        QStringLiteral("Прибор:5  Функция:03  Регистр:0007 = 09E6"),
        QStringLiteral("Прибор:5  Функция:03  Регистр:0008 = 01B8"),
        QStringLiteral("Прибор:5  Функция:03  Регистр:0009 = 00C8"),
        QStringLiteral("Прибор:5  Функция:03  Регистр:000A = 0190"),
        QStringLiteral("Прибор:5  Функция:03  Регистр:000B = 01F4"),
        QStringLiteral("Прибор:5  Функция:03  Регистр:000C = 0032"),
        QStringLiteral("Прибор:5  Функция:03  Регистр:000D = 0014"),
        QStringLiteral("Прибор:5  Функция:03  Регистр:000E = 0000"),
        QStringLiteral("Прибор:5  Функция:03  Регистр:000F = 0000"),
        QStringLiteral("Прибор:5  Функция:03  Регистр:0010 = 0A15"),
        QStringLiteral("Прибор:5  Функция:03  Регистр:0011 = 0000"),
        QStringLiteral("Прибор:5  Функция:03  Регистр:0012 = 0190"),
    };
    EXPECT_EQ(LogText(), Text(expected));
    EXPECT_EQ(Status(2), QStringLiteral("Rx: 1"));
    EXPECT_TRUE(form->ReplySeen);
    EXPECT_FALSE(form->ReadPending());
    EXPECT_FALSE(form->UiUpdating);

    EXPECT_TRUE(form->DevPanel->isEnabled());
    EXPECT_EQ(device->Regs, regs);
    EXPECT_EQ(form->DevPanel->Caption(), QStringLiteral("#5 : 09400101 (v0A.15)  -  Рабочий режим"));
    EXPECT_EQ(TFormMain::NodeImage(node), 7);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(DispatchTest, ReplyOfAnotherAddressIsOnlyLogged)
{
    ASSERT_TRUE(form->Line.Begin(TLineOp::Read, 5));
    Reply(6, 3, 0, std::vector<std::uint16_t>(regs.begin(), regs.end()));
    EXPECT_EQ(LogLines().size(), 19);
    EXPECT_EQ(LogLines().front(), RegLine(6, 3, 0, regs[0]));
    EXPECT_FALSE(form->DevPanel->isEnabled());
    EXPECT_EQ(device->Regs[Reg::GasIndex], 0);
    EXPECT_FALSE(form->ReadPending());
    EXPECT_FALSE(form->UiUpdating);

    // Nor is anything decoded without a selected node.
    form->SelectedNode = nullptr;
    Read();
    EXPECT_FALSE(form->DevPanel->isEnabled());
    EXPECT_EQ(Status(2), QStringLiteral("Rx: 2"));
}

TEST_F(DispatchTest, EchoOfTheCommandRegisterIsNotDumped)
{
    ASSERT_TRUE(form->Line.Begin(TLineOp::Read, 5));
    Echo(Reg::Command, ServiceModeCommand);
    EXPECT_TRUE(LogLines().isEmpty());
    EXPECT_EQ(Status(2), QStringLiteral("Rx: 1"));
    EXPECT_FALSE(form->DevPanel->isEnabled());  // refused by the decoding
    EXPECT_FALSE(form->ReadPending());
}

TEST_F(DispatchTest, SerialNumberReadOutsideAScanIsDecoded)
{
    Reply(Address, 3, 1, {0x008F, 0x6F26});
    EXPECT_EQ(LogLines(), QStringList({RegLine(5, 3, 1, 0x008F), RegLine(5, 3, 2, 0x6F26)}));
    EXPECT_TRUE(form->DevPanel->isEnabled());
    EXPECT_EQ(device->Regs[Reg::SerialLow], 0x6F26);
    EXPECT_EQ(form->Devices.Count(), 1);  // not a scan hit
}

TEST_F(DispatchTest, DuringAScanOnlySerialNumberRepliesCount)
{
    ASSERT_TRUE(form->Line.Begin(TLineOp::Scan, -1));
    Read();
    EXPECT_EQ(LogLines().size(), 19);
    EXPECT_FALSE(form->DevPanel->isEnabled());
    EXPECT_EQ(device->Regs[Reg::GasIndex], 0);

    Reply(9, 3, 1, {0x008F, 0x6F30});
    EXPECT_EQ(LogLines().size(), 21);
    ASSERT_NE(form->Devices.At(9), nullptr);
    EXPECT_EQ(form->Devices.At(9)->Serial, 9400112);
}

TEST_F(DispatchTest, SerialNumberIsSigned)
{
    ASSERT_TRUE(form->Line.Begin(TLineOp::Scan, -1));
    Reply(9, 3, 1, {0xFFFF, 0xFFFE});  // -2: below every family range, the СДВ-10
    ASSERT_NE(form->Devices.At(9), nullptr);
    EXPECT_EQ(form->Devices.At(9)->Serial, -2);
}

TEST_F(DispatchTest, TimeoutsEndWhatWaitsAndOnlyThat)
{
    struct Case {
        const char* what;
        bool replySeen;
        TLineOp op;
        bool logged;
        const char* message;
    };
    const Case cases[] = {
        {"after a reply", true, TLineOp::Trim, false, nullptr},
        {"during a scan", false, TLineOp::Scan, false, nullptr},
        {"a read of automatic reading", false, TLineOp::Read, true, nullptr},
        {"a write sequence", false, TLineOp::Options, true, "Ошибка записи параметров!"},
        {"the trim", false, TLineOp::Trim, true, "Ошибка записи параметров!"},
        {"a calibration", false, TLineOp::Calibration, true, "Ошибка градуировки!"},
        {"a write of the current output", false, TLineOp::Output, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form->Log->clear();
        dialogs.Clear();
        form->ReplySeen = c.replySeen;
        ASSERT_TRUE(form->Line.Begin(c.op, 5, TServiceTask::ReadLog));
        form->TimerWrite.SetEnabled(c.op == TLineOp::ServiceSwitch);
        form->TimerProgress.SetEnabled(true);
        form->SpBtSetCurr->setEnabled(false);
        form->SetStatusText(3, QStringLiteral("Запись"));

        form->ModbusTimeout(&form->Modbus);

        EXPECT_EQ(LogText(), c.logged ? "Timeout!" : "");
        EXPECT_EQ(Text(dialogs.Texts()), c.message ? c.message : "");
        if (!c.logged) {
            // Nothing at all changes.
            EXPECT_EQ(form->Line.Op(), c.op);
            EXPECT_EQ(Status(3), QStringLiteral("Запись"));
            form->Line.End(TLineEnd::Stopped);
            continue;
        }
        EXPECT_TRUE(form->Line.Idle());
        EXPECT_FALSE(form->ReadPending());
        EXPECT_FALSE(form->Writing());
        EXPECT_FALSE(form->Calibrating());
        EXPECT_FALSE(form->LogReadRequested());
        EXPECT_FALSE(form->TimerWrite.Enabled());
        EXPECT_TRUE(Status(3).isEmpty());
        const bool chain = c.op == TLineOp::Options || c.op == TLineOp::Trim;
        if (chain || c.op == TLineOp::ServiceSwitch)
            EXPECT_FALSE(form->TimerProgress.Enabled());
        else
            EXPECT_TRUE(form->TimerProgress.Enabled());
        EXPECT_EQ(form->SpBtSetCurr->isEnabledTo(form->DevPanel), c.op == TLineOp::Trim);
    }
    EXPECT_EQ(form->RxCount, 0);  // time-outs are not replies
}

// The switch into the service mode not echoed: the detector may have switched all the
// same, so the exchange that follows only sends it back to Modbus.
TEST_F(DispatchTest, TheUnansweredServiceSwitchIsFollowedByAReturnToModbus)
{
    ASSERT_TRUE(form->Line.Begin(TLineOp::ServiceSwitch, 5, TServiceTask::ReadLog));
    form->ReplySeen = false;

    form->ModbusTimeout(&form->Modbus);

    EXPECT_EQ(LogText(), "Timeout!");
    EXPECT_EQ(Text(dialogs.Texts()), "Ошибка градуировки!");
    EXPECT_EQ(form->Line.Op(), TLineOp::Service);
    EXPECT_EQ(form->Line.Task(), TServiceTask::ReturnOnly);
    EXPECT_FALSE(form->LogReadRequested());
    EXPECT_TRUE(form->TimerWrite.Enabled());
    form->TimerWrite.SetEnabled(false);
    form->Line.End(TLineEnd::Stopped);
}

TEST_F(DispatchTest, ExceptionReplyOfTheGasWriteReadsTheDetectorAgain)
{
    form->WriteStep = Reg::GasIndex;  // left from an earlier write sequence
    form->SetStatusText(3, QStringLiteral("Запись"));
    ASSERT_TRUE(form->Line.Begin(TLineOp::Read, 5));
    TModbusPacket probe;
    probe.data[1] = 0x86;
    probe.data[2] = 0x02;
    probe.dataLength = 3;

    Exception(6, 0x02);

    EXPECT_EQ(LogLines(), QStringList{probe.ExceptionMessage().trimmed()});
    EXPECT_EQ(Status(2), QStringLiteral("Rx: 1"));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].Text, QStringLiteral("Параметры изменены!\rСмена газа невозможна."));
    EXPECT_EQ(dialogs.messages[0].Pos, form->MessagePos());
    EXPECT_TRUE(Status(3).isEmpty());
    EXPECT_TRUE(form->TimerReadOnes.Enabled());
    EXPECT_EQ(form->TimerReadOnes.Interval(), 1000);
    EXPECT_FALSE(form->ReadPending());
    EXPECT_FALSE(form->DevPanel->isEnabled());
}

TEST_F(DispatchTest, ExceptionReplyEndsWhatWaited)
{
    for (TLineOp op : {TLineOp::Trim, TLineOp::Options, TLineOp::ServiceSwitch, TLineOp::Calibration, TLineOp::Read}) {
        SCOPED_TRACE(static_cast<int>(op));
        dialogs.Clear();
        form->Log->clear();
        form->WriteStep = Reg::Threshold1;
        ASSERT_TRUE(form->Line.Begin(op, 5, TServiceTask::EraseLog));
        form->TimerProgress.SetEnabled(true);
        form->SpBtSetCurr->setEnabled(false);

        Exception(3, 0x04);

        EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Ошибка записи!")});
        EXPECT_TRUE(form->Line.Idle());
        EXPECT_FALSE(form->CurrTrimming());
        EXPECT_FALSE(form->LogEraseRequested());
        EXPECT_EQ(form->SpBtSetCurr->isEnabledTo(form->DevPanel), op == TLineOp::Trim);
        EXPECT_EQ(form->TimerProgress.Enabled(), op == TLineOp::Calibration || op == TLineOp::Read);
        EXPECT_FALSE(form->TimerReadOnes.Enabled());
        EXPECT_EQ(LogLines().size(), 1);
        EXPECT_FALSE(LogLines().front().startsWith(QLatin1Char(' ')));
    }
}

// ----- through the simulated line and the master

class DispatchLineTest : public DispatchTest {
protected:
    DispatchLineTest()
    {
        SimDetectorSpec spec;
        spec.Address = Address;
        spec.Serial = static_cast<std::uint32_t>(Serial);
        detector = &bus.Add(spec);
        form->ComPort.SetPort(QStringLiteral("COM1"));
        EXPECT_TRUE(form->ComPort.SetActive(true));
    }
    void Request()
    {
        form->RequestRegisters(Address);
        clock.RunUntil([this] { return form->Modbus.RequestCount() == 0; }, 5000);
    }
    SimDetector* detector = nullptr;
};

TEST_F(DispatchLineTest, ReadFromTheLineFillsThePanel)
{
    Request();
    EXPECT_EQ(Status(1), QStringLiteral("Tx: 1"));
    EXPECT_EQ(Status(2), QStringLiteral("Rx: 1"));
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 19);
    for (int r = 0; r < RegisterCount; ++r)
        EXPECT_EQ(lines[r], RegLine(Address, 3, r, detector->Register(r)));
    EXPECT_EQ(device->Regs, detector->Registers());
    EXPECT_TRUE(form->DevPanel->isEnabled());
    // SDV_PANEL_PICTURE=file.png keeps a picture of the window for a look at the panel.
    if (const QString picture = qEnvironmentVariable("SDV_PANEL_PICTURE"); !picture.isEmpty()) {
        EXPECT_TRUE(form->grab().save(picture));
    }

    // The master's report of the idle line after the reply leaves no trace.
    clock.RunFor(3000);
    EXPECT_EQ(LogLines().size(), 19);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(DispatchLineTest, RepliesCountedAreExceptionsButNotCorruptFrames)
{
    detector->Faults.Exceptions[Reg::GasIndex] = SimException::IllegalAddress;
    Request();
    EXPECT_EQ(Status(2), QStringLiteral("Rx: 1"));
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Ошибка записи!")});
    ASSERT_EQ(LogLines().size(), 1);
    EXPECT_TRUE(LogLines().front().contains(QStringLiteral("02")));

    detector->Faults.Exceptions.clear();
    detector->Faults.BadCrc = true;
    dialogs.Clear();
    Request();
    clock.RunFor(2000);  // the master reports the silence after the corrupt frame
    EXPECT_EQ(Status(2), QStringLiteral("Rx: 1"));
    EXPECT_EQ(LogLines().size(), 2);
    EXPECT_EQ(LogLines().last(), QStringLiteral("Timeout!"));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(Status(1), QStringLiteral("Tx: 2"));
}

}  // namespace
}  // namespace sdv::test
