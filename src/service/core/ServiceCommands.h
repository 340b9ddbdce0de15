#pragma once
// The detector's plain-text service mode: line settings, commands with the byte
// counts and wait limits of their replies, and the two encodings of the 8-bit
// Modbus address that the addressed commands carry.
//
// Every command is 8-bit ASCII ending with a carriage return. The detector answers
// with a fixed number of bytes, which the program counts.

#include "link/ByteChannel.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace sdv {

// ----- line settings for the whole service exchange
inline constexpr std::uint32_t ServiceBaudRate = 9600;
inline constexpr TParity ServiceParity = TParity::pNone;
inline constexpr TStopBits ServiceStopBits = TStopBits::sbOne;
// Read-interval and total write time-outs of the port during the exchange; both are
// set back to 0 afterwards (not to what they were before).
inline constexpr int ServicePortTimeoutMs = 15;
inline constexpr int NormalPortTimeoutMs = 0;

// ----- the commands and their replies
// "RDTOXIC\r": the toxic sensor's parameter block.
inline constexpr int ReadToxicReplyBytes = 79;
inline constexpr int ReadToxicWaitMs = 1000;
// "CONC?\r": the present concentration as decimal text.
inline constexpr int ConcReplyBytes = 42;
inline constexpr int ConcWaitMs = 1000;
// "#", 2 hexadecimal address digits, "WRTOXIC", 74 data bytes, "\r".
inline constexpr int WriteToxicFrameBytes = 85;
inline constexpr int WriteToxicReplyBytes = 5;
inline constexpr int WriteToxicWaitMs = 1000;
// "#xxRDLOGn\r": one event-log block.
inline constexpr int ReadLogCommandBytes = 10;
inline constexpr int ReadLogReplyBytes = 264;
inline constexpr int ReadLogWaitMs = 1000;
// "#xxWRLOG\r": erase the event log.
inline constexpr int EraseLogCommandBytes = 9;
inline constexpr int EraseLogReplyBytes = 2;
inline constexpr int EraseLogWaitMs = 5000;
// "MODBUS\r": leave the service mode.
inline constexpr int ModbusReplyBytes = 3;
inline constexpr int ModbusWaitMs = 1000;
// The reply is three bytes and then silence for this long; a command not answered
// so is sent again (after the line has been silent as long), this many times in all.
inline constexpr int ModbusQuietMs = 50;
inline constexpr int ModbusReturnAttempts = 3;
// How long the line may go on talking before a new "MODBUS\r" goes out regardless.
inline constexpr int ModbusDrainLimitMs = 2000;

// Pause before each block request of the log download.
inline constexpr int LogBlockPauseMs = 100;

// The commands that carry no address.
QByteArray ReadToxicCommand();  // "RDTOXIC\r"
QByteArray ConcQueryCommand();  // "CONC?\r"
QByteArray ModbusCommand();     // "MODBUS\r"

// ----- address encodings: one character per nibble, high nibble first
// In front of "WRTOXIC": upper-case hexadecimal digits (26 -> "1A").
QByteArray HexAddressChars(std::uint8_t address);
// In the log commands: the character 0x30 + nibble, so 10..15 become ':' ';' '<' '='
// '>' '?' (26 -> "1:").
QByteArray LogAddressChars(std::uint8_t address);

// "#xxRDLOGn\r" for block 0..3 (n = '0' + block).
QByteArray ReadLogCommand(std::uint8_t address, int block);
// "#xxWRLOG\r".
QByteArray EraseLogCommand(std::uint8_t address);

// ----- the other side of the line (the simulated detector)
// The address from two characters in either encoding; nothing for any other characters.
std::optional<std::uint8_t> DecodeHexAddressChars(QByteArrayView two);
std::optional<std::uint8_t> DecodeLogAddressChars(QByteArrayView two);

struct TReadLogRequest {
    std::uint8_t Address = 0;
    int Block = 0;
};
// A complete "#xxRDLOGn\r" (block 0..9 accepted, the caller checks its range).
std::optional<TReadLogRequest> ParseReadLogCommand(QByteArrayView command);
// A complete "#xxWRLOG\r": the address.
std::optional<std::uint8_t> ParseEraseLogCommand(QByteArrayView command);

}  // namespace sdv
