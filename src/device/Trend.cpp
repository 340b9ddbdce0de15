/*
 * Keeps a time-limited run of samples for one detector address and writes it out as
 * semicolon-separated lines. AddTrendReading builds a sample from a device record and the panel's
 * state, TTrend::Add stores it and drops old ones, and TrendFileLines formats what is left.
 */
#include "device/Trend.h"

#include "device/Decode.h"
#include "device/NumberText.h"
#include "device/Reading.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"

#include <limits>

namespace sdv {

namespace {
// Bit 9 of the state word: the current output setting mode hides the concentration.
constexpr std::uint16_t CurrentModeBit = 0x0200;
}  // namespace

void TTrend::Restart(int address)
{
    address_ = address;
    samples_.clear();
    RangeTop = Threshold1 = Threshold2 = 0.0;
    Unit.clear();
    ++revision_;
}

void TTrend::Add(int address, const TTrendSample& sample)
{
    if (address != address_)
        Restart(address);
    samples_.push_back(sample);
    const qint64 oldest = sample.TimeMs - KeepMs;
    // Drops from the front only, which relies on samples arriving in time order; both the age and
    // the count limit apply.
    while (!samples_.empty() && (samples_.front().TimeMs < oldest || samples_.size() > SampleLimit))
        samples_.pop_front();
    ++revision_;
}

void AddTrendReading(TTrend& trend, int address, qint64 timeMs, const TDevice& record, const TPanelState& panel)
{
    TTrendSample s;
    s.TimeMs = timeMs;
    s.Unit = panel.CBoxUnit.Text();
    s.State = record.StateText;
    s.LoopCurrent = LoopCurrentOf(record.Reg(Reg::LoopCurrent)).Value;
    const std::uint16_t state = record.Reg(Reg::StateWord);
    const GasEntry* row = ShownGasRow(panel.Catalog, record.Reg(Reg::GasIndex));
    // NaN marks a sample without a concentration; its time, state and loop current are still
    // recorded.
    if ((state & CurrentModeBit) != 0 || !row) {
        s.Concentration = std::numeric_limits<double>::quiet_NaN();
    } else {
        const int unitIndex = panel.CBoxUnit.ItemIndex > 0 ? 1 : 0;
        const TQuantity c = ConcentrationOf(*row, row->UnitCodeFor(unitIndex), record.Reg(Reg::Concentration));
        s.Decimals = c.Decimals;
        s.Concentration = c.Value;
    }
    trend.Add(address, s);
    // Set after Add, because Add calls Restart on a new address and that zeroes these fields.
    trend.RangeTop = panel.EditURV.Value;
    trend.Threshold1 = panel.EditLimit1.Value;
    trend.Threshold2 = panel.EditLimit2.Value;
    trend.Unit = s.Unit;
}

QStringList TrendFileLines(const TTrend& trend, const QDateTime& zero)
{
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(trend.Samples().size()) + 1);
    lines << QStringLiteral("Время;Концентрация;Единица;Ток, мА;Состояние");
    const QChar sep(QLatin1Char(';'));
    for (const TTrendSample& s : trend.Samples()) {
        QString line = zero.addMSecs(s.TimeMs).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz"));
        line += sep;
        // Without a concentration the field stays empty but its separators remain, so the later
        // columns keep their places.
        if (s.HasConcentration())
            line += FixedText(s.Concentration, 4, s.Decimals);
        line += sep + s.Unit + sep + GeneralText(s.LoopCurrent, 4, 2) + sep + s.State;
        lines << line;
    }
    return lines;
}

}  // namespace sdv
