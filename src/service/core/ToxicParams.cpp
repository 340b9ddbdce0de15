/*
 * Converts the toxic sensor's block between line bytes and native fields, and derives the zero
 * offset from a concentration reply. A zero takes the block reply first, then parses the
 * concentration, applies the reading to the block and packs the result into a write frame. One
 * walk over the fields serves both packing and unpacking, so the two cannot disagree on order. The
 * functions at the end work the other side, building replies and decoding the write frame.
 */
#include "service/core/ToxicParams.h"

#include "service/core/ServiceCommands.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace sdv {

namespace {

// Walks the fields in line order; f(std::uint16_t&) or f(float&).
template <typename P, typename F>
void ForEachDataField(P& p, F&& f)
{
    // The order of these calls is the line layout: two words, five floats and three tables of four
    // floats make 4 + 20 + 48 = 72 bytes. Checksum is left out because the sum does not cover
    // itself.
    f(p.ParamWord1);
    f(p.ParamWord2);
    f(p.Value1);
    f(p.Value2);
    f(p.ZeroOffset);
    f(p.Value4);
    f(p.Value5);
    for (auto& v : p.Table1)
        f(v);
    for (auto& v : p.Table2)
        f(v);
    for (auto& v : p.Table3)
        f(v);
}

void PutBig16(QByteArray& out, std::uint16_t v)
{
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
}

void PutBig32(QByteArray& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

// char may be signed; without the cast a byte of 0xFF would count as -1 and spoil the sums and
// shifts.
std::uint8_t ByteAt(QByteArrayView data, qsizetype i) { return static_cast<std::uint8_t>(data[i]); }

std::uint16_t Big16(QByteArrayView data, qsizetype at)
{
    return static_cast<std::uint16_t>((ByteAt(data, at) << 8) | ByteAt(data, at + 1));
}

std::uint32_t Big32(QByteArrayView data, qsizetype at)
{
    // Each byte is widened to 32 unsigned bits before the shift, since a top byte of 0x80 or more
    // would reach the sign bit of an int.
    return (std::uint32_t{ByteAt(data, at)} << 24) | (std::uint32_t{ByteAt(data, at + 1)} << 16)
        | (std::uint32_t{ByteAt(data, at + 2)} << 8) | std::uint32_t{ByteAt(data, at + 3)};
}

QByteArray DataBytes(const TToxicParams& params)
{
    QByteArray out;
    out.reserve(ToxicBlockSize);
    ForEachDataField(params, [&out](const auto& v) {
        if constexpr (sizeof(v) == 2)
            PutBig16(out, v);
        else
            PutBig32(out, std::bit_cast<std::uint32_t>(v));
    });
    return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::uint16_t ParamSum(QByteArrayView data72)
{
    std::uint32_t sum = 0;
    // Bytes past the 72nd are ignored, so a whole block can be passed without its checksum being
    // added. The largest sum is 72 * 255 = 18360, which fits 16 bits.
    for (qsizetype i = 0; i < data72.size() && i < ToxicDataSize; ++i)
        sum += ByteAt(data72, i);
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

std::uint16_t ParamSum(const TToxicParams& params) { return ParamSum(DataBytes(params)); }

QByteArray ToxicParamsToBlock(const TToxicParams& params)
{
    QByteArray out = DataBytes(params);
    PutBig16(out, params.Checksum);
    return out;
}

TToxicParams ToxicParamsFromBlock(QByteArrayView block74)
{
    TToxicParams p;
    // The default block has a zero checksum over zero data and so matches its own sum. Callers
    // have to test the length themselves, as both callers here do.
    if (block74.size() < ToxicBlockSize)
        return p;
    qsizetype at = 0;
    ForEachDataField(p, [&](auto& v) {
        if constexpr (sizeof(v) == 2) {
            v = Big16(block74, at);
            at += 2;
        } else {
            v = std::bit_cast<float>(Big32(block74, at));
            at += 4;
        }
    });
    p.Checksum = Big16(block74, ToxicDataSize);
    return p;
}

void SealToxicParams(TToxicParams& params) { params.Checksum = ParamSum(params); }

TToxicRead TakeReadToxicReply(QByteArrayView reply, TToxicParams& params)
{
    TToxicRead r;
    // A short reply leaves params untouched; bytes after the 79th are ignored.
    if (reply.size() < ReadToxicReplyBytes)
        return r;
    const QByteArrayView block = reply.sliced(ToxicBlockOffsetInReply, ToxicBlockSize);
    r.ChecksumField = Big16(block, ToxicDataSize);
    r.DataSum = ParamSum(block.first(ToxicDataSize));
    // After a mismatch params holds its earlier data beside the newly received checksum, so the
    // two need not agree.
    params.Checksum = r.ChecksumField;
    if (r.DataSum != r.ChecksumField) {
        r.Status = TToxicReadStatus::BadChecksum;
        return r;
    }
    params = ToxicParamsFromBlock(block);
    r.Status = TToxicReadStatus::Ok;
    return r;
}

TConcRead ParseConcReply(QByteArrayView reply)
{
    TConcRead r;
    if (reply.size() < ConcReplyBytes)
        return r;
    QByteArrayView text = reply.sliced(ConcTextOffset, ConcTextBytes);
    // A zero byte ends a text shorter than the field: "25" followed by three zero bytes gives
    // "25".
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text = text.first(zero);
    r.Text = text.toByteArray();

    qsizetype i = 0;
    qsizetype end = text.size();
    // Blanks are skipped by moving the two indexes, which leaves r.Text as received. A blank
    // inside the number, as in "1 2" or "- 5", still fails in the digit loop.
    while (i < end && IsBlank(text[i]))
        ++i;
    while (end > i && IsBlank(text[end - 1]))
        --end;
    bool negative = false;
    if (i < end && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Reached with nothing left for an empty text, blanks alone or a lone sign; without this test
    // they would read as a valid 0.
    if (i == end) {
        r.Status = TConcStatus::NotInteger;
        return r;
    }
    int value = 0;  // at most 5 characters: no overflow
    for (; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            r.Status = TConcStatus::NotInteger;
            return r;
        }
        value = value * 10 + (text[i] - '0');
    }
    r.Value = negative ? -value : value;
    r.Status = TConcStatus::Ok;
    return r;
}

float ToxicZeroOffset(int reading, int digits)
{
    // 0 - x, not -x: a reading of 0 must give +0, as the detector expects.
    return static_cast<float>(0.0 - static_cast<double>(reading) / std::pow(10.0, digits));
}

// The new offset replaces the old one and is not added to it. Sealing must come last, because the
// offset's bytes are part of the sum.
void ApplyToxicZero(TToxicParams& params, int reading, int digits)
{
    params.ZeroOffset = ToxicZeroOffset(reading, digits);
    SealToxicParams(params);
}

QByteArray BuildWriteToxicFrame(std::uint8_t address, const TToxicParams& params)
{
    // 1 + 2 + 7 + 74 + 1 = 85 bytes. The checksum goes out as stored, so params must be sealed
    // after its last change.
    QByteArray frame;
    frame.reserve(WriteToxicFrameBytes);
    frame += '#';
    frame += HexAddressChars(address);
    frame += "WRTOXIC";
    frame += ToxicParamsToBlock(params);
    frame += '\r';
    return frame;
}

QString ToxicZeroMessage(TToxicZeroError error)
{
    // Some causes share a number, so the message alone does not tell a missing block from a
    // damaged one.
    switch (error) {
    case TToxicZeroError::None:
        return {};
    case TToxicZeroError::NoBlock:
    case TToxicZeroError::BadChecksum:
        return QStringLiteral("Установка 0. Ошибка №2!");
    case TToxicZeroError::NoConcentration:
    case TToxicZeroError::BadConcentration:
    case TToxicZeroError::ReadingRefused:
        return QStringLiteral("Установка 0. Ошибка №3!");
    case TToxicZeroError::NoWriteAck:
        return QStringLiteral("Установка 0. Ошибка №4!");
    case TToxicZeroError::NoModbus:
        return QStringLiteral("Установка 0. Ошибка №5!");
    }
    return {};
}

QByteArray BuildReadToxicReply(const TToxicParams& params, QByteArrayView prefix)
{
    // Padding or cutting to five bytes keeps the block at the offset where TakeReadToxicReply
    // looks for it.
    QByteArray reply = prefix.first(std::min<qsizetype>(prefix.size(), ToxicBlockOffsetInReply)).toByteArray();
    reply.append(ToxicBlockOffsetInReply - reply.size(), ' ');
    reply += ToxicParamsToBlock(params);  // 5 + 74 = 79 bytes, nothing after the block
    return reply;
}

QByteArray BuildConcReply(int reading)
{
    const QByteArray text = QByteArray::number(reading);
    if (text.size() > ConcTextBytes)
        return {};
    QByteArray reply = QByteArrayLiteral("CONC ");
    reply.append(ConcTextOffset - reply.size(), ' ');
    reply += text;
    // Fills up to byte 40, leaving the last byte for the carriage return: a reading of 25 ends at
    // 38 bytes and gets three zeros, a five-character one gets none.
    reply.append(ConcReplyBytes - 1 - reply.size(), '\0');
    reply += '\r';
    return reply;
}

std::optional<TWriteToxicFrame> ParseWriteToxicFrame(QByteArrayView frame)
{
    // The length test guards the fixed positions: name at 3..9, block at 10..83, carriage return
    // at 84.
    if (frame.size() != WriteToxicFrameBytes || frame[0] != '#' || frame.sliced(3, 7) != "WRTOXIC"
        || frame[WriteToxicFrameBytes - 1] != '\r')
        return std::nullopt;
    const auto address = DecodeHexAddressChars(frame.sliced(1, 2));
    if (!address)
        return std::nullopt;
    const QByteArrayView block = frame.sliced(10, ToxicBlockSize);
    TWriteToxicFrame out;
    out.Address = *address;
    out.Params = ToxicParamsFromBlock(block);
    // A wrong sum does not reject the frame; it is returned with the flag false and the caller
    // decides.
    out.ChecksumOk = ParamSum(block.first(ToxicDataSize)) == out.Params.Checksum;
    return out;
}

}  // namespace sdv
