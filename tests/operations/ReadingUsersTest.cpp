// What the reports, the journal and the settings files say of a detector is made of
// its typed reading: the register's exact value with a decimal point whatever the
// user's locale, where the panel shows four significant digits ("1,235E4").

#include "device/Reading.h"
#include "device/RegisterMap.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/journal/JournalReading.h"
#include "operations/core/report/ReportData.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>

namespace sdv::test {
namespace {

// Each test runs under a default locale that writes numbers differently from the expected texts.
// Russian formatting uses a decimal comma and may group thousands, so a text built through the
// default locale would not match "12.5 %НКПР" or "13.88 мА".
class ReadingUsersTest : public ::testing::Test {
protected:
    // The default locale is process-wide state. By the time this body runs, `saved` has already
    // captured the earlier default, because members are initialised before the constructor body.
    ReadingUsersTest() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    // Puts the earlier default back even when an expectation failed, so tests that run later in
    // the same process are not affected.
    ~ReadingUsersTest() override { QLocale::setDefault(saved); }

    // A carbon monoxide detector (СДВ-10) of range 20000 млн-1 whose register 6 holds 12345.
    static TRegisterSnapshot CarbonMonoxide()
    {
        // Value-initialised, so registers not assigned below read zero. The state and fault words
        // are among them, which makes this a detector in normal operation; tests set those bits on
        // their own copy.
        TRegisterSnapshot regs{};
        regs[Reg::LineSettings] = LineWord::Make(5, 4, 2, 0);
        // The serial number spans two 16-bit registers: 8400100 is 128 * 65536 + 11492, so the
        // high word holds 128 and the low word 11492. Both must change together.
        regs[Reg::SerialHigh] = static_cast<std::uint16_t>(8400100 >> 16);
        regs[Reg::SerialLow] = static_cast<std::uint16_t>(8400100 & 0xFFFF);
        regs[Reg::GasIndex] = 24;
        regs[Reg::Concentration] = 12345;
        regs[Reg::Temperature] = 2350;
        regs[Reg::RangeHigh] = 20000;
        regs[Reg::Threshold1] = 100;
        regs[Reg::Threshold2] = 200;
        regs[Reg::FirmwareVersion] = 0x0A15;
        regs[Reg::LoopCurrent] = 1388;
        return regs;
    }

