/*
 * Cuts bytes heard on the line into Modbus RTU frames and renders frames as lines of text.
 * RtuFrameLength proposes a length from the function code and GoodFrameAt confirms it by CRC.
 * SplitUnclaimed runs that pair over one closed batch of replies, while TRtuFrameFinder runs it
 * over a stream and keeps an unfinished tail in pending_ between calls. TLineMonitorLog builds and
 * stores the lines; it names a reply's registers from lastRequest_, so frames must be added in the
 * order they crossed the line.
 */
#include "link/LineMonitor.h"

#include "link/Bytes.h"
#include "link/Crc16.h"
#include "link/Modbus.h"
#include "link/ReplyLog.h"

namespace sdv {

namespace {

QString Hex(unsigned v, int digits) { return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper(); }

const std::uint8_t* U8(const QByteArray& b) { return reinterpret_cast<const std::uint8_t*>(b.constData()); }

bool GoodFrameAt(const QByteArray& bytes, int at, int length)
{
    // Address, function and CRC make 4 bytes the minimum, which also rejects the 0 of an unknown
    // length. The end is checked here because mid() would silently return a shorter slice.
    if (length < 4 || at + length > bytes.size())
        return false;
    return HasValidCrc16(bytes.mid(at, length));
}

}  // namespace

QString FrameHex(const QByteArray& bytes)
{
    QString s;
    s.reserve(bytes.size() * 3);
    for (int i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            s += QLatin1Char(' ');
        // Without the cast a signed char such as 0xFF would widen to FFFFFFFF.
        s += Hex(static_cast<std::uint8_t>(bytes[i]), 2);
    }
    return s;
}

QString FrameText(const QByteArray& bytes)
{
    QString s;
    for (const char ch : bytes) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c == '\r')
            s += QStringLiteral("\\r");
        else if (c == '\n')
            s += QStringLiteral("\\n");
        else if (c >= 0x20 && c < 0x7F)
            s += QLatin1Char(static_cast<char>(c));
        else
            s += QStringLiteral("\\x") + Hex(c, 2);
    }
    return s;
}

QString FrameMarkText(TFrameMark mark)
{
    switch (mark) {
    case TFrameMark::None: return QString();
    case TFrameMark::BadCrc: return QStringLiteral("Ошибка CRC!");
    case TFrameMark::Skipped: return QStringLiteral("Пропущенные байты");
    case TFrameMark::AfterTimeout: return QStringLiteral("Ответ после тайм-аута");
    case TFrameMark::Foreign: return QStringLiteral("Чужой ответ");
    case TFrameMark::Timeout: return QStringLiteral("Нет ответа");
    }
    return QString();
}

int RtuFrameLength(const std::uint8_t* data, int count, bool request)
{
    if (count < 2)
        return 0;
    const std::uint8_t func = data[1];
    // An exception reply is address, function, code and CRC, whatever request says.
    if (func & 0x80)
        return 5;
    switch (func) {
    case 1:
    case 2:
    case 3:
    case 4:
        if (request)
            return 8;
        // The third byte counts the data; 3 bytes precede the data and 2 CRC bytes follow, so a
        // count of 0x26 (38) gives 43.
        return count >= 3 ? data[2] + 5 : 0;
    case 5:
    case 6:
        return 8;
    case 15:
    case 16:
        if (!request)
            return 8;
        // Seven bytes precede the data and the CRC follows: two registers are 4 data bytes, so 13
        // in all.
        return count >= 7 ? data[6] + 9 : 0;
    default:
        return 0;
    }
}

