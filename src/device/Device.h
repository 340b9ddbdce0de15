#pragma once
// TDevice, the record of one detector, and TDeviceTable, the main window's table of
// 248 of them by Modbus address, which owns its records. IsFirmwareOlder is the
// firmware-version test many operations use to adapt to older detectors.

#include "device/Catalog.h"
#include "device/DetectorId.h"
#include "device/RegisterMap.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace sdv {

// The record of one detector. A new record reads zero everywhere, with an empty
// state text and no catalogue chosen yet.
struct TDevice {
    std::uint32_t Family = 0;   // family index 0..3, set by the scan
    std::int32_t Serial = 0;    // registers 1 (high half) and 2
    QString Line;               // the port the serial number was last read on (empty: none)
    QString StateText;          // operating-state text built by decoding
    std::array<std::uint16_t, RegisterCount> Regs{};  // last values of registers 0..18
    TGasCatalog DeviceCatalog;  // catalogue chosen at the last decoding (informational)
    float UnitFactor = 0.0f;    // first to second unit of the detector's gas
    std::array<std::uint32_t, RegisterCount> SpareA{};
    std::array<std::uint32_t, RegisterCount> SpareB{};

    // Stored register r, 0 for a number outside 0..18.
    std::uint16_t Reg(int r) const
    {
        return r >= 0 && r < RegisterCount ? Regs[static_cast<std::size_t>(r)] : std::uint16_t{0};
    }
};

// Devices: one slot per Modbus address 0..247 (slot 0 stays empty in practice); an
// empty slot means no detector is known there. The table owns its records: a record
// is freed when it is replaced, moved, removed, cleared, or with the table.
// A detector as the user saw it: its identity (the line it was read on, its address,
// its serial number) and the tree (scan) it was found in. What is meant for it
// reaches no other detector.
struct TDetectorRef : TDetectorId {
    std::uint64_t Tree = 0;
    bool operator==(const TDetectorRef&) const = default;
};

class TDeviceTable {
public:
    static constexpr int SlotCount = 248;
    static constexpr bool IsSlot(int address) { return address >= 0 && address < SlotCount; }

    TDeviceTable() = default;
    TDeviceTable(const TDeviceTable&) = delete;
    TDeviceTable& operator=(const TDeviceTable&) = delete;

    // The record at the address, or null (empty slot, or no such slot).
    TDevice* At(int address) const
    {
        return IsSlot(address) ? slots_[static_cast<std::size_t>(address)].get() : nullptr;
    }
    TDevice* operator[](int address) const { return At(address); }
    bool Has(int address) const { return At(address) != nullptr; }

    // A new record (all zero) at the address with the family and serial number of a
    // scan hit; a record already there is freed. Null for an address outside 0..247.
    TDevice* Create(int address, std::uint32_t family, std::int32_t serial);
    // Puts the record at the address, freeing the one there before. Null (and the
    // record dropped) for an address outside 0..247 or a null record.
    TDevice* Put(int address, std::unique_ptr<TDevice> record);
    // The detector now answers at `to`: a whole copy of the record goes there (a record
    // already at `to` is freed) and the slot `from` is emptied. Moving to the same
    // address keeps the record. False, and nothing changed, when `from` is empty or an
    // address is outside 0..247.
    bool Move(int from, int to);
    // Frees the record at the address; false when the slot was empty or does not exist.
    bool Remove(int address);
    // Frees every record.
    void Clear();
    // Number of records held.
    int Count() const;
    // The identity of the detector at the address as last read: the line its serial
    // number was read on, the address and that serial number (an empty slot: no line,
    // serial 0).
    TDetectorId IdAt(int address) const;

private:
    std::array<std::unique_ptr<TDevice>, SlotCount> slots_;
};

// The firmware test. v = register 16 of the record, n = its low nibble:
//   v = 0 -> true (no version read yet);
//   family 0: v != 0x0164 and ((n = 3 and v < limitA) or (n >= 5 and v < limitB));
//   family 1: v != 0x0565 and the same rule;
//   family 2: v != 0x0103 and ((n = 2 and v < limitA) or (n >= 3 and v < limitB));
//   family 3: always true; any other family: false.
bool IsVersionOlder(std::uint32_t family, std::uint16_t version, std::uint16_t limitA, std::uint16_t limitB);
// The test for a record (its Family and register 16).
bool IsFirmwareOlder(const TDevice& device, std::uint16_t limitA, std::uint16_t limitB);
// The test with limits by family: families 0 and 1 use limitA01, family 2 limitA2, both
// with limitB; family 3 always counts as older, any other family never.
bool IsFirmwareOlderByFamily(const TDevice& device, std::uint16_t limitA01, std::uint16_t limitA2,
                             std::uint16_t limitB);
// The same for the record at an address. An empty slot counts as a detector whose
// version is not known yet, as register 16 = 0 does: true.
bool IsFirmwareOlder(const TDeviceTable& devices, int address, std::uint16_t limitA, std::uint16_t limitB);

}  // namespace sdv
