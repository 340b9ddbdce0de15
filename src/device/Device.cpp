/*
 * Holds the detector records by Modbus address and tests their firmware version. Create fills a
 * record and leaves storing it to Put; Move, Remove and Clear empty slots again. Returned pointers
 * stay owned by the table, so they dangle once their slot is refilled or emptied.
 */
#include "device/Device.h"

#include <utility>

namespace sdv {

TDevice* TDeviceTable::Create(int address, std::uint32_t family, std::int32_t serial)
{
    auto record = std::make_unique<TDevice>();
    record->Family = family;
    record->Serial = serial;
    return Put(address, std::move(record));
}

TDevice* TDeviceTable::Put(int address, std::unique_ptr<TDevice> record)
{
    if (!IsSlot(address) || !record)
        return nullptr;
    auto& slot = slots_[static_cast<std::size_t>(address)];
    slot = std::move(record);  // frees the record that was there
    return slot.get();
}

bool TDeviceTable::Move(int from, int to)
{
    if (!IsSlot(from) || !IsSlot(to) || !Has(from))
        return false;
    // Without this exit the copy would land in the same slot and the reset below would free it,
    // losing the detector.
    if (from == to)
        return true;
    // The copy is made before anything is freed: if it cannot be made, the table is unchanged.
    auto copy = std::make_unique<TDevice>(*slots_[static_cast<std::size_t>(from)]);
    slots_[static_cast<std::size_t>(to)] = std::move(copy);
    slots_[static_cast<std::size_t>(from)].reset();
    return true;
}

bool TDeviceTable::Remove(int address)
{
    if (!Has(address))
        return false;
    slots_[static_cast<std::size_t>(address)].reset();
    return true;
}

void TDeviceTable::Clear()
{
    for (auto& slot : slots_)
        slot.reset();
}

int TDeviceTable::Count() const
{
    int n = 0;
    for (const auto& slot : slots_)
        n += slot ? 1 : 0;
    return n;
}

TDetectorId TDeviceTable::IdAt(int address) const
{
    const TDevice* d = At(address);
    // An empty slot still returns the address asked for, but serial 0 makes Known() false.
    return d ? TDetectorId{d->Line, address, d->Serial} : TDetectorId{QString(), address, 0};
}

bool IsVersionOlder(std::uint32_t family, std::uint16_t v, std::uint16_t limitA, std::uint16_t limitB)
{
    // The low nibble picks the limit, then the whole word is compared. In family 0 with limitA
    // 0x0133, version 0x0123 (n = 3) is older, while 0x0124 (n = 4) matches neither branch and is
    // not.
    const unsigned n = v & 0x0Fu;
    if (v == 0)
        return true;
    switch (family) {
    case 0:
        return v != 0x0164 && ((n == 3 && v < limitA) || (n >= 5 && v < limitB));
    case 1:
        return v != 0x0565 && ((n == 3 && v < limitA) || (n >= 5 && v < limitB));
    case 2:
        return v != 0x0103 && ((n == 2 && v < limitA) || (n >= 3 && v < limitB));
    case 3:
        return true;
    default:
        return false;
    }
}

bool IsFirmwareOlder(const TDevice& device, std::uint16_t limitA, std::uint16_t limitB)
{
    return IsVersionOlder(device.Family, device.Regs[Reg::FirmwareVersion], limitA, limitB);
}

bool IsFirmwareOlderByFamily(const TDevice& d, std::uint16_t limitA01, std::uint16_t limitA2, std::uint16_t limitB)
{
    switch (d.Family) {
    case 0:
    case 1: return IsFirmwareOlder(d, limitA01, limitB);
    case 2: return IsFirmwareOlder(d, limitA2, limitB);
    case 3: return true;
    // Unlike IsVersionOlder, which tests version 0 first, this gives false for an unlisted family
    // even before register 16 is read.
    default: return false;
    }
}

bool IsFirmwareOlder(const TDeviceTable& devices, int address, std::uint16_t limitA, std::uint16_t limitB)
{
    const TDevice* device = devices.At(address);
    return device ? IsFirmwareOlder(*device, limitA, limitB) : true;
}

}  // namespace sdv
