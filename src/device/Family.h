#pragma once
// Detector families by serial number: the family index a detector is filed under in
// the device tree and the entry of FamilyNames its family node is captioned with.

#include <QString>

#include <cstdint>
#include <optional>

namespace sdv {

struct TSerialFamily {
    std::uint32_t Family;  // 0..3
    int NameIndex;         // entry of FamilyNames (family f: f, or 3 + f for KRT-1D / KRT-1)
};

//   s < 8 500 000             family 3, "СДВ-10"
//   8 500 000 .. 8 599 999    family 1, "KRT-1D"
//   8 600 000 .. 9 399 999    family 2, "KRT-1"
//   9 400 000 .. 9 499 999    family 0, "СДВ-11"
//   9 500 000 .. 9 599 999    family 1, "СДВ-12"
//   9 600 000 .. 9 699 999    family 2, "СДВ-13"
//   9 700 000 and above       none: such a detector is ignored
std::optional<TSerialFamily> FamilyOfSerial(std::int32_t serial);
// The family's name ("СДВ-11", "KRT-1D", ...); of a serial number outside every
// family "?".
QString FamilyName(const TSerialFamily& family);
QString FamilyName(std::int32_t serial);

// The bus scan asks every address from the first to the last for registers 1 and 2
// (the serial number), with the master's time-out at ScanTimeoutMs when the scan
// opens the port.
inline constexpr int ScanFirstAddress = 1;
inline constexpr int ScanLastAddress = 247;
inline constexpr int ScanTimeoutMs = 500;

}  // namespace sdv
