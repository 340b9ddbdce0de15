#pragma once
// The zero of a detector: whether it is refused (a detector in fault), and whether it
// is the command written to register 6 or goes through the plain-text service mode
// (a toxic-gas sensor on older firmware).

#include "device/Catalog.h"
#include "device/Device.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace sdv {

// Firmware older than these takes the toxic-sensor zero through the service mode.
inline constexpr std::uint16_t ToxicZeroLimitA = 670;
inline constexpr std::uint16_t ToxicZeroLimitB = 820;

namespace ZeroText {
inline const QString DeviceFault = QStringLiteral("Прибор неработоспособен!");
inline const QString ZeroDone = QStringLiteral("Установка 0 произведена");
}  // namespace ZeroText

// The fault bit of the stored state word.
bool InFault(const TDevice& d);

// The detector at the address is zeroed through the service mode: its gas (stored
// register 3 in the catalogue) is a toxic sensor's and its firmware is older.
bool ZeroThroughServiceMode(const TDeviceTable& devices, TGasCatalog catalog, int address);


}  // namespace sdv
