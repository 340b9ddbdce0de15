#pragma once
// The trend of the selected detector: its concentration and loop current with their
// times, as the readings came in, for the chart of the device panel and its file.
// A new detector starts it anew; it keeps the last hour (KeepMs) of readings.

#include "device/Device.h"
#include "device/PanelState.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>

namespace sdv {

struct TTrendSample {
    qint64 TimeMs = 0;       // on the program's clock
    double Concentration = 0.0;  // in the unit shown; not a number while not shown
    int Decimals = 0;        // of the concentration, as the panel shows it
    QString Unit;
    double LoopCurrent = 0.0;    // mA
    QString State;           // the operating-state text

    bool HasConcentration() const { return Concentration == Concentration; }
};

class TTrend {
public:
    static constexpr qint64 KeepMs = 60LL * 60 * 1000;
    // Readings can come much faster than every 2 s (re-reads after writes): a bound
    // on what an hour may hold.
    static constexpr std::size_t SampleLimit = 20000;

    // The detector whose readings these are; -1 when none.
    int Address() const { return address_; }
    // Starts anew for a detector (-1: none).
    void Restart(int address);

    // Adds a reading; readings of another detector start the trend anew. Readings
    // older than KeepMs before the newest go.
    void Add(int address, const TTrendSample& sample);
    const std::deque<TTrendSample>& Samples() const { return samples_; }
    bool Empty() const { return samples_.empty(); }

    // The scale and the lines of the chart, from the last reading: the measuring
    // range and the two thresholds in the unit shown.
    double RangeTop = 0.0;
    double Threshold1 = 0.0;
    double Threshold2 = 0.0;
    QString Unit;

    // Counts every change, so that a view can tell whether to draw again.
    std::uint64_t Revision() const { return revision_; }

private:
    int address_ = -1;
    std::deque<TTrendSample> samples_;
    std::uint64_t revision_ = 0;
};

// Takes a reading of the detector from its record and the decoded device panel: the
// concentration as the panel shows it (hidden in the current output setting mode),
// register 18 as the loop current, the state text, and the range and thresholds as
// the chart's scale and lines.
void AddTrendReading(TTrend& trend, int address, qint64 timeMs, const TDevice& record, const TPanelState& panel);

// The lines of the trend's file, ";" between the cells: a header, then one line per
// reading: time (zero + TimeMs, "dd.MM.yyyy hh:mm:ss.zzz"), concentration (empty while
// not shown), unit, loop current, state. Numbers with the locale's decimal separator.
QStringList TrendFileLines(const TTrend& trend, const QDateTime& zero);

}  // namespace sdv
