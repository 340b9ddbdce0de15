// A calibration judged by its as-left reading: a zero outside the zero zone and a span
// off its gas by more than the tolerance are "выполнено, показания вне допуска".

#include "operations/core/journal/CalibrationJudge.h"
#include "operations/core/journal/JournalText.h"

#include <gtest/gtest.h>

namespace sdv {
namespace {

// Runs a table of as-left readings through JudgeCalibration and compares each verdict with the
// expected one, then pins the Russian text of the out-of-tolerance result. Each row carries its
// own zone, gas and tolerance, so the rows depend on no shared state.
TEST(CalibrationJudge, ZeroAndSpanByTheirAsLeftReading)
{
    struct Case {
        const char* Name;
        TAsLeftCheck Check;
        TJournalResult Expected;
    };
    // Both limits are inclusive. The span tolerance is a percentage of the gas: 20 % of 45.0 is
    // 9.0, so 36.0 still passes, while 31.5 (13.5 off) and 56.25 (11.25 off) do not. With no gas
    // known there is nothing to compare a span with, and it stays Done.
    const std::vector<Case> cases{
        {"zero within the zone", {TJournalAction::Zero, 2.9, 3.0, std::nullopt, 20.0}, TJournalResult::Done},
        {"zero at the zone's edge", {TJournalAction::Zero, 3.0, 3.0, std::nullopt, 20.0}, TJournalResult::Done},
        {"zero left at 12.5", {TJournalAction::Zero, 12.5, 3.0, std::nullopt, 20.0}, TJournalResult::DoneOutOfTolerance},
        {"toxic zero left at 5", {TJournalAction::ToxicZero, 5.0, 3.0, std::nullopt, 20.0},
         TJournalResult::DoneOutOfTolerance},
        {"span on its gas", {TJournalAction::Span, 45.0, 3.0, 45.0, 20.0}, TJournalResult::Done},
        {"span 20 % low", {TJournalAction::Span, 36.0, 3.0, 45.0, 20.0}, TJournalResult::Done},
        {"span 30 % low", {TJournalAction::Span, 31.5, 3.0, 45.0, 20.0}, TJournalResult::DoneOutOfTolerance},
        {"span 25 % high", {TJournalAction::Span, 56.25, 3.0, 45.0, 20.0}, TJournalResult::DoneOutOfTolerance},
        {"span without its gas known", {TJournalAction::Span, 10.0, 3.0, std::nullopt, 20.0}, TJournalResult::Done},
        {"a reset is not judged", {TJournalAction::Reset, 50.0, 3.0, std::nullopt, 20.0}, TJournalResult::Done},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeCalibration(c.Check), c.Expected) << c.Name;
    EXPECT_EQ(JournalResultName(TJournalResult::DoneOutOfTolerance), QStringLiteral("Выполнено, показания вне допуска"));
}

}  // namespace
}  // namespace sdv
