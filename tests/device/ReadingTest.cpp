// The typed reading of registers 0..18: detectors of every family and of every unit,
// each value the register's exact value scaled with its unit and decimals, the state
// and option bits as flags, the line settings as a speed, parity and stop bits; and the
// device panel, decoded from the same registers, agreeing with it on every value.

#include "device/Decode.h"
#include "device/Family.h"
#include "device/Reading.h"
#include "device/RegisterMap.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <random>

namespace sdv::test {
namespace {

// One row of the table: raw register words first, then what DecodeReading must make of them. The
// defaults describe a complete СДВ-11 methane detector, so a case spells out just the fields that
// differ. Changing a default changes the expectation of every case that leaves the field out.
struct ReadingCase {
    const char* Name;
    // the registers
    std::int32_t Serial = 9400101;
    // Takes part in choosing the gas table. With the default serial number, 0x0A15 gives the newer
    // table and 0x0613 the older one.
    std::uint16_t Firmware = 0x0A15;
    std::uint16_t Gas = 1;
    std::uint16_t State = 0;
    // Not purely faults: the SecondUnit bit in this word selects the gas's second unit, so a case
    // can have a nonzero word here and still expect InFault false.
    std::uint16_t Fault = 0;
    std::uint16_t Conc = 0;
    // Scaled by gas and unit. In %НКПР the full range reads 100.0 whether the word is 440
    // (methane) or 400 (hydrogen); in %об. a word of 500 reads 5.00.
    std::uint16_t Range = 440;
    // Tenths of a percent of the range, not a concentration. Here 200 is 20.0 % of 100.0, so 20.0;
    // in the СДВ-13 case 99 is 9.9 % of 5.0, so 0.495, one decimal more than the range has.
    std::uint16_t Threshold1 = 200;
    // Hundredths of a degree in a signed 16-bit word: 2350 is 23.5, and -1250 cast to unsigned
    // must come back as -12.5.
    std::uint16_t Temperature = 2350;
    std::uint16_t Current = 400;
    // Address 5, then list indices rather than values: entry 4 is 19200 baud, parity entry 2, and
    // entry 0 is one stop bit. The address sits in the high byte, as the case built from 7 << 8
    // shows.
    std::uint16_t Line = LineWord::Make(5, 4, 2, 0);
    // what the reading holds
    const char* Model = "СДВ-11";
    bool Legacy = false;
    const char* GasName = "Метан";
    const char* Unit = "%НКПР";
    double ConcValue = 0;
    int ConcDecimals = 1;
    const char* ConcText = "0.0";  // exact, with a decimal point
    double RangeValue = 100.0;
    int RangeDecimals = 1;
    double Threshold1Value = 20.0;
    const char* Threshold1Text = "20.0";
    double TemperatureValue = 23.5;
    double CurrentValue = 4.0;
    const char* StateText = "Рабочий режим";
    bool InFault = false;
    bool CurrentSetup = false;
    int Held = 0;
    // Empty when the line word's code has no entry in the list, which keeps an unknown setting
    // apart from a real one. The same holds for the parity and the stop bits.
    std::optional<std::uint32_t> Baud = 19200;
    std::optional<int> Parity = 2;
    std::optional<int> StopBits = 1;
    int Address = 5;
    bool RelayBlockings = true;
    bool GasChangeable = true;
    bool UnitChangeable = false;
};

// GoogleTest finds this overload through the type's namespace and prints the case's name in
// messages instead of the bytes of the struct.
void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.Name; }

// Designated initializers have to follow the order in which the fields are declared, so moving a
// field in ReadingCase means reordering the rows here.
const ReadingCase Cases[] = {
    {.Name = "methane in %НКПР (СДВ-11)", .Conc = 125, .Current = 1234, .ConcValue = 12.5, .ConcText = "12.5",
     .CurrentValue = 12.34},
    {.Name = "carbon monoxide in млн-1 of range 20000 (СДВ-10, always the older table)", .Serial = 8400100,
     .Gas = 24, .Conc = 12345, .Range = 20000, .Threshold1 = 100, .Model = "СДВ-10", .Legacy = true,
     .GasName = "Оксид углерода", .Unit = "млн-1", .ConcValue = 12345, .ConcDecimals = 0, .ConcText = "12345",
     .RangeValue = 20000, .RangeDecimals = 0, .Threshold1Value = 2000, .Threshold1Text = "2000",
     .RelayBlockings = false, .GasChangeable = false},
    {.Name = "carbon monoxide in its second unit мг/м3 (СДВ-12)", .Serial = 9500100, .Gas = 24,
     .Fault = FaultBit::SecondUnit, .Conc = 250, .Range = 5000, .Threshold1 = 100, .Model = "СДВ-12",
     .GasName = "Оксид углерода", .Unit = "мг/м3", .ConcValue = 250, .ConcDecimals = 0, .ConcText = "250",
     .RangeValue = 5000, .RangeDecimals = 0, .Threshold1Value = 500, .Threshold1Text = "500",
     .GasChangeable = false, .UnitChangeable = true},
    {.Name = "carbon dioxide in %об., a threshold finer than the panel shows (СДВ-13)", .Serial = 9600100,
     .Gas = 3, .Conc = 123, .Range = 500, .Threshold1 = 99, .Model = "СДВ-13", .GasName = "Диоксид углерода",
     .Unit = "%об.", .ConcValue = 1.23, .ConcDecimals = 2, .ConcText = "1.23", .RangeValue = 5.0,
     .RangeDecimals = 2, .Threshold1Value = 0.495, .Threshold1Text = "0.495", .GasChangeable = false},
    {.Name = "hydrogen sulfide with its sensor missing (KRT-1D)", .Serial = 8500100, .Gas = 25,
     .State = StateBit::Fault, .Fault = FaultBit::SensorMissing, .Conc = 15, .Range = 200, .Threshold1 = 100,
     .Model = "KRT-1D", .GasName = "Сероводород", .Unit = "млн-1", .ConcValue = 1.5, .ConcText = "1.5",
     .RangeValue = 20.0, .Threshold1Value = 2.0, .Threshold1Text = "2.0",
     .StateText = "Ошибка  :  Отсутствует датчик", .InFault = true, .GasChangeable = false,
     .UnitChangeable = true},
    {.Name = "oxygen in the current-output setting mode, 20 mA held (KRT-1)", .Serial = 8600100, .Gas = 23,
     .State = StateBit::CurrentSetup, .Conc = 2000, .Range = 3000, .Threshold1 = 100, .Current = 2000,
     .Model = "KRT-1", .GasName = "Кислород", .Unit = "%об.", .ConcValue = 20.0, .ConcDecimals = 2,
     .ConcText = "20.00", .RangeValue = 30.0, .RangeDecimals = 2, .Threshold1Value = 3.0, .Threshold1Text = "3.00",
     .CurrentValue = 20.0, .StateText = "Режим настройки ТВ", .CurrentSetup = true, .Held = 20,
     .GasChangeable = false},
    {.Name = "hydrogen in its second unit %НКПР", .Gas = 32, .Fault = FaultBit::SecondUnit, .Conc = 125,
     .Range = 400, .GasName = "Bодород", .ConcValue = 12.5, .ConcText = "12.5", .RangeDecimals = 2,
     .Threshold1Text = "20.00", .GasChangeable = false, .UnitChangeable = true},
    {.Name = "older firmware picks the older gas table (СДВ-11, carbon dioxide)", .Firmware = 0x0613, .Gas = 3,
     .Conc = 7, .Range = 250, .Threshold1 = 100, .Legacy = true, .GasName = "Диоксид углерода", .Unit = "%об.",
     .ConcValue = 0.07, .ConcDecimals = 2, .ConcText = "0.07", .RangeValue = 2.5, .RangeDecimals = 2,
     .Threshold1Value = 0.25, .Threshold1Text = "0.25", .RelayBlockings = false, .GasChangeable = false},
    {.Name = "a serial number of no family, line settings without entries", .Serial = 9800000,
     .Temperature = static_cast<std::uint16_t>(-1250), .Line = 7 << 8 | 0x30, .Model = "",
     .TemperatureValue = -12.5, .Baud = std::nullopt, .Parity = std::nullopt, .StopBits = std::nullopt,
     .Address = 7},
};

// Runs each case under the Russian locale, so that texts formatted with the default locale do not
// depend on the machine's settings, and puts the previous default back afterwards.
class ReadingTableTest : public ::testing::TestWithParam<ReadingCase> {
protected:
    ReadingTableTest() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    ~ReadingTableTest() override { QLocale::setDefault(saved); }

