#pragma once
// CRC-16/MODBUS: initial value 0xFFFF, reflected polynomial 0xA001, no final XOR.
// On the line the low byte goes first.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace sdv {

std::uint16_t Crc16(const std::uint8_t* data, std::size_t len);
inline std::uint16_t Crc16(const QByteArray& data)
{
    return Crc16(reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size()));
}
// Appends the CRC of frame to it, low byte first.
void AppendCrc16(QByteArray& frame);
// True when the last two bytes of frame are the CRC of the bytes before them.
bool HasValidCrc16(const QByteArray& frame);

}  // namespace sdv
