// Reply and time-out dispatch of the main window: counters and exchange-log entries,
// and each reply or time-out handed to the operation whose request it answers and to
// no other. The operations run on a simulated line, so what reached the detector is
// seen too.

#include "DispatchFixture.h"

#include "app/widgets/ToolPanel.h"
#include "operations/core/ops/ReadOps.h"
#include "operations/core/ops/ServiceModeOp.h"
#include "operations/core/ops/WriteOps.h"
#include "sim/SimDetector.h"
#include "support/HoldLine.h"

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

// ----- replies that no running operation asked for

TEST_F(DispatchTest, AReplyNoOperationAskedForIsLoggedAndCountedOnly)
{
    ASSERT_NE(node, nullptr);
    Inject(Address, 3, 0, std::vector<std::uint16_t>(regs.begin(), regs.end()));
    ASSERT_EQ(LogLines().size(), 19);
    EXPECT_EQ(LogLines().front(), QStringLiteral("Прибор:5  Функция:03  Регистр:0000 = 0565"));
    EXPECT_EQ(LogLines().back(), QStringLiteral("Прибор:5  Функция:03  Регистр:0012 = 0190"));
    EXPECT_EQ(Status(2), QStringLiteral("Rx: 1"));
    EXPECT_FALSE(form->DevPanel->isEnabled());
    EXPECT_EQ(device->Regs[Reg::GasIndex], 0);

    // nor does a held line take it for its own
    ASSERT_TRUE(HoldLine(form->Line, TLineOp::Read, 5));
    Echo(Reg::Command, ServiceModeCommand);
    EXPECT_EQ(LogLines().size(), 19);  // register 99 is not dumped
    EXPECT_EQ(form->Line.Op(), TLineOp::Read);
    Exception(6, 0x02);
    EXPECT_EQ(form->Line.Op(), TLineOp::Read);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(Status(2), QStringLiteral("Rx: 3"));
    form->Line.End(TLineEnd::Stopped);
}

TEST_F(DispatchTest, ATimeoutNoOperationWaitsForChangesNothing)
{
    ASSERT_TRUE(HoldLine(form->Line, TLineOp::Options, 5));
    form->SetStatusText(3, QStringLiteral("Запись"));
    form->ModbusTimeout(&form->Modbus);  // the master's report after the last reply
    EXPECT_TRUE(LogLines().isEmpty());
    EXPECT_EQ(Status(3), QStringLiteral("Запись"));
    EXPECT_EQ(form->Line.Op(), TLineOp::Options);
    EXPECT_TRUE(dialogs.messages.empty());
    form->Line.End(TLineEnd::Stopped);
}

// ----- through the simulated line and the master

class DispatchLineTest : public DispatchTest {
public:
    using DispatchTest::device;
    using DispatchTest::form;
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
        RunToEnd();
    }
    // Time runs until the line is free and nothing is queued.
    void RunToEnd() { clock.RunUntil([this] { return form->Line.Idle() && form->Modbus.RequestCount() == 0; }, 20000); }
    bool Begin(std::unique_ptr<TOperation> op) { return form->BeginLine(std::move(op)); }
    std::unique_ptr<TSingleWriteOp> Write(TLineOp kind, std::uint16_t reg, std::uint16_t value)
    {
        return std::make_unique<TSingleWriteOp>(kind, Address, reg, value, 1000);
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
    EXPECT_FALSE(form->ReadPending());
    EXPECT_FALSE(form->UiUpdating);
    EXPECT_EQ(form->DevPanel->Caption(), QStringLiteral("#5 : 09400101 (v") + Hex(detector->Firmware() >> 8, 2) + "."
                                             + Hex(detector->Firmware() & 0xFF, 2) + QStringLiteral(")  -  Рабочий режим"));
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

TEST_F(DispatchLineTest, ATimeoutEndsTheOperationThatWaitedWithItsMessage)
{
    struct Case {
        const char* what;
        std::function<std::unique_ptr<TOperation>(DispatchLineTest&)> make;
        const char* message;
    };
    const Case cases[] = {
        {"a read", [](DispatchLineTest&) { return std::make_unique<TReadOp>(Address); }, nullptr},
        {"the range", [](DispatchLineTest& t) { return t.Write(TLineOp::Range, Reg::RangeHigh, 500); },
         "Ошибка записи параметров!"},
        {"a calibration", [](DispatchLineTest& t) { return t.Write(TLineOp::Calibration, 6, ConcCommand::SetZero); },
         "Ошибка градуировки!"},
        {"the current output", [](DispatchLineTest& t) { return t.Write(TLineOp::Output, 6, ConcCommand::Output4mA); },
         nullptr},
        {"the trim",
         [](DispatchLineTest& t) {
             return std::make_unique<TTrimOp>(Address, 20.1, t.form->Catalog, *t.device, QStringLiteral("Коррекция"));
         },
         "Ошибка записи параметров!\nПрибор не подтвердил ни одной записи.\nНе подтверждена запись: регистр 6 = 1000."},
    };
    detector->Faults.Silent = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form->Log->clear();
        dialogs.Clear();
        form->SetStatusText(3, QStringLiteral("Запись"));
        ASSERT_TRUE(Begin(c.make(*this)));
        RunToEnd();
        EXPECT_EQ(LogText(), "Timeout!");
        EXPECT_EQ(Text(dialogs.Texts()), c.message ? c.message : "");
        EXPECT_TRUE(form->Line.Idle());
        EXPECT_TRUE(Status(3).isEmpty());
        EXPECT_FALSE(form->TimerProgress.Enabled());
    }
    EXPECT_EQ(form->RxCount, 0);  // time-outs are not replies
}

