// The service mode over a real pseudo-terminal: the event-log download and erase and
// the toxic-sensor zero, each a service exchange that switches the port to 9600 baud,
// no parity (a detector in the service mode hears nothing else) and gives the user's
// settings and automatic reading back afterwards. And the port pulled out in the
// middle of one.

#include "PtyFixture.h"
#include "support/CiSkip.h"

#include "device/RegisterMap.h"
#include "service/UnitLog.h"
#include "sim/SimDetector.h"

#include <QAction>
#include <QToolButton>
#include <QTreeWidgetItem>

#include <functional>

namespace sdv::test {
namespace {

class PtyServiceTest : public PtyFixture {
protected:
    void SetUp() override
    {
        if (!Line().IsOpen())
            SDV_SKIP_OR_FAIL("no pseudo-terminal: " << Line().ErrorString().toStdString());
        SimDetectorSpec spec;
        spec.Address = 1;
        methane = &Line().Bus().Add(spec);
        methane->SetEventLog({{1, 0}, {4, 0}, {8, 25}, {20, 0x45}});
        spec.Model = SimModel::Sdv10;  // older firmware: the toxic zero goes through the service mode
        spec.Address = 2;
        spec.GasRow = SimGasIndex::CarbonMonoxide;
        toxic = &Line().Bus().Add(spec);
        toxic->SetGasLevel(14);

        ChoosePort(Line().SlavePath());
        SetParity(TParity::pNone);
        ASSERT_TRUE(ScanFor({1, 2}));
        // the settings the user works at; what the port is given back
        user = form->ComPort.Settings();
        ASSERT_EQ(user.BaudRate, 19200u);
    }

    // Automatic reading of a detector, its first reply in.
    void StartReading(int address)
    {
        ASSERT_TRUE(Read(address));
        form->BtRead->click();
        ASSERT_TRUE(form->TimerRead.Enabled());
        RunUntilIdle();
    }

    // Runs until the service exchange is over and the master works again.
    bool RunUntilExchangeEnds(int limitMs = 15000)
    {
        return RunUntil([&] { return !form->Calibrating() && form->Modbus.Active() && form->Line.Idle(); },
                        limitMs);
    }

    // What the user sees while a message box of the exchange is open: the port is
    // back at the user's settings by then, the detector sent back to Modbus.
    void WatchMessages()
    {
        dialogs.onMessage = [this](const ShownMessage& m) { seen << m.Text + QStringLiteral(" @ ") + Baud(); };
    }
    QString Baud() { return QString::number(Line().Settings().BaudRate); }

    SimDetector* methane = nullptr;
    SimDetector* toxic = nullptr;
    TLineSettings user;
    QStringList seen;
};

TEST_F(PtyServiceTest, EventLogDownloadEraseAndToxicZeroAtTheServiceBaudRateAndMessagesAfterIt)
{
    StartReading(1);
    WatchMessages();

    // Download: four blocks at 9600, the table shown, reading goes on at 19200.
    form->ActReadLog->trigger();
    ASSERT_TRUE(RunUntilExchangeEnds());
    EXPECT_TRUE(seen.isEmpty()) << seen.join(u'\n').toStdString();
    EXPECT_EQ(methane->ServiceCommands(),
              std::deque<QByteArray>({"#01RDLOG0\r", "#01RDLOG1\r", "#01RDLOG2\r", "#01RDLOG3\r", "MODBUS\r"}));
    ASSERT_TRUE(formLog->isVisible());
    EXPECT_EQ(formLog->windowTitle(), QStringLiteral("#1 : 09400101.  Лог событий"));
    EXPECT_EQ(formLog->Cell(1, 1), QStringLiteral("Включен"));
    EXPECT_EQ(formLog->Cell(3, 1), QStringLiteral("Превышение порога №1"));
    EXPECT_EQ(formLog->Cell(3, 2), QStringLiteral("[0x19]: 25 % диапазона измерения"));
    EXPECT_EQ(formLog->Cell(4, 2), QStringLiteral("[0x45]: 19200 / 8 - NONE - 1"));
    EXPECT_EQ(formLog->Cell(5, 1), QString());
    for (const char* line : {"> ASCII", "> Чтение блока №0", "> Чтение блока №3", "> MODBUS"})
        EXPECT_TRUE(LogHas(QString::fromUtf8(line))) << line;
    EXPECT_EQ(Line().Settings(), user);
    EXPECT_EQ(form->ComPort.Settings(), user);
    EXPECT_TRUE(form->TimerRead.Enabled()) << "automatic reading runs again";
    const std::int32_t rx = form->RxCount;
    EXPECT_TRUE(RunUntil([&] { return form->RxCount > rx; }, 3000)) << "and is answered at 19200";

    // Erase: acknowledged, the message shown once the port is back at 19200.
    form->ActDelLog->trigger();
    ASSERT_TRUE(RunUntilExchangeEnds());
    EXPECT_EQ(seen, QStringList{QStringLiteral("Лог событий очищен. @ 19200")});
    EXPECT_TRUE(methane->EventLog().isEmpty());
    EXPECT_TRUE(LogHas(QStringLiteral("> Удаление")));
    EXPECT_EQ(Line().Settings(), user);
    EXPECT_TRUE(form->TimerRead.Enabled());

    // Toxic-sensor zero of the other detector: its parameter block written back
    // with the zero offset set to minus the reading.
    form->BtRead->click();  // reading stopped
    RunUntilIdle();
    seen.clear();
    ASSERT_TRUE(Read(2));
    form->ActZero2->trigger();
    ASSERT_TRUE(RunUntilExchangeEnds());
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Установить показания в 0? @ 19200"),
                                 QStringLiteral("Установка 0 произведена @ 19200")}));
    EXPECT_EQ(toxic->ToxicWrites(), 1);
    EXPECT_EQ(toxic->ToxicParams().ZeroOffset, -14.0f);
    EXPECT_FALSE(toxic->InServiceMode());
    EXPECT_EQ(Line().Settings(), user);
    EXPECT_FALSE(form->TimerRead.Enabled()) << "reading that was off stays off";
    EXPECT_TRUE(Read(2));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();
}