std::vector<TLineFrame> SplitUnclaimed(const QByteArray& bytes, qint64 timeMs, int lateAddress, int lateFunc)
{
    std::vector<TLineFrame> out;
    const auto add = [&](int from, int to, TFrameMark mark) {
        if (to > from)
            out.push_back({timeMs, TFrameDir::In, bytes.mid(from, to - from), mark, false});
    };
    const int n = static_cast<int>(bytes.size());
    int noise = 0;
    int i = 0;
    while (i < n) {
        // Tried at each offset until a CRC fits. The batch is complete, so a cut-off frame is not
        // waited for and ends up as Skipped.
        const int length = RtuFrameLength(U8(bytes) + i, n - i, false);
        if (!GoodFrameAt(bytes, i, length)) {
            ++i;
            continue;
        }
        add(noise, i, TFrameMark::Skipped);
        const auto addr = static_cast<std::uint8_t>(bytes[i]);
        // Clearing the exception bit lets a late exception reply match its request: 0x83 counts as
        // function 3.
        const int func = static_cast<std::uint8_t>(bytes[i + 1]) & 0x7F;
        const bool late = addr == lateAddress && func == lateFunc;
        add(i, i + length, late ? TFrameMark::AfterTimeout : TFrameMark::Foreign);
        i += length;
        // noise marks where the current unframed run starts. With 2 stray bytes before an 8-byte
        // reply, 0..1 go out as Skipped, 2..9 as the frame, and both indexes move to 10.
        noise = i;
    }
    add(noise, n, TFrameMark::Skipped);
    return out;
}

// ---------------------------------------------------------------- TRtuFrameFinder

std::vector<QByteArray> TRtuFrameFinder::Feed(const QByteArray& bytes)
{
    pending_.append(bytes);
    return Scan(true);
}

std::vector<QByteArray> TRtuFrameFinder::Flush()
{
    // Without waiting, the scan steps past an unfinished start and can still find a whole frame
    // behind it.
    std::vector<QByteArray> frames = Scan(false);
    pending_.clear();
    return frames;
}

std::vector<QByteArray> TRtuFrameFinder::Scan(bool wait)
{
    constexpr int LongestFrame = 265;  // past the longest a length byte can announce (function 16: 255 + 9)
    std::vector<QByteArray> frames;
    const int n = static_cast<int>(pending_.size());
    int i = 0;
    bool waiting = false;
    while (i < n && !waiting) {
        bool found = false;
        // A request is tried before a reply; while the form tried first still waits
        // for bytes, a later one is not taken, so that the frames found do not depend
        // on how the bytes came in.
        for (const bool request : {true, false}) {
            // A length of 0 may still resolve while fewer than 7 bytes are there, since the count
            // of a function 15 or 16 request is the seventh. From 7 on, 0 means an unknown
            // function.
            const int length = RtuFrameLength(U8(pending_) + i, n - i, request);
            // the length is in bytes still to come, or the frame's end is
            const bool incomplete = (length == 0 && n - i < 7) || length > n - i;
            // Slave addresses end at 247 and 0 is broadcast, so a higher first byte cannot start a
            // frame.
            if (!incomplete && static_cast<std::uint8_t>(pending_[i]) <= 247 && GoodFrameAt(pending_, i, length)) {
                frames.push_back(pending_.mid(i, length));
                i += length;
                found = true;
                break;
            }
            // Leaves i at this start so that its bytes stay pending. A 7-byte reply of function 3
            // waits here too, because the request form needs 8; the next byte or Flush releases
            // it.
            if (incomplete && wait && n - i < LongestFrame) {
                waiting = true;
                break;
            }
        }
        if (!found && !waiting)
            ++i;
    }
    // Drops the frames found and the bytes passed over; what remains starts at the frame being
    // waited for.
    pending_.remove(0, std::min(i, n));
    return frames;
}

// ---------------------------------------------------------------- TLineMonitorLog

