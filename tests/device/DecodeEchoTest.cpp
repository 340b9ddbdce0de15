// Decoding of write echoes (function 06) and of blocks that are refused.

#include "DecodeFixture.h"

namespace sdv::test {
namespace {

// Begins with a full read, so that the record and the panel already hold the healthy detector when
// an echo arrives. The images recorded during that read are dropped, leaving only those an echo
// causes.
class EchoTest : public DecodeTest {
protected:
    EchoTest()
    {
        Read();
        host.images.clear();
    }
};

TEST_F(EchoTest, AddressChangeMovesTheWholeRecord)
{
    // The address is in the high byte and the line settings are in the low one. Only the high byte
    // differs from the fixture's word, which makes this a move and not a change of line settings.
    const std::uint16_t moved = LineWord::Make(9, 4, 2, 0);  // same line settings
    // A mark that no register carries. Finding it at the new address shows that the record was
    // carried over and not built anew from registers.
    device->SpareA[3] = 77;
    // A copy by value, because the record leaves its old place in the table and the pointer must
    // not be read after the echo.
    const TDevice old = *device;

    ASSERT_EQ(Echo(Reg::LineSettings, moved), DecodeResult::Decoded);

    EXPECT_EQ(devices.At(Address), nullptr);
    const TDevice* copy = devices.At(9);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Serial, 12345);
    EXPECT_EQ(copy->Family, old.Family);
    EXPECT_EQ(copy->StateText, old.StateText);
    EXPECT_EQ(copy->Regs[Reg::LineSettings], moved);
    // Starts at 1 because register 0 is the line settings word, which has just changed.
    for (int r = 1; r < RegisterCount; ++r)
        EXPECT_EQ(copy->Regs[r], old.Regs[r]) << r;
    EXPECT_EQ(copy->SpareA[3], 77u);
    EXPECT_FLOAT_EQ(copy->UnitFactor, old.UnitFactor);