// The switch into the service mode not echoed: the detector may have switched all the
// same, so it is sent back to Modbus, and only then is the failure told.
TEST_F(DispatchLineTest, TheUnansweredServiceSwitchReturnsTheDetectorBeforeItSaysSo)
{
    detector->ServiceFaults.SwitchDelayUs = 0;
    detector->Faults.Exceptions.clear();
    // the detector switches but its echo is lost: it hears the switch, answers nothing
    detector->Faults.Silent = true;
    bool backBeforeMessage = false;
    dialogs.onMessage = [&](const ShownMessage&) {
        backBeforeMessage = !detector->ServiceCommands().empty() && form->Modbus.Active()
                            && form->ComPort.Settings().BaudRate == 19200;
    };
    ASSERT_TRUE(Begin(std::make_unique<TServiceModeOp>(Address, TServiceTask::ReadLog, QStringLiteral("Чтение"))));
    RunToEnd();
    EXPECT_EQ(LogLines().first(), QStringLiteral("Timeout!"));
    // neither the switch nor "MODBUS" answered: the detector may be stuck
    EXPECT_EQ(dialogs.Texts(), (QStringList{QStringLiteral("Ошибка градуировки!"), QStringLiteral("Ошибка: Необходим перезапуск прибора и SDV Tool!")}));
    EXPECT_TRUE(backBeforeMessage) << "MODBUS sent and the port given back before the message";
    ASSERT_FALSE(detector->ServiceCommands().empty());
    EXPECT_EQ(detector->ServiceCommands().back(), QByteArrayLiteral("MODBUS\r"));
    EXPECT_TRUE(form->Line.Idle());
}