QString TLineMonitorLog::Decoding(const TLineFrame& f) const
{
    // A BadCrc frame is still decoded, so the fields shown for it may be corrupt.
    if (f.Text || f.Bytes.size() < 4 || f.Mark == TFrameMark::Skipped)
        return QString();
    const QByteArray& b = f.Bytes;
    const int addr = static_cast<std::uint8_t>(b[0]);
    const int func = static_cast<std::uint8_t>(b[1]);
    QString s = QStringLiteral("Прибор:") + QString::number(addr) + QStringLiteral("  Функция:") + Hex(func, 2);
    if (func & 0x80) {
        TModbusPacket p;
        // AssignData throws above MaxLength, hence the cut.
        p.AssignData(U8(b), static_cast<int>(std::min<qsizetype>(b.size(), TModbusPacket::MaxLength)));
        return s + QStringLiteral("  ") + p.ExceptionMessage();
    }
    const bool read = func >= 1 && func <= 4;
    if (f.Dir == TFrameDir::Out) {
        if (read && b.size() >= 6) {
            const int start = Be16(b, 2);
            const int count = Be16(b, 4);
            // The end is inclusive: start 0 and count 0x13 give 0000..0012. A count of 0 is shown
            // as one register, and the mask keeps the end within four digits.
            return s + QStringLiteral("  Чтение ") + Hex(static_cast<unsigned>(start), 4) + QStringLiteral("..")
                   + Hex(static_cast<unsigned>(start + std::max(count, 1) - 1) & 0xFFFF, 4);
        }
        if ((func == 5 || func == 6) && b.size() >= 6)
            return RegisterLogLine(addr, func, Be16(b, 2), Be16(b, 4));
        return s;
    }
    if ((func == 3 || func == 4) && b.size() >= 5) {
        // The register numbers come from the request this reply answers.
        const QByteArray& r = lastRequest_;
        // If the last request went to another slave or function, the values are listed without
        // register numbers rather than with wrong ones.
        const bool known = r.size() >= 6 && static_cast<std::uint8_t>(r[0]) == addr
                           && static_cast<std::uint8_t>(r[1]) == func;
        const int start = known ? Be16(r, 2) : 0;
        // Index of the first CRC byte; the loop takes only whole pairs before it.
        const int end = static_cast<int>(b.size()) - 2;
        for (int i = 3, k = 0; i + 1 < end; i += 2, ++k) {
            s += QStringLiteral("  ");
            if (known)
                s += Hex(static_cast<unsigned>(start + k) & 0xFFFF, 4) + QLatin1Char('=');
            s += Hex(Be16(b, i), 4);
        }
        return s;
    }
    if ((func == 5 || func == 6 || func == 15 || func == 16) && b.size() >= 6)
        return RegisterLogLine(addr, func, Be16(b, 2), Be16(b, 4));
    return s;
}

QString TLineMonitorLog::Line(const TLineFrame& f) const
{
    QString s = zero_.addMSecs(f.TimeMs).toString(QStringLiteral("hh:mm:ss.zzz"));
    s += f.Dir == TFrameDir::Out ? QStringLiteral("  Tx") : QStringLiteral("  Rx");
    // The mark first, where a long frame cannot push it out of sight.
    if (f.Mark != TFrameMark::None)
        s += QStringLiteral("  << ") + FrameMarkText(f.Mark) + QStringLiteral(" >>");
    // A Timeout frame has no bytes, so its line ends after the mark.
    if (f.Text) {
        s += QStringLiteral("  \"") + FrameText(f.Bytes) + QLatin1Char('"');
    } else if (!f.Bytes.isEmpty()) {
        s += QStringLiteral("  ") + FrameHex(f.Bytes);
        const QString d = Decoding(f);
        if (!d.isEmpty())
            s += QStringLiteral("  ") + d;
    }
    return s;
}

QString TLineMonitorLog::Add(const TLineFrame& frame)
{
    QString line = Line(frame);
    // Service text is not a Modbus request and must not replace the one a later reply refers to.
    if (frame.Dir == TFrameDir::Out && !frame.Text)
        lastRequest_ = frame.Bytes;
    lines_.push_back(line);
    while (lines_.size() > static_cast<std::size_t>(LineLimit))
        lines_.pop_front();
    return line;
}

void TLineMonitorLog::Clear()
{
    lines_.clear();
    // Until the next request is added, replies show bare values. The time base stays.
    lastRequest_.clear();
}

}  // namespace sdv
