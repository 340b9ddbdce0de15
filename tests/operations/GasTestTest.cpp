// The gas test's measurement on virtual time: a detector of known response (first
// order, its time constant, its sensitivity, its alarms) read 20 times a second, the
// gas taken away when the test says "Снимите газ"; T50, T90, the stable reading, the
// alarms, the recovery, each reason of "Не годен", and the warnings beforehand.

#include "device/RegisterMap.h"
#include "operations/core/gastest/GasTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace sdv {
namespace {

// A detector on methane in %НКПР under test gas.
struct TModel {
    // The defaults describe a detector that passes: 50.0 applied is read as 50.0, both alarms work
    // and the reading returns to 0. A case changes just the members it is about. Times are seconds
    // on the run's own clock; -1 in StallAtS or RemoveAtS switches that event off, and 1e9 puts an
    // event beyond the 900 s a run can last.
    double TimeConstantS = 10.0;
    double Sensitivity = 1.0;
    double Before = 0.0;          // the reading in clean air
    double Residue = 0.0;         // what stays once the gas is gone
    double Noise = 0.0;           // peak
    bool Alarms = true;           // sets the bits of register 4 at all
    double GasAtS = 5.0;          // when the engineer applies the gas
    double RemoveAfterS = 2.0;    // how long after "Снимите газ" the gas is gone
    double StallAtS = -1.0;       // no read for 0.8 s from then (a busy front end)
    double RemoveAtS = -1.0;      // the gas taken away then, whatever the test says
};

struct TRun {
    TGasTestResult Result;
    std::vector<TGasStep> Steps;  // each step once, in order
    // Set once, when the test first asks for the gas to be removed, to a moment still ahead: the
    // time of that read plus RemoveAfterS. It stays -1 when the test never asks.
    double RemovedAtS = -1.0;
};

// Thresholds, zero zone and tolerance are fixed so that the cases can be worked out by hand: with
// 50.0 applied, readings from 40.0 to 60.0 are within ±20 %, and the reading has to come back to
// 3.0 or lower.
TGasTestParams Methane(double applied = 50.0)
{
    TGasTestParams p;
    p.Applied = applied;
    p.Unit = QStringLiteral("%НКПР");
    p.Decimals = 1;
    p.TolerancePct = 20.0;
    p.LimitS = 120;
    p.Threshold1 = 20.0;
    p.Threshold2 = 40.0;
    p.ZeroZone = 3.0;
    return p;
}

// Plays the detector and the engineer against the analysis. Each 50 ms pass picks the target
// reading, moves the detector towards it, derives the shown value and the alarm bits, and hands
// them over as one sample. The step that comes back decides when the gas goes away, so the run
// depends on the analysis as well as on the model.
TRun RunTest(const TGasTestParams& params, const TModel& m)
{
    TGasTestAnalysis test(params);
    TRun run;
    run.Steps.push_back(test.Step());
    // Noise is added to a copy further down and never fed back here, so it cannot build up from
    // one pass to the next.
    double level = m.Before;       // the detector's reading without noise
    double target = m.Before;
    bool a1 = false, a2 = false;
    std::uint32_t seed = 12345;
    const double hysteresis = 2.0;
    // The bound of 900 s of virtual time ends a run whose analysis never reaches Done; the callers
    // see that as a Result that is not Complete.
    for (std::int64_t ms = 0; ms <= 900'000 && test.Step() != TGasStep::Done; ms += 50) {
        const double t = ms / 1000.0;
        if (t >= m.GasAtS && run.RemovedAtS < 0)
            target = m.Before + params.Applied * m.Sensitivity;
        // Has to come after the gas is applied above: with RemoveAtS alone RemovedAtS may still be
        // -1, so the line above sets the gas target again on each pass and this one must override
        // it.
        if ((run.RemovedAtS >= 0 && t >= run.RemovedAtS) || (m.RemoveAtS >= 0 && t >= m.RemoveAtS))
            target = m.Before + m.Residue;
        // The exact first order response over one step, so the step adds no error of its own. With
        // a time constant of 10 s the remaining gap shrinks by exp(-0.005), about 0.5 % a pass,
        // and to 37 % after 200 passes. The 0.05 is the loop's 50 ms and must change with it.
        level = target + (level - target) * std::exp(-0.05 / m.TimeConstantS);
        // Unsigned arithmetic wraps modulo 2^32 and the seed is fixed, so the noise is the same in
        // each run and a failure can be repeated.
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, 0 to 16777215; divided by 8388608 and less 1 that is -1 up to
        // just below 1, so Noise is the peak either way.
        const double noise = m.Noise * ((seed >> 8) / 8388608.0 - 1.0);
        // Rounded to one decimal, as Decimals says. The clamp at 0 cuts off the negative noise, so
        // in clean air a noise of 0.3 shows as 0.0 to 0.3.
        const double shown = std::round(std::max(0.0, level + noise) * 10.0) / 10.0;
        // An alarm sets at its threshold and clears 2.0 below it: threshold 1 sets at 20.0 and
        // holds down to 18.0. Without the gap, noise around the threshold would make the bit
        // flicker.
        a1 = m.Alarms && (a1 ? shown >= params.Threshold1 - hysteresis : shown >= params.Threshold1);
        a2 = m.Alarms && (a2 ? shown >= params.Threshold2 - hysteresis : shown >= params.Threshold2);
        const auto bits = static_cast<std::uint16_t>((a1 ? StateBit::Threshold1 : 0) | (a2 ? StateBit::Threshold2 : 0));
        // Skips only the read: the level, the noise and the alarms have already moved on. With a
        // stall at 5.05 s the last reading is near 0.2 and the next one, 0.8 s later, near 4, a
        // jump the analysis must not take for noise.
        if (m.StallAtS >= 0 && t >= m.StallAtS && t < m.StallAtS + 0.8)
            continue;
        const TGasStep step = test.Add({ms, shown, bits});
        if (step != run.Steps.back())
            run.Steps.push_back(step);
        if (step == TGasStep::RemoveGas && run.RemovedAtS < 0)
            run.RemovedAtS = t + m.RemoveAfterS;
    }
    run.Result = test.Result();
    return run;
}

TEST(GasTestMeasurement, TimeConstantOf10SecondsGivesT90Of23Seconds)
{
    // without noise, with noise, and with the reads held up for a moment early in the
    // rise (that change is no noise: the stable reading is not taken too early)
    for (const auto& [noise, stall] : {std::pair{0.0, -1.0}, std::pair{0.3, -1.0}, std::pair{0.3, 5.05}}) {
        // T50S, T90S and the alarm times count from the start of the rise, while RiseStartS and
        // FallStartS are on the run's clock. Gas at 5 s therefore gives a RiseStartS of 5.0 but a
        // T90S of 23.0, not 28.0.
        SCOPED_TRACE(testing::Message() << "noise " << noise << ", stall " << stall);
        TModel m;
        m.Noise = noise;
        m.StallAtS = stall;
        const TRun run = RunTest(Methane(), m);
        const TGasTestResult& r = run.Result;
        ASSERT_TRUE(r.Complete);
        EXPECT_TRUE(r.Passed()) << GasVerdictText(r).toStdString();
        EXPECT_EQ(GasVerdictText(r), QStringLiteral("Годен"));
        EXPECT_EQ(run.Steps, (std::vector<TGasStep>{TGasStep::WaitingForGas, TGasStep::Rising, TGasStep::Stable,
                                                    TGasStep::RemoveGas, TGasStep::Recovering, TGasStep::Done}));
        ASSERT_TRUE(r.Before && r.RiseStartS && r.T50S && r.T90S && r.Stable && r.DeviationPct);
        EXPECT_NEAR(*r.Before, 0.0, noise + 0.05);
        EXPECT_NEAR(*r.RiseStartS, 5.0, 0.5);
        const double t90 = 10.0 * std::log(10.0);  // 23.0 s
        EXPECT_NEAR(*r.T90S, t90, 0.1 * t90);
        EXPECT_NEAR(*r.T50S, 10.0 * std::log(2.0), 0.1 * 6.93);
        EXPECT_NEAR(*r.Stable, 50.0, 1.0);
        EXPECT_NEAR(*r.DeviationPct, 0.0, 2.0);
        // threshold 1 (20.0) at 10 ln(50/30) = 5.1 s, threshold 2 (40.0) at 10 ln 5 = 16.1 s
        ASSERT_TRUE(r.Alarm1S && r.Alarm2S);
        EXPECT_NEAR(*r.Alarm1S, 5.1, 0.6);
        EXPECT_NEAR(*r.Alarm2S, 16.1, 0.6);
        ASSERT_TRUE(r.FallStartS && r.T10S && r.RecoveredS);
        EXPECT_NEAR(*r.FallStartS, run.RemovedAtS, 0.5);
        EXPECT_NEAR(*r.T10S, t90, 0.1 * t90) << "down to 10 % as fast as up to 90 %";
        // From 50 the model needs 23.0 s to fall to 5.0 and 10 ln(50/3) = 28.1 s to fall to 3.0,
        // so recovery comes after T10.
        EXPECT_GE(*r.RecoveredS, *r.T10S) << "3.0 %НКПР (the zero zone) is below 10 % of 50";
    }
}

struct TReasonCase {
    const char* Name;
    double Applied;
    TModel Model;
    std::vector<TGasFailure> Failures;
    const char* Verdict;
};

// Starts from the default model, so a case names only its deviation from a detector that passes.
TModel With(std::function<void(TModel&)> f)
{
    TModel m;
    f(m);
    return m;
}

TEST(GasTestMeasurement, EachReasonOfNotFit)
{
    // The numbers behind the less obvious cases: 0.6 gives 30.0, out of tolerance and also short
    // of threshold 2; 0.85 gives 42.5, which still reaches 40.0. With a time constant of 60 s the
    // reading is near 43 after the 120 s limit and still rising, and from there it needs about 160
    // s to fall to 3.0, hence both failures.
    const std::vector<TReasonCase> cases{
        {"reads 40 % low", 50.0, With([](TModel& m) { m.Sensitivity = 0.6; }),
         {TGasFailure::OutOfTolerance, TGasFailure::Alarm2NotSeen},
         "Не годен: показания вне допуска, порог №2 не сработал"},
        {"reads 25 % high", 50.0, With([](TModel& m) { m.Sensitivity = 1.25; }), {TGasFailure::OutOfTolerance},
         "Не годен: показания вне допуска"},
        {"15 % low is within ±20 %", 50.0, With([](TModel& m) { m.Sensitivity = 0.85; }), {}, "Годен"},
        {"no alarms", 50.0, With([](TModel& m) { m.Alarms = false; }),
         {TGasFailure::Alarm1NotSeen, TGasFailure::Alarm2NotSeen},
         "Не годен: порог №1 не сработал, порог №2 не сработал"},
        {"gas below threshold 2: no alarm 2 asked", 30.0, With([](TModel&) {}), {}, "Годен"},
        {"does not respond", 50.0, With([](TModel& m) { m.Sensitivity = 0.0; }), {TGasFailure::NoResponse},
         "Не годен: нет отклика за отведённое время"},
        {"gas never applied", 50.0, With([](TModel& m) { m.GasAtS = 1e9; }), {TGasFailure::NoResponse},
         "Не годен: нет отклика за отведённое время"},
        {"too slow to settle, and to recover", 50.0, With([](TModel& m) { m.TimeConstantS = 60.0; }),
         {TGasFailure::NoResponse, TGasFailure::NoRecovery},
         "Не годен: нет отклика за отведённое время, нет восстановления за отведённое время"},
        {"stays above the zero zone", 50.0, With([](TModel& m) { m.Residue = 8.0; }), {TGasFailure::NoRecovery},
         "Не годен: нет восстановления за отведённое время"},
        {"gas taken away before the test asks: judged on the reads before", 50.0,
         With([](TModel& m) { m.RemoveAtS = 62.0; }), {}, "Годен"},
        {"gas never taken away", 50.0, With([](TModel& m) { m.RemoveAfterS = 1e9; }), {TGasFailure::NoRecovery},
         "Не годен: нет восстановления за отведённое время"},
    };
    for (const TReasonCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = RunTest(Methane(c.Applied), c.Model);
        ASSERT_TRUE(run.Result.Complete);
        // Compares the vectors whole, so an extra failure or another order fails too; the verdict
        // text names the reasons in the same order.
        EXPECT_EQ(run.Result.Failures, c.Failures);
        EXPECT_EQ(GasVerdictText(run.Result), QString::fromUtf8(c.Verdict));
    }
}

TEST(GasTestMeasurement, GasTakenAwayWhileTheReadingIsHeldKeepsTheStableReadingOfTheReadsBefore)
{
    TModel m;
    m.RemoveAtS = 62.0;  // the reading settles near 49 s, the hold would end near 64 s
    const TRun run = RunTest(Methane(), m);
    ASSERT_TRUE(run.Result.Stable && run.Result.FallStartS);
    EXPECT_NEAR(*run.Result.Stable, 50.0, 1.0);
    // The fall is dated by the moment the gas really went, not by a request of the test: RemoveAtS
    // works whatever step the analysis is in.
    EXPECT_NEAR(*run.Result.FallStartS, 62.0, 0.2);
    EXPECT_TRUE(run.Result.Passed()) << GasVerdictText(run.Result).toStdString();
}

TEST(GasTestMeasurement, NoResponseEndsAtTheLimitAndTheCurveReplaysAlike)
{
    TGasTestParams p = Methane();
    p.LimitS = 30;
    TGasTestAnalysis live(p);
    std::vector<TGasSample> samples;
    for (std::int64_t ms = 0; live.Step() != TGasStep::Done; ms += 50) {
        samples.push_back({ms, 0.1, 0});
        live.Add(samples.back());
        // Keeps the loop finite: if the analysis ignored the 30 s limit, this assertion would
        // leave the test one second later.
        ASSERT_LE(ms, 31'000);
    }
    EXPECT_GT(samples.back().TimeMs, 30'000);
    EXPECT_FALSE(live.Result().RiseStartS);
    // The same samples given in one go must lead to the same outcome as when they were added one
    // by one, so a stored curve can be judged again later.
    const TGasTestResult replay = AnalyseGasTest(p, samples);
    EXPECT_EQ(replay.Failures, live.Result().Failures);
    EXPECT_EQ(replay.Before, live.Result().Before);
}

TEST(GasTestWarnings, WhatMakesTheTestMeaningless)
{
    EXPECT_TRUE(GasTestWarnings(0, 0).isEmpty());
    // Crossed thresholds, a closed relay and the second unit are ordinary states and give no
    // warning.
    EXPECT_TRUE(GasTestWarnings(StateBit::Threshold1 | StateBit::Relay1Closed, FaultBit::SecondUnit).isEmpty());
    EXPECT_EQ(GasTestWarnings(StateBit::Fault, 0), QStringList{QStringLiteral("детектор неисправен")});
    EXPECT_EQ(GasTestWarnings(StateBit::WarmUp, 0), QStringList{QStringLiteral("детектор прогревается")});
    EXPECT_EQ(GasTestWarnings(StateBit::CurrentSetup, 0),
              QStringList{QStringLiteral("детектор в режиме установки токового выхода")});
    EXPECT_EQ(GasTestWarnings(StateBit::SpecialMode, 0), QStringList{QStringLiteral("детектор в специальном режиме")});
    EXPECT_EQ(GasTestWarnings(0, FaultBit::BlockRelay1 | FaultBit::BlockRelay2),
              (QStringList{QStringLiteral("реле №1 заблокировано"), QStringLiteral("реле №2 заблокировано")}));
}

TEST(GasTestParameters, CheckedAgainstTheRange)
{
    TGasTestRead read;
    read.Range = 100.0;
    read.Unit = QStringLiteral("%НКПР");
    read.Threshold1 = 20.0;
    QString why;
    const auto ok = GasTestParamsOf(read, 50.0, 20.0, 120, &why);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->Threshold1, 20.0);
    // 120 lies above the range of 100. Each refused call below spoils one argument and leaves the
    // others as in the accepted call, so the reason can only come from that argument.
    EXPECT_FALSE(GasTestParamsOf(read, 120.0, 20.0, 120, &why));
    EXPECT_EQ(why, QStringLiteral("Концентрация проверочного газа вне диапазона измерения"));
    EXPECT_FALSE(GasTestParamsOf(read, 0.0, 20.0, 120, &why));
    EXPECT_FALSE(GasTestParamsOf(read, 50.0, 0.5, 120, &why));
    EXPECT_EQ(why, QStringLiteral("Допуск должен быть от 1 до 50 %"));
    EXPECT_FALSE(GasTestParamsOf(read, 50.0, 20.0, 5, &why));
    EXPECT_EQ(why, QStringLiteral("Время на отклик должно быть от 10 до 600 с"));
}

}  // namespace
}  // namespace sdv