    // Builds the block a detector would send for the case. Registers not assigned here stay zero,
    // and Threshold2, MagnetConc, Hysteresis and ZeroZone get fixed values that just the
    // comparison with the panel looks at.
    static TRegisterSnapshot Registers(const ReadingCase& c)
    {
        TRegisterSnapshot regs{};
        regs[Reg::LineSettings] = c.Line;
        // The serial number is split high word first: 9400101 becomes 143 and 28453, since 143 ×
        // 65536 + 28453 = 9400101.
        regs[Reg::SerialHigh] = static_cast<std::uint16_t>(c.Serial >> 16);
        regs[Reg::SerialLow] = static_cast<std::uint16_t>(c.Serial & 0xFFFF);
        regs[Reg::GasIndex] = c.Gas;
        regs[Reg::StateWord] = c.State;
        regs[Reg::FaultWord] = c.Fault;
        regs[Reg::Concentration] = c.Conc;
        regs[Reg::Temperature] = c.Temperature;
        regs[Reg::RangeHigh] = c.Range;
        regs[Reg::Threshold1] = c.Threshold1;
        regs[Reg::Threshold2] = 400;
        regs[Reg::MagnetConc] = 500;
        regs[Reg::Hysteresis] = 50;
        regs[Reg::ZeroZone] = 20;
        regs[Reg::FirmwareVersion] = c.Firmware;
        regs[Reg::LoopCurrent] = c.Current;
        return regs;
    }

