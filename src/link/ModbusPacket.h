#pragma once
// The framing of the master's packets beyond TModbusPacket's own CRC: the ASCII
// form of a request (':' hex pairs, LRC, CR LF), the hex of an ASCII reply back
// to bytes, and the decoding of a reply into its registers and coils.

#include "link/Modbus.h"

#include <QByteArray>

#include <cstdint>

namespace sdv::modbus {

// The largest frames the receiver takes: a read reply (address, function, byte
// count, 255 bytes of data, CRC) and an ASCII frame of the longest packet.
inline constexpr int ReadReplyMax = 3 + 255 + 2;
inline constexpr int AsciiFrameMax = 1 + 2 * 256 + 2;

// Two's complement of the sum of n bytes.
std::uint8_t LrcOf(const std::uint8_t* p, int n);

// The request p (an RTU packet with its CRC) as an ASCII frame.
QByteArray AsciiFrame(const TModbusPacket& p);

// The bytes of an ASCII frame of len characters (':' hex pairs CR LF) into out
// (TModbusPacket::MaxLength at least). The number of bytes, or -1 for a frame
// that is not even hex of three bytes at least.
int AsciiToBinary(const std::uint8_t* text, int len, std::uint8_t* out);

// The registers and coils of a good reply, whose check (CRC or LRC) takes
// checkLength bytes at its end; reqStart and reqCount from the request. An
// exception reply or one of another function adds nothing.
void DecodeReply(const TModbusPacket& reply, int checkLength, std::uint16_t reqStart, std::uint16_t reqCount,
                 TModbusRegisterList& regs, TModbusCoilList& coils);

}  // namespace sdv::modbus
