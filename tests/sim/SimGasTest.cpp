// Test gas on a simulated detector: the first-order response, the schedule's
// repetition, the sensitivity, the alarm bits with their hysteresis, the reading at
// the time of each request, sdv-sim's keys and the demo line's gas-test detectors.

#include "device/RegisterMap.h"
#include "sim/DemoLine.h"
#include "sim/SimBus.h"
#include "sim/SimGas.h"
#include "sim/SimProgram.h"
#include "support/Frames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sdv {
namespace {

using test::L19200E1;
using test::ReadRequest;

// The schedule counts in seconds as doubles, while the bus and detector clocks take whole
// microseconds; the cast drops any fraction of a microsecond.
constexpr std::int64_t Seconds(double s) { return static_cast<std::int64_t>(s * 1e6); }

TEST(SimGasResponse, FollowsTheGasWithItsTimeConstantAndFallsWhenTakenAway)
{
    SimGasSchedule s;
    // In order: start in seconds, level in raw steps of 0.1 %НКПР, time constant in seconds,
    // removal time in seconds.
    s.Exposures = {{10.0, 500.0, 10.0, 80.0}};
    EXPECT_EQ(SimGasResponse(s, 0.0), 0.0);
    EXPECT_EQ(SimGasResponse(s, 10.0), 0.0);
    EXPECT_NEAR(SimGasResponse(s, 20.0), 500.0 * (1 - std::exp(-1.0)), 1e-9);  // one time constant: 63 %
    // After 10 * ln 10 seconds the remaining gap is exp(-ln 10) = 0.1 of the level, so the
    // response is 500 * 0.9 = 450.
    EXPECT_NEAR(SimGasResponse(s, 10.0 + 10.0 * std::log(10.0)), 450.0, 1e-9);  // T90 = 23.0 s
    // Seven time constants have passed, so the response is about 499.5, not 500. The fall starts
    // from the value actually reached, which is why it is kept for the next check.
    const double atRemoval = SimGasResponse(s, 80.0);
    EXPECT_NEAR(atRemoval, 500.0, 0.5);
    EXPECT_NEAR(SimGasResponse(s, 90.0), atRemoval * std::exp(-1.0), 1e-9);
    EXPECT_LT(SimGasResponse(s, 200.0), 0.01);
}

TEST(SimGasResponse, RepeatsSensitivityAndNoise)
{
    SimGasSchedule s;
    s.Exposures = {{30.0, 500.0, 8.0, 90.0}};
    s.RepeatS = 150.0;
    EXPECT_NEAR(SimGasResponse(s, 85.0), SimGasResponse(s, 235.0), 1e-3) << "the same in every period";
    // At 179 s the gas has been away for 89 s, over eleven time constants of 8 s, so less than
    // 0.01 of the 500 is left.
    EXPECT_LT(SimGasResponse(s, 150.0 + 29.0), 0.1) << "clean air before the next application";
    s.Sensitivity = 0.6;
    EXPECT_NEAR(SimGasResponse(s, 85.0), 300.0, 0.5) << "reads 40 % low";
    s.Sensitivity = 0.0;
    EXPECT_EQ(SimGasResponse(s, 85.0), 0.0) << "does not respond";
    s.Sensitivity = 1.0;
    s.NoiseLevel = 3.0;
    double low = 1e9, high = -1e9;
    for (int i = 0; i < 1000; ++i) {
        // The samples run from 85 s to about 135 s and cross the removal at 90 s, so the
        // noise-free response at the same instant is subtracted to leave the noise alone. The
        // schedule is filled by position: sensitivity 1.0, then noise 0.0.
        const double v = SimGasResponse(s, 85.0 + i * 0.05) - SimGasResponse(SimGasSchedule{s.Exposures, s.RepeatS, 1.0, 0.0}, 85.0 + i * 0.05);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_GE(low, -3.0);
    EXPECT_LE(high, 3.0);
    EXPECT_GT(high - low, 3.0) << "the noise moves the reading";
}

// Register 6 and the alarm bits of register 4 as a read at time t sees them.
std::pair<std::uint16_t, std::uint16_t> ReadAt(SimBus& bus, double tS)
{
    // The reply carries address, function and byte count before the data, so register n starts at
    // byte 3 + 2n, high byte first; register 6 is bytes 15 and 16. Each byte goes through uint8_t
    // because a signed char such as 0xF4 would extend its sign over the high byte.
    const auto chunks = bus.Transmit(ReadRequest(1, 0, 19), Seconds(tS), L19200E1);
    EXPECT_EQ(chunks.size(), 1u);
    const QByteArray& r = chunks.at(0).Bytes;
    const auto reg = [&](int n) {
        return static_cast<std::uint16_t>((static_cast<std::uint8_t>(r[3 + 2 * n]) << 8) | static_cast<std::uint8_t>(r[4 + 2 * n]));
    };
    // Other state bits are masked off so that callers can compare the alarms exactly.
    return {reg(Reg::Concentration), static_cast<std::uint16_t>(reg(Reg::StateWord) & (StateBit::Threshold1 | StateBit::Threshold2))};
}

TEST(SimGasDetector, ARequestSeesTheResponseAtItsTimeAndTheAlarmsKeepTheirHysteresis)
{
    SimBus bus;
    SimDetector& d = bus.Add({.Address = 1});  // methane, thresholds 20.0 and 40.0 %НКПР, hysteresis 2.0
    SimGasSchedule s;
    s.Exposures = {{10.0, 500.0, 10.0, 100.0}};
    d.GasSchedule = s;
    // The reads go forward in time on one detector, and their order matters: inside a hysteresis
    // band the alarm bits depend on what earlier reads left set.
    EXPECT_EQ(ReadAt(bus, 5.0), std::make_pair(std::uint16_t{0}, std::uint16_t{0}));
    const auto at20 = ReadAt(bus, 20.0);
    EXPECT_NEAR(at20.first, 316, 1);  // 63 % of 50.0 %НКПР
    EXPECT_EQ(at20.second, StateBit::Threshold1);
    EXPECT_EQ(ReadAt(bus, 60.0).second, StateBit::Threshold1 | StateBit::Threshold2);
    // falling: 40.0 - 2.0 < reading < 40.0 keeps threshold 2, below 38.0 it goes
    const double keep2 = 100.0 + 10.0 * std::log(500.0 / 390.0);
    // Solves 500 * exp(-(t - 100) / 10) = 370 for t, about 103.0 s; the other keep and clear times
    // come from the same formula with 390, 190 and 170.
    const double clear2 = 100.0 + 10.0 * std::log(500.0 / 370.0);
    EXPECT_EQ(ReadAt(bus, keep2).second, StateBit::Threshold1 | StateBit::Threshold2);
    EXPECT_EQ(ReadAt(bus, clear2).second, StateBit::Threshold1);
    const double keep1 = 100.0 + 10.0 * std::log(500.0 / 190.0);
    const double clear1 = 100.0 + 10.0 * std::log(500.0 / 170.0);
    EXPECT_EQ(ReadAt(bus, keep1).second, StateBit::Threshold1);
    EXPECT_EQ(ReadAt(bus, clear1).second, 0);
    // rising again: not before the threshold itself
    d.GasSchedule.Exposures.push_back({200.0, 195.0, 0.001, std::nullopt});
    // 195 lies between the clearing point 180 and the threshold 200. Threshold 1 was cleared by
    // the read at clear1, so it must stay off here, whereas the falling reading of 190 kept it on.
    EXPECT_EQ(ReadAt(bus, 210.0).second, 0) << "19.5 %НКПР sets no alarm on the way up";
}

TEST(SimGasDetector, ZeroAndSpanTakeTheGasAtTheSensor)
{
    SimDetector d({.Address = 1});
    d.GasSchedule.Exposures = {{0.0, 500.0, 0.001, std::nullopt}};
    d.SetTime(Seconds(10));
    EXPECT_EQ(d.Register(Reg::Concentration), 500);
    // The write gives the value the detector is to show for the gas now present: the schedule
    // still supplies 500, but the reading becomes 450.
    d.HandleFrame(test::WriteRequest(1, Reg::Concentration, 450));  // a span at 45.0 %НКПР
    EXPECT_EQ(d.Register(Reg::Concentration), 450);
}

TEST(SdvSimGasKeys, TheScheduleSensitivityAndNoiseOfADetector)
{
    SimDetectorConfig c;
    QString error;
    // An exposure is start:level:time constant, with an optional removal time, and a space
    // separates exposures. Levels and noise are given in %НКПР and stored ten times larger, so 50
    // becomes 500 and 0.3 becomes 3.
    ASSERT_TRUE(ParseDetectorOption(QStringLiteral("address=3,gasschedule=20:50:10:80 200:25:5,gasrepeat=300,"
                                                   "sensitivity=0.6,readnoise=0.3"),
                                    &c, &error))
        << error.toStdString();
    SimBus bus;
    SimDetector& d = AddConfiguredDetector(bus, c);
    ASSERT_EQ(d.GasSchedule.Exposures.size(), 2u);
    EXPECT_EQ(d.GasSchedule.Exposures[0].Level, 500.0) << "in raw steps of 0.1 %НКПР";
    EXPECT_EQ(d.GasSchedule.Exposures[0].RemovedS, 80.0);
    EXPECT_FALSE(d.GasSchedule.Exposures[1].RemovedS.has_value());
    EXPECT_EQ(d.GasSchedule.RepeatS, 300.0);
    EXPECT_EQ(d.GasSchedule.Sensitivity, 0.6);
    EXPECT_NEAR(d.GasSchedule.NoiseLevel, 3.0, 1e-9);
    EXPECT_TRUE(DescribeDetector(d).contains(QStringLiteral("test gas"))) << DescribeDetector(d).toStdString();

    // Rejected in turn: a missing time constant, a zero one, a removal before the start, a start
    // that is no number, a negative sensitivity and a repeat that is no number.
    for (const char* bad : {"gasschedule=20:50", "gasschedule=20:50:0", "gasschedule=80:50:10:20", "gasschedule=a:1:1",
                            "sensitivity=-1", "gasrepeat=x"}) {
        SimDetectorConfig b;
        QString why;
        EXPECT_FALSE(ParseDetectorOption(QString::fromLatin1(bad), &b, &why)) << bad;
        EXPECT_FALSE(why.isEmpty()) << bad;
    }
    SimDetectorConfig tooMuch;
    QString why;
    // 7000 %НКПР would be 70000 raw steps, more than a 16-bit register can hold (65535).
    EXPECT_FALSE(ParseDetectorOption(QStringLiteral("gasschedule=0:7000:1"), &tooMuch, &why));
}

TEST(DemoLineGasTest, OneOfEachAndTheFirstSixWithoutTestGas)
{
    SimBus bus;
    AddDemoDetectors(bus);
    for (int a = DemoAddress::Methane; a <= DemoAddress::CarbonDioxide; ++a)
        EXPECT_TRUE(bus.At(static_cast<std::uint8_t>(a))->GasSchedule.Empty()) << a;
    const double during = DemoGasOnS + 50;
    const auto reading = [&](int address, double t) {
        SimDetector& d = *bus.At(static_cast<std::uint8_t>(address));
        d.SetTime(Seconds(t));
        return d.Register(Reg::Concentration);
    };
    // Two reads at the same moment must agree, so noise may depend on the time but not on how
    // often the detector is asked.
    EXPECT_EQ(reading(DemoAddress::GasTest, DemoGasOnS - 1), reading(DemoAddress::GasTest, DemoGasOnS - 1));
    EXPECT_LE(reading(DemoAddress::GasTest, DemoGasOnS - 1), 3);
    EXPECT_NEAR(reading(DemoAddress::GasTest, during), 500, 5);
    EXPECT_LT(reading(DemoAddress::GasTestSlow, during), 400) << "slow";
    EXPECT_LE(reading(DemoAddress::GasTestDead, during), 3) << "does not respond";
    EXPECT_NEAR(reading(DemoAddress::GasTestLow, during), 300, 5) << "reads low";
    EXPECT_LE(reading(DemoAddress::GasTest, DemoGasPeriodS + DemoGasOnS - 1), 3) << "clean again before the next";
}

}  // namespace
}  // namespace sdv
