#include "link/ModbusPacket.h"

#include "link/Bytes.h"
#include "link/Crc16.h"

#include <algorithm>
#include <cstring>

namespace sdv {

namespace {

QString Hex2(std::uint8_t v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }

const char* ExceptionName(std::uint8_t code)
{
    switch (code) {
    case 0: return "OK";
    case 1: return "Illegal function";
    case 2: return "Illegal data address";
    case 3: return "Illegal data value";
    case 4: return "Server device failure";
    case 5: return "Acknowledge";
    case 6: return "Server device busy";
    case 8: return "Memory parity error";
    case 10: return "Gateway path unavailable";
    case 11: return "Gateway target device failed to respond";
    default: return nullptr;
    }
}

int HexDigit(std::uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------- TModbusPacket

QString TModbusPacket::ExceptionMessage() const
{
    const std::uint8_t code = Exception();
    if (const char* name = ExceptionName(code))
        return QString::fromLatin1(name) + QStringLiteral(" (") + Hex2(code) + QStringLiteral("h)");
    return QStringLiteral("Unknown modbus exception: ") + Hex2(code);
}

std::uint16_t TModbusPacket::Crc() const
{
    if (dataLength < 2)
        return 0;
    return Be16(data + dataLength - 2);
}

void TModbusPacket::AssignData(const std::uint8_t* src, int len)
{
    if (len > MaxLength)
        throw EModbusError("Length too long");
    dataLength = std::max(0, len);
    if (dataLength > 0)
        std::memcpy(data, src, static_cast<std::size_t>(dataLength));
}

void TModbusPacket::RecalcCrc()
{
    if (dataLength < 2)
        return;
    const std::uint16_t crc = Crc16(data, static_cast<std::size_t>(dataLength - 2));
    data[dataLength - 2] = static_cast<std::uint8_t>(crc & 0xFF);
    data[dataLength - 1] = static_cast<std::uint8_t>(crc >> 8);
}

bool TModbusPacket::IsCrcOK() const
{
    if (dataLength < 3)
        return false;
    const std::uint16_t crc = Crc16(data, static_cast<std::size_t>(dataLength - 2));
    return data[dataLength - 2] == (crc & 0xFF) && data[dataLength - 1] == (crc >> 8);
}

void TModbusPacket::RecalcLrc()
{
    if (dataLength < 1)
        return;
    data[dataLength - 1] = modbus::LrcOf(data, dataLength - 1);
}

bool TModbusPacket::IsLrcOK() const
{
    return dataLength >= 3 && data[dataLength - 1] == modbus::LrcOf(data, dataLength - 1);
}

// ---------------------------------------------------------------- register and coil lists

void TNumberedEntries::Put(std::uint16_t number, std::uint16_t value)
{
    const std::uint32_t entry = (static_cast<std::uint32_t>(number) << 16) | value;
    if (ascending_ && (items_.empty() || (items_.back() >> 16) < number)) {
        items_.push_back(entry);  // a decoded reply adds its numbers in rising order
        return;
    }
    ascending_ = false;
    const int i = IndexOf(number);
    if (i >= 0)
        items_[static_cast<std::size_t>(i)] = entry;
    else
        items_.push_back(entry);
}

int TNumberedEntries::IndexOf(std::uint16_t number) const
{
    for (std::size_t i = 0; i < items_.size(); ++i)
        if ((items_[i] >> 16) == number)
            return static_cast<int>(i);
    return -1;
}

std::uint16_t TNumberedEntries::Number(int index) const
{
    if (index < 0 || index >= Count())
        return 0;
    return static_cast<std::uint16_t>(items_[static_cast<std::size_t>(index)] >> 16);
}

std::uint16_t TNumberedEntries::Value(int index) const
{
    if (index < 0 || index >= Count())
        return 0;
    return static_cast<std::uint16_t>(items_[static_cast<std::size_t>(index)] & 0xFFFF);
}

// ---------------------------------------------------------------- ASCII framing, decoding

namespace modbus {

std::uint8_t LrcOf(const std::uint8_t* p, int n)
{
    unsigned sum = 0;
    for (int i = 0; i < n; ++i)
        sum += p[i];
    return static_cast<std::uint8_t>(0x100u - (sum & 0xFFu));
}

QByteArray AsciiFrame(const TModbusPacket& p)
{
    const int n = p.dataLength - 2;  // without the CRC
    QByteArray out;
    out.reserve(2 * n + 5);
    out.append(':');
    const auto hex = [&out](std::uint8_t v) {
        static const char digits[] = "0123456789ABCDEF";
        out.append(digits[v >> 4]);
        out.append(digits[v & 0x0F]);
    };
    for (int i = 0; i < n; ++i)
        hex(p.data[i]);
    hex(LrcOf(p.data, n));
    out.append("\r\n");
    return out;
}

int AsciiToBinary(const std::uint8_t* text, int len, std::uint8_t* out)
{
    const int digits = len - 3;
    const int n = digits / 2;
    bool ok = digits >= 6 && digits % 2 == 0 && n <= TModbusPacket::MaxLength;
    for (int i = 0; ok && i < n; ++i) {
        const int hi = HexDigit(text[1 + 2 * i]);
        const int lo = HexDigit(text[2 + 2 * i]);
        ok = hi >= 0 && lo >= 0;
        out[i] = static_cast<std::uint8_t>((hi << 4) | (lo & 0x0F));
    }
    return ok ? n : -1;
}

void DecodeReply(const TModbusPacket& reply, int checkLength, std::uint16_t reqStart, std::uint16_t reqCount,
                 TModbusRegisterList& regs, TModbusCoilList& coils)
{
    const std::uint8_t* d = reply.data;
    const int end = reply.dataLength - checkLength;  // first check byte
    switch (reply.Func()) {
    case 3:
    case 4:
        for (int i = 3, k = 0; i + 1 < end; i += 2, ++k)
            regs.Add(static_cast<std::uint16_t>(reqStart + k), Be16(d + i));
        break;
    case 1:
    case 2: {
        int n = 0;
        for (int i = 3; i < end && n < reqCount; ++i)
            for (int bit = 0; bit < 8 && n < reqCount; ++bit, ++n)
                coils.Add(static_cast<std::uint16_t>(reqStart + n), ((d[i] >> bit) & 1) != 0);
        break;
    }
    case 6:
    case 16:
        if (end >= 6)
            regs.Add(Be16(d + 2), Be16(d + 4));
        break;
    case 5:
        if (end >= 6)
            coils.Add(Be16(d + 2), Be16(d + 4) == 0xFF00);
        break;
    default:
        break;
    }
}

}  // namespace modbus

}  // namespace sdv
