// Fuzz target of the frame finder that listens for another master. The input's first
// byte sets the size of the chunks the rest is fed in. Checked: every frame found has
// a good CRC and a slave address the line can carry, the frames come in the order of
// the bytes, and the chunks change nothing: the same frames as the bytes fed whole.

#include "FuzzCheck.h"
#include "link/Crc16.h"
#include "link/LineMonitor.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace {

std::vector<QByteArray> Found(const QByteArray& bytes, qsizetype chunk)
{
    sdv::TRtuFrameFinder finder;
    std::vector<QByteArray> frames;
    for (qsizetype at = 0; at < bytes.size(); at += chunk)
        for (const QByteArray& f : finder.Feed(bytes.mid(at, chunk)))
            frames.push_back(f);
    for (const QByteArray& f : finder.Flush())
        frames.push_back(f);
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype chunk = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const std::vector<QByteArray> whole = Found(bytes, bytes.size() + 1);
    qsizetype from = 0;
    for (const QByteArray& f : whole) {
        FUZZ_CHECK(f.size() >= 4);
        FUZZ_CHECK(sdv::HasValidCrc16(f));
        FUZZ_CHECK(static_cast<std::uint8_t>(f[0]) <= 247);
        const qsizetype at = bytes.indexOf(f, from);
        FUZZ_CHECK(at >= 0);
        from = at + f.size();
    }
    FUZZ_CHECK(Found(bytes, chunk) == whole);
    return 0;
}
