#pragma once
// The toxic sensor's parameter block and the zero offset that the program sets in it.
//
// On the line the block is 74 bytes, every multi-byte value most significant byte
// first, floats as IEEE 754 single precision:
//   0  word 1        2  word 2        4  value 1      8  value 2
//   12 zero offset  16  value 4      20  value 5     24  table 1 (4 floats)
//   40 table 2      56  table 3      72  checksum = sum of bytes 0..71 mod 65536
// Only the zero offset is changed; everything else goes back exactly as it came.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace sdv {

inline constexpr int ToxicBlockSize = 74;
inline constexpr int ToxicDataSize = 72;
// Where the block stands in the reply to "RDTOXIC\r" (bytes 0..4 are not examined).
inline constexpr int ToxicBlockOffsetInReply = 5;
// Where the concentration text stands in the reply to "CONC?\r".
inline constexpr int ConcTextOffset = 36;
inline constexpr int ConcTextBytes = 5;

// The block as native values, fields in line order.
struct TToxicParams {
    std::uint16_t ParamWord1 = 0;
    std::uint16_t ParamWord2 = 0;
    float Value1 = 0;
    float Value2 = 0;
    float ZeroOffset = 0;
    float Value4 = 0;
    float Value5 = 0;
    std::array<float, 4> Table1{};
    std::array<float, 4> Table2{};
    std::array<float, 4> Table3{};
    std::uint16_t Checksum = 0;
};

// The 16-bit sum of the 72 data bytes. Byte order does not change a byte sum, so the
// sum over the native copy equals the sum over the bytes on the line.
std::uint16_t ParamSum(const TToxicParams& params);
std::uint16_t ParamSum(QByteArrayView data72);

// The 74 bytes on the line (checksum field as stored in params, not recomputed).
QByteArray ToxicParamsToBlock(const TToxicParams& params);
// From 74 bytes on the line (exact: float bit patterns are kept as they are).
// Fewer than 74 bytes give a default block.
TToxicParams ToxicParamsFromBlock(QByteArrayView block74);
// Sets the checksum field to ParamSum: a block ready to be sent.
void SealToxicParams(TToxicParams& params);

// ----- the reply to "RDTOXIC\r"
enum class TToxicReadStatus {
    Ok,           // block intact and taken
    ShortReply,   // fewer than 79 bytes
    BadChecksum,  // the checksum field does not match ParamSum of the data bytes
};
struct TToxicRead {
    TToxicReadStatus Status = TToxicReadStatus::ShortReply;
    std::uint16_t ChecksumField = 0;  // as received
    std::uint16_t DataSum = 0;        // ParamSum of the 72 data bytes received
};
// Takes the block from reply bytes 5..78 into params: the checksum field is always
// stored; the other fields only when the block is intact. A block that is not intact
// must not be written back to the detector.
TToxicRead TakeReadToxicReply(QByteArrayView reply, TToxicParams& params);

// ----- the reply to "CONC?\r"
enum class TConcStatus {
    Ok,
    ShortReply,  // fewer than 42 bytes
    NotInteger,  // bytes 36..40 (up to a zero byte) are not a signed decimal integer
};
struct TConcRead {
    TConcStatus Status = TConcStatus::ShortReply;
    int Value = 0;
    QByteArray Text;  // the text as received, up to the first zero byte
};
// Blanks around the number are allowed; a sign, if any, stands right before the digits.
TConcRead ParseConcReply(QByteArrayView reply);

// 0 - k / 10^digits, computed in double and stored as a float (25 with 1 digit ->
// -2.5; a reading of 0 gives +0).
float ToxicZeroOffset(int reading, int digits);
// Sets the zero offset from the reading and reseals the block.
void ApplyToxicZero(TToxicParams& params, int reading, int digits);

// "#", the address as two upper-case hexadecimal digits, "WRTOXIC", the 72 data
// bytes and the checksum field of params, "\r" (85 bytes).
QByteArray BuildWriteToxicFrame(std::uint8_t address, const TToxicParams& params);

// ----- the operation's outcome and its message
enum class TToxicZeroError {
    None,
    NoBlock,           // no 79-byte reply to "RDTOXIC\r"
    BadChecksum,       // the block read was not intact: nothing is written
    NoConcentration,   // no 42-byte reply to "CONC?\r"
    BadConcentration,  // the concentration text is not a decimal integer: nothing is written
    ReadingRefused,    // the reading is no zero (at or above threshold 1, off the range): nothing is written
    NoWriteAck,        // no 5-byte reply to the "WRTOXIC" frame
    NoModbus,          // no 3-byte reply to "MODBUS\r"
};
// The message box text: "Установка 0. Ошибка №2!" for a block missing or not intact,
// №3 for a concentration missing or unreadable, №4, №5; empty for None.
QString ToxicZeroMessage(TToxicZeroError error);

// ----- the other side of the line (the simulated detector)
// A 79-byte reply to "RDTOXIC\r": prefix (5 bytes, padded or cut) and the block as it
// stands in params (seal it first for a valid one).
QByteArray BuildReadToxicReply(const TToxicParams& params, QByteArrayView prefix = "TOXIC");
// A 42-byte reply to "CONC?\r" with the reading as decimal text at bytes 36..40
// (zero bytes after a short text, "\r" last). Empty when the text does not fit 5
// characters (-9999..99999).
QByteArray BuildConcReply(int reading);
struct TWriteToxicFrame {
    std::uint8_t Address = 0;
    TToxicParams Params;
    bool ChecksumOk = false;  // the checksum field matches the data bytes
};
// Decodes a complete 85-byte "WRTOXIC" frame.
std::optional<TWriteToxicFrame> ParseWriteToxicFrame(QByteArrayView frame);

}  // namespace sdv
