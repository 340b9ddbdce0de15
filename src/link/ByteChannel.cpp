/*
 * Turns line settings into transmission time, with the bits per character feeding the time.
 */
#include "link/ByteChannel.h"

namespace sdv {

int TLineSettings::BitsPerByte() const
{
    const int data = (ByteSize >= 4 && ByteSize <= 8) ? ByteSize : 8;
    const int parity = Parity == TParity::pNone ? 0 : 1;
    const int stop = StopBits == TStopBits::sbOne ? 1 : 2;  // 1.5 rounds up to a whole bit
    return 1 + data + parity + stop;
}

std::int64_t TLineSettings::LineTimeUs(std::int64_t n) const
{
    const std::uint32_t baud = BaudRate ? BaudRate : 1;
    // Adding baud - 1 rounds up: one byte of 11 bits at 19200 baud gives 573, not 572.
    return (n * BitsPerByte() * 1000000LL + baud - 1) / baud;
}

}  // namespace sdv
