// A service engineer's session over a real pseudo-terminal, on real time: the
// port chosen by its path, parity refused and set to none, a scan stopped once the
// detectors are found, reading, an option write, an address and a baud-rate change,
// zero, span and the current output.

#include "PtyFixture.h"
#include "support/CiSkip.h"

#include "app/widgets/FloatSpinEdit.h"
#include "device/RegisterMap.h"
#include "link/PortText.h"
#include "operations/UnitDlg.h"
#include "sim/SimDetector.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidgetItem>

namespace sdv::test {
namespace {

class PtyWorkflowTest : public PtyFixture {
protected:
    PtyWorkflowTest() { QLocale::setDefault(QLocale::c()); }
    ~PtyWorkflowTest() override { QLocale::setDefault(QLocale::system()); }

    void SetUp() override
    {
        if (!Line().IsOpen())
            SDV_SKIP_OR_FAIL("no pseudo-terminal: " << Line().ErrorString().toStdString());
    }

    SimDetector& AddDetector(SimModel model, std::uint8_t address, int gasRow, std::uint16_t level)
    {
        SimDetectorSpec spec;
        spec.Model = model;
        spec.Address = address;
        spec.GasRow = gasRow;
        SimDetector& d = Line().Bus().Add(spec);
        d.SetGasLevel(level);
        return d;
    }

    // The path typed, no parity: the port is ready for a scan.
    void OpenLine()
    {
        ChoosePort(Line().SlavePath());
        SetParity(TParity::pNone);
        ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();
    }

