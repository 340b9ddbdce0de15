/*
 * Maps serial numbers to families through ascending upper bounds, where the first bound above the
 * number wins, so the tests must keep their order: 8599999 fails the first, passes the second and
 * gives family 1, name entry 4.
 */
#include "device/Family.h"

#include "device/Catalog.h"

namespace sdv {

std::optional<TSerialFamily> FamilyOfSerial(std::int32_t s)
{
    if (s < 8500000)
        return TSerialFamily{3, 3};
    if (s < 8600000)
        return TSerialFamily{1, 4};
    if (s < 9400000)
        return TSerialFamily{2, 5};
    if (s < 9500000)
        return TSerialFamily{0, 0};
    if (s < 9600000)
        return TSerialFamily{1, 1};
    if (s < 9700000)
        return TSerialFamily{2, 2};
    return std::nullopt;
}

QString FamilyName(const TSerialFamily& family)
{
    return FamilyNames[static_cast<std::size_t>(family.NameIndex)].toString();
}

QString FamilyName(std::int32_t serial)
{
    const std::optional<TSerialFamily> f = FamilyOfSerial(serial);
    return f ? FamilyName(*f) : QStringLiteral("?");
}

}  // namespace sdv