    EXPECT_EQ(host.messages, QStringList{QStringLiteral("Настройки связи изменены.")});
    EXPECT_EQ(host.targetText, QStringLiteral("#9 : 012345"));
    EXPECT_EQ(host.targetAddress, 9);
    // A move does not go through the host's RemoveDevice, so the node stays in the tree.
    EXPECT_TRUE(host.removed.empty());
    // The caption of the moved node, without the version.
    EXPECT_EQ(panel.PanelCaption, QStringLiteral("#9 : 012345  -  Рабочий режим"));
    EXPECT_DOUBLE_EQ(panel.SEditAddr.Value, 9.0);
}

TEST_F(EchoTest, AddressChangeOfANodeNotShownKeepsTheCaption)
{
    // The record still moves, but the panel belongs to another node, so its caption has to stay as
    // it was.
    host.targetIsSelected = false;
    const QString caption = panel.PanelCaption;
    Echo(Reg::LineSettings, LineWord::Make(9, 4, 2, 0));
    EXPECT_NE(devices.At(9), nullptr);
    EXPECT_EQ(panel.PanelCaption, caption);
}

TEST_F(EchoTest, LineSettingsChangeRemovesTheDetector)
{
    struct Case {
        const char* what;
        std::uint16_t value;
    };
    // Each case changes something in the low byte, and the last one the address too. A changed low
    // byte is enough to have the detector removed, with or without a new address.
    for (const Case& c : {Case{"baud", LineWord::Make(Address, 3, 2, 0)}, Case{"parity", LineWord::Make(Address, 4, 0, 0)},
                          Case{"stop bits", LineWord::Make(Address, 4, 2, 1)},
                          Case{"address and baud", LineWord::Make(9, 6, 2, 0)}}) {
        SCOPED_TRACE(c.what);
        // The case before removed the record, so it is created and read again. What the host
        // recorded until then is cleared afterwards, so that the checks see this echo alone.
        devices.Clear();
        device = devices.Create(Address, 0, 12345);
        regs[Reg::LineSettings] = LineWord::Make(Address, 4, 2, 0);
        Read();
        host.messages.clear();
        host.removed.clear();

        ASSERT_EQ(Echo(Reg::LineSettings, c.value), DecodeResult::Decoded);
        EXPECT_EQ(host.messages, QStringList{QStringLiteral("Настройки связи изменены.")});
        EXPECT_EQ(host.removed, std::vector<int>{Address});
        EXPECT_EQ(devices.Count(), 0);
        // The node text takes the address from the new word, so the last case shows 9, while the
        // removal above is asked for under the old address, 5.
        EXPECT_EQ(host.targetText, QStringLiteral("#") + QString::number(c.value >> 8) + QStringLiteral(" : 012345"));
        EXPECT_EQ(panel.CBoxBaud.ItemIndex, LineWord::BaudIndex(c.value));
    }
}

TEST_F(EchoTest, AddressOutsideTheTableIsACriticalError)
{
    // Address 250 with the low byte unchanged, so that the address alone is at fault. The record
    // stays at 5, yet its register takes the new word.
    const std::uint16_t v = static_cast<std::uint16_t>(250 << 8 | (regs[Reg::LineSettings] & 0xFF));
    ASSERT_EQ(Echo(Reg::LineSettings, v), DecodeResult::Decoded);
    EXPECT_EQ(host.messages,
              QStringList({QStringLiteral("Настройки связи изменены."), QStringLiteral("Критическая ошибка")}));
    ASSERT_EQ(devices.At(Address), device);
    EXPECT_EQ(device->Regs[Reg::LineSettings], v);
    // Still the host's starting value: the node was never given a new address.
    EXPECT_EQ(host.targetAddress, -1);
}

TEST_F(EchoTest, SameAddressAndSettingsKeepTheRecord)
{
    ASSERT_EQ(Echo(Reg::LineSettings, regs[Reg::LineSettings]), DecodeResult::Decoded);
    // The same pointer as before, so the record was neither moved nor created again.
    EXPECT_EQ(devices.At(Address), device);
    EXPECT_EQ(devices.Count(), 1);
    EXPECT_EQ(host.targetAddress, Address);
}

TEST_F(EchoTest, StateWordEchoStopsUnlessAReadIsPending)
{
    // 0x0E00 sets bits 9, 10 and 11; bit 9 is the setting mode named in the caption. The separate
    // result tells the caller that the decoding stopped at the state word.
    ASSERT_EQ(Echo(Reg::StateWord, 0x0E00), DecodeResult::StateEcho);
    EXPECT_EQ(device->Regs[Reg::StateWord], 0x0E00);
    EXPECT_EQ(panel.CBoxRelay1.ItemIndex, 1);
    EXPECT_EQ(panel.CBoxRelay2.ItemIndex, 1);
    EXPECT_EQ(panel.PanelCaption, QStringLiteral("#5 : 012345 (v07.00)  -  Режим настройки ТВ"));
    EXPECT_TRUE(panel.ChBoxCurrFix.Checked);

    // Echo passes this flag on to the decoder. With it set, the same kind of echo is decoded to
    // the end and returns the ordinary result.
    readPending = true;
    EXPECT_EQ(Echo(Reg::StateWord, 0x0000), DecodeResult::Decoded);
    EXPECT_FALSE(panel.ChBoxCurrFix.Checked);
}

TEST_F(EchoTest, EchoesStoreOnlyTheStateWord)
{
    Echo(Reg::Threshold1, 300);
    // The record keeps the 200 from the read while the panel shows the echoed value: 300 with the
    // one decimal of this gas is 30.0.
    EXPECT_EQ(device->Regs[Reg::Threshold1], 200);
    EXPECT_DOUBLE_EQ(panel.EditLimit1.Value, 30.0);  // shown all the same
    Echo(Reg::Concentration, 0xAAAA);
    EXPECT_EQ(device->Regs[Reg::Concentration], 125);
}

TEST_F(EchoTest, FixedLevelEchoInTheSettingMode)
{
    // Bits 9 and 4. In the setting mode the WarmUp bit holds the choice of 1 mA.
    regs[Reg::StateWord] = 0x0210;  // setting mode, 1 mA remembered
    regs[Reg::Concentration] = 0;
    Read();
    struct Case {
        std::uint16_t value;
        int level;
        float minimum;
        float maximum;
        bool oneMa;
    };
    // The order counts, as the state word carries over from case to case. The first echo clears
    // the bit left by the read, 0xF111 sets it, 1000 clears it, and the last case sets it again
    // coming from 20 mA. The limits are 0.3 to either side of the level.
    for (const Case& c : {Case{0x0000, 4, 3.7f, 4.3f, false}, Case{0xF111, 1, 0.7f, 1.3f, true},
                          Case{1000, 20, 19.7f, 20.3f, false}, Case{0xF111, 1, 0.7f, 1.3f, true}}) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(Echo(Reg::Concentration, c.value), DecodeResult::Decoded);
        EXPECT_EQ(panel.RBt01mA.Checked, c.level == 1);
        EXPECT_EQ(panel.RBt04mA.Checked, c.level == 4);
        EXPECT_EQ(panel.RBt20mA.Checked, c.level == 20);
        EXPECT_DOUBLE_EQ(panel.EditCurr.Value, c.level);
        EXPECT_FLOAT_EQ(panel.EditCurr.Minimum, c.minimum);
        EXPECT_FLOAT_EQ(panel.EditCurr.Maximum, c.maximum);
        EXPECT_EQ(panel.EditI.Text, QString::number(c.level));
        EXPECT_EQ((device->Regs[Reg::StateWord] & StateBit::WarmUp) != 0, c.oneMa);
        // The echoed code selects a level and is not a measured value, so it must not end up in
        // the concentration register.
        EXPECT_EQ(device->Regs[Reg::Concentration], 0);
    }
}

