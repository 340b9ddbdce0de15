// The main window's check of a detector's firmware against a version limit, on its table
// of detectors (device/Device.h holds the rule).

#include "app/UnitMain.h"

namespace sdv {

bool TFormMain::IsFirmwareOlder(int address, std::uint16_t limitA, std::uint16_t limitB) const
{
    return sdv::IsFirmwareOlder(Devices, address, limitA, limitB);
}

}  // namespace sdv
