// Decoding of register reads (function 03) into the record and the panel state.

#include "DecodeFixture.h"

#include "device/NumberText.h"

#include <cmath>

namespace sdv::test {
namespace {

using ReadTest = DecodeTest;

// Puts raw register words into regs, runs Read, and compares three results: the stored record in
// device, the controls in panel, and the icon changes and messages collected by host. Read without
// arguments covers the whole register block; with two arguments it covers the first to the last
// register, both included. Values that a short block lacks come from the words stored in device by
// earlier reads. Within one test regs, device and panel keep their contents from read to read, so
// the table-driven cases also check that a control switches back, and their order matters. The
// starting point is a methane detector at address 5 with firmware 0x0700, which the tests change
// one register at a time.
TEST_F(ReadTest, FullReadOfAMethaneDetectorFillsRecordAndPanel)
{
    // ASSERT ends the test here if the block was refused, because the checks below would then only
    // describe the untouched record and panel.
    ASSERT_EQ(Read(), DecodeResult::Decoded);

    EXPECT_EQ(device->Regs, regs);
    EXPECT_EQ(device->StateText, QStringLiteral("Рабочий режим"));
    EXPECT_FLOAT_EQ(device->UnitFactor, 1.0f);
    EXPECT_FALSE(IsLegacyCatalog(device->DeviceCatalog));
    EXPECT_FALSE(IsLegacyCatalog(panel.Catalog));

    EXPECT_TRUE(panel.PanelVisible);
    EXPECT_EQ(panel.PanelCaption, QStringLiteral("#5 : 012345 (v07.00)  -  Рабочий режим"));
    EXPECT_EQ(panel.GasCaption, QStringLiteral("Измеряемый газ: Метан (CH4)"));
    // Comparing with a one-element vector also checks the count: a full read sets the tree icon
    // exactly once.
    EXPECT_EQ(host.images, std::vector<int>{NodeImage::Device});
    EXPECT_TRUE(host.messages.isEmpty());

    // The raw word is 125 and %НКПР has one decimal, so 125 becomes 12,5. The comma comes from the
    // locale.
    EXPECT_EQ(panel.EditConc.Text, QStringLiteral("12,5"));
    EXPECT_EQ(panel.EditTemp.Text, QStringLiteral("25,34"));
    EXPECT_EQ(panel.EditI.Text, QStringLiteral("4"));
    for (const TLabelState* l : {&panel.LGasUnit, &panel.LURVUnit, &panel.LMagnetUnit, &panel.LLimit1Unit,
                                 &panel.LLimit2Unit, &panel.LHysterUnit, &panel.LZeroZoneUnit})
        EXPECT_EQ(l->Caption, QStringLiteral("%НКПР"));

    // Range 440 of FullScale 440 is 100 %НКПР; thresholds count tenths of %НКПР.
    EXPECT_DOUBLE_EQ(panel.EditURV.Value, 100.0);
    EXPECT_FLOAT_EQ(panel.EditURV.Maximum, 100.0f);
    EXPECT_FLOAT_EQ(panel.EditURV.Minimum, 0.1f);
    EXPECT_EQ(panel.EditURV.Decimals, 1);
    EXPECT_DOUBLE_EQ(panel.EditURV.Increment, 0.1);
    EXPECT_TRUE(panel.EditURV.Enabled);
    EXPECT_EQ(panel.EditURV.Hint, QStringLiteral("<Ввод> для записи в прибор"));
    // The factor is 0.1, so a raw threshold of 200 gives 20.0 and one of 400 gives 40.0.
    EXPECT_DOUBLE_EQ(panel.EditLimit1.Value, 20.0);
    EXPECT_FLOAT_EQ(panel.EditLimit1.Maximum, 100.0f);
    EXPECT_EQ(panel.EditLimit1.Decimals, 1);
    EXPECT_DOUBLE_EQ(panel.EditLimit2.Value, 40.0);
    EXPECT_DOUBLE_EQ(panel.EditMagnet.Value, 50.0);
    EXPECT_FLOAT_EQ(panel.EditMagnet.Minimum, 0.1f);
    EXPECT_DOUBLE_EQ(panel.EditHyster.Value, 5.0);
    EXPECT_DOUBLE_EQ(panel.EditZeroZone.Value, 2.0);
    EXPECT_FLOAT_EQ(panel.EditZeroZone.Minimum, 0.0f);  // only the magnet edit gets a minimum

    // A gas with a single unit still fills both places of the list, with the same text twice. The
    // index therefore stays valid for either state of the unit bit, and the box is disabled
    // because there is nothing to choose.
    EXPECT_EQ(panel.CBoxUnit.Items, QStringList({QStringLiteral("%НКПР"), QStringLiteral("%НКПР")}));
    EXPECT_EQ(panel.CBoxUnit.ItemIndex, 0);
    EXPECT_FALSE(panel.CBoxUnit.Enabled);
    EXPECT_FALSE(panel.LabelUnit.Enabled);
    EXPECT_EQ(panel.ShownUnit, 0);

    // The list holds only the gases on offer, not every catalogue row, so ItemIndex is a position
    // in this list and differs from the gas row number: methane is row 1 but item 0.
    EXPECT_EQ(panel.CBoxGas.Items.size(), 22);
    EXPECT_EQ(panel.CBoxGas.ItemIndex, 0);
    EXPECT_EQ(panel.CBoxGas.Hint, QStringLiteral("Метан : CH4"));
    EXPECT_TRUE(panel.CBoxGas.Enabled);
    EXPECT_TRUE(panel.LabelGas.Enabled);
    EXPECT_EQ(panel.HideRow1, 0);

    EXPECT_DOUBLE_EQ(panel.SEditAddr.Value, 5.0);
    EXPECT_EQ(panel.CBoxBaud.Text(), QStringLiteral("19200"));
    EXPECT_EQ(panel.CBoxPar.Text(), QStringLiteral("Чет"));
    EXPECT_EQ(panel.CBoxStopBit.Text(), QStringLiteral("1"));

    // Current firmware: the two relay blockings, not the readings blocking.
    EXPECT_FALSE(panel.CBoxBlock.Visible);
    EXPECT_TRUE(panel.CBoxBlock1.Visible);
    EXPECT_TRUE(panel.CBoxBlock2.Visible);

    // Not in the current output setting mode.
    EXPECT_FALSE(panel.ChBoxCurrFix.Checked);
    EXPECT_TRUE(panel.EditConc.Visible);
    for (const TActionState* a : {&panel.ActZero, &panel.ActZero2, &panel.ActCalb, &panel.ActInit})
        EXPECT_TRUE(a->Enabled);
    EXPECT_FALSE(panel.RBt04mA.Enabled);
    EXPECT_FALSE(panel.EditCurr.Enabled);
    EXPECT_FALSE(panel.SpBtSetCurr.Enabled);
}

TEST_F(ReadTest, CatalogueFollowsTheFirmwareVersion)
{
    struct Case {
        std::uint32_t family;
        std::uint16_t version;
        bool legacy;
    };
    // The low nibble of the version decides which limit applies, and the rest follows from a plain
    // comparison. For family 0, 0x0613 ends in 3 and is below 0x0630, so it is older; 0x0695 ends
    // in 5 and is not below 0x0690, so it is current. The cases alternate, so a catalogue left
    // over from the case before would be noticed.
    const Case cases[] = {
        {0, 0x0620, false},  // low nibble 0: not covered by the test
        {0, 0x0613, true},   // nibble 3, below 0x0630
        {0, 0x0000, true},   // no version
        {0, 0x0633, false},
        {0, 0x0685, true},   // nibble 5, below 0x0690
        {0, 0x0695, false},
        {0, 0x0164, false},  // the one version of family 0 that never counts as older
        {1, 0x0613, true},
        {1, 0x0565, false},
        {2, 0x0612, true},   // family 2: nibble 2 against limit A
        {2, 0x0103, false},
        {2, 0x0633, true},   // nibble 3 against limit B
        {3, 0x0999, true},   // family 3 is always older
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " version 0x" << std::hex << c.version);
        device->Family = c.family;
        regs[Reg::FirmwareVersion] = c.version;
        ASSERT_EQ(Read(), DecodeResult::Decoded);
        EXPECT_EQ(IsLegacyCatalog(panel.Catalog), c.legacy);
        // The record and the panel each hold their own catalogue reference, and both have to
        // change together; otherwise a gas row could be looked up in one table and shown from the
        // other.
        EXPECT_EQ(IsLegacyCatalog(device->DeviceCatalog), c.legacy);
        EXPECT_EQ(panel.Catalog.size(), std::size_t(c.legacy ? LegacyGasCatalogRows : GasCatalogRows));
    }
}

TEST_F(ReadTest, BlockingBoxesFollowTheFirmwareVersion)
{
    struct Case {
        std::uint16_t version;
        bool oneBox;
    };
    // The pairs bracket the two limits: nibble 3 changes over between 0x0753 and 0x0763, nibble 5
    // between 0x0985 and 0x0995. The older side shows the single readings blocking, the newer side
    // the two relay blockings.
    for (const Case& c : {Case{0x0753, true}, Case{0x0763, false}, Case{0x0985, true}, Case{0x0995, false}}) {
        SCOPED_TRACE(c.version);
        regs[Reg::FirmwareVersion] = c.version;
        Read();
        EXPECT_EQ(panel.CBoxBlock.Visible, c.oneBox);
        EXPECT_EQ(panel.CBoxBlock1.Visible, !c.oneBox);
        EXPECT_EQ(panel.CBoxBlock2.Visible, !c.oneBox);
    }
    // A block without register 16 leaves them alone.
    panel.CBoxBlock.Visible = false;
    // Now neither kind of box is visible, a state that a full read never leaves behind. If the
    // short read worked out the visibility again, one of the two kinds would reappear.
    panel.CBoxBlock1.Visible = false;
    Read(0, 15);
    EXPECT_FALSE(panel.CBoxBlock.Visible);
    EXPECT_FALSE(panel.CBoxBlock1.Visible);
}

TEST_F(ReadTest, StateAndFaultTextsByPriority)
{
    struct Case {
        std::uint16_t state;
        std::uint16_t fault;
        std::uint16_t gas;
        const char* text;
        int image;
    };
    // Bit 0 of the state word beats all other states, and only then does the fault word supply the
    // detail. The fault words 0x030C, 0x0308, 0x0300 and 0x0200 drop one bit at a time, so each
    // row shows the next cause in priority. Without bit 0 the later stages win: 0x001E shows the
    // warm-up although the threshold and range bits are also set. The last word is 0x029E, where
    // bit 7 wins over the setting mode in bit 9. Gas row 23 rewords threshold 1 only, as a value
    // below it.
    const Case cases[] = {
        {0x0003, 0x0000, 1, "Ошибка  :  Аппаратная", NodeImage::DeviceFault},  // bit 0 wins over bit 1
        {0x0001, 0x0003, 1, "Ошибка  :  Отсутствует датчик", NodeImage::DeviceFault},  // fault bit 1 before 0
        {0x0001, 0x0001, 1, "Ошибка  :  Питание понижено", NodeImage::DeviceFault},
        {0x0001, 0x030C, 1, "Ошибка  :  Загрязнение датчика", NodeImage::DeviceFault},
        {0x0001, 0x0308, 1, "Ошибка  :  Обрыв шины", NodeImage::DeviceFault},
        {0x0001, 0x0300, 1, "Ошибка  :  Неверные данные датчика", NodeImage::DeviceFault},
        {0x0001, 0x0200, 1, "Ошибка  :  Неверные данные индикации", NodeImage::DeviceFault},
        {0x0000, 0x0003, 1, "Рабочий режим", NodeImage::Device},  // fault bits without the fault state
        {0x0002, 0x0000, 23, "Концентрация ниже порога №1", NodeImage::Device},
        {0x0002, 0x0000, 1, "Превышен порог №1", NodeImage::Device},
        {0x0006, 0x0000, 23, "Превышен порог №2", NodeImage::Device},
        {0x000E, 0x0000, 1, "Превышен диапазон измерения", NodeImage::Device},
        {0x001E, 0x0000, 1, "Прогрев датчика", NodeImage::Device},
        {0x021E, 0x0000, 1, "Режим настройки ТВ", NodeImage::Device},
        {0x029F & ~0x0001, 0x0000, 1, "Специальный режим", NodeImage::Device},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        regs[Reg::StateWord] = c.state;
        regs[Reg::FaultWord] = c.fault;
        regs[Reg::GasIndex] = c.gas;
        // The host appends each icon change, so without this the vector would still hold those of
        // the earlier cases and could not equal a single entry.
        host.images.clear();
        Read();
        EXPECT_EQ(device->StateText, QString::fromUtf8(c.text));
        EXPECT_EQ(panel.PanelCaption, QStringLiteral("#5 : 012345 (v07.00)  -  ") + QString::fromUtf8(c.text));
        EXPECT_EQ(host.images, std::vector<int>{c.image});
    }
}

TEST_F(ReadTest, StateWithoutTheFaultRegisterShowsTheBareFault)
{
    regs[Reg::StateWord] = 0x0003;
    // The block ends before the fault register and the version register. The state is known to be
    // a fault but its cause is not, so the text has no detail and no icon is set. The version
    // shows as 00.00 because the record still holds zero for it.
    Read(0, 4);
    EXPECT_EQ(device->StateText, QStringLiteral("Ошибка"));
    EXPECT_EQ(panel.PanelCaption, QStringLiteral("#5 : 012345 (v00.00)  -  Ошибка"));
    EXPECT_TRUE(host.images.empty());
}

TEST_F(ReadTest, RelayModesAndBlockings)
{
    // 0x1500 has bits 8, 10 and 12 set. Bit 11, which belongs to relay 2, is clear, so that relay
    // stays normally open.
    regs[Reg::StateWord] = 0x1500;  // blocking of the readings, relay 1 and the diagnostic relay closed
    regs[Reg::FaultWord] = 0x0800;  // relay 2 blocked
    Read();
    // The readings blocking is decoded even though this firmware hides its box; visibility and
    // check mark are set independently.
    EXPECT_TRUE(panel.CBoxBlock.Checked);
    EXPECT_EQ(panel.CBoxRelay1.Text(), QStringLiteral("Нормально замкнутое"));
    EXPECT_EQ(panel.CBoxRelay2.Text(), QStringLiteral("Нормально разомкнутое"));
    EXPECT_EQ(panel.CBoxRelayD.Text(), QStringLiteral("Нормально замкнутое"));
    EXPECT_FALSE(panel.CBoxBlock1.Checked);
    EXPECT_TRUE(panel.CBoxBlock2.Checked);

    // The opposite pattern: only bit 11 is set in the state word, and bit 10 replaces bit 11 in
    // the fault word. Every box and relay list must change its value, so nothing can pass on
    // leftovers from the first read. Item 0 is normally open, item 1 normally closed.
    regs[Reg::StateWord] = 0x0800;
    regs[Reg::FaultWord] = 0x0400;
    Read();
    EXPECT_FALSE(panel.CBoxBlock.Checked);
    EXPECT_EQ(panel.CBoxRelay1.ItemIndex, 0);
    EXPECT_EQ(panel.CBoxRelay2.ItemIndex, 1);
    EXPECT_EQ(panel.CBoxRelayD.ItemIndex, 0);
    EXPECT_TRUE(panel.CBoxBlock1.Checked);
    EXPECT_FALSE(panel.CBoxBlock2.Checked);
}

TEST_F(ReadTest, CurrentOutputSettingModeShowsTheFixedLevel)
{
    struct Case {
        std::uint16_t state;
        std::uint16_t conc;
        int level;
    };
    // Bit 9 (0x0200) turns the mode on. With bit 4 set as well (0x0210) the level is 1 mA; without
    // it the concentration word tells the level, 0 for 4 mA and 1000 for 20 mA.
    for (const Case& c : {Case{0x0210, 0x0000, 1}, Case{0x0200, 0x0000, 4}, Case{0x0200, 1000, 20}}) {
        SCOPED_TRACE(c.level);
        regs[Reg::StateWord] = c.state;
        regs[Reg::Concentration] = c.conc;
        Read(0, 17);  // without register 18, which shows the loop current in EditI
        EXPECT_TRUE(panel.ChBoxCurrFix.Checked);
        EXPECT_EQ(panel.RBt01mA.Checked, c.level == 1);
        EXPECT_EQ(panel.RBt04mA.Checked, c.level == 4);
        EXPECT_EQ(panel.RBt20mA.Checked, c.level == 20);
        EXPECT_DOUBLE_EQ(panel.EditCurr.Value, c.level);
        // The edit only accepts 0.3 mA either side of the chosen level, for example 3.7 to 4.3 at
        // 4 mA. The sum is formed in double and then narrowed to float, the type of the limits.
        EXPECT_FLOAT_EQ(panel.EditCurr.Minimum, static_cast<float>(c.level - 0.3));
        EXPECT_FLOAT_EQ(panel.EditCurr.Maximum, static_cast<float>(c.level + 0.3));
        EXPECT_EQ(panel.EditI.Text, QString::number(c.level));

        // The concentration is hidden, calibration is off, the level controls are on.
        EXPECT_FALSE(panel.Label6.Visible);
        EXPECT_FALSE(panel.LGasUnit.Visible);
        EXPECT_FALSE(panel.EditConc.Visible);
        for (const TActionState* a : {&panel.ActZero, &panel.ActZero2, &panel.ActCalb, &panel.ActInit})
            EXPECT_FALSE(a->Enabled);
        for (const TRadioState* r : {&panel.RBt01mA, &panel.RBt04mA, &panel.RBt20mA})
            EXPECT_TRUE(r->Enabled);
        EXPECT_TRUE(panel.LabelEditCurr.Enabled);
        EXPECT_TRUE(panel.EditCurr.Enabled);
        EXPECT_TRUE(panel.Label15.Enabled);
        EXPECT_TRUE(panel.SpBtSetCurr.Enabled);
    }

    // Back to normal: the mode's controls go off, the concentration comes back.
    regs[Reg::StateWord] = 0;
    // The concentration still holds 1000 from the 20 mA case, so it is put back to an ordinary
    // reading together with the state word.
    regs[Reg::Concentration] = 125;
    Read();
    EXPECT_FALSE(panel.ChBoxCurrFix.Checked);
    EXPECT_TRUE(panel.EditConc.Visible);
    EXPECT_FALSE(panel.EditCurr.Enabled);
    EXPECT_TRUE(panel.RBt20mA.Checked);  // the level buttons keep their last state
    // A full read includes register 18, so the measured loop current replaces the fixed level 20
    // that the last case left in this edit.
    EXPECT_EQ(panel.EditI.Text, QStringLiteral("4"));
}

TEST_F(ReadTest, LelConcentrationAlwaysHasOneDecimal)
{
    // Hydrogen: "%об." with 2 decimals, or "%НКПР" with one.
    regs[Reg::GasIndex] = HydrogenRow;
    regs[Reg::RangeHigh] = 400;
    // Bit 15 of the fault word selects the second unit of the gas, here %НКПР. The raw
    // concentration stays 125 throughout this test; only the number of decimals changes, giving
    // 12,5 in one unit and 1,25 in the other.
    regs[Reg::FaultWord] = 0x8000;
    Read();
    EXPECT_EQ(panel.CBoxUnit.Text(), QStringLiteral("%НКПР"));
    EXPECT_EQ(panel.EditConc.Text, QStringLiteral("12,5"));
    EXPECT_DOUBLE_EQ(panel.EditLimit1.Value, 20.0);  // k = 0.1 for %НКПР
    EXPECT_TRUE(panel.CBoxUnit.Enabled);

    regs[Reg::FaultWord] = 0x0000;
    Read();
    EXPECT_EQ(panel.CBoxUnit.Text(), QStringLiteral("%об."));
    EXPECT_EQ(panel.EditConc.Text, QStringLiteral("1,25"));

    // The separator is the locale's.
    QLocale::setDefault(QLocale::c());
    // The new default locale reaches only QLocale objects made after the change, so the point
    // appears only if the decoder asks for the locale at read time instead of keeping one from an
    // earlier read.
    regs[Reg::FaultWord] = 0x8000;
    Read();
    EXPECT_EQ(panel.EditConc.Text, QStringLiteral("12.5"));
}

TEST_F(ReadTest, HydrogenSulphideInBothUnits)
{
    regs[Reg::GasIndex] = 25;
    regs[Reg::Concentration] = 123;
    regs[Reg::RangeHigh] = 500;
    regs[Reg::Threshold1] = 200;
    Read();
    EXPECT_EQ(panel.CBoxUnit.Items, QStringList({QStringLiteral("млн-1"), QStringLiteral("мг/м3")}));
    EXPECT_TRUE(panel.CBoxUnit.Enabled);
    EXPECT_EQ(panel.LGasUnit.Caption, QStringLiteral("млн-1"));
    EXPECT_EQ(panel.EditConc.Text, QStringLiteral("12,3"));
    // One decimal turns the raw range 500 into 50,0. The threshold factor is a thousandth of that,
    // 0.05, so the raw threshold 200 becomes 10. It is compared with a tolerance because 0.05 has
    // no exact binary form.
    EXPECT_DOUBLE_EQ(panel.EditURV.Value, 50.0);
    EXPECT_FLOAT_EQ(panel.EditURV.Maximum, 2000.0f);
    EXPECT_FLOAT_EQ(panel.EditURV.Minimum, 2.0f);
    EXPECT_EQ(panel.EditURV.Decimals, 1);
    EXPECT_NEAR(panel.EditLimit1.Value, 10.0, 1e-9);  // k = 0.05
    EXPECT_FLOAT_EQ(panel.EditLimit1.Maximum, 50.0f);
    // The factor between the two units is stored in the record even while the first unit is shown.
    EXPECT_FLOAT_EQ(device->UnitFactor, 1.4166f);
    EXPECT_EQ(panel.ShownUnit, 0);

    regs[Reg::FaultWord] = 0x8000;
    Read();
    EXPECT_EQ(panel.LGasUnit.Caption, QStringLiteral("мг/м3"));
    EXPECT_EQ(panel.LURVUnit.Caption, QStringLiteral("мг/м3"));
    EXPECT_EQ(panel.EditConc.Text, QStringLiteral("12,3"));
    EXPECT_DOUBLE_EQ(panel.EditURV.Value, 50.0);  // the value is not converted
    // Only the upper limit of the range edit is converted, to about 2833.2. The range value, the
    // threshold and the threshold's limit of 50 keep their numbers when the unit changes.
    EXPECT_FLOAT_EQ(panel.EditURV.Maximum, static_cast<float>(2000.0 * 1.4166f));
    EXPECT_NEAR(panel.EditLimit1.Value, 10.0, 1e-9);
    EXPECT_FLOAT_EQ(panel.EditLimit1.Maximum, 50.0f);
    EXPECT_EQ(panel.ShownUnit, 1);
}

TEST_F(ReadTest, TemperatureTexts)
{
    struct Case {
        std::uint16_t raw;
        const char* text;
    };
    // The word is a signed count of hundredths: 0xFF9C is -100, which gives -1. Trailing zeros are
    // dropped, so 150 reads 1,5 and not 1,50. The last two cases are the ends of the 16-bit range.
    for (const Case& c : {Case{0xFF9C, "-1"}, Case{2534, "25,34"}, Case{0, "0"}, Case{150, "1,5"},
                          Case{0x8000, "-327,68"}, Case{0x7FFF, "327,67"}}) {
        regs[Reg::Temperature] = c.raw;
        Read(Reg::Temperature, Reg::Temperature);
        EXPECT_EQ(panel.EditTemp.Text, QString::fromUtf8(c.text)) << c.raw;
    }
}

TEST_F(ReadTest, VolumePercentThresholdsCountThousandthsOfTheFullScale)
{
    // Methane in %об. (row 0, FullScale 10000, 2 decimals): range 5000 -> 50,00;
    // k = 50 × 0.001 × 10000 / 5000 = 0.1.
    regs[Reg::GasIndex] = 0;
    regs[Reg::RangeHigh] = 5000;
    regs[Reg::Threshold1] = 200;
    Read();
    EXPECT_DOUBLE_EQ(panel.EditURV.Value, 50.0);
    EXPECT_FLOAT_EQ(panel.EditURV.Maximum, 100.0f);
    EXPECT_EQ(panel.EditURV.Decimals, 2);
    // The raw threshold 200 times the factor 0.1 worked out above.
    EXPECT_NEAR(panel.EditLimit1.Value, 20.0, 1e-9);
    EXPECT_EQ(panel.EditLimit1.Decimals, 2);
    EXPECT_EQ(panel.EditConc.Text, QStringLiteral("1,25"));
}

TEST_F(ReadTest, ThermocatalyticSumTakesItsFactorFromTheRange)
{
    regs[Reg::GasIndex] = 85;  // "Сумма CxHy по CH4", MaxPercent 50
    regs[Reg::RangeHigh] = 220;
    Read();
    // The range is first scaled by the row's percentage: 220 × 100 / 50 = 440. Then 10000 / 440
    // gives about 22.727.
    EXPECT_FLOAT_EQ(device->UnitFactor, static_cast<float>(10000.0 / (220 * 100.0 / 50)));
    EXPECT_FALSE(panel.EditURV.Enabled);
    // The hint invites the user to press Enter to write the value, so it has to go when the edit
    // is disabled.
    EXPECT_TRUE(panel.EditURV.Hint.isEmpty());

    // A range of 0 gives no factor: the row's own is kept.
    regs[Reg::RangeHigh] = 0;
    Read();
    EXPECT_FLOAT_EQ(device->UnitFactor, 22.727272f);
}

TEST_F(ReadTest, PartialBlockUsesTheStoredRegistersAndUnit)
{
    regs[Reg::GasIndex] = 25;
    regs[Reg::RangeHigh] = 500;
    Read();
    // Clears only the words the detector will send, not those stored in device. If the decoder
    // took the gas, the range or the unit from this new block it would find zeros, and the
    // threshold of 400 could not come out as 400 × 0.05 = 20.
    regs = {};
    regs[Reg::Threshold1] = 400;
    ASSERT_EQ(Read(Reg::Threshold1, Reg::Threshold1), DecodeResult::Decoded);
    EXPECT_NEAR(panel.EditLimit1.Value, 20.0, 1e-9);  // k of the stored range 500
    EXPECT_EQ(device->Regs[Reg::Threshold1], 400);
    EXPECT_EQ(device->Regs[Reg::RangeHigh], 500);
    EXPECT_NEAR(panel.EditLimit2.Value, 20.0, 1e-9);  // not in the block: still 400 × 0.05 of the first read
}

TEST_F(ReadTest, LineSettingsWithoutAListEntryLeaveTheListEmpty)
{
    // The address is the high byte. In the low byte the baud code takes bits 0 to 3, parity bits 4
    // and 5, stop bits bits 6 and 7. None of these three codes has a list entry, which gives index
    // -1, yet the address is still decoded.
    regs[Reg::LineSettings] = static_cast<std::uint16_t>(Address << 8 | 0x00 | 0x30 | 0xC0);  // codes 0, 3, 3
    Read(0, 0);
    EXPECT_EQ(panel.CBoxBaud.ItemIndex, -1);
    EXPECT_EQ(panel.CBoxPar.ItemIndex, -1);
    EXPECT_EQ(panel.CBoxStopBit.ItemIndex, -1);
    EXPECT_DOUBLE_EQ(panel.SEditAddr.Value, 5.0);

    // Make takes list positions, not the raw codes of the word: 7 is the last baud rate, parity 1
    // is odd and stop bits 1 means two. Reading it after the empty lists shows that they recover
    // from -1.
    regs[Reg::LineSettings] = LineWord::Make(17, 7, 1, 1);
    Read(0, 0);
    EXPECT_EQ(panel.CBoxBaud.Text(), QStringLiteral("115200"));
    EXPECT_EQ(panel.CBoxPar.Text(), QStringLiteral("Нечет"));
    EXPECT_EQ(panel.CBoxStopBit.Text(), QStringLiteral("2"));
    EXPECT_DOUBLE_EQ(panel.SEditAddr.Value, 17.0);
}

TEST_F(ReadTest, GasListWithBothCataloguesAndHiddenRowOne)
{
    struct Case {
        const char* what;
        std::uint32_t family;
        std::uint16_t version;
        std::uint16_t gas;
        std::uint16_t fault;
        bool legacy;
        int hideRow1;
        int count;
        int index;
        const char* first;
        bool enabled;
    };
    // Three things decide the list. The catalogue gives 22 offered gases, or 18 for older
    // firmware. Hiding row 1, by bit 14 of the fault word or by old firmware, removes the first
    // item and moves the others up, so propane goes from item 1 to item 0. A measured gas that is
    // not on offer, or whose row is hidden, replaces the whole list with its own name and disables
    // it. Separately, old firmware can switch the list off while it stays filled: family 0 at
    // 0x0585 is off, at 0x0595 on.
    const Case cases[] = {
        {"propane", 0, 0x0700, 2, 0x0000, false, 0, 22, 1, "Метан", true},
        {"propane, row 1 hidden", 0, 0x0700, 2, 0x4000, false, 1, 21, 0, "Пропан", true},
        {"methane %НКПР", 0, 0x0700, 1, 0x0000, false, 0, 22, 0, "Метан", true},
        {"methane %НКПР hidden", 0, 0x0700, 1, 0x4000, false, 1, 1, 0, "Метан", false},
        {"methane %об., not offered", 0, 0x0700, 0, 0x0000, false, 0, 1, 0, "Метан", false},
        {"last offered gas", 0, 0x0700, 88, 0x0000, false, 0, 22, 21, "Метан", true},
        {"no such row", 0, 0x0700, 200, 0x0000, false, 0, 1, 0, "Газ?", false},
        {"legacy propane", 0, 0x0613, 2, 0x0000, true, 0, 18, 1, "Метан", true},
        {"legacy propane, row 1 hidden", 0, 0x0613, 2, 0x4000, true, 1, 17, 0, "Пропан", true},
        {"legacy last offered gas", 0, 0x0613, 62, 0x0000, true, 0, 18, 17, "Метан", true},
        {"legacy ethylbenzene, not offered", 0, 0x0613, 18, 0x0000, true, 0, 1, 0, "Этилбензол", false},
        {"legacy unknown gas row", 0, 0x0613, 63, 0x0000, true, 0, 1, 0, "Газ?", false},
        {"legacy: rows beyond 63 are unknown", 0, 0x0613, 70, 0x0000, true, 0, 1, 0, "Газ?", false},
        {"family 0 below 0x0520: row 1 hidden", 0, 0x0513, 2, 0x0000, true, 1, 17, 0, "Пропан", false},
        {"family 0 0x0585: hidden, list off", 0, 0x0585, 2, 0x0000, true, 1, 17, 0, "Пропан", false},
        {"family 0 0x0595: hidden, list on", 0, 0x0595, 2, 0x0000, true, 1, 17, 0, "Пропан", true},
        {"family 2 0x0492: hidden, list on", 2, 0x0492, 2, 0x0000, true, 1, 17, 0, "Пропан", true},
        {"family 2 0x0472: list off", 2, 0x0472, 2, 0x0000, true, 1, 17, 0, "Пропан", false},
        {"family 3", 3, 0x0700, 2, 0x0000, true, 1, 17, 0, "Пропан", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device->Family = c.family;
        regs[Reg::FirmwareVersion] = c.version;
        regs[Reg::GasIndex] = c.gas;
        regs[Reg::FaultWord] = c.fault;
        // Clears the hint of the previous case, so the check below can only pass on a hint set by
        // this read.
        panel.CBoxGas.Hint.clear();
        Read();
        EXPECT_EQ(IsLegacyCatalog(panel.Catalog), c.legacy);
        EXPECT_EQ(panel.HideRow1, c.hideRow1);
        // ASSERT rather than EXPECT, because front() below must not be called on an empty list.
        ASSERT_EQ(panel.CBoxGas.Items.size(), c.count);
        EXPECT_EQ(panel.CBoxGas.ItemIndex, c.index);
        EXPECT_EQ(panel.CBoxGas.Items.front(), QString::fromUtf8(c.first));
        EXPECT_EQ(panel.CBoxGas.Enabled, c.enabled);
        EXPECT_EQ(panel.LabelGas.Enabled, c.enabled);
        // More than one item means the gas is on offer, so its number is a valid row of the
        // catalogue. The single-item cases include rows such as 200 that lie outside it and must
        // not be used as an index.
        if (c.count > 1) {
            const GasEntry& row = panel.Catalog[c.gas];
            EXPECT_EQ(panel.CBoxGas.Text(), row.Name.toString());
            EXPECT_EQ(panel.CBoxGas.Hint, row.Name.toString() + QStringLiteral(" : ") + row.Formula.toString());
        }
    }
}

TEST_F(ReadTest, UnknownGasRowShowsTheUnknownGas)
{
    regs[Reg::GasIndex] = 200;
    Read();
    // The escaped question marks keep the compiler from reading two of them and the bracket as a
    // trigraph, which would turn the end of the text into a square bracket.
    EXPECT_EQ(panel.GasCaption, QStringLiteral("Измеряемый газ: Газ? (\?\?\?)"));
    EXPECT_EQ(panel.CBoxGas.Items, QStringList{QStringLiteral("Газ?")});
    // A gas number without a row falls back to %НКПР with one decimal, so the raw 125 still reads
    // 12,5.
    EXPECT_EQ(panel.CBoxUnit.Items, QStringList({QStringLiteral("%НКПР"), QStringLiteral("%НКПР")}));
    EXPECT_EQ(panel.EditConc.Text, QStringLiteral("12,5"));
}

TEST_F(ReadTest, UnitListFollowsGasAndFirmware)
{
    struct Case {
        std::uint32_t family;
        std::uint16_t version;
        std::uint16_t gas;
        bool enabled;
    };
    // The list is enabled only if the gas has two units and the firmware is new enough to switch
    // them. Hydrogen has a stricter limit than the rest: 0x0815 is well above 0x0600 but ends in 5
    // and is below 0x0820, so the list stays off.
    const Case cases[] = {
        {0, 0x0700, 24, true},             // carbon monoxide: two units
        {0, 0x0700, 2, false},             // propane: one unit
        {0, 0x0595, 24, false},            // families 0/1 below 0x0600
        {1, 0x0595, 24, false},
        {2, 0x0492, 24, false},            // family 2 below 0x0500 (nibble 2)
        {2, 0x0502, 24, true},
        {3, 0x0700, 24, false},
        {0, 0x0815, HydrogenRow, false},   // hydrogen below 0x0820
        {0, 0x0825, HydrogenRow, true},
        {0, 0x0820, HydrogenRow, true},    // nibble 0: not covered by the test
    };
    for (const Case& c : cases) {
        // The stream stays in hexadecimal once switched, so it is set back to decimal before the
        // gas number.
        SCOPED_TRACE(testing::Message() << "family " << c.family << " version 0x" << std::hex << c.version << " gas "
                                        << std::dec << c.gas);
        device->Family = c.family;
        regs[Reg::FirmwareVersion] = c.version;
        regs[Reg::GasIndex] = c.gas;
        Read();
        EXPECT_EQ(panel.CBoxUnit.Enabled, c.enabled);
        EXPECT_EQ(panel.LabelUnit.Enabled, c.enabled);
    }
}

// No row, unit or range shows an infinite or undefined number.
TEST_F(ReadTest, EveryRowUnitAndRangeGivesFiniteValues)
{
    const auto finite = [](const TSpinState& s) {
        return std::isfinite(s.Value) && std::isfinite(s.Minimum) && std::isfinite(s.Maximum)
               && std::isfinite(s.Increment);
    };
    const auto plain = [](const QString& t) { return !t.contains(QStringLiteral("INF")) && !t.contains(QStringLiteral("NAN")); };
    // The largest raw words, so that a factor that is infinite or undefined, or grows too large
    // for a small range, shows up in the scaled values.
    regs[Reg::Threshold1] = 0xFFFF;
    regs[Reg::MagnetConc] = 0xFFFF;
    // One version for each catalogue: 0x0700 uses the current one, while 0x0613 ends in 3, is
    // below 0x0630 and so uses the older one.
    for (std::uint16_t version : {std::uint16_t(0x0700), std::uint16_t(0x0613)}) {
        regs[Reg::FirmwareVersion] = version;
        const int rows = version == 0x0700 ? GasCatalogRows : LegacyGasCatalogRows;
        // The loop deliberately runs one past the last row, so a gas number without a row goes
        // through the same checks.
        for (int row = 0; row <= rows; ++row) {
            for (std::uint16_t fault : {std::uint16_t(0), std::uint16_t(0x8000)}) {
                // The range is a divisor in the threshold factor and in the unit factor of some
                // gases. Zero would make them infinite or undefined, 1 gives the largest finite
                // quotient, and 0xFFFF the smallest.
                for (std::uint16_t range : {std::uint16_t(0), std::uint16_t(1), std::uint16_t(0xFFFF)}) {
                    SCOPED_TRACE(testing::Message() << "version " << version << " row " << row << " fault " << fault
                                                    << " range " << range);
                    regs[Reg::GasIndex] = static_cast<std::uint16_t>(row);
                    regs[Reg::FaultWord] = fault;
                    regs[Reg::RangeHigh] = range;
                    // The checks in these loops are ASSERTs, so the test stops at the first bad
                    // combination, which the trace names, instead of repeating the failure for
                    // hundreds of others.
                    ASSERT_EQ(Read(), DecodeResult::Decoded);
                    for (const TSpinState* s : {&panel.EditURV, &panel.EditLimit1, &panel.EditLimit2,
                                                &panel.EditMagnet, &panel.EditHyster, &panel.EditZeroZone})
                        ASSERT_TRUE(finite(*s));
                    ASSERT_TRUE(std::isfinite(device->UnitFactor));
                    ASSERT_TRUE(plain(panel.EditConc.Text));
                }
            }
        }
    }
}

}  // namespace
}  // namespace sdv::test
