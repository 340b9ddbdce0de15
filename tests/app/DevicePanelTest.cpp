// The device panel filled from replies: the widgets after a read, echoes that keep
// what the user typed elsewhere, the echoes that move or remove the node, and the
// panel's change handlers staying quiet while it is filled.

#include "DispatchFixture.h"

#include "app/DevicePanel.h"
#include "app/widgets/FloatSpinEdit.h"
#include "app/widgets/ToolPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>

namespace sdv::test {
namespace {

using DevicePanelTest = DispatchTest;

// One full read of the fixture's registers. The raw values are integers with the decimals implied:
// 125 shows as 12,5, 2534 as 25,34, and the limits 200 and 400 as 20,0 and 40,0, with a comma
// under the Russian locale that the fixture sets.
TEST_F(DevicePanelTest, ReadFillsTheWidgets)
{
    Read();
    TFormMain& f = *form;
    EXPECT_TRUE(f.DevPanel->isEnabled());
    EXPECT_EQ(f.DevPanel->Section(0)->Caption(), QStringLiteral("Измеряемый газ: Метан (CH4)"));
    EXPECT_EQ(f.EditConc->text(), QStringLiteral("12,5"));
    EXPECT_EQ(f.LGasUnit->text(), QStringLiteral("%НКПР"));
    EXPECT_EQ(f.LZeroZoneUnit->text(), QStringLiteral("%НКПР"));
    EXPECT_EQ(f.EditTemp->text(), QStringLiteral("25,34"));
    EXPECT_EQ(f.EditI->text(), QStringLiteral("4"));

    EXPECT_EQ(f.EditURV->Text(), QStringLiteral("100,0"));
    EXPECT_EQ(f.EditURV->Decimals(), 1);
    // The minimum has gone through a float, so it equals 0.1f widened to double, about
    // 0.1000000015, and a comparison with 0.1 would fail. The increment below is the double 0.1.
    EXPECT_DOUBLE_EQ(f.EditURV->MinValue(), 0.1f);
    EXPECT_DOUBLE_EQ(f.EditURV->MaxValue(), 100.0);
    EXPECT_DOUBLE_EQ(f.EditURV->Increment(), 0.1);
    EXPECT_EQ(f.EditURV->toolTip(), QStringLiteral("<Ввод> для записи в прибор"));
    EXPECT_EQ(f.EditLimit1->Text(), QStringLiteral("20,0"));
    EXPECT_EQ(f.EditLimit2->Text(), QStringLiteral("40,0"));
    EXPECT_EQ(f.EditMagnet->Text(), QStringLiteral("50,0"));
    EXPECT_EQ(f.EditHyster->Text(), QStringLiteral("5,0"));
    EXPECT_EQ(f.EditZeroZone->Text(), QStringLiteral("2,0"));

    EXPECT_EQ(f.CBoxGas->count(), 22);
    EXPECT_EQ(f.CBoxGas->currentText(), QStringLiteral("Метан"));
    EXPECT_EQ(f.CBoxGas->toolTip(), QStringLiteral("Метан : CH4"));
    EXPECT_TRUE(f.CBoxGas->isEnabledTo(f.DevPanel));
    EXPECT_EQ(f.CBoxUnit->count(), 2);
    EXPECT_EQ(f.CBoxUnit->currentIndex(), 0);
    EXPECT_FALSE(f.CBoxUnit->isEnabledTo(f.DevPanel));
    EXPECT_FALSE(f.LabelUnit->isEnabledTo(f.DevPanel));
    EXPECT_EQ(f.CBoxRelay1->currentIndex(), 0);

    EXPECT_EQ(f.CBoxBaud->currentText(), QStringLiteral("19200"));
    EXPECT_EQ(f.CBoxPar->currentText(), QStringLiteral("Чет"));
    EXPECT_EQ(f.CBoxStopBit->currentText(), QStringLiteral("1"));
    EXPECT_EQ(f.SEditAddr->Text(), QStringLiteral("5"));

    EXPECT_FALSE(f.CBoxBlock->isVisibleTo(&f));
    EXPECT_TRUE(f.CBoxBlock1->isVisibleTo(&f));
    EXPECT_TRUE(f.CBoxBlock2->isVisibleTo(&f));
    EXPECT_TRUE(f.ActZero->isEnabled());
    EXPECT_TRUE(f.ActCalb->isEnabled());
    EXPECT_FALSE(f.ChBoxCurrFix->isChecked());
    EXPECT_FALSE(f.RBt04mA->isEnabledTo(f.DevPanel));

    EXPECT_FALSE(IsLegacyCatalog(f.Catalog));
    EXPECT_EQ(f.HideRow1, 0);
    EXPECT_EQ(f.ShownUnit, 0);
}

TEST_F(DevicePanelTest, CaptureAndApplyRoundTrip)
{
    Read();
    const TPanelState captured = CapturePanel(*form);
    EXPECT_EQ(captured.PanelCaption, form->DevPanel->Caption());
    EXPECT_EQ(captured.CBoxGas.Items.size(), 22);
    EXPECT_EQ(captured.EditURV.Decimals, 1);
    EXPECT_FLOAT_EQ(captured.EditURV.Minimum, 0.1f);
    EXPECT_FALSE(captured.CBoxBlock.Visible);
    EXPECT_TRUE(captured.ActZero.Enabled);

    // Applying a state onto itself changes nothing, not even a text the user typed.
    form->EditLimit1->SetText(QStringLiteral("12,34"));
    // Taken after the typing, so the two states passed below are equal and no field counts as
    // changed. Setting the value again would put the text into the edit's own format and lose the
    // 12,34.
    const TPanelState now = CapturePanel(*form);
    ApplyPanel(*form, now, now);
    EXPECT_EQ(form->EditLimit1->Text(), QStringLiteral("12,34"));

    // A changed state is set on the widgets.
    TPanelState changed = now;
    changed.EditLimit1.Assign(7.5);
    changed.CBoxRelay2.Select(1);
    changed.CBoxBlock.Visible = true;
    changed.GasCaption = QStringLiteral("Измеряемый газ: X");
    // The last argument is the state that the new one is compared with. Four fields differ from
    // now, and the rest of the panel is left as it is.
    ApplyPanel(*form, changed, now);
    EXPECT_EQ(form->EditLimit1->Text(), QStringLiteral("7,5"));
    EXPECT_EQ(form->CBoxRelay2->currentIndex(), 1);
    EXPECT_TRUE(form->CBoxBlock->isVisibleTo(form.get()));
    EXPECT_EQ(form->DevPanel->Section(0)->Caption(), QStringLiteral("Измеряемый газ: X"));
}

TEST_F(DevicePanelTest, EchoKeepsWhatTheUserChangedElsewhere)
{
    Read();
    // The user edits fields that the echo of register 4 does not touch.
    form->EditLimit1->SetText(QStringLiteral("33,3"));
    form->EditURV->SetText(QStringLiteral("80"));
    form->CBoxGas->setCurrentIndex(3);
    form->CBoxBlock1->setChecked(true);
    form->SEditAddr->SetText(QStringLiteral("17"));

    // Reply puts just the echoed register into the snapshot and leaves the others at zero, so the
    // decoding has to keep to the range passed with it, here 4 to 4. Going further would show
    // zeros and overwrite the user's edits.
    Echo(Reg::StateWord, 0x0400);  // relay 1 normally closed

    EXPECT_TRUE(form->DevPanel->isEnabled());
    EXPECT_EQ(form->CBoxRelay1->currentIndex(), 1);
    EXPECT_EQ(form->EditLimit1->Text(), QStringLiteral("33,3"));
    EXPECT_EQ(form->EditURV->Text(), QStringLiteral("80"));
    EXPECT_EQ(form->CBoxGas->currentIndex(), 3);
    EXPECT_TRUE(form->CBoxBlock1->isChecked());
    EXPECT_EQ(form->SEditAddr->Text(), QStringLiteral("17"));

    // A full read shows the detector's values again, in the edits' own format.
    form->EditLimit1->SetText(QStringLiteral("20"));
    Read();
    // The typed 20 and the detector's 200 tenths are the same number, yet the text must become
    // 20,0. A full read therefore cannot skip a field because its value is equal.
    EXPECT_EQ(form->EditLimit1->Text(), QStringLiteral("20,0"));
    EXPECT_EQ(form->EditURV->Text(), QStringLiteral("100,0"));
    EXPECT_EQ(form->CBoxGas->currentIndex(), 0);
    EXPECT_FALSE(form->CBoxBlock1->isChecked());
}

TEST_F(DevicePanelTest, FillingThePanelStartsNoWrite)
{
    // The port is opened so that a write started by a handler could reach the simulated line; with
    // it closed, the check for an empty Written below would prove nothing.
    form->ComPort.SetPort(QStringLiteral("COM1"));
    ASSERT_TRUE(form->ComPort.SetActive(true));
    regs[Reg::StateWord] = 0x0200;  // current output setting mode, 4 mA
    regs[Reg::Concentration] = 0;
    Read();
    EXPECT_TRUE(form->ChBoxCurrFix->isChecked());
    EXPECT_TRUE(form->RBt04mA->isChecked());
    EXPECT_TRUE(form->RBt01mA->isEnabledTo(form->DevPanel));
    EXPECT_TRUE(form->SpBtSetCurr->isEnabledTo(form->DevPanel));
    EXPECT_FALSE(form->ActZero->isEnabled());
    EXPECT_FALSE(form->EditConc->isVisibleTo(form.get()));

    // The echo of a fixed 1 mA checks its button; the button's handler must not write.
    Echo(Reg::Concentration, 0xF111);
    EXPECT_TRUE(form->RBt01mA->isChecked());
    EXPECT_FALSE(form->RBt04mA->isChecked());
    EXPECT_DOUBLE_EQ(form->EditCurr->Value(), 1.0);
    EXPECT_DOUBLE_EQ(form->EditCurr->MinValue(), 0.7f);
    EXPECT_DOUBLE_EQ(form->EditCurr->MaxValue(), 1.3f);
    EXPECT_EQ(form->EditI->text(), QStringLiteral("1"));

    // Back to 20 mA from 1 mA: the value is not held by the old limits.
    Echo(Reg::Concentration, 1000);
    EXPECT_TRUE(form->RBt20mA->isChecked());
    // The new limits have to be in place before the value is set: under the old maximum of 1.3, a
    // value of 20 would be cut down.
    EXPECT_DOUBLE_EQ(form->EditCurr->Value(), 20.0);
    EXPECT_EQ(form->EditI->text(), QStringLiteral("20"));

    EXPECT_EQ(form->TxCount, 0);
    ASSERT_TRUE(form->ComPort.Active());
    EXPECT_TRUE(ports.OpenLine(QStringLiteral("COM1"))->Written().empty());
    EXPECT_FALSE(form->UiUpdating);
}

TEST_F(DevicePanelTest, AddressEchoMovesTheNode)
{
    Read();
    // Only the address differs from the fixture's line word, 9 instead of 5. The speed and the
    // other settings stay, so the detector's entry moves instead of being removed.
    Echo(Reg::LineSettings, LineWord::Make(9, 4, 2, 0));
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Настройки связи изменены.")});
    EXPECT_EQ(dialogs.messages[0].Pos, form->MessagePos());
    EXPECT_EQ(form->Devices.At(Address), nullptr);
    ASSERT_NE(form->Devices.At(9), nullptr);
    EXPECT_EQ(form->Devices.At(9)->Serial, Serial);
    EXPECT_EQ(node->text(0), QStringLiteral("#9 : 09400101"));
    // The pointer was taken before the echo and is still used here, so the move has to relabel the
    // tree item and not replace it with a new one.
    EXPECT_EQ(TFormMain::NodeAddress(node), 9);
    // The caption lacks the (v0A.15) that it has after a full read, since the echo of one register
    // brings no firmware version.
    EXPECT_EQ(form->DevPanel->Caption(), QStringLiteral("#9 : 09400101  -  Рабочий режим"));
    EXPECT_EQ(form->SEditAddr->Text(), QStringLiteral("9"));

    // The detector now answers at 9 and is read there.
    regs[Reg::LineSettings] = LineWord::Make(9, 4, 2, 0);
    Reply(9, 3, 0, std::vector<std::uint16_t>(regs.begin(), regs.end()));
    EXPECT_EQ(form->Devices.At(9)->Regs, regs);
}

TEST_F(DevicePanelTest, MessageBoxShowsTheDecodedFieldsAndSurvivesWhatRunsMeanwhile)
{
    Read();
    QString shownAddress;
    // Runs while the message box is open. The decoded address has to be in the widgets by then,
    // but the entry is still found at 5, since the move to 9 comes after the box. The code that
    // follows must look the device up again: a pointer kept from before the box can be stale, and
    // the removed entry must not come back at 9.
    dialogs.onMessage = [&](const ShownMessage&) {
        shownAddress = form->SEditAddr->Text();
        form->Devices.Remove(Address);  // something else took the detector away meanwhile
    };
    Echo(Reg::LineSettings, LineWord::Make(9, 4, 2, 0));
    EXPECT_EQ(shownAddress, QStringLiteral("9"));
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Настройки связи изменены.")});
    EXPECT_EQ(form->Devices.Count(), 0);
    EXPECT_EQ(form->SEditAddr->Text(), QStringLiteral("9"));
    EXPECT_FALSE(form->UiUpdating);
}

TEST_F(DevicePanelTest, LineSettingsEchoRemovesTheNode)
{
    Read();
    // Here the address stays and the speed code goes from 4 (19200) to 6, so the entry is removed
    // and not moved as for a new address alone.
    Echo(Reg::LineSettings, LineWord::Make(Address, 6, 2, 0));  // 57600 baud
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Настройки связи изменены.")});
    EXPECT_EQ(form->Devices.Count(), 0);
    // The family node held just this detector and goes with it. SelectedNode has to be cleared as
    // well, or it would point to an item that is gone.
    EXPECT_EQ(form->DevTree->topLevelItemCount(), 0);
    EXPECT_EQ(form->SelectedNode, nullptr);
    EXPECT_EQ(form->TargetNode(), nullptr);
    EXPECT_FALSE(form->DevPanel->isVisibleTo(form.get()));  // hidden with its node
    EXPECT_EQ(form->CBoxBaud->currentText(), QStringLiteral("57600"));
    EXPECT_FALSE(form->UiUpdating);
}

TEST_F(DevicePanelTest, CorrectionEchoIsConfirmed)
{
    Read();
    Echo(Reg::LoopCurrent, 412);
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Коррекция - Ок")});
    // The field still reads 4 as after the read; the echoed 412 is not shown as 4,12.
    EXPECT_EQ(form->EditI->text(), QStringLiteral("4"));
}

TEST_F(DevicePanelTest, FaultShowsOnTheNodeAndTheCaption)
{
    regs[Reg::StateWord] = 0x0001;
    regs[Reg::FaultWord] = 0x0004;
    Read();
    EXPECT_EQ(TFormMain::NodeImage(node), 8);
    EXPECT_EQ(form->DevPanel->Caption(), QStringLiteral("#5 : 09400101 (v0A.15)  -  Ошибка  :  Загрязнение датчика"));
    // Only the state word is cleared; 0x0004 stays in the fault word. The image still returns from
    // 8 to 7, so it follows the state word and not leftover fault bits.
    regs[Reg::StateWord] = 0;
    Read();
    EXPECT_EQ(TFormMain::NodeImage(node), 7);
}

TEST_F(DevicePanelTest, OlderFirmwareShowsTheLegacyGasListAndOneBlocking)
{
    // This version is below the fixture's 0x0A15 and selects the legacy catalogue: 17 gases
    // instead of 22, with index 2 showing as propane, and one blocking box in place of two.
    regs[Reg::FirmwareVersion] = 0x0613;
    regs[Reg::GasIndex] = 2;
    regs[Reg::FaultWord] = 0x4000;
    Read();
    EXPECT_TRUE(IsLegacyCatalog(form->Catalog));
    EXPECT_EQ(form->HideRow1, 1);
    EXPECT_EQ(form->CBoxGas->count(), 17);
    EXPECT_EQ(form->CBoxGas->currentText(), QStringLiteral("Пропан"));
    EXPECT_TRUE(form->CBoxBlock->isVisibleTo(form.get()));
    EXPECT_FALSE(form->CBoxBlock1->isVisibleTo(form.get()));

    // An echo keeps the detector's catalogue: it carries no firmware version.
    Echo(Reg::StateWord, 0);
    EXPECT_TRUE(IsLegacyCatalog(form->Catalog));
    EXPECT_EQ(form->CBoxGas->count(), 17);
}

}  // namespace
}  // namespace sdv::test
