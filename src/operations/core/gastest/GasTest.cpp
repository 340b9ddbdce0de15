/*
 * Judges a gas test of a detector from its timed readings and puts the outcome into words. A
 * decoded register read and the operator's figures are checked and turned into the test's
 * parameters; the analysis then takes one sample at a time and moves from waiting through the
 * rise, the hold and the removal of the gas to the recovery. Samples must come in time order, as
 * each stage looks back over those kept from earlier stages. The level before the gas, the noise
 * band and the start of the rise, fixed when the rise is found, set the margins and times of the
 * later stages. A result counts as complete only once the analysis has reached its end, with or
 * without failures.
 */
#include "operations/core/gastest/GasTest.h"

#include "device/Reading.h"

#include "device/Catalog.h"
#include "device/Decode.h"
#include "device/Device.h"
#include "device/PanelState.h"
#include "device/Reading.h"
#include "device/RegisterMap.h"
#include "device/RegisterScale.h"

#include <algorithm>
#include <cmath>

namespace sdv {

namespace {

// Slack for comparing readings as doubles; differences below it count as equal.
constexpr double kEpsilon = 1e-9;

}  // namespace

// The finished step has no prompt and gives an empty string, as does a value outside the
// enumeration.
QString GasStepText(TGasStep step)
{
    switch (step) {
    case TGasStep::WaitingForGas: return GasTestText::WaitingForGas;
    case TGasStep::Rising: return GasTestText::Rising;
    case TGasStep::Stable: return GasTestText::Stable;
    case TGasStep::RemoveGas: return GasTestText::RemoveGas;
    case TGasStep::Recovering: return GasTestText::Recovering;
    case TGasStep::Done: break;
    }
    return {};
}

QString GasFailureText(TGasFailure failure)
{
    switch (failure) {
    case TGasFailure::OutOfTolerance: return GasTestText::OutOfTolerance;
    case TGasFailure::Alarm1NotSeen: return GasTestText::Alarm1NotSeen;
    case TGasFailure::Alarm2NotSeen: return GasTestText::Alarm2NotSeen;
    case TGasFailure::NoResponse: return GasTestText::NoResponse;
    case TGasFailure::NoRecovery: return GasTestText::NoRecovery;
    }
    return {};
}

// Completeness is checked before the failures: a run broken off after a missing response was
// already noted still reads as interrupted, not as failed.
QString GasVerdictText(const TGasTestResult& r)
{
    if (!r.Complete)
        return GasTestText::Interrupted;
    if (r.Failures.empty())
        return GasTestText::Passed;
    QStringList reasons;
    for (TGasFailure f : r.Failures)
        reasons << GasFailureText(f);
    return GasTestText::Failed + QStringLiteral(": ") + reasons.join(QStringLiteral(", "));
}

// Builds the report from whatever the result holds: a time or level that was never found leaves
// its line out, so an interrupted test gives a shorter list that still ends with the verdict.
QStringList GasTestSummaryLines(const TGasTestParams& p, const TGasTestResult& r)
{
    const auto value = [&](double v) {
        // A value that would round to zero is shown as plain zero: with one decimal the bound is
        // 0.05, so -0.04 prints as 0.0. The decimals are held to 0..6 here and in the analysis.
        const double shown = std::abs(v) < 0.5 / PowerOfTen(std::clamp(p.Decimals, 0, 6)) ? 0.0 : v;  // no "-0.0"
        return QString::number(shown, 'f', std::clamp(p.Decimals, 0, 6)) + QLatin1Char(' ') + p.Unit;
    };
    const auto seconds = [](double s) { return QString::number(s, 'f', 1) + QStringLiteral(" с"); };
    QStringList lines;
    // Both arguments go into one arg call, so that the text put in for the first, unit included,
    // is not searched for place markers.
    lines << QStringLiteral("Проверочный газ: %1, допуск ±%2 %").arg(value(p.Applied), QString::number(p.TolerancePct));
    if (r.Before)
        lines << QStringLiteral("Показания до подачи газа: ") + value(*r.Before);
    if (r.RiseStartS)
        lines << QStringLiteral("Начало роста: ") + seconds(*r.RiseStartS);
    if (r.T50S)
        lines << QStringLiteral("T50: ") + seconds(*r.T50S);
    if (r.T90S)
        lines << QStringLiteral("T90: ") + seconds(*r.T90S);
    if (r.Stable)
        lines << QStringLiteral("Установившиеся показания: %1 (отклонение %2 %)")
                     .arg(value(*r.Stable), QString::number(r.DeviationPct.value_or(0.0), 'f', 1));
    // An alarm that was seen is reported with its time even when it was not expected; the
    // expectation only chooses the wording for one that was not seen.
    const auto alarm = [&](const QString& name, const std::optional<double>& at, bool expected) {
        lines << name + QStringLiteral(": ")
                     + (at ? QStringLiteral("через ") + seconds(*at)
                           : expected ? QStringLiteral("не сработал") : QStringLiteral("не ожидался"));
    };
    // Alarm times count from the start of the rise, so without a rise there is nothing to say
    // about them.
    if (r.RiseStartS) {
        alarm(QStringLiteral("Порог №1"), r.Alarm1S, r.Alarm1Expected);
        alarm(QStringLiteral("Порог №2"), r.Alarm2S, r.Alarm2Expected);
    }
    if (r.FallStartS) {
        QStringList parts;
        if (r.T10S)
            parts << QStringLiteral("T10 ") + seconds(*r.T10S);
        parts << (r.RecoveredS ? QStringLiteral("в зоне нуля через ") + seconds(*r.RecoveredS)
                               : QStringLiteral("не вернулись в зону нуля"));
        lines << QStringLiteral("Восстановление: ") + parts.join(QStringLiteral(", "));
    }
    lines << GasVerdictText(r);
    return lines;
}

// ---------------------------------------------------------------- the analysis

TGasTestAnalysis::TGasTestAnalysis(const TGasTestParams& params) : params_(params)
{
    // A threshold of 0 or less is never expected to alarm. At equality the two directions differ:
    // with threshold 1 at 20 and gas of 20, a rising alarm is expected, one that alarms below the
    // threshold is not.
    result_.Alarm1Expected = params.Threshold1 > 0
                             && (params.Threshold1Below ? params.Applied < params.Threshold1
                                                        : params.Applied >= params.Threshold1);
    result_.Alarm2Expected = params.Threshold2 > 0 && params.Applied >= params.Threshold2;
}

// Takes the next sample and returns the step reached. A sample older than the last one, or one
// that comes after the end, is dropped; one with an equal time is kept. Alarms are noted before
// the step runs, so that a sample that ends the test still counts for them.
TGasStep TGasTestAnalysis::Add(const TGasSample& sample)
{
    if (step_ == TGasStep::Done || (!samples_.empty() && sample.TimeMs < samples_.back().TimeMs))
        return step_;
    samples_.push_back(sample);
    if (result_.RiseStartS)
        NoteAlarms(sample);
    switch (step_) {
    case TGasStep::WaitingForGas: Waiting(); break;
    case TGasStep::Rising: Rising(); break;
    case TGasStep::Stable: Holding(); break;
    case TGasStep::RemoveGas: Removing(); break;
    case TGasStep::Recovering: Recovering(); break;
    case TGasStep::Done: break;
    }
    return step_;
}

// Keeps only the first time each threshold bit is seen; later samples never move it. Needs the
// start of the rise to be set.
void TGasTestAnalysis::NoteAlarms(const TGasSample& s)
{
    const double since = std::max(0.0, T(s) - *result_.RiseStartS);
    if ((s.StateWord & StateBit::Threshold1) && !result_.Alarm1S)
        result_.Alarm1S = since;
    if ((s.StateWord & StateBit::Threshold2) && !result_.Alarm2S)
        result_.Alarm2S = since;
}

// Finds the first sample after `from` at or past the level and interpolates linearly between it
// and the one before. For a level of 45 between 40 at 10 s and 50 at 12 s the result is 11 s. None
// when the level is not reached.
std::optional<double> TGasTestAnalysis::Crossing(std::size_t from, double level, bool up) const
{
    for (std::size_t i = from + 1; i < samples_.size(); ++i) {
        const TGasSample& b = samples_[i];
        if (up ? b.Value < level : b.Value > level)
            continue;
        const TGasSample& a = samples_[i - 1];
        const double ta = T(a), tb = T(b);
        // Two equal readings give no slope to divide by, so the later time is taken.
        if (std::abs(b.Value - a.Value) < kEpsilon)
            return tb;
        // The clamp keeps the time between the two samples when the earlier one already lies past
        // the level.
        const double f = std::clamp((level - a.Value) / (b.Value - a.Value), 0.0, 1.0);
        return ta + f * (tb - ta);
    }
    return std::nullopt;
}

void TGasTestAnalysis::Waiting()
{
    const TGasSample& s = samples_.back();
    const double resolution = 1.0 / PowerOfTen(std::clamp(params_.Decimals, 0, 6));
    if (samples_.size() > 1) {
        // sum_ does not hold the newest sample yet, so this is the mean of the earlier ones and a
        // jump cannot hide itself by raising the level it is compared with.
        const double before = sum_ / static_cast<double>(samples_.size() - 1);
        const double step = std::abs(params_.Applied - before);
        const bool up = params_.Applied >= before;
        // A rise must exceed a tenth of the expected step, twice the noise and two display digits,
        // so that neither noise nor rounding starts the test.
        const double riseMargin = std::max({0.1 * step, 2.0 * band_, 2.0 * resolution});
        if ((up ? s.Value - before : before - s.Value) > riseMargin) {
            // The rise began at the last read still at the level before the gas; the
            // reads of the rise's first part are taken out of that level again.
            // The same for the noise: a read that came late on the rise's first
            // part changed more than the noise does.
            double level = before;
            // Each pass drops the reads of the rise from the level and the noise, which can narrow
            // the margin for the next. With gas of 50, one decimal and reads 0, 0, 0, 2, 8, the
            // level starts at 0.5 and the band at 2; the first pass goes back to the third read,
            // and both become 0.
            double band = band_;
            std::size_t j = 0;
            for (int pass = 0; pass < 3; ++pass) {
                const double startMargin = std::max({0.6 * band, 0.01 * step, 0.5 * resolution});
                j = samples_.size() - 1;
                // Walks back from the newest read and stops at the first one still at the old
                // level, or at index 0, so at least one read is left for the mean.
                while (j > 0) {
                    --j;
                    const double d = up ? samples_[j].Value - level : level - samples_[j].Value;
                    if (d <= startMargin)
                        break;
                }
                double sum = 0.0;
                band = 0.0;
                for (std::size_t i = 0; i <= j; ++i) {
                    sum += samples_[i].Value;
                    if (i > 0)
                        band = std::max(band, std::abs(samples_[i].Value - samples_[i - 1].Value));
                }
                level = sum / static_cast<double>(j + 1);
            }
            result_.Before = level;
            band_ = band;
            riseIndex_ = j;
            result_.RiseStartS = T(samples_[j]);
            stepStartS_ = *result_.RiseStartS;
            step_ = TGasStep::Rising;
            // Alarms were not noted while waiting, so the reads since the start of the rise, the
            // newest included, are gone through now.
            for (std::size_t i = j; i < samples_.size(); ++i)
                NoteAlarms(samples_[i]);
            return;
        }
        // the noise: the largest change from one read to the next (a slow rise
        // changes little from read to read and does not count as noise)
        band_ = std::max(band_, std::abs(s.Value - samples_[samples_.size() - 2].Value));
    }
    sum_ += s.Value;
    result_.Before = sum_ / static_cast<double>(samples_.size());
    if (Now() > params_.LimitS) {
        result_.Failures.push_back(TGasFailure::NoResponse);
        Finish();
    }
}

// Waits for the reading to level off. When it does not within the limit, the failure is noted but
// the test goes on to the removal of the gas, without a stable reading.
void TGasTestAnalysis::Rising()
{
    const double now = Now();
    if (now - *result_.RiseStartS > params_.LimitS) {
        result_.Failures.push_back(TGasFailure::NoResponse);
        step_ = TGasStep::RemoveGas;
        stepStartS_ = now;
        return;
    }
    // Until a whole window has passed since the rise began, it would reach back into the flat
    // reads before the gas and could pass for settled.
    if (now - *result_.RiseStartS < SettleWindowS)
        return;
    // Settled when the mean of the last half of the window is the mean of its first
    // half (to 1 % of the step): the means are not thrown by the noise as the single
    // reads are.
    const double half = SettleWindowS / 2;
    double sumLate = 0.0, sumEarly = 0.0;
    int late = 0, early = 0;
    for (auto it = samples_.rbegin(); it != samples_.rend() && T(*it) >= now - SettleWindowS; ++it) {
        if (T(*it) >= now - half) {
            sumLate += it->Value;
            ++late;
        } else {
            sumEarly += it->Value;
            ++early;
        }
    }
    // With reads too far apart one half may be empty; the test then waits for more.
    if (late == 0 || early == 0)
        return;
    const double resolution = 1.0 / PowerOfTen(std::clamp(params_.Decimals, 0, 6));
    const double step = std::abs(params_.Applied - *result_.Before);
    // The scatter of a mean shrinks with the root of the number of reads, and the half with fewer
    // reads is the less certain one.
    const double noise = band_ / std::sqrt(static_cast<double>(std::min(late, early)));
    // With a step of 50, one decimal and little noise the band is 0.5: means of 48.0 and 48.4 are
    // settled, 48.0 and 48.6 are not.
    const double settleBand = std::max({0.01 * step, 0.5 * resolution, noise});
    if (std::abs(sumLate / late - sumEarly / early) <= settleBand + kEpsilon) {
        step_ = TGasStep::Stable;
        stepStartS_ = now;
    }
}

// Both ends are included. Without a read in the span the newest value stands in, so there must be
// at least one sample.
double TGasTestAnalysis::MeanBetween(double fromS, double toS) const
{
    double sum = 0.0;
    int n = 0;
    for (auto it = samples_.rbegin(); it != samples_.rend() && T(*it) >= fromS; ++it) {
        if (T(*it) <= toS) {
            sum += it->Value;
            ++n;
        }
    }
    return n > 0 ? sum / n : samples_.back().Value;
}

void TGasTestAnalysis::Holding()
{
    const double now = Now();
    // The gas taken away (or gone) before the hold is over: the stable reading is that
    // of the reads before the hold, and the fall is followed from here.
    const double settled = MeanBetween(stepStartS_ - StableMeanS, stepStartS_);
    const double resolution = 1.0 / PowerOfTen(std::clamp(params_.Decimals, 0, 6));
    const double step = std::abs(params_.Applied - *result_.Before);
    const double leave = std::max({0.05 * step, 3.0 * band_, 2.0 * resolution});
    // stepStartS_ is left at the start of the hold on purpose: Removing searches back no further
    // than that, and a fall that began during the hold would otherwise be cut short.
    if (std::abs(samples_.back().Value - settled) > leave) {
        Settle(settled);
        step_ = TGasStep::RemoveGas;  // (the fall is looked for back to the hold's start)
        Removing();
        return;
    }
    if (now - stepStartS_ < HoldS)
        return;
    Settle(MeanBetween(now - StableMeanS, now));
    step_ = TGasStep::RemoveGas;
    stepStartS_ = now;
}

// Fixes the stable reading and judges it against the applied gas: for gas of 50 and a tolerance of
// 10 %, 45 to 55 passes. T50 and T90 refer to the level actually reached, not to the applied one.
// From 20.9 down to 10.9, T90 is the downward crossing of 11.9.
void TGasTestAnalysis::Settle(double stable)
{
    const double before = *result_.Before;
    result_.Stable = stable;
    // Without this check a gas of zero would divide by zero; the deviation then stays unset.
    if (std::abs(params_.Applied) > kEpsilon)
        result_.DeviationPct = (stable - params_.Applied) / params_.Applied * 100.0;
    if (std::abs(stable - params_.Applied) > params_.TolerancePct / 100.0 * std::abs(params_.Applied) + kEpsilon)
        result_.Failures.push_back(TGasFailure::OutOfTolerance);
    const bool up = stable >= before;
    if (const auto t = Crossing(riseIndex_, before + 0.5 * (stable - before), up))
        result_.T50S = *t - *result_.RiseStartS;
    if (const auto t = Crossing(riseIndex_, before + 0.9 * (stable - before), up))
        result_.T90S = *t - *result_.RiseStartS;
}

// The level the reading rose to: the stable reading, or without one the mean of the
// last reads.
void TGasTestAnalysis::Removing()
{
    const double now = Now();
    const double before = *result_.Before;
    double top = 0.0;
    if (result_.Stable) {
        top = *result_.Stable;
    } else {
        double sum = 0.0;
        int n = 0;
        for (auto it = samples_.rbegin(); it != samples_.rend() && T(*it) >= stepStartS_ - StableMeanS; ++it) {
            sum += it->Value;
            ++n;
        }
        top = sum / std::max(1, n);
    }
    const bool up = top >= before;
    const double resolution = 1.0 / PowerOfTen(std::clamp(params_.Decimals, 0, 6));
    const double band = band_;
    const double rise = std::abs(top - before);
    // The fall has to pass a tenth of the rise, which is more than the hold may need to end, so
    // the step can last for several reads after a short hold.
    const double fallMargin = std::max({0.1 * rise, 2.0 * band, 2.0 * resolution});
    const TGasSample& s = samples_.back();
    if ((up ? top - s.Value : s.Value - top) > fallMargin) {
        const double startMargin = std::max({0.6 * band, 0.01 * rise, 0.5 * resolution});
        std::size_t j = samples_.size() - 1;
        // Goes back to the last read still near the top, but not past the start of the step; if
        // none is near it, the earliest read of the step counts as the start of the fall.
        while (j > 0 && T(samples_[j - 1]) >= stepStartS_) {
            --j;
            if ((up ? top - samples_[j].Value : samples_[j].Value - top) <= startMargin)
                break;
        }
        fallIndex_ = j;
        fallTop_ = top;
        result_.FallStartS = T(samples_[j]);
        step_ = TGasStep::Recovering;
        stepStartS_ = *result_.FallStartS;
        // The read that revealed the fall may already be back at zero, so it is judged at once.
        Recovering();
        return;
    }
    // The limit here runs from the start of the step and covers the wait for the gas to be taken
    // away; the recovery gets a limit of its own from the start of the fall.
    if (now - stepStartS_ > params_.LimitS) {
        result_.Failures.push_back(TGasFailure::NoRecovery);
        Finish();
    }
}

void TGasTestAnalysis::Recovering()
{
    const double before = *result_.Before;
    const bool up = fallTop_ >= before;
    // Looked for again at each read until found. After a top of 48 over a level of 0 it is the
    // downward crossing of 4.8.
    if (!result_.T10S)
        if (const auto t = Crossing(fallIndex_, before + 0.1 * (fallTop_ - before), !up))
            result_.T10S = *t - *result_.FallStartS;
    const TGasSample& s = samples_.back();
    const bool alarmsOff = (s.StateWord & (StateBit::Threshold1 | StateBit::Threshold2)) == 0;
    bool back = false;
    // Where threshold 1 alarms below, the normal reading is not zero: recovery means being above
    // that threshold and close to the level before the gas. Otherwise the reading must be inside
    // the zero zone and below threshold 1, if one is set.
    if (params_.Threshold1Below)
        back = s.Value > params_.Threshold1
               && std::abs(s.Value - before) <= std::max(params_.ZeroZone, 0.1 * std::abs(fallTop_ - before));
    else
        back = (params_.Threshold1 <= 0 || s.Value < params_.Threshold1) && s.Value <= params_.ZeroZone + kEpsilon;
    if (back && alarmsOff && !result_.RecoveredS)
        result_.RecoveredS = T(s) - *result_.FallStartS;
    // Both times are needed. After a small rise the reading can enter the zero zone before it has
    // fallen by nine tenths.
    if (result_.RecoveredS && result_.T10S) {
        Finish();
        return;
    }
    if (Now() - *result_.FallStartS > params_.LimitS) {
        result_.Failures.push_back(TGasFailure::NoRecovery);
        Finish();
    }
}

// Missing alarms are judged only here, since one may still come at any time after the rise.
// Without a rise they are not listed, as the missing response already explains them.
void TGasTestAnalysis::Finish()
{
    const bool neverRose = !result_.RiseStartS;
    if (!neverRose) {
        if (result_.Alarm1Expected && !result_.Alarm1S)
            result_.Failures.push_back(TGasFailure::Alarm1NotSeen);
        if (result_.Alarm2Expected && !result_.Alarm2S)
            result_.Failures.push_back(TGasFailure::Alarm2NotSeen);
    }
    result_.Complete = true;
    step_ = TGasStep::Done;
}

// Replays recorded samples through the same steps as a live test. If they run out early, the
// result stays incomplete.
TGasTestResult AnalyseGasTest(const TGasTestParams& params, const std::vector<TGasSample>& samples)
{
    TGasTestAnalysis a(params);
    for (const TGasSample& s : samples)
        a.Add(s);
    return a.Result();
}

// ---------------------------------------------------------------- from the registers

TGasTestRead GasTestReadOf(int address, const TRegisterSnapshot& registers)
{
    // Unit and decimals are those of the concentration; the range, thresholds and zero zone are
    // taken from the same decoding as bare numbers.
    const TReading reading = DecodeReading(QString(), address, registers);
    TGasTestRead r;
    r.Decimals = reading.Concentration.Decimals;
    r.Value = reading.Concentration.Value;
    r.Unit = reading.Concentration.Unit;
    r.Range = reading.Range.Value;
    r.Threshold1 = reading.Threshold1.Value;
    r.Threshold2 = reading.Threshold2.Value;
    r.ZeroZone = reading.ZeroZone.Value;
    r.Threshold1Below = reading.GasRow == OxygenRow;
    r.StateWord = reading.StateWord;
    r.FaultWord = reading.FaultWord;
    return r;
}

// Each set bit adds its own text, those of the state word first; the list is empty when none is
// set.
QStringList GasTestWarnings(std::uint16_t stateWord, std::uint16_t faultWord)
{
    QStringList w;
    if (stateWord & StateBit::Fault)
        w << GasTestText::WarnFault;
    if (stateWord & StateBit::WarmUp)
        w << GasTestText::WarnWarmUp;
    if (stateWord & StateBit::CurrentSetup)
        w << GasTestText::WarnCurrentSetup;
    if (stateWord & StateBit::SpecialMode)
        w << GasTestText::WarnSpecial;
    if (faultWord & FaultBit::BlockRelay1)
        w << GasTestText::WarnRelay1;
    if (faultWord & FaultBit::BlockRelay2)
        w << GasTestText::WarnRelay2;
    return w;
}

// Checks gas, tolerance and limit in that order and reports the first that fails. `error` may be
// null and is left untouched on success.
std::optional<TGasTestParams> GasTestParamsOf(const TGasTestRead& read, double applied, double tolerancePct,
                                              int limitS, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // NaN fails every comparison and would slip through the bounds, hence the finite check first.
    // A range of 0 sets no upper bound, and the slack lets a gas equal to the range pass.
    if (!std::isfinite(applied) || applied <= 0 || (read.Range > 0 && applied > read.Range + kEpsilon))
        return fail(GasTestText::GasNotInRange);
    if (!std::isfinite(tolerancePct) || tolerancePct < 1 || tolerancePct > 50)
        return fail(GasTestText::ToleranceInvalid);
    if (limitS < 10 || limitS > 600)
        return fail(GasTestText::LimitInvalid);
    TGasTestParams p;
    p.Applied = applied;
    p.Unit = read.Unit;
    p.Decimals = read.Decimals;
    p.TolerancePct = tolerancePct;
    p.LimitS = limitS;
    p.Threshold1 = read.Threshold1;
    p.Threshold2 = read.Threshold2;
    p.Threshold1Below = read.Threshold1Below;
    p.ZeroZone = read.ZeroZone;
    return p;
}

}  // namespace sdv