    // Must keep its default initialiser: a default-constructed QLocale takes the default in force
    // at that moment, which is the one to restore.
    const QLocale saved;
};

TEST_F(ReadingUsersTest, TheLineReportStatesTheExactValue)
{
    const TReportDetector d = ReportDetectorOf(5, CarbonMonoxide());
    EXPECT_EQ(d.Serial, 8400100);
    EXPECT_EQ(d.Model, "СДВ-10");
    // The two bytes of 0x0A15 are written as hexadecimal on either side of the point.
    EXPECT_EQ(d.Firmware, "v0A.15");
    EXPECT_EQ(d.Gas, "Оксид углерода (CO)");
    EXPECT_EQ(d.Reading, "12345 млн-1");
    EXPECT_EQ(d.Range, "20000 млн-1");
    // Thresholds are stored in thousandths of the range: 100 * 20000 / 1000 = 2000, and 200 gives
    // 4000. Changing RangeHigh in the fixture therefore changes the threshold texts too.
    EXPECT_EQ(d.Threshold1, "2000 млн-1");
    EXPECT_EQ(d.Threshold2, "4000 млн-1");
    EXPECT_EQ(d.State, "Рабочий режим");
    EXPECT_FALSE(d.Fault);
    EXPECT_EQ(d.Line, "19200, Чет, 1");

    TRegisterSnapshot methane = CarbonMonoxide();
    methane[Reg::SerialHigh] = static_cast<std::uint16_t>(9400101 >> 16);
    methane[Reg::SerialLow] = static_cast<std::uint16_t>(9400101 & 0xFFFF);
    methane[Reg::GasIndex] = 1;
    // With this gas the register counts tenths, so 125 reads as 12.5, while the carbon monoxide
    // value 12345 is taken as whole units.
    methane[Reg::Concentration] = 125;
    methane[Reg::RangeHigh] = 440;
    EXPECT_EQ(ReportDetectorOf(5, methane).Reading, "12.5 %НКПР");
    methane[Reg::StateWord] = StateBit::CurrentSetup;
    EXPECT_EQ(ReportDetectorOf(5, methane).Reading, "-") << "register 6 holds the level held";
}

TEST_F(ReadingUsersTest, TheJournalStatesTheExactValue)
{
    const TReading r = DecodeReading(QStringLiteral("/dev/ttyUSB0"), 5, CarbonMonoxide());
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    const TJournalReading found = JournalReadingOf(r, at);
    ASSERT_TRUE(found.Valid());
    EXPECT_EQ(found.At, at);
    EXPECT_EQ(found.Value, 12345.0);
    EXPECT_EQ(found.Text, "12345 млн-1");

    TJournalRecord record;
    DescribeDetector(record, r);
    EXPECT_EQ(record.Serial, 8400100);
    EXPECT_EQ(record.Model, "СДВ-10");
    EXPECT_EQ(record.Firmware, "v0A.15");
    EXPECT_EQ(record.Gas, "Оксид углерода (CO)");
    // The journal writes the range with its lower bound, unlike the report, which gives only
    // "20000 млн-1" for the same registers.
    EXPECT_EQ(record.Range, "0-20000 млн-1");
    EXPECT_EQ(record.Threshold1, "2000 млн-1");
    EXPECT_EQ(record.Threshold2, "4000 млн-1");

    // The before text comes from the snapshot and the after text from the value to be written.
    // Here that value is a command code, so it is described in words and not as a concentration.
    const TJournalChange zero = JournalChangeOf(5, CarbonMonoxide(), Reg::Concentration, ConcCommand::SetZero);
    EXPECT_EQ(zero.BeforeText, "12345 млн-1");
    EXPECT_EQ(zero.AfterText, "установка нуля");
    // Loop current is held in hundredths of a milliampere: 1388 reads 13.88 and 2000 reads 20.00,
    // with both decimals kept.
    const TJournalChange trim = JournalChangeOf(5, CarbonMonoxide(), Reg::LoopCurrent, 2000);
    EXPECT_EQ(trim.BeforeText, "13.88 мА");
    EXPECT_EQ(trim.AfterText, "20.00 мА");
    // The new raw value is scaled by the snapshot's range, as the old one is: 150 * 20000 / 1000 =
    // 3000.
    const TJournalChange t1 = JournalChangeOf(5, CarbonMonoxide(), Reg::Threshold1, 150);
    EXPECT_EQ(t1.BeforeText, "2000 млн-1");
    EXPECT_EQ(t1.AfterText, "3000 млн-1");

    // no reading where the concentration states nothing
    TRegisterSnapshot fault = CarbonMonoxide();
    // The concentration register still holds 12345, so the reading is rejected because of the
    // state and not for lack of a number.
    fault[Reg::StateWord] = StateBit::Fault;
    fault[Reg::FaultWord] = FaultBit::SensorMissing;
    EXPECT_FALSE(JournalReadingOf(DecodeReading(QString(), 5, fault), at).Valid());
    TRegisterSnapshot setup = CarbonMonoxide();
    setup[Reg::StateWord] = StateBit::CurrentSetup;
    EXPECT_FALSE(JournalReadingOf(DecodeReading(QString(), 5, setup), at).Valid());
}

TEST_F(ReadingUsersTest, TheSettingsFileShowsTheReadingsValues)
{
    const QJsonObject file = QJsonDocument::fromJson(SettingsFileJson(5, CarbonMonoxide(), QDateTime())).object();
    QJsonObject shown;
    // Gathers the texts of all register entries into one object, so the checks below don't depend
    // on which entry carries a text. An entry without "shown" adds nothing, and a repeated key
    // keeps its last text.
    for (const QJsonValue& v : file["registers"].toArray()) {
        const QJsonObject texts = v.toObject()["shown"].toObject();
        for (auto it = texts.begin(); it != texts.end(); ++it)
            shown.insert(it.key(), it.value());
    }
    // A missing key yields an empty string from toString(), so an absent text fails the comparison
    // like a wrong one.
    EXPECT_EQ(shown["Порог №1"].toString(), "2000 млн-1");
    EXPECT_EQ(shown["Диапазон измерения"].toString(), "20000 млн-1");
    EXPECT_EQ(shown["Газ"].toString(), "Оксид углерода (CO)");
    EXPECT_EQ(shown["Единица измерения"].toString(), "млн-1");
    EXPECT_EQ(shown["Скорость"].toString(), "19200");
    EXPECT_EQ(shown["Четность"].toString(), "Чет");
    EXPECT_EQ(shown["Реле №1"].toString(), "Нормально разомкнутое");
    EXPECT_EQ(file["catalogue"].toString(), "legacy") << "СДВ-10 reads the older gas table";
}

}  // namespace
}  // namespace sdv::test
