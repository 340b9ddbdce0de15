#pragma once
// Big-endian 16-bit numbers in Modbus frames, and the register snapshot of a reply.

#include <QByteArray>

#include <array>
#include <cstdint>

namespace sdv {

// The two bytes at p as one number, the first of them high-order.
inline std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint16_t Be16(const QByteArray& bytes, int at)
{
    return Be16(reinterpret_cast<const std::uint8_t*>(bytes.constData()) + at);
}
// Appends v, high-order byte first.
inline void PutBe16(QByteArray& bytes, std::uint16_t v)
{
    bytes.append(static_cast<char>(v >> 8));
    bytes.append(static_cast<char>(v & 0xFF));
}

// Holding registers 0..18 of one reply, slot n = register n; only the slots from the
// first to the last register of the reply mean anything.
inline constexpr int SnapshotSlots = 19;
using TRegisterSnapshot = std::array<std::uint16_t, SnapshotSlots>;

}  // namespace sdv
