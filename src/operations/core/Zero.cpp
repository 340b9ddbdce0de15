/*
 * Answers both questions from the registers last stored; with no record at the address or no
 * catalogue row for its gas, the service mode is not chosen.
 */
#include "operations/core/Zero.h"

#include "device/RegisterMap.h"

namespace sdv {

bool InFault(const TDevice& d) { return (d.Reg(Reg::StateWord) & StateBit::Fault) != 0; }

bool ZeroThroughServiceMode(const TDeviceTable& devices, TGasCatalog catalog, int address)
{
    const TDevice* d = devices[address];
    const GasEntry* g = d ? GasRow(catalog, d->Reg(Reg::GasIndex) & 0xFF) : nullptr;
    return g && g->SensorKind != 0 && IsFirmwareOlder(devices, address, ToxicZeroLimitA, ToxicZeroLimitB);
}

}  // namespace sdv
