// A detector against its row of the plan: each kind of difference, the writes that
// bring a differing detector to the plan (in the option sequence's order, the line
// last and only when asked), the refusals; and the plan of a line as read, which
// reads back to the same values.

#include "operations/PlanTest.h"

#include "operations/core/plan/LinePlan.h"
#include "operations/core/plan/PlanCheck.h"

#include "support/Frames.h"

#include <gtest/gtest.h>

namespace sdv::test {
namespace {

// СДВ-11 №09400123 at #5 on current firmware: methane in %НКПР, 19200 8E1.
TRegisterSnapshot Methane()
{
    // The range register holds 440 for 100.0 %НКПР, so 220 stands for 50.0 in the tests below. The
    // concentrations that follow are stored in tenths of a percent: 200 is 20.0.
    TRegisterSnapshot r = PlanDetectorRegisters(5, 9400123, 1, 440, 0x0A15);  // 100.0 %НКПР
    r[Reg::Threshold1] = 200;  // 20.0
    r[Reg::Threshold2] = 400;  // 40.0
    r[Reg::MagnetConc] = 500;  // 50.0
    r[Reg::Hysteresis] = 20;   // 2.0
    r[Reg::ZeroZone] = 15;     // 1.5
    return r;
}

// The plan of that detector as it is, read from a file.
TPlanRow PlanRow(const QString& cells)
{
    // A row must follow this order of 22 columns. An empty cell plans nothing for its column,
    // which lets a test plan a single value.
    const QString header = QStringLiteral(
        "Позиция;Адрес;Модель;Зав. номер;Газ;Единица;Диапазон;Порог №1;Порог №2;Гистерезис;Нулевая зона;"
        "Конц. магн. градуировки;Реле №1;Реле №2;Реле диаг.;Блокировать реле порога №1;Блокировать реле порога №2;"
        "Блокировать показания при превышении порога №2;Скорость;Четность;Стоп-бит;Версия ПО");
    const TPlanRead read = ParseLinePlan((header + QStringLiteral("\r\n") + cells + QStringLiteral("\r\n")).toUtf8());
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. The
    // empty row returned below keeps front() from being called on an empty list.
    EXPECT_TRUE(read.Ok) << read.Messages().join(QLatin1Char('\n')).toStdString();
    return read.Plan.Rows.empty() ? TPlanRow{} : read.Plan.Rows.front();
}

// The last cell, the firmware version, is left empty, so a test can plan a version by appending it
// to this text.
const QString AsItIs = QStringLiteral(
    "ГЗ-12;5;СДВ-11;09400123;Метан (CH4);%НКПР;100.0 %НКПР;20.0 %НКПР;40.0 %НКПР;2.0 %НКПР;1.5 %НКПР;50.0 %НКПР;"
    "Нормально разомкнутое;Нормально разомкнутое;Нормально разомкнутое;нет;нет;;19200;Чет;1;");

// Reduces the planned writes to register and value in their order, so that a whole sequence can be
// compared at once.
std::vector<std::pair<int, int>> Writes(const TPlanCheck& c)
{
    std::vector<std::pair<int, int>> out;
    for (const TPlannedWrite& w : c.Writes)
        out.emplace_back(w.Reg, w.Value);
    return out;
}

TEST(PlanCheck, ADetectorAsPlanned)
{
    // The line is asked for here, yet LineWrite stays empty, because the line settings do not
    // differ from the row.
    const TPlanCheck check = CheckAgainstPlan(PlanRow(AsItIs), PlanReadingOf(Methane()), true);
    EXPECT_EQ(check.Verdict, TPlanVerdict::AsPlanned);
    EXPECT_EQ(PlanVerdictText(check.Verdict), "как в плане");
    EXPECT_TRUE(check.Diffs.empty());
    EXPECT_TRUE(check.Writes.empty());
    EXPECT_FALSE(check.LineWrite);
    EXPECT_TRUE(check.Refusal.isEmpty());
    EXPECT_TRUE(check.FirmwareNote.isEmpty());
    // another firmware with the same catalogue is said, and is no difference
    const TPlanCheck newer = CheckAgainstPlan(PlanRow(AsItIs + "v0A.20"), PlanReadingOf(Methane()), true);
    // The version differs, 15 against 20, but both use the same gas catalogue, so the verdict
    // stays and only the note tells of it.
    EXPECT_EQ(newer.Verdict, TPlanVerdict::AsPlanned);
    EXPECT_EQ(newer.FirmwareNote, "ПО прибора v0A.15, по плану v0A.20");
    // a row that plans nothing but the address is as planned too
    EXPECT_TRUE(CheckAgainstPlan(PlanRow(QStringLiteral(";5;;;;;;;;;;;;;;;;;;;;")), PlanReadingOf(Methane()), true).AsPlanned());
}

TEST(PlanCheck, EachKindOfDifferenceIsFound)
{
    const TReading reading = PlanReadingOf(Methane());
    TRegisterSnapshot older = Methane();
    // Only the version is changed. It selects the gas catalogue, so the same gas index can no
    // longer be compared with a row planned for current firmware.
    older[Reg::FirmwareVersion] = 0x0613;  // the older gas catalogue, one blocking
    // Each case changes a few cells of AsItIs, the firmware of the reading, or both. Another model
    // or catalogue gives a reason and no differences, while another serial number gives the reason
    // and still lists them.
    const struct {
        const char* Name;
        QString Row;
        TReading Reading;
        TPlanVerdict Verdict;
        QString Reason;
        QStringList Diffs;
    } cases[] = {
        {"settings", QString(AsItIs).replace("20.0 %НКПР;40.0 %НКПР", "25.0 %НКПР;40.0 %НКПР")
                         .replace("нет;нет;;19200", "нет;да;;19200"),
         reading, TPlanVerdict::Differs, "",
         {"Порог №1: 20.0 %НКПР → 25.0 %НКПР", "Блокировать реле порога №2: нет → да"}},
        {"the line settings", QString(AsItIs).replace("19200;Чет;1", "9600;Нет;2"), reading, TPlanVerdict::Differs, "",
         {"Скорость: 19200 → 9600", "Четность: Чет → Нет", "Стоп-бит: 1 → 2"}},
        {"another model", QString(AsItIs).replace("СДВ-11;09400123", "СДВ-12;"), reading, TPlanVerdict::OtherModel,
         "прибор СДВ-11, по плану СДВ-12", {}},
        {"another catalogue by the firmware", AsItIs + "v0A.15", PlanReadingOf(older), TPlanVerdict::OtherCatalogue,
         "ПО прибора v06.13 (каталог газов старых версий ПО), по плану v0A.15 (текущий каталог газов)", {}},
        {"a gas the firmware does not know", QString(AsItIs).replace("Метан (CH4);%НКПР;100.0 %НКПР", "Декан (C10H22);;"),
         PlanReadingOf(older), TPlanVerdict::OtherCatalogue,
         "газ «Декан (C10H22)» прибор с ПО v06.13 (каталог газов старых версий ПО) не знает", {}},
        {"another serial number", QString(AsItIs).replace("09400123", "09400124").replace("20.0 %НКПР;40", "25.0 %НКПР;40"),
         reading, TPlanVerdict::OtherSerial, "заводской номер 09400123, по плану 09400124",
         {"Порог №1: 20.0 %НКПР → 25.0 %НКПР"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The line is not asked for, yet its differences are still listed: the flag decides what
        // would be written and not what is compared.
        const TPlanCheck check = CheckAgainstPlan(PlanRow(c.Row), c.Reading, false);
        EXPECT_EQ(check.Verdict, c.Verdict);
        EXPECT_EQ(check.Reason, c.Reason);
        EXPECT_EQ(check.DiffTexts(), c.Diffs);
        // Writes are left unchecked for Differs, where there may be some; every other verdict in
        // the table must leave none.
        if (c.Verdict != TPlanVerdict::Differs) {
            EXPECT_TRUE(check.Writes.empty());  // nothing is written to another detector
            EXPECT_FALSE(check.Writable());
        }
    }
    // as a line of the check's output
    const TPlanRow otherSerial = PlanRow(QString(AsItIs).replace("09400123", "09400124").replace("20.0 %НКПР;40", "25.0 %НКПР;40"));
    // The text runs from the tag and address through the verdict and its reason in brackets to the
    // differences. With no reason, as in the next check, the brackets are left out and a refusal
    // follows the differences.
    EXPECT_EQ(PlanCheckText(otherSerial, CheckAgainstPlan(otherSerial, reading, false)),
              "ГЗ-12 (#5): другой заводской номер (заводской номер 09400123, по плану 09400124): "
              "Порог №1: 20.0 %НКПР → 25.0 %НКПР");
    // Only threshold 1 is planned, so it is checked against the threshold 2 the detector holds:
    // 45.0 is not below 40.0, and the row is refused.
    const TPlanRow tooHigh = PlanRow(QStringLiteral("ГЗ-12;5;;;;;;45.0 %НКПР;;;;;;;;;;;;;;"));
    EXPECT_EQ(PlanCheckText(tooHigh, CheckAgainstPlan(tooHigh, reading, false)),
              "ГЗ-12 (#5): отличается: Порог №1: 20.0 %НКПР → 45.0 %НКПР; "
              "не записать: столбец «Порог №1»: порог №1 (45.0 %НКПР) не ниже порога №2 (40.0 %НКПР)");
    EXPECT_EQ(PlanVerdictText(TPlanVerdict::NotAnswering), "не отвечает");
    EXPECT_EQ(PlanVerdictText(TPlanVerdict::Differs), "отличается");
    EXPECT_EQ(PlanVerdictText(TPlanVerdict::OtherModel), "другая модель");
    EXPECT_EQ(PlanVerdictText(TPlanVerdict::OtherCatalogue), "другой каталог газов");
    EXPECT_EQ(PlanVerdictText(TPlanVerdict::OtherSerial), "другой заводской номер");
}

TEST(PlanCheck, TheWritesBringADifferingDetectorToThePlan)
{
    // magnet, both thresholds, zero zone, a blocking, a relay, the range; the line too
    const TPlanRow row = PlanRow(
        "ГЗ-12;5;СДВ-11;09400123;Метан (CH4);%НКПР;50.0 %НКПР;10.0 %НКПР;25.0 %НКПР;2.0 %НКПР;1.0 %НКПР;"
        "30.0 %НКПР;Нормально замкнутое;Нормально разомкнутое;Нормально разомкнутое;да;нет;;9600;Чет;1;");
    const TRegisterSnapshot r = Methane();
    // The row also plans 9600 baud, but the line is not asked for here, so the speed appears among
    // the differences and not among the writes.
    const TPlanCheck check = CheckAgainstPlan(row, PlanReadingOf(r), false);
    ASSERT_EQ(check.Verdict, TPlanVerdict::Differs);
    EXPECT_TRUE(check.Refusal.isEmpty()) << check.Refusal.toStdString();
    EXPECT_EQ(check.DiffTexts(),
              (QStringList{"Концентрация для магнитной градуировки: 50.0 %НКПР → 30.0 %НКПР",
                           "Порог №1: 20.0 %НКПР → 10.0 %НКПР", "Порог №2: 40.0 %НКПР → 25.0 %НКПР",
                           "Нулевая зона: 1.5 %НКПР → 1.0 %НКПР", "Блокировать реле порога №1: нет → да",
                           "Реле №1: Нормально разомкнутое → Нормально замкнутое",
                           "Диапазон измерения: 100.0 %НКПР → 50.0 %НКПР", "Скорость: 19200 → 9600"}));
    // The columns are checked by position in the list above: 1 is threshold 1, 6 is the range, and
    // the last is the speed, the one marked as a line setting.
    EXPECT_EQ(check.Diffs[1].Column, TPlanColumn::Threshold1);
    EXPECT_EQ(check.Diffs[6].Column, TPlanColumn::Range);
    EXPECT_TRUE(check.Diffs.back().Line);
    EXPECT_EQ(check.Diffs.back().Column, TPlanColumn::Baud);
    // the option sequence's order (threshold 1 first: it lies below the detector's
    // threshold 2), then the range; the line not asked for
    EXPECT_EQ(Writes(check), (std::vector<std::pair<int, int>>{
                                 {Reg::MagnetConc, 300},
                                 {Reg::Threshold1, 100},
                                 {Reg::Threshold2, 250},
                                 {Reg::ZeroZone, 10},
                                 {Reg::FaultWord, FaultBit::BlockRelay1},
                                 {Reg::StateWord, StateBit::Relay1Closed},
                                 {Reg::RangeHigh, 220},
                             }));
    EXPECT_FALSE(check.LineWrite);
    // Expected describes the detector after the writes actually planned. The line was not asked
    // for, so its register keeps the old speed here although the row differs.
    EXPECT_EQ(check.Expected[Reg::LineSettings], r[Reg::LineSettings]);
    EXPECT_EQ(check.Expected[Reg::Threshold2], 250);

    // asked for, the line goes last, in one write of register 0
    const TPlanCheck withLine = CheckAgainstPlan(row, PlanReadingOf(r), true);
    // Asking for the line changes nothing in the other writes; it is kept apart in LineWrite so
    // that the caller can send it after them.
    EXPECT_EQ(Writes(withLine), Writes(check));
    ASSERT_TRUE(withLine.LineWrite);
    EXPECT_EQ(withLine.LineWrite->Reg, Reg::LineSettings);
    // The word carries address, speed, parity and stop bit together. Only the speed changes, from
    // 4 (19200) to 3 (9600), but the other three must be written again with their present values.
    EXPECT_EQ(withLine.LineWrite->Value, LineWord::Make(5, 3, 2, 0));
}

TEST(PlanCheck, ANewDetectorIsGivenThePlannedAddressOnlyWhenAsked)
{
    TRegisterSnapshot r = Methane();
    // Speed, parity and stop bit match the row, so the address is the one difference.
    r[Reg::LineSettings] = LineWord::Make(1, 4, 2, 0);  // factory address 1
    TReading reading = PlanReadingOf(r);
    // The serial number is left empty in the row; with another number planned the verdict would be
    // OtherSerial and nothing could be written.
    const TPlanRow row = PlanRow(QString(AsItIs).replace("ГЗ-12;5;СДВ-11;09400123", "ГЗ-12;12;СДВ-11;"));
    const TPlanCheck check = CheckAgainstPlan(row, reading, false);
    EXPECT_EQ(check.Verdict, TPlanVerdict::Differs);
    EXPECT_EQ(check.DiffTexts(), QStringList{"Адрес: 1 → 12"});
    // The detector differs and may be written to, yet there is nothing to write: the one
    // difference belongs to the line, which was not asked for. A caller must not take an empty
    // list of writes to mean that the detector is as planned.
    EXPECT_TRUE(check.OnlyLineDiffers());
    EXPECT_TRUE(check.Writable());
    EXPECT_TRUE(check.NothingToWrite());
    EXPECT_TRUE(check.Writes.empty());
    EXPECT_FALSE(check.LineWrite);
    const TPlanCheck withLine = CheckAgainstPlan(row, reading, true);
    ASSERT_TRUE(withLine.LineWrite);
    // Address 12 replaces 1 and the other parts stay as they were.
    EXPECT_EQ(withLine.LineWrite->Value, LineWord::Make(12, 4, 2, 0));
    // Once the line is asked for, Expected holds the new word too, so a later comparison looks for
    // the new address.
    EXPECT_EQ(withLine.Expected[Reg::LineSettings], LineWord::Make(12, 4, 2, 0));
}

TEST(PlanCheck, WhatTheDetectorCannotTakeIsRefusedWithNothingToWrite)
{
    // СДВ-10 with carbon monoxide, range 2000 млн-1 (threshold scale 2 млн-1)
    TRegisterSnapshot co = PlanDetectorRegisters(4, 8200105, 24, 2000, 0x0313);
    co[Reg::Threshold1] = 200;
    co[Reg::Threshold2] = 400;
    co[Reg::MagnetConc] = 500;
    TRegisterSnapshot propane = Methane();
    propane[Reg::GasIndex] = 2;
    propane[Reg::RangeHigh] = 170;
    // The older firmware is what the last case needs: there the range cannot be changed, whereas
    // on current firmware it is written like any other setting.
    propane[Reg::FirmwareVersion] = 0x0613;
    // Each row plans a single value besides its tag and address, so the refusal can come only from
    // that cell.
    const struct {
        const char* Name;
        QString Row;
        TRegisterSnapshot Registers;
        QString Refusal;
    } cases[] = {
        {"a threshold beyond the detector's range", "ГЗ-4;4;;;;;;2500 млн-1;;;;;;;;;;;;;;", co,
         "столбец «Порог №1»: значение 2500 млн-1 вне пределов 0…2000 млн-1"},
        {"a unit the detector's gas lacks", "ГЗ-4;4;;;;%НКПР;;;;;;;;;;;;;;;;", co,
         "столбец «Единица»: у газа «Оксид углерода (CO)» нет единицы %НКПР (есть млн-1, мг/м3)"},
        {"threshold 1 not below the detector's threshold 2", "ГЗ-12;5;;;;;;45.0 %НКПР;;;;;;;;;;;;;;", Methane(),
         "столбец «Порог №1»: порог №1 (45.0 %НКПР) не ниже порога №2 (40.0 %НКПР)"},
        {"the one blocking on current firmware", "ГЗ-12;5;;;;;;;;;;;;;;;;да;;;;", Methane(),
         "Блокировать показания при превышении порога №2: прибор #5 не позволяет изменить этот параметр."},
        {"the range of older firmware", "ГЗ-2;5;;;;;50.0 %НКПР;;;;;;;;;;;;;;;", propane,
         "Диапазон измерения: прибор #5 не позволяет изменить этот параметр."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The line is asked for, to show that a refusal would hold back that write as well.
        const TPlanCheck check = CheckAgainstPlan(PlanRow(c.Row), PlanReadingOf(c.Registers), true);
        // A refusal does not change the verdict: the detector still differs, and Refusal says why
        // it cannot be brought to the plan. Callers therefore have to look at Writable and not at
        // the verdict alone.
        EXPECT_EQ(check.Verdict, TPlanVerdict::Differs);
        EXPECT_EQ(check.Refusal, c.Refusal);
        EXPECT_FALSE(check.Writable());
        EXPECT_TRUE(check.Writes.empty());
        EXPECT_FALSE(check.LineWrite);
    }
}

TEST(PlanCheck, TheWritesTakeASimulatedDetectorToThePlan)
{
    // Address is where the detector answers before the writes. In the first case the row plans
    // another one, 11 in place of 1.
    const struct {
        const char* Name;
        int Address;
        QString Row;
    } cases[] = {
        {"another gas, its range and thresholds, relays, a blocking and the line", 1,
         "ГЗ-1;11;СДВ-11;;Пропан (C3H8);%НКПР;50.0 %НКПР;10.0 %НКПР;20.0 %НКПР;1.0 %НКПР;0.5 %НКПР;25.0 %НКПР;"
         "Нормально замкнутое;;Нормально замкнутое;да;;;9600;Нет;2;"},
        {"a range in %об. and the thresholds read against it", 6,
         "ГЗ-6;6;KRT-1;;;;2.00 %об.;0.50 %об.;1.00 %об.;;;;;Нормально замкнутое;;;;;;;;"},
        {"the one blocking of older firmware", 4, "ГЗ-4;4;СДВ-10;;;;;100 млн-1;200 млн-1;;;;;;;;;да;;;;"},
        {"oxygen's thresholds", 3, "ГЗ-3;3;;;;;;18.00 %об.;23.00 %об.;;;;;;;;;;;;;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new bus for each case, so that the writes of one case do not change the detectors of
        // the next.
        SimBus bus;
        AddDemoDetectors(bus);
        SimDetector& sim = *bus.At(static_cast<std::uint8_t>(c.Address));
        // Reads the simulated detector directly and not by its address, so the second call still
        // works after the line write has moved it. Each call takes the registers as they are at
        // that moment.
        const auto registers = [&sim] {
            TRegisterSnapshot r{};
            for (int i = 0; i < RegisterCount; ++i)
                r[static_cast<std::size_t>(i)] = sim.Register(i);
            return r;
        };
        const TPlanRow row = PlanRow(c.Row);
        const TPlanCheck check = CheckAgainstPlan(row, PlanReadingOf(registers()), true);
        ASSERT_EQ(check.Verdict, TPlanVerdict::Differs);
        // A refused check has no writes; going on would test nothing, so the test stops here with
        // the reason.
        ASSERT_TRUE(check.Refusal.isEmpty()) << check.Refusal.toStdString();
        // From here on the log holds only the writes of this case, which lets it be compared whole
        // with what was sent.
        sim.ClearLog();
        // The line write is appended last because the detector changes its address when it takes
        // it. The frames below all use the old address, so a write sent after it would no longer
        // reach the detector.
        std::vector<TPlannedWrite> writes = check.Writes;
        if (check.LineWrite)
            writes.push_back(*check.LineWrite);
        for (const TPlannedWrite& w : writes) {
            const QByteArray frame = WriteRequest(c.Address, w.Reg, w.Value);
            // A detector confirms a write by returning the same frame, so any other answer means
            // the value was not taken.
            EXPECT_EQ(sim.HandleFrame(frame), frame) << "register " << w.Reg;  // the echo
        }
        std::vector<std::pair<std::uint16_t, std::uint16_t>> taken(sim.Writes().begin(), sim.Writes().end());
        std::vector<std::pair<std::uint16_t, std::uint16_t>> sent;
        for (const TPlannedWrite& w : writes)
            sent.emplace_back(w.Reg, w.Value);
        // Compares the order as well as the values: the writes must arrive exactly in the sequence
        // the check gave.
        EXPECT_EQ(taken, sent);
        // read again: as planned, every settings register as expected
        const TReading after = PlanReadingOf(registers());
        // The same row is checked again, with the line included. Differences that remain are
        // printed, as they name the setting that did not arrive.
        const TPlanCheck again = CheckAgainstPlan(row, after, true);
        EXPECT_EQ(again.Verdict, TPlanVerdict::AsPlanned) << again.DiffTexts().join(QLatin1Char('\n')).toStdString();
        // These registers may also hold bits that are not settings, so both sides are masked first
        // and only the setting bits have to agree.
        for (const std::uint16_t reg : SettingsRegisters())
            EXPECT_EQ(after.Registers[reg] & SettingsMaskOf(reg), check.Expected[reg] & SettingsMaskOf(reg)) << "register " << reg;
    }
}

TEST(PlanOfLine, ReadsBackToTheSameValues)
{
    std::vector<TReading> readings = DemoLineReadings();
    // a threshold that needs more decimals than the panel shows to give its register
    // back: carbon dioxide at a range of 3.33 %об. reads 0.005 %об. a step
    TRegisterSnapshot co2 = readings[5].Registers;  // the demo line's carbon dioxide at #6
    // The copy gets an address and a serial number of its own, so that the plan does not hold the
    // same detector twice.
    co2[Reg::LineSettings] = LineWord::Make(20, 4, 2, 0);
    co2[Reg::SerialLow] = static_cast<std::uint16_t>(co2[Reg::SerialLow] + 1);
    co2[Reg::RangeHigh] = 333;
    // 201 steps of 0.005 %об. make 1.005 %об. Rounded to two decimals the text could not lead back
    // to register value 201, so the cell must show three.
    co2[Reg::Threshold1] = 201;
    readings.push_back(PlanReadingOf(co2));
    // a reading's value rounded on its way: the register's own value is written, with
    // the reading's decimals
    readings[0].Threshold2.Value = 40.04;
    // The register still holds 400, which is 40.0. The cell must therefore read 40.00: the value
    // comes from the register and only the number of decimals from the reading, not 40.04.
    readings[0].Threshold2.Decimals = 2;

    const TLinePlan plan = PlanOfReadings(readings);
    ASSERT_EQ(plan.Rows.size(), readings.size());
    // A reading knows nothing of the tag, so that cell stays empty in a plan made from readings.
    EXPECT_EQ(PlanCellText(plan.Rows[0], TPlanColumn::Tag), "");
    EXPECT_EQ(PlanCellText(plan.Rows[0], TPlanColumn::Serial), "09400102");
    EXPECT_EQ(PlanCellText(plan.Rows[0], TPlanColumn::Threshold1), "20.0 %НКПР");
    EXPECT_EQ(PlanCellText(plan.Rows[0], TPlanColumn::Threshold2), "40.00 %НКПР");
    EXPECT_EQ(PlanCellText(plan.Rows[1], TPlanColumn::Firmware), "v06.13");
    // The firmware decides which blocking columns are filled: older firmware has the one for the
    // readings, current firmware the ones for the relays. The columns that do not apply stay
    // empty, so they plan nothing.
    EXPECT_EQ(PlanCellText(plan.Rows[1], TPlanColumn::BlockReadings), "нет");  // older firmware: the one blocking
    EXPECT_EQ(PlanCellText(plan.Rows[1], TPlanColumn::BlockRelay1), "");
    EXPECT_EQ(PlanCellText(plan.Rows[0], TPlanColumn::BlockRelay1), "нет");
    EXPECT_EQ(PlanCellText(plan.Rows[0], TPlanColumn::BlockReadings), "");
    EXPECT_EQ(PlanCellText(plan.Rows[3], TPlanColumn::Range), "2000 млн-1");
    EXPECT_EQ(PlanCellText(plan.Rows.back(), TPlanColumn::Threshold1), "1.005 %об.");

    // The plan is written out as file bytes and parsed again, so the comparison below covers both
    // writing and reading.
    const TPlanRead read = ParseLinePlan(LinePlanBytes(plan));
    ASSERT_TRUE(read.Ok) << read.Messages().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(read.Plan.Rows.size(), readings.size());
    for (std::size_t i = 0; i < readings.size(); ++i) {
        SCOPED_TRACE(i);
        const TPlanRow& back = read.Plan.Rows[i];
        // The line number recorded when the plan was made must be the one the parser finds, or
        // messages about a row would point to the wrong place.
        EXPECT_EQ(back.FileLine, plan.Rows[i].FileLine);
        EXPECT_TRUE(PlanRowFaults(plan.Rows[i]).isEmpty());
        // Every column is compared as text, including the empty ones; a mismatch prints the name
        // of its column.
        for (int c = 0; c < PlanColumnCount; ++c)
            EXPECT_EQ(PlanCellText(back, static_cast<TPlanColumn>(c)), PlanCellText(plan.Rows[i], static_cast<TPlanColumn>(c)))
                << PlanColumnName(static_cast<TPlanColumn>(c)).toStdString();
        // The row read back is checked against the reading it was made from, line included. This
        // also covers the two special rows: the threshold of 1.005 and the reading whose value was
        // changed to 40.04.
        const TPlanCheck check = CheckAgainstPlan(back, readings[i], true);
        EXPECT_EQ(check.Verdict, TPlanVerdict::AsPlanned) << check.DiffTexts().join(QLatin1Char('\n')).toStdString()
                                                          << check.Refusal.toStdString();
    }
}

}  // namespace
}  // namespace sdv::test
