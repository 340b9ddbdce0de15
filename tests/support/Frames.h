#pragma once
// Modbus frames built by hand for the tests (requests, replies, exceptions, each with
// its CRC), and line settings.

#include "link/ByteChannel.h"
#include "link/Crc16.h"

#include <QByteArray>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace sdv::test {

// Bytes as they are, without a CRC.
inline QByteArray Bytes(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(static_cast<char>(b));
    return out;
}

inline QByteArray Frame(std::initializer_list<int> bytes)
{
    QByteArray f = Bytes(bytes);
    AppendCrc16(f);
    return f;
}

// A frame with its CRC appended.
inline QByteArray WithCrc(QByteArray frame)
{
    AppendCrc16(frame);
    return frame;
}

inline QByteArray ReadRequest(int addr, int start, int count)
{
    return Frame({addr, 0x03, start >> 8, start & 0xFF, count >> 8, count & 0xFF});
}

inline QByteArray WriteRequest(int addr, int reg, int value)
{
    return Frame({addr, 0x06, reg >> 8, reg & 0xFF, (value >> 8) & 0xFF, value & 0xFF});
}

// A read reply (03/04) with the given register values.
inline QByteArray ReadReply(int addr, const std::vector<std::uint16_t>& values, int func = 3)
{
    QByteArray f;
    f.append(static_cast<char>(addr));
    f.append(static_cast<char>(func));
    f.append(static_cast<char>(values.size() * 2));
    for (std::uint16_t v : values) {
        f.append(static_cast<char>(v >> 8));
        f.append(static_cast<char>(v & 0xFF));
    }
    return WithCrc(f);
}

inline QByteArray ExceptionReply(int addr, int fn, int code)
{
    return Frame({addr, fn | 0x80, code});
}

// Register value i of a read reply (0-based).
inline std::uint16_t ReplyRegister(const QByteArray& reply, int i)
{
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(reply[3 + 2 * i]) << 8) |
                                      static_cast<std::uint8_t>(reply[4 + 2 * i]));
}

inline TLineSettings Line(std::uint32_t baud, TParity parity, TStopBits stop = TStopBits::sbOne)
{
    TLineSettings s;
    s.BaudRate = baud;
    s.ByteSize = 8;
    s.Parity = parity;
    s.StopBits = stop;
    return s;
}

inline const TLineSettings L19200E1 = Line(19200, TParity::pEven);
inline const TLineSettings L9600N1 = Line(9600, TParity::pNone);

}  // namespace sdv::test
