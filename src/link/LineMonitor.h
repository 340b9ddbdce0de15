#pragma once
// What goes over the line, frame by frame, for the line monitor: every request the
// master sends, every reply it takes, and what it drops without a word (a reply with
// a bad CRC, bytes skipped before a frame, a reply after its time-out, a reply of
// another slave), plus the plain text of the service exchange. Nothing here needs
// widgets; the monitor window only shows the lines made here.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <vector>

namespace sdv {

enum class TFrameDir : std::uint8_t { Out, In };

// What the master made of a received frame.
enum class TFrameMark : std::uint8_t {
    None,          // taken (or, for a sent frame, sent)
    BadCrc,        // the awaited reply, but its CRC is wrong: dropped
    Skipped,       // bytes that belong to no frame (noise): skipped
    AfterTimeout,  // a reply that came after its request had timed out: dropped
    Foreign,       // a reply of another slave or function than the one awaited: dropped
    Timeout,       // no bytes: the awaited reply did not come in time
};

struct TLineFrame {
    qint64 TimeMs = 0;  // on the program's clock
    TFrameDir Dir = TFrameDir::In;
    QByteArray Bytes;
    TFrameMark Mark = TFrameMark::None;
    bool Text = false;  // a command or reply of the service exchange
};

// "01 03 00 13": the bytes as upper-case hexadecimal pairs.
QString FrameHex(const QByteArray& bytes);
// The text of a service frame: printable characters as they are (Windows-1251),
// CR and LF as \r and \n, any other byte as \xNN.
QString FrameText(const QByteArray& bytes);
// The mark's text; empty for None.
QString FrameMarkText(TFrameMark mark);

// The length of an RTU frame that starts at data[0] (address, function, ...), read
// from its function code; 0 when it cannot be told (yet). request: read the frame as
// a request of the master rather than a reply.
int RtuFrameLength(const std::uint8_t* data, int count, bool request);

// Whole RTU frames with a good CRC among bytes heard on the line, requests and replies
// alike, as a listener that sends nothing finds them (another master's polling).
// Bytes that belong to no frame are passed over.
class TRtuFrameFinder {
public:
    // Adds bytes heard; returns the frames they complete, in order. A frame whose end
    // has not come yet waits for the next bytes.
    std::vector<QByteArray> Feed(const QByteArray& bytes);
    // The frames among the bytes still waiting, without waiting for more; forgets them.
    std::vector<QByteArray> Flush();

private:
    std::vector<QByteArray> Scan(bool wait);
    QByteArray pending_;
};

// Received bytes that the master did not take, cut into frames: runs of bytes that
// form a frame with a good CRC become frames of their own (AfterTimeout when they
// come from the slave and function of the request that timed out last, else
// Foreign); everything else is Skipped. lateAddress / lateFunc -1: none timed out.
std::vector<TLineFrame> SplitUnclaimed(const QByteArray& bytes, qint64 timeMs, int lateAddress, int lateFunc);

// The frames as the monitor shows them, one line each, a mark right after the direction:
//   "10:15:02.125  Tx  01 03 00 00 00 13 05 C7  Прибор:1  Функция:03  Чтение 0000..0012"
//   "10:15:02.190  Rx  << Ошибка CRC! >>  01 03 26 ..."
// A reply of function 3 or 4 names its registers from the request sent before it.
class TLineMonitorLog {
public:
    // Lines kept; the oldest go beyond them.
    static constexpr int LineLimit = 20000;

    // Where the clock's 0 stands in local time.
    void SetTimeBase(const QDateTime& zero) { zero_ = zero; }
    const QDateTime& TimeBase() const { return zero_; }

    // Adds a frame and returns its line.
    QString Add(const TLineFrame& frame);
    const std::deque<QString>& Lines() const { return lines_; }
    void Clear();

    // The line of a frame; request is the last request sent (for the register numbers).
    QString Line(const TLineFrame& frame) const;
    QString Decoding(const TLineFrame& frame) const;

private:
    QDateTime zero_ = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    QByteArray lastRequest_;
    std::deque<QString> lines_;
};

}  // namespace sdv
