/*
 * Computes the Modbus CRC-16 with one table lookup per byte; appending and checking share that
 * routine and must agree on the byte order.
 */
#include "link/Crc16.h"

#include <array>

namespace sdv {

namespace {
constexpr std::array<std::uint16_t, 256> MakeTable()
{
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i);
        // Eight shifts, low bit first, fold one byte value into its table entry.
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001u) : static_cast<std::uint16_t>(c >> 1);
        t[i] = c;
    }
    return t;
}
constexpr auto kTable = MakeTable();
}  // namespace

std::uint16_t Crc16(const std::uint8_t* data, std::size_t len)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < len; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFFu]);
    return crc;
}

void AppendCrc16(QByteArray& frame)
{
    const std::uint16_t crc = Crc16(frame);
    // Low byte first, the reverse of PutBe16.
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
}

bool HasValidCrc16(const QByteArray& frame)
{
    // Requires a byte before the CRC, and keeps the unsigned n below from wrapping on shorter
    // frames.
    if (frame.size() < 3)
        return false;
    const auto* p = reinterpret_cast<const std::uint8_t*>(frame.constData());
    const std::size_t n = static_cast<std::size_t>(frame.size()) - 2;
    const std::uint16_t crc = Crc16(p, n);
    return p[n] == (crc & 0xFF) && p[n + 1] == (crc >> 8);
}

}  // namespace sdv