TEST_F(DispatchLineTest, AnExceptionEndsTheOperationThatAskedWithItsMessage)
{
    struct Case {
        const char* what;
        std::uint16_t reg;
        std::function<std::unique_ptr<TOperation>(DispatchLineTest&)> make;
        const char* message = "Ошибка записи!";
    };
    const Case cases[] = {
        {"a read", Reg::GasIndex, [](DispatchLineTest&) { return std::make_unique<TReadOp>(Address); }},
        {"the address", Reg::LineSettings,
         [](DispatchLineTest& t) { return t.Write(TLineOp::Address, Reg::LineSettings, LineWord::Make(7, 4, 2, 0)); }},
        {"the range", Reg::RangeHigh, [](DispatchLineTest& t) { return t.Write(TLineOp::Range, Reg::RangeHigh, 500); }},
        {"a zero", Reg::Concentration,
         [](DispatchLineTest& t) { return t.Write(TLineOp::Calibration, 6, ConcCommand::SetZero); }},
        {"the current output", Reg::Concentration,
         [](DispatchLineTest& t) { return t.Write(TLineOp::Output, 6, ConcCommand::Output1mA); }},
        {"the trim", Reg::Concentration,
         [](DispatchLineTest& t) {
             return std::make_unique<TTrimOp>(Address, 20.1, t.form->Catalog, *t.device, QStringLiteral("Коррекция"));
         },
         // what the detector confirmed: nothing
         "Ошибка записи!\nПрибор не подтвердил ни одной записи.\nНе подтверждена запись: регистр 6 = 1000."},
        {"the service switch", Reg::Command,
         [](DispatchLineTest&) { return std::make_unique<TServiceModeOp>(Address, TServiceTask::EraseLog, QString()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.Clear();
        form->Log->clear();
        detector->Faults.Exceptions = {{c.reg, SimException::IllegalValue}};
        detector->ClearLog();
        const auto before = detector->Registers();
        ASSERT_TRUE(Begin(c.make(*this)));
        RunToEnd();
        EXPECT_EQ(dialogs.Texts(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_TRUE(form->Line.Idle());
        EXPECT_EQ(LogLines().size(), 1);
        EXPECT_EQ(detector->RequestCount(), 1u) << "nothing follows the refusal";
        EXPECT_EQ(detector->Registers(), before);
        EXPECT_FALSE(detector->InServiceMode());
        EXPECT_FALSE(form->TimerReadOnes.Enabled());
    }
}

// A detector that echoes another value than the one written did not take it: the
// operation ends as refused, and nothing follows on the wire.
TEST_F(DispatchLineTest, AnEchoOfAnotherValueIsARefusal)
{
    struct Case {
        const char* what;
        std::uint16_t reg;
        std::function<std::unique_ptr<TOperation>(DispatchLineTest&)> make;
        const char* message = "Ошибка записи!";
    };
    const Case cases[] = {
        {"the address", Reg::LineSettings,
         [](DispatchLineTest& t) { return t.Write(TLineOp::Address, Reg::LineSettings, LineWord::Make(7, 4, 2, 0)); }},
        {"the range", Reg::RangeHigh, [](DispatchLineTest& t) { return t.Write(TLineOp::Range, Reg::RangeHigh, 500); }},
        {"a span", Reg::Concentration, [](DispatchLineTest& t) { return t.Write(TLineOp::Calibration, 6, 250); }},
        {"a reset", Reg::Concentration,
         [](DispatchLineTest& t) { return t.Write(TLineOp::Calibration, 6, ConcCommand::ResetCalibration); }},
        {"the current output", Reg::Concentration,
         [](DispatchLineTest& t) { return t.Write(TLineOp::Output, 6, ConcCommand::Output1mA); }},
        {"the trim", Reg::Concentration,
         [](DispatchLineTest& t) {
             return std::make_unique<TTrimOp>(Address, 20.1, t.form->Catalog, *t.device, QStringLiteral("Коррекция"));
         },
         // what the detector confirmed: nothing
         "Ошибка записи!\nПрибор не подтвердил ни одной записи.\nНе подтверждена запись: регистр 6 = 1000."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.Clear();
        form->Log->clear();
        detector->Faults.Exceptions.clear();
        detector->Faults.EchoValues = {{c.reg, 0x1234}};
        detector->ClearLog();
        ASSERT_TRUE(Begin(c.make(*this)));
        RunToEnd();
        EXPECT_EQ(dialogs.Texts(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_TRUE(LogLines().contains(QStringLiteral("Ответ не совпадает с запросом!")));
        EXPECT_TRUE(form->Line.Idle());
        EXPECT_EQ(detector->RequestCount(), 1u) << "nothing follows the refusal";
    }
}

// A reply that comes after its request timed out never passes for the reply of the
// request on the line after it.
TEST_F(DispatchLineTest, ALateReplyOfATimedOutReadIsNoOnesDuringTheNextOperation)
{
    detector->Faults.DelayUs = 1'300'000;  // the read's reply comes 1.3 s late
    ASSERT_TRUE(Begin(std::make_unique<TReadOp>(Address)));
    clock.RunUntil([this] { return form->Line.Idle(); }, 5000);
    EXPECT_EQ(LogLines(), QStringList{QStringLiteral("Timeout!")});
    // the zero goes out at once; the late read reply arrives while it waits
    detector->Faults.DelayUs = 0;
    const std::uint16_t gasBefore = device->Regs[Reg::GasIndex];
    ASSERT_TRUE(Begin(Write(TLineOp::Calibration, 6, ConcCommand::SetZero)));
    RunToEnd();
    clock.RunFor(2000);
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Установка 0 произведена")});
    EXPECT_EQ(device->Regs[Reg::GasIndex], gasBefore) << "the late read was not decoded";
    EXPECT_FALSE(form->DevPanel->isEnabled());
    EXPECT_EQ(detector->Writes().back(), std::make_pair(std::uint16_t{6}, ConcCommand::SetZero));
}

}  // namespace
}  // namespace sdv::test