TEST_F(PtyServiceTest, PortPulledOutDuringTheDownload)
{
    StartReading(1);
    WatchMessages();
    const QString path = Line().SlavePath();
    // pulled out while block 1 is on its way (looked for as the exchange lets
    // events run between its polls of the port)
    std::function<void()> pullAtBlock1 = [&] {
        if (LogHas(QStringLiteral("> Чтение блока №1")))
            Line().Close();
        else
            clock.Schedule(5, pullAtBlock1);
    };
    clock.Schedule(0, pullAtBlock1);
    form->ActReadLog->trigger();
    ASSERT_TRUE(RunUntilExchangeEnds());
    const std::deque<QByteArray>& heard = methane->ServiceCommands();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), "#01RDLOG0\r");
    EXPECT_LE(heard.size(), 2u) << "nothing reached the detector after the plug was pulled";
    EXPECT_TRUE(methane->InServiceMode()) << "left in the service mode, as the last message says";
    RunFor(1000);

    // Told that the port is gone, then what the exchange could not do.
    ASSERT_GE(seen.size(), 2) << seen.join(u'\n').toStdString();
    EXPECT_TRUE(seen.front().contains(path) && seen.front().contains(QStringLiteral("потеряна")))
        << seen.join(u'\n').toStdString();
    EXPECT_TRUE(seen.back().startsWith(QStringLiteral("Прибор #1 не вернулся в режим Modbus. Необходим перезапуск прибора!")))
        << seen.join(u'\n').toStdString();
    EXPECT_FALSE(formLog->isVisible());

    // Everything given back: idle, the master on, the user's settings kept for the
    // next opening, the port closed.
    EXPECT_FALSE(form->ComPort.Active());
    EXPECT_TRUE(form->Modbus.Active());
    EXPECT_EQ(form->ComPort.Settings(), user);
    EXPECT_FALSE(form->Calibrating() || form->LogReadRequested() || form->LogEraseRequested() || form->ReadPending());
    EXPECT_FALSE(form->TimerRead.Enabled());
    EXPECT_FALSE(form->TimerProgress.Enabled());

    // Plugged in again: found and read.
    NewLine();
    SimDetectorSpec spec;
    spec.Address = 1;
    Line().Bus().Add(spec);
    ChoosePort(Line().SlavePath());
    EXPECT_TRUE(ScanFor({1}));
    EXPECT_TRUE(Read(1));
}

// A detector that needs 400 ms to enter the service mode, sends the tail of a block
// late and ignores the first "MODBUS": the block's failure is told, and the detector
// is brought back to Modbus and read again; then a download that goes well.
TEST_F(PtyServiceTest, SlowSwitchLateTailAndIgnoredModbus)
{
    ASSERT_TRUE(Read(1));
    WatchMessages();
    methane->ServiceFaults.SwitchDelayUs = 400'000;
    methane->ServiceFaults.LateTailBlock = 1;
    methane->ServiceFaults.LateTailUs = 1'200'000;
    methane->ServiceFaults.ModbusIgnored = 1;
    form->ActReadLog->trigger();
    ASSERT_TRUE(RunUntilExchangeEnds());
    EXPECT_EQ(seen, QStringList{QStringLiteral("Чтение лога. Ошибка чтения блока №1! @ 19200")});
    EXPECT_FALSE(methane->InServiceMode());
    EXPECT_TRUE(LogHas(QStringLiteral("> MODBUS")));
    EXPECT_FALSE(formLog->isVisible());
    EXPECT_EQ(Line().Settings(), user);
    EXPECT_TRUE(Read(1));

    methane->ServiceFaults.LateTailBlock = -1;
    methane->ServiceFaults.ModbusIgnored = 1;
    seen.clear();
    form->ActReadLog->trigger();
    ASSERT_TRUE(RunUntilExchangeEnds());
    EXPECT_TRUE(seen.isEmpty()) << seen.join(u'\n').toStdString();
    EXPECT_TRUE(formLog->isVisible());
    EXPECT_FALSE(methane->InServiceMode());
    EXPECT_TRUE(Read(1));
}

}  // namespace
}  // namespace sdv::test