TEST_F(EchoTest, ConcentrationEchoOutsideTheSettingModeLeavesTheLevels)
{
    // The same code that selects 1 mA in the setting mode. The fixture's state word is 0, so it
    // must leave both the 4 mA choice and the WarmUp bit alone.
    Echo(Reg::Concentration, 0xF111);
    EXPECT_TRUE(panel.RBt04mA.Checked);
    EXPECT_DOUBLE_EQ(panel.EditCurr.Value, 4.0);
    EXPECT_EQ(device->Regs[Reg::StateWord] & StateBit::WarmUp, 0);
}

TEST_F(EchoTest, LoopCurrentEchoConfirmsTheCorrection)
{
    ASSERT_EQ(Echo(Reg::LoopCurrent, 412), DecodeResult::Decoded);
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("Коррекция - Ок")});
    EXPECT_EQ(panel.EditI.Text, QStringLiteral("4"));
    // The echo confirms the correction, but the record keeps the 400 it had from the read.
    EXPECT_EQ(device->Regs[Reg::LoopCurrent], 400);
}

TEST_F(EchoTest, EchoOfAnOlderDetectorKeepsItsCatalogue)
{
    regs[Reg::FirmwareVersion] = 0x0613;
    Read();
    ASSERT_TRUE(IsLegacyCatalog(panel.Catalog));
    // The snapshot of an echo is zero except for the written register, so its firmware version
    // says nothing. The catalogue has to come from what the earlier read left in the record.
    Echo(Reg::StateWord, 0);
    EXPECT_TRUE(IsLegacyCatalog(panel.Catalog));
    EXPECT_TRUE(IsLegacyCatalog(device->DeviceCatalog));

    // a detector of current firmware stays with the current catalogue
    regs[Reg::FirmwareVersion] = 0x0A15;
    Read();
    Echo(Reg::StateWord, 0);
    EXPECT_FALSE(IsLegacyCatalog(panel.Catalog));
}

TEST_F(DecodeTest, RefusedBlocksChangeNothing)
{
    struct Case {
        int func;
        int address;
        int first;
        int last;
    };
    // The last register is 18, so 19 fails both alone and as the end of a span. The others are a
    // reversed span, a negative start, an echo of register 99, an address without a record and an
    // address beyond the table.
    const Case cases[] = {
        {3, Address, 19, 19}, {3, Address, 0, 19}, {3, Address, 5, 4}, {3, Address, -1, 3},
        {6, Address, 99, 99}, {3, 6, 0, 18},  // no record at address 6
        {3, 300, 0, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.func << " " << c.address << " " << c.first << ".." << c.last);
        // Values that a successful decode would replace: the panel would be shown, the catalogue
        // would follow firmware 0x0700 and the caption would be rewritten. Any of these changing
        // means that a refused block was partly applied.
        panel.PanelVisible = false;
        panel.Catalog = OlderFirmwareCatalog();
        panel.PanelCaption = QStringLiteral("old");
        // A copy of the registers, to be compared after the call.
        const auto before = device->Regs;
        EXPECT_EQ(DecodeRegisterBlock(devices, panel, host, c.func, c.address, regs, c.first, c.last, false),
                  DecodeResult::Refused);
        EXPECT_FALSE(panel.PanelVisible);
        EXPECT_TRUE(IsLegacyCatalog(panel.Catalog));
        EXPECT_EQ(panel.PanelCaption, QStringLiteral("old"));
        EXPECT_EQ(device->Regs, before);
        EXPECT_TRUE(host.images.empty());
        EXPECT_TRUE(host.messages.isEmpty());
    }
}

TEST_F(DecodeTest, DecodingShowsAHiddenPanel)
{
    panel.PanelVisible = false;
    // Two registers are enough to bring the panel back; a full read is not needed.
    EXPECT_EQ(Read(Reg::SerialHigh, Reg::SerialLow), DecodeResult::Decoded);
    EXPECT_TRUE(panel.PanelVisible);
    EXPECT_EQ(device->Regs[Reg::SerialLow], 12345);
}

}  // namespace
}  // namespace sdv::test
