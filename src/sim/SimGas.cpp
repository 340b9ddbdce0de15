/*
 * Computes a sensor's reading from a gas schedule, keeping no state between calls. SimGasResponse
 * adds up SimExposureResponse for the exposures, then applies sensitivity and noise and cuts the
 * result at zero.
 */
#include "sim/SimGas.h"

#include <algorithm>
#include <cmath>

namespace sdv {

namespace {

// A repeating schedule: the periods further back than this no longer count.
constexpr int kPeriodsBack = 8;

// Noise in -1..1, the same for the same 10 ms of the clock.
double NoiseAt(double tS)
{
    auto x = static_cast<std::uint32_t>(static_cast<std::int64_t>(std::floor(tS * 100.0)) & 0xFFFFFFFF);
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return (x / 4294967295.0) * 2.0 - 1.0;
}

}  // namespace

double SimExposureResponse(const SimGasExposure& e, double tS)
{
    if (tS <= e.AppliedS)
        return 0.0;
    const double tau = std::max(e.TimeConstantS, 1e-3);
    const double on = e.RemovedS ? std::min(tS, *e.RemovedS) : tS;
    // Decay starts from the level reached, not from Level: with level 100, tau 10 and removal
    // after 10 s, 63.2 is reached and 23.3 remains 10 s later.
    const double reached = on > e.AppliedS ? e.Level * (1.0 - std::exp(-(on - e.AppliedS) / tau)) : 0.0;
    if (!e.RemovedS || tS <= *e.RemovedS)
        return reached;
    return reached * std::exp(-(tS - *e.RemovedS) / tau);
}

double SimGasResponse(const SimGasSchedule& s, double tS)
{
    if (s.Exposures.empty())
        return 0.0;
    double sum = 0.0;
    if (s.RepeatS > 0) {
        const auto period = static_cast<long long>(std::floor(tS / s.RepeatS));
        // Tails of earlier periods still add up. With RepeatS 60 and tS 130, k runs from 0 to 2
        // and the last pass sees 10 s.
        for (long long k = std::max(0LL, period - kPeriodsBack); k <= period; ++k)
            for (const SimGasExposure& e : s.Exposures)
                sum += SimExposureResponse(e, tS - static_cast<double>(k) * s.RepeatS);
    } else {
        for (const SimGasExposure& e : s.Exposures)
            sum += SimExposureResponse(e, tS);
    }
    sum = sum * s.Sensitivity + s.NoiseLevel * NoiseAt(tS);
    return std::max(0.0, sum);
}

}  // namespace sdv
