// The trend of the selected detector: readings taken from the decoded panel, the hour
// it keeps, the restart for another detector, and the lines of its file.

#include "device/Catalog.h"
#include "device/Device.h"
#include "device/PanelState.h"
#include "device/RegisterMap.h"
#include "device/Trend.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace sdv {
namespace {

// A methane detector (row 1, %НКПР, one decimal) reading raw 125, 12.34 mA, with the
// panel as a decoding leaves it.
struct Reading {
    TDevice record;
    TPanelState panel = DesignPanelState();

    // The range top and thresholds are set only in the panel's edits, not in the registers, so the
    // reading must take them from there.
    Reading()
    {
        record.Regs[Reg::GasIndex] = 1;
        record.Regs[Reg::Concentration] = 125;
        record.Regs[Reg::LoopCurrent] = 1234;
        record.StateText = QStringLiteral("Рабочий режим");
        panel.CBoxUnit.Items = {UnitName(GasCatalog[1].Unit1), UnitName(GasCatalog[1].Unit2)};
        panel.CBoxUnit.ItemIndex = 0;
        panel.EditURV.Value = 100;
        panel.EditLimit1.Value = 20;
        panel.EditLimit2.Value = 40;
    }
};

TEST(Trend, ReadingTakesTheShownValues)
{
    Reading r;
    TTrend trend;
    AddTrendReading(trend, 5, 1000, r.record, r.panel);
    // ASSERT, since front() on an empty container is undefined.
    ASSERT_EQ(trend.Samples().size(), 1u);
    const TTrendSample& s = trend.Samples().front();
    EXPECT_EQ(trend.Address(), 5);
    EXPECT_DOUBLE_EQ(s.Concentration, 12.5);
    EXPECT_EQ(s.Decimals, 1);
    EXPECT_EQ(s.Unit, UnitName(GasCatalog[1].Unit1));
    EXPECT_DOUBLE_EQ(s.LoopCurrent, 12.34);
    EXPECT_EQ(s.State, "Рабочий режим");
    EXPECT_DOUBLE_EQ(trend.RangeTop, 100);
    EXPECT_DOUBLE_EQ(trend.Threshold1, 20);
    EXPECT_DOUBLE_EQ(trend.Threshold2, 40);

    // The current output setting mode hides the concentration.
    r.record.Regs[Reg::StateWord] = 0x0200;
    AddTrendReading(trend, 5, 3000, r.record, r.panel);
    // The register still holds 125; the mode alone hides it. The sample is added all the same, so
    // the current and state keep their place in time.
    EXPECT_FALSE(trend.Samples().back().HasConcentration());
    EXPECT_EQ(trend.Samples().size(), 2u);
}

TEST(Trend, KeepsTheLastHourAndStartsAnewForAnotherDetector)
{
    Reading r;
    TTrend trend;
    const qint64 step = 2000;  // automatic reading
    const qint64 hour = 60 * 60 * 1000;
    // 3600000 / 2000 + 100 = 1900, so the loop adds 1901 readings, the last at 3800000 ms. Those
    // before 200000 ms must be dropped, which leaves 1801.
    const int hourAndMore = static_cast<int>(hour / step) + 100;
    for (int i = 0; i <= hourAndMore; ++i)
        AddTrendReading(trend, 5, i * step, r.record, r.panel);
    const auto& s = trend.Samples();
    EXPECT_EQ(s.back().TimeMs - s.front().TimeMs, hour);
    EXPECT_EQ(s.size(), 1801u) << "an hour of readings every 2 s, both ends included";

    // Taken before the detector changes: the sample count falls from 1801 to 1, but the revision
    // must still grow, so that a change can be told from it.
    const std::uint64_t revision = trend.Revision();
    AddTrendReading(trend, 7, hourAndMore * step + step, r.record, r.panel);
    EXPECT_EQ(trend.Address(), 7);
    EXPECT_EQ(trend.Samples().size(), 1u);
    EXPECT_GT(trend.Revision(), revision);
    trend.Restart(-1);
    EXPECT_TRUE(trend.Empty());
}

TEST(Trend, FileLinesHoldTimeConcentrationUnitCurrentAndState)
{
    const QLocale saved;
    // The decimal comma comes from the default locale; fields are separated by semicolons, so 12,5
    // stays one field.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    Reading r;
    TTrend trend;
    AddTrendReading(trend, 5, 2500, r.record, r.panel);
    r.record.Regs[Reg::StateWord] = 0x0200;
    r.record.Regs[Reg::LoopCurrent] = 2000;
    r.record.StateText = QStringLiteral("Режим установки тока");
    AddTrendReading(trend, 5, 4500, r.record, r.panel);
    const QString unit = UnitName(GasCatalog[1].Unit1);
    // The second argument is the clock time of moment 0: 2500 ms after 09:00:00 gives
    // 09:00:02.500. A hidden concentration leaves its field empty but keeps the separator, so the
    // columns stay in line.
    const QStringList lines = TrendFileLines(trend, QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Время;Концентрация;Единица;Ток, мА;Состояние"),
                                  "01.03.2026 09:00:02.500;12,5;" + unit + QStringLiteral(";12,34;Рабочий режим"),
                                  "01.03.2026 09:00:04.500;;" + unit + QStringLiteral(";20;Режим установки тока")}));
    QLocale::setDefault(saved);
}

}  // namespace
}  // namespace sdv