    // Holds the default locale from before the test: members are initialized before the
    // constructor's body runs, so this copy is taken ahead of the setDefault call there.
    const QLocale saved;
};

TEST_P(ReadingTableTest, ValuesUnitsAndFlags)
{
    const ReadingCase& c = GetParam();
    const TRegisterSnapshot regs = Registers(c);
    const TReading r = DecodeReading(QStringLiteral("/dev/ttyUSB0"), 5, regs);

    // The address in the identity is the one passed to DecodeReading. It is separate from
    // Line.Address, which comes from the line word: in the last case the two are 5 and 7.
    EXPECT_EQ(r.Detector, (TDetectorId{QStringLiteral("/dev/ttyUSB0"), 5, c.Serial}));
    EXPECT_EQ(r.Registers, regs);
    EXPECT_EQ(r.Model, QString::fromUtf8(c.Model));
    // A serial number of no known family gives an empty model and no family, yet the rest of the
    // reading is still decoded and checked.
    EXPECT_EQ(r.Family.has_value(), *c.Model != '\0');
    EXPECT_EQ(r.Firmware, c.Firmware);
    EXPECT_EQ(IsLegacyCatalog(r.Catalog), c.Legacy);
    EXPECT_EQ(r.GasRow, c.Gas);
    EXPECT_EQ(r.Gas, QString::fromUtf8(c.GasName));
    EXPECT_EQ(r.Unit, QString::fromUtf8(c.Unit));
    EXPECT_EQ(r.UnitIndex, (c.Fault & FaultBit::SecondUnit) != 0 ? 1 : 0);

    EXPECT_DOUBLE_EQ(r.Concentration.Value, c.ConcValue);
    EXPECT_EQ(r.Concentration.Decimals, c.ConcDecimals);
    EXPECT_EQ(r.Concentration.Unit, QString::fromUtf8(c.Unit));
    EXPECT_EQ(ExactText(r.Concentration), QString::fromUtf8(c.ConcText));
    EXPECT_DOUBLE_EQ(r.Range.Value, c.RangeValue);
    EXPECT_EQ(r.Range.Decimals, c.RangeDecimals);
    EXPECT_EQ(r.Range.Unit, QString::fromUtf8(c.Unit));
    EXPECT_DOUBLE_EQ(r.Threshold1.Value, c.Threshold1Value);
    EXPECT_EQ(ExactText(r.Threshold1), QString::fromUtf8(c.Threshold1Text));
    EXPECT_DOUBLE_EQ(r.Temperature.Value, c.TemperatureValue);
    EXPECT_EQ(r.Temperature.Unit, QStringLiteral("°C"));
    EXPECT_DOUBLE_EQ(r.LoopCurrent.Value, c.CurrentValue);
    EXPECT_EQ(r.LoopCurrent.Unit, QStringLiteral("мА"));

    EXPECT_EQ(r.StateText, QString::fromUtf8(c.StateText));
    EXPECT_EQ(r.InFault, c.InFault);
    EXPECT_EQ(r.CurrentSetup, c.CurrentSetup);
    EXPECT_EQ(r.ConcentrationShown(), !c.CurrentSetup);
    // Two separate conditions: a faulty detector still shows its concentration but the value is
    // not valid, while in the current-output setting mode it is neither shown nor valid.
    EXPECT_EQ(r.ConcentrationValid(), !c.CurrentSetup && !c.InFault);
    EXPECT_EQ(r.HeldLevelMa, c.Held);
    EXPECT_EQ(r.Line.Baud, c.Baud);
    EXPECT_EQ(r.Line.ParityIndex, c.Parity);
    EXPECT_EQ(r.Line.StopBits, c.StopBits);
    EXPECT_EQ(r.Line.Address, c.Address);
    EXPECT_EQ(r.RelayBlockings, c.RelayBlockings);
    EXPECT_EQ(r.GasChangeable, c.GasChangeable);
    EXPECT_EQ(r.UnitChangeable, c.UnitChangeable);
}

// The panel and the record decoded from the same registers as a read of the block
// agree with the reading on every value, flag and list index (a panel's edit keeps a
// value within its limits).
void ExpectPanelShows(const TRegisterSnapshot& regs)
{
    const TReading r = DecodeReading(QString(), 5, regs);
    TDeviceTable devices;
    const std::int32_t serial = SerialFromRegisters(regs[Reg::SerialHigh], regs[Reg::SerialLow]);
    const std::optional<TSerialFamily> family = FamilyOfSerial(serial);
    // A record needs some family number even when the serial number belongs to none, as with
    // 9800000; 4 is used then.
    devices.Create(5, family ? family->Family : 4, serial);
    TPanelState panel = DesignPanelState();
    TNoTreeDecodeHost host;
    // A fatal assertion, because the comparisons below mean nothing on a panel that was not
    // filled. It returns from this helper alone, not from the calling test, and it requires the
    // helper to return void.
    ASSERT_EQ(DecodeRegisterBlock(devices, panel, host, 3, 5, regs, 0, Reg::Last, true), DecodeResult::Decoded);
    const TDevice& d = *devices[5];

    // Compares addresses, not contents: both sides must refer to the very same gas table, so an
    // equal copy would fail.
    EXPECT_EQ(panel.Catalog.data(), r.Catalog.data());
    EXPECT_EQ(panel.CBoxUnit.Text(), r.Unit);
    EXPECT_EQ(panel.LGasUnit.Caption, r.Unit);
    EXPECT_EQ(panel.EditConc.Text, ConcentrationText(r.Concentration));
    EXPECT_EQ(panel.EditConc.Visible, r.ConcentrationShown());
    EXPECT_EQ(panel.EditTemp.Text, TemperatureText(r.Temperature));
    EXPECT_EQ(panel.EditI.Text, LoopCurrentText(r.LoopCurrent));
    for (const auto& [edit, q] : {std::pair{&panel.EditURV, &r.Range}, std::pair{&panel.EditLimit1, &r.Threshold1},
                                  std::pair{&panel.EditLimit2, &r.Threshold2}, std::pair{&panel.EditMagnet, &r.MagnetConc},
                                  std::pair{&panel.EditHyster, &r.Hysteresis},
                                  std::pair{&panel.EditZeroZone, &r.ZeroZone}}) {
        // The reading is not clamped, so its value goes through the edit's own limits before
        // comparing. The tolerance is relative, with a floor for small values: 0.02 at 20000, but
        // 1e-6 at 0.495.
        EXPECT_NEAR(edit->Value, edit->Limited(q->Value), 1e-6 * std::max(1.0, std::abs(q->Value)));
        EXPECT_EQ(edit->Decimals, q->Decimals);
    }
    EXPECT_EQ(d.StateText, r.StateText);
    EXPECT_EQ(panel.CBoxRelay1.ItemIndex, r.Relay1Mode);
    EXPECT_EQ(panel.CBoxRelay2.ItemIndex, r.Relay2Mode);
    EXPECT_EQ(panel.CBoxRelayD.ItemIndex, r.RelayDMode);
    EXPECT_EQ(panel.CBoxBlock.Checked, r.BlockReadings);
    EXPECT_EQ(panel.CBoxBlock1.Checked, r.BlockRelay1);
    EXPECT_EQ(panel.CBoxBlock2.Checked, r.BlockRelay2);
    // The two relay boxes and the single block box replace each other: whichever way
    // RelayBlockings goes, one kind is visible and the other hidden.
    EXPECT_EQ(panel.CBoxBlock1.Visible, r.RelayBlockings);
    EXPECT_EQ(panel.CBoxBlock.Visible, !r.RelayBlockings);
    EXPECT_EQ(panel.CBoxGas.Enabled, r.GasChangeable);
    EXPECT_EQ(panel.CBoxUnit.Enabled, r.UnitChangeable);
    EXPECT_EQ(panel.EditURV.Enabled, r.RangeChangeable);
    EXPECT_EQ(panel.HideRow1, r.HideRow1);
    // An index of -1 means nothing is selected in the list, which is how the panel shows a code
    // without an entry.
    EXPECT_EQ(panel.CBoxBaud.ItemIndex, r.Line.BaudIndex().value_or(-1));
    EXPECT_EQ(panel.CBoxPar.ItemIndex, r.Line.ParityIndex.value_or(-1));
    EXPECT_EQ(panel.CBoxStopBit.ItemIndex, r.Line.StopBitsIndex().value_or(-1));
    // The panel's field holds 1 to 247, while the reading keeps the address as sent; a line word
    // with address 0 shows as 1, and 255 as 247.
    EXPECT_EQ(static_cast<int>(panel.SEditAddr.Value), std::clamp(r.Line.Address, 1, 247));
    if (r.CurrentSetup) {
        EXPECT_EQ(panel.CheckedLevel(), r.HeldLevelMa);
    }

    // the record a read leaves
    const TDevice record = DeviceRecordOf(r);
    // DeviceRecordOf has just the reading to work from, so these checks prove that a reading
    // carries enough to rebuild the record that decoding the block leaves in the table.
    EXPECT_EQ(record.Family, d.Family);
    EXPECT_EQ(record.Serial, d.Serial);
    EXPECT_EQ(record.Regs, d.Regs);
    EXPECT_EQ(record.StateText, d.StateText);
    EXPECT_EQ(record.UnitFactor, d.UnitFactor);
    EXPECT_EQ(record.DeviceCatalog.data(), d.DeviceCatalog.data());
}

TEST_P(ReadingTableTest, ThePanelDecodedFromTheSameRegistersShowsTheReading)
{
    ExpectPanelShows(Registers(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Detectors, ReadingTableTest, ::testing::ValuesIn(Cases));

// Registers of every kind (every family and firmware rule, every gas row and beyond,
// every bit of the words, values beyond the limits): the panel agrees with the reading.
TEST(Reading, AgreesWithThePanelOverManyRegisterBlocks)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const std::int32_t serials[] = {8400100, 8500100, 8600100, 9400101, 9500100, 9600100, 9800000};
    const std::uint16_t firmwares[] = {0, 0x0164, 0x0295, 0x0483, 0x0515, 0x0613, 0x0635, 0x0700, 0x0A15, 0x0103};
    // The fixed seed makes each run produce the same blocks. Plain masks and remainders are used
    // because the results of the standard distributions may differ between libraries.
    std::mt19937 random(31);
    const auto word = [&] { return static_cast<std::uint16_t>(random() & 0xFFFF); };
    for (int n = 0; n < 3000; ++n) {
        TRegisterSnapshot regs{};
        for (std::uint16_t& v : regs)
            v = word();
        const std::int32_t serial = serials[random() % std::size(serials)];
        regs[Reg::SerialHigh] = static_cast<std::uint16_t>(serial >> 16);
        regs[Reg::SerialLow] = static_cast<std::uint16_t>(serial & 0xFFFF);
        regs[Reg::FirmwareVersion] = firmwares[random() % std::size(firmwares)];
        // Mostly rows 0 to 95; every tenth block takes an arbitrary word, to reach indices far
        // outside the gas tables.
        regs[Reg::GasIndex] = n % 10 == 0 ? word() : static_cast<std::uint16_t>(random() % 96);
        // Odd blocks keep their random words, which exercises the clamping. Even blocks get
        // thresholds of 0 to 999, below the full range, and a range of at least 1, so that values
        // are also compared unclamped.
        if (n % 2 == 0) {
            // values within the panel's limits
            for (int r : {Reg::Threshold1, Reg::Threshold2, Reg::MagnetConc, Reg::Hysteresis, Reg::ZeroZone})
                regs[static_cast<std::size_t>(r)] = static_cast<std::uint16_t>(random() % 1000);
            regs[Reg::RangeHigh] = static_cast<std::uint16_t>(1 + random() % 5000);
        }
        SCOPED_TRACE(n);
        ExpectPanelShows(regs);
        // Stops at the first block that disagrees, whose number the trace gives, instead of
        // repeating similar failures for thousands more. Leaving by break still reaches the line
        // that restores the locale.
        if (::testing::Test::HasFailure())
            break;
    }
    QLocale::setDefault(saved);
}

// The panel keeps its four significant digits; the reading keeps the register's value.
TEST(Reading, ThePanelRoundsWhatTheReadingKeepsExact)
{
    TRegisterSnapshot regs{};
    regs[Reg::SerialHigh] = static_cast<std::uint16_t>(8400100 >> 16);
    regs[Reg::SerialLow] = static_cast<std::uint16_t>(8400100 & 0xFFFF);
    regs[Reg::GasIndex] = 24;
    regs[Reg::Concentration] = 12345;
    regs[Reg::RangeHigh] = 20000;
    const TReading r = DecodeReading(QString(), 5, regs);
    EXPECT_EQ(r.Concentration.Value, 12345.0);
    EXPECT_EQ(ExactTextWithUnit(r.Concentration), QStringLiteral("12345 млн-1"));
    // 12345 lies midway between 12340 and 12350, and the expected text takes the upper one. The
    // comma comes from the Russian locale passed in.
    EXPECT_EQ(ConcentrationText(r.Concentration, QLocale(QLocale::Russian, QLocale::Russia)), QStringLiteral("1,235E4"));
    EXPECT_EQ(ShownTextWithUnit(r.Range), QStringLiteral("20000 млн-1"));

    regs[Reg::Concentration] = 0;
    regs[Reg::Temperature] = 35;  // 35 × 0.01 is not 0.35 in binary
    regs[Reg::LoopCurrent] = 35;
    const TReading small = DecodeReading(QString(), 5, regs);
    // Exact equality on purpose: 35 / 100 gives the double nearest to 0.35, whereas multiplying by
    // 0.01 lands one step above it, a difference that EXPECT_DOUBLE_EQ would let pass.
    EXPECT_EQ(small.Temperature.Value, 0.35);
    EXPECT_EQ(small.LoopCurrent.Value, 0.35);
    EXPECT_EQ(ExactText(small.LoopCurrent), QStringLiteral("0.35"));
}

}  // namespace
}  // namespace sdv::test
