#pragma once
// What the files of SimDetector share among themselves (not for its users): the
// cap on what it keeps of what it heard, the level its current output holds, and
// the conversion of a reading between its gas's two units. The detector is
// SimDetector.cpp (identity, registers, measurement), SimDetectorModbus.cpp
// (functions 03 and 06, the register map), SimDetectorService.cpp (the
// plain-text service mode) and SimDetectorInput.cpp (the bytes of the line).

#include "device/Catalog.h"
#include "device/RegisterMap.h"
#include "sim/SimCatalog.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <utility>

namespace sdv::simdetector {

inline constexpr std::size_t kLogLimit = 1024;  // requests and writes kept for inspection

template <typename T>
void PushCapped(std::deque<T>& log, T item)
{
    log.push_back(std::move(item));
    if (log.size() > kLogLimit)
        log.pop_front();
}

inline double Pow10(int d) { return std::pow(10.0, d); }

// Nominal loop current (mA) of the level register 6 selects in the current-output mode.
inline int HeldLevelMa(std::uint16_t selector)
{
    return selector == ConcCommand::Output4mA ? 4 : selector == ConcCommand::Output1mA ? 1 : 20;
}

// A raw reading in the gas's first unit as register 6 shows it in the second.
inline double FirstToSecondUnit(const GasEntry& g, double first)
{
    return first / Pow10(SimDigitsIn(g, g.Unit1)) * g.UnitFactor * Pow10(SimDigitsIn(g, g.Unit2));
}

// A value given in the gas's second unit as a raw reading in its first.
inline double SecondToFirstUnit(const GasEntry& g, double second)
{
    return second / Pow10(SimDigitsIn(g, g.Unit2)) / g.UnitFactor * Pow10(SimDigitsIn(g, g.Unit1));
}

}  // namespace sdv::simdetector