    std::uint16_t Shown(int address, int reg) const { return form->Devices[address]->Reg(reg); }
};

TEST_F(PtyWorkflowTest, PortScanReadOptionWriteAddressAndBaudRateChange)
{
    SimDetector& methane = AddDetector(SimModel::Sdv11, 1, SimGasIndex::Methane, 85);
    AddDetector(SimModel::Krt1, 2, SimGasIndex::CarbonDioxide, 45);

    // The path typed into the port list becomes the port.
    ChoosePort(Line().SlavePath());
    EXPECT_EQ(form->ComPort.Port(), Line().SlavePath());
    EXPECT_EQ(Status(0), PortText(Line().SlavePath(), TLineSettings{}));

    // The program's 8E1 cannot be had on a pseudo-terminal: the scan does not
    // start, the user is told why, the port stays closed.
    form->ActFind->trigger();
    EXPECT_FALSE(form->Searching());
    EXPECT_FALSE(form->ComPort.Active());
    ASSERT_EQ(dialogs.Texts().size(), 1);
    EXPECT_TRUE(dialogs.LastText().contains(Line().SlavePath())) << dialogs.LastText().toStdString();
    EXPECT_TRUE(dialogs.LastText().contains(QStringLiteral("Even"), Qt::CaseInsensitive)
                || dialogs.LastText().contains(QStringLiteral("чётн"), Qt::CaseInsensitive))
        << dialogs.LastText().toStdString();
    dialogs.Clear();

    SetParity(TParity::pNone);
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_TRUE(Status(0).endsWith(QStringLiteral("19200 / 8-None-1"))) << Status(0).toStdString();

    // Scan: both found in their families, stopped early.
    ASSERT_TRUE(ScanFor({1, 2}));
    EXPECT_TRUE(form->ComPort.Active());
    EXPECT_EQ(Node(1)->text(0), QStringLiteral("#1 : 09400101"));
    EXPECT_EQ(Node(2)->text(0), QStringLiteral("#2 : 08600101"));
    EXPECT_EQ(Line().Settings().BaudRate, 19200u);
    EXPECT_EQ(Line().Settings().Parity, TParity::pNone);

    // Reading: the panel shows the detector's registers.
    ASSERT_TRUE(Read(1));
    EXPECT_EQ(Shown(1, Reg::Concentration), 85);
    EXPECT_EQ(form->EditConc->text(), QStringLiteral("8.5"));
    EXPECT_TRUE(LogHas(QStringLiteral("Прибор:1  Функция:03  Регистр:0006 = 0055")))
        << LogLines().join(u'\n').toStdString();

    // An option write: the whole chain of confirmed writes, then read again.
    form->EditLimit1->SetText(QStringLiteral("12.5"));
    form->SpBtSetOptions->click();
    EXPECT_TRUE(form->Writing());
    ASSERT_TRUE(RunUntil([&] { return !form->Writing(); }, 10000));
    EXPECT_EQ(methane.Register(Reg::Threshold1), 125);
    ASSERT_TRUE(RunUntil([&] { return Shown(1, Reg::Threshold1) == 125; }, 3000));

    // The address: the detector answers at its new one, its node follows.
    dialogs.Clear();
    form->SEditAddr->SetText(QStringLiteral("3"));
    form->SpBtSetAddr->click();
    ASSERT_TRUE(RunUntil([&] { return Node(3) != nullptr; }));
    EXPECT_EQ(methane.Address(), 3);
    EXPECT_EQ(Node(1), nullptr);
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Настройки связи изменены.")});
    ASSERT_TRUE(Read(3));
    EXPECT_EQ(Shown(3, Reg::LineSettings) >> 8, 3);

    // The baud rate: 9600 for the detector, which then is deaf at 19200 and found
    // at 9600 once the port follows.
    form->CBoxBaud->setCurrentIndex(3);  // 9600
    form->SpBtSetAddr->click();
    ASSERT_TRUE(RunUntil([&] { return Node(3) == nullptr; }));
    EXPECT_EQ(methane.Line().BaudRate, 9600u);
    const int rx = form->RxCount;
    form->RequestRegisters(3);
    RunUntilIdle(3000);
    EXPECT_EQ(form->RxCount, rx) << "answered at the old baud rate";

    dialogs.portSettings = [](TLineSettings& s) {
        s.BaudRate = 9600;
        return true;
    };
    form->bCfg->click();
    EXPECT_EQ(Line().Settings().BaudRate, 9600u);
    ASSERT_TRUE(ScanFor({3}));
    EXPECT_EQ(Node(2), nullptr) << "the detector left at 19200 is not found at 9600";
    ASSERT_TRUE(Read(3));
    EXPECT_EQ(Shown(3, Reg::Threshold1), 125);
}

TEST_F(PtyWorkflowTest, ZeroSpanAndCurrentOutput)
{
    SimDetector& methane = AddDetector(SimModel::Sdv11, 1, SimGasIndex::Methane, 40);
    SimDetector& propane = AddDetector(SimModel::Sdv12, 2, SimGasIndex::Propane, 0);
    OpenLine();
    ASSERT_TRUE(ScanFor({1, 2}));
    ASSERT_TRUE(Read(1));
    ASSERT_EQ(Shown(1, Reg::Concentration), 40);

    // Zero: asked, confirmed, the reading is 0 from now on.
    form->ActZero->trigger();
    ASSERT_TRUE(RunUntil([&] { return !form->Calibrating(); }));
    EXPECT_EQ(dialogs.Texts(), (QStringList{QStringLiteral("Установить показания в 0?"),
                                            QStringLiteral("Установка 0 произведена")}));
    ASSERT_TRUE(Read(1));
    EXPECT_EQ(Shown(1, Reg::Concentration), 0);

    // Span with 25.0 %НКПР of calibration gas at the sensor.
    dialogs.Clear();
    methane.SetGasLevel(40 + 100);
    ASSERT_TRUE(Read(1));
    form->ActCalb->trigger();
    ASSERT_TRUE(dlg->isVisible());
    dlg->EditConc->SetValue(25.0);
    dlg->BtOk->click();
    ASSERT_TRUE(RunUntil([&] { return !form->Calibrating(); }));
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Градуировки произведена")});
    ASSERT_TRUE(Read(1));
    EXPECT_EQ(Shown(1, Reg::Concentration), 250);

    // Current output of the other detector: held, set to 20 mA, corrected by the
    // current measured, released.
    dialogs.Clear();
    ASSERT_TRUE(Read(2));
    form->ChBoxCurrFix->click();
    ASSERT_TRUE(RunUntil([&] { return (propane.Register(Reg::StateWord) & StateBit::CurrentSetup) != 0; }));
    ASSERT_TRUE(RunUntil([&] { return form->RBt20mA->isEnabled(); }));
    form->RBt20mA->click();
    ASSERT_TRUE(RunUntil([&] { return propane.Register(Reg::LoopCurrent) == 2000; }));
    RunUntilIdle();
    form->EditCurr->SetText(QStringLiteral("19.8"));
    form->SpBtSetCurr->click();
    ASSERT_TRUE(RunUntil([&] { return propane.LoopTrim(20) != 0 && form->Modbus.RequestCount() == 0; }, 10000));
    EXPECT_EQ(propane.LoopTrim(20), 20);  // 0.20 mA short of 20 mA
    form->ChBoxCurrFix->click();
    ASSERT_TRUE(RunUntil([&] { return (propane.Register(Reg::StateWord) & StateBit::CurrentSetup) == 0; }));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();
}

}  // namespace
}  // namespace sdv::test
