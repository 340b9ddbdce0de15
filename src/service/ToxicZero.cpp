// The zero of a toxic-gas sensor through the service mode: the sensor's parameter
// block is read, the present concentration asked for, the block written back with
// the negated reading as its zero offset, and the detector sent back to Modbus.
//
// A block that does not arrive intact, or a concentration that is not a whole number,
// is never written: the zero fails with its message and the detector, which did
// answer, is sent back to Modbus.

#include "app/UnitMain.h"
#include "operations/core/Zero.h"
#include "service/WindowHooks.h"

#include <optional>

namespace sdv {

bool TFormMain::ToxicZero()
{
    const int address = NodeAddress(TargetNode);
    return RunToxicZero(ComPort, address, [this, address] { return ToxicZeroLimitsOf(Devices, Catalog, address); },
                        ToxicParams, ServiceBuffer, WindowServiceHooks(*this));
}

}  // namespace sdv
