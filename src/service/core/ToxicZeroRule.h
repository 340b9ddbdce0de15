#pragma once
// What the zero of a toxic sensor may take as its zero offset. The offset is the
// negated present reading, so the sensor must be in clean air: a reading at or above
// threshold 1, or one that is not a number within the measuring range, is refused
// and nothing is written. The bounds come from the detector's own last read.

#include "device/Catalog.h"
#include "device/Device.h"
#include "service/core/ToxicParams.h"

#include <QString>

#include <optional>

namespace sdv {

struct TToxicZeroLimits {
    int Digits = 0;          // decimals of the reading ("CONC?") and of the range
    double Range = 0;        // upper limit of the measuring range, in the reading's unit
    double Threshold1 = 0;   // threshold 1, in the reading's unit
    QString Unit;            // the reading's unit as the panel names it
};

// The bounds of the detector at the address from its stored registers 3, 8 and 9 in
// the catalogue; none when there is no record or no row.
std::optional<TToxicZeroLimits> ToxicZeroLimitsOf(const TDeviceTable& devices, TGasCatalog catalog, int address);

// Empty when the reading may become the zero offset; else the message that refuses
// it, naming the reading and threshold 1.
QString ToxicZeroRefusal(const TConcRead& conc, const TToxicZeroLimits& limits);

}  // namespace sdv
