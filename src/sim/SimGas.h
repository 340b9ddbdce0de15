#pragma once
// Test gas applied to a simulated detector: when it reaches the sensor, at what
// concentration, how fast the sensor follows it (a first-order response with its
// time constant) and when it is taken away; the schedule may repeat. What the
// sensor makes of it: its sensitivity (1 reads the gas as it is, 0.6 reads 40 % low,
// 0 does not respond) and the noise of its reading. The response is worked out from
// the time alone, so any read at any moment sees the same curve.

#include <cstdint>
#include <optional>
#include <vector>

namespace sdv {

// One application of gas. Times in seconds of the line's clock.
struct SimGasExposure {
    double AppliedS = 0.0;
    double Level = 0.0;            // raw concentration, in the gas's first unit (steps of register 6)
    double TimeConstantS = 10.0;   // the sensor's first-order time constant
    std::optional<double> RemovedS;  // none: the gas stays
};

struct SimGasSchedule {
    std::vector<SimGasExposure> Exposures;
    double RepeatS = 0.0;       // > 0: the whole schedule starts again every RepeatS seconds
    double Sensitivity = 1.0;   // what the sensor makes of the gas
    double NoiseLevel = 0.0;    // peak noise of the reading, raw steps (first unit)

    bool Empty() const { return Exposures.empty(); }
};

// The gas the sensor responds with at time tS (raw steps, first unit): the sum of
// every exposure's first-order response, times the sensitivity, plus the noise.
// Never below zero.
double SimGasResponse(const SimGasSchedule& schedule, double tS);

// The first-order response to a single exposure at time tS (no sensitivity, no noise).
double SimExposureResponse(const SimGasExposure& exposure, double tS);

}  // namespace sdv
