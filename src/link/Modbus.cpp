#include "link/Modbus.h"

#include "link/Bytes.h"
#include "link/Crc16.h"
#include "link/ModbusDetectors.h"

#include <QtDebug>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

namespace sdv {

namespace {

constexpr int kReadReplyMax = 3 + 255 + 2;  // address, function, byte count, data, CRC
constexpr int kAsciiFrameMax = 1 + 2 * 256 + 2;
constexpr int kPollBlockingMax = 100;        // longer pauses after a reply run on a timer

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

std::uint8_t LrcOf(const std::uint8_t* p, int n)
{
    unsigned sum = 0;
    for (int i = 0; i < n; ++i)
        sum += p[i];
    return static_cast<std::uint8_t>(0x100u - (sum & 0xFFu));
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

// The read replies learn their length from the byte count in their third byte.
// From then on no other detector may take the bytes of this frame (an exception
// reply hidden in the data, for one).
void ReadReplyLength(TDataPackets& packets, TDataPacket& packet)
{
    if (packet.Count() < 3)
        return;
    packet.SetPacketLength(packet.Data()[2] + 5);
    packets.DeactivateAllBut(packets.IndexOf(packet));
}

template <class F>
bool Guarded(F&& f, QString& failure)
{
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    return false;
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
    data[dataLength - 1] = LrcOf(data, dataLength - 1);
}

bool TModbusPacket::IsLrcOK() const { return dataLength >= 3 && data[dataLength - 1] == LrcOf(data, dataLength - 1); }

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

// ---------------------------------------------------------------- TModbus

namespace {

// Where a queued request stands. Only a Sent head takes a reply; Answered and
// TimedOut mean its event is being raised (or its pause runs), Abandoned that its
// reply handler failed and the time-out is to finish it.
enum class TPhase : std::uint8_t { Queued, Sent, Answered, TimedOut, Abandoned };

struct TRequest {
    TModbusPacket packet;
    TPhase phase = TPhase::Queued;
    std::uint64_t serial = 0;  // number of the transmission, 0 while not on the line
    qint64 sentAtMs = 0;       // when it went on the line
    std::uint64_t id = 0;      // the request's own number, given when it is queued
    int timeoutMs = 0;         // its own time-out; 0: the master's
};

// The longest frame of the line: a request on the line has timed out at the latest
// this long (at the line's speed) after its time-out, whatever else the line carries.
constexpr int kLongestFrameBytes = 256;

struct TFrameBuilder {
    std::unique_ptr<TRequest> req = std::make_unique<TRequest>();

    TFrameBuilder(std::uint8_t addr, std::uint8_t func, bool poll)
    {
        req->packet.data[0] = addr;
        req->packet.data[1] = func;
        req->packet.dataLength = 2;
        req->packet.Repeatedly = poll;
    }
    void U8(std::uint8_t v) { req->packet.data[req->packet.dataLength++] = v; }
    void U16(std::uint16_t v)
    {
        U8(static_cast<std::uint8_t>(v >> 8));
        U8(static_cast<std::uint8_t>(v & 0xFF));
    }
    std::unique_ptr<TRequest> Done()
    {
        req->packet.dataLength += 2;
        req->packet.RecalcCrc();
        return std::move(req);
    }
};

}  // namespace

struct TModbus::Impl {
    Impl(TModbus& owner, IClock& c) : q(owner), clock(c) { firstDetector.fill(-1); }

    TModbus& q;
    IClock& clock;
    IByteDevice* fDevice = nullptr;

    bool active = false;
    int timeout = 3000;
    int delayPoll = 0;
    int delayWrite = 0;
    bool ascii = false;
    std::uint8_t address = 10;
    bool ignoreRepeatFunc = false;

    std::deque<std::unique_ptr<TRequest>> stackRequests;
    // Everything runs on one thread; the lock only keeps the queue's own changes
    // whole and is never held while an event, a send or a pause runs.
    std::mutex objLockStackRequest;
    std::uint64_t lastSerial = 0;
    std::uint64_t lastId = 0;

    TDataPackets fPackets;
    std::array<int, 256> firstDetector{};  // first of the sixteen detectors of an address
    int packetAscii = -1;

    TimerId fTimerAsync = 0;
    TimerId timerPoll = 0;
    std::vector<std::uint8_t> listConnectedDevices;
    int speedCnt = 0;
    qint64 speedStopWatch = 0;
    int fSpeed = 0;

    // Received bytes not fed yet. A chunk that arrives while an event of an
    // earlier one runs is fed right away, after the bytes still waiting.
    std::vector<std::uint8_t> rx;
    std::size_t rxPos = 0;
    std::uint64_t mediumEpoch = 0;

    // For the line monitor (only while OnFrame is set): received bytes not yet part
    // of a frame, and the slave and function of the request that timed out last.
    static constexpr qsizetype UnclaimedLimit = 1024;  // four of the longest frames
    QByteArray unclaimed;
    int lateAddress = -1;
    int lateFunc = -1;

    // ----- queue
    TRequest* Head() const { return stackRequests.empty() ? nullptr : stackRequests.front().get(); }
    bool HeadIs(std::uint64_t serial, TPhase phase) const
    {
        const TRequest* h = Head();
        return h && h->serial == serial && h->phase == phase;
    }

    void PrepareAddress(std::uint8_t addr)
    {
        if (firstDetector[addr] >= 0)
            return;
        struct Kind {
            std::uint8_t func;
            bool read;
        };
        static constexpr Kind kinds[8] = {{6, false}, {16, false}, {5, false}, {15, false},
                                          {3, true},  {1, true},   {2, true},  {4, true}};
        int first = -1;
        for (const Kind& k : kinds) {
            TDataPacket::Config c;
            c.Caption = k.read ? "Modbus read reply" : "Modbus write reply";
            c.Begin[0] = addr;
            c.Begin[1] = k.func;
            c.BeginLength = 2;
            c.PacketLength = k.read ? 0 : 8;
            c.PacketLengthMax = k.read ? kReadReplyMax : 8;
            c.OnPacketLength = k.read ? &ReadReplyLength : nullptr;
            c.ResetOthers = true;
            c.Tag = static_cast<std::uint32_t>(k.func) * 256u + addr;
            const int i = fPackets.Add(c);
            if (first < 0)
                first = i;
        }
        for (const Kind& k : kinds) {
            TDataPacket::Config c;
            c.Caption = "Modbus exception reply";
            c.Begin[0] = addr;
            c.Begin[1] = static_cast<std::uint8_t>(k.func | 0x80);
            c.BeginLength = 2;
            c.PacketLength = 5;
            c.PacketLengthMax = 5;
            c.ResetOthers = true;
            c.Tag = static_cast<std::uint32_t>(k.func) * 256u + addr;
            fPackets.Add(c);
        }
        firstDetector[addr] = first;
    }

    void PrepareAscii()
    {
        TDataPacket::Config c;
        c.Caption = "Modbus ASCII frame";
        c.Begin[0] = ':';
        c.BeginLength = 1;
        c.End[0] = '\r';
        c.End[1] = '\n';
        c.EndLength = 2;
        c.PacketLengthMax = kAsciiFrameMax;
        c.ResetOthers = true;
        packetAscii = fPackets.Add(c);
    }

    // Only the detectors of the request on the line listen.
    void ActivateFor(const TModbusPacket& request)
    {
        fPackets.DeactivateAllBut(-1);
        if (ascii) {
            fPackets.SetActive(packetAscii, true);
            return;
        }
        const int first = firstDetector[request.Address()];
        if (first < 0)
            return;
        const std::uint32_t tag = static_cast<std::uint32_t>(request.Func()) * 256u + request.Address();
        for (int i = first; i < first + 16; ++i)
            if (fPackets[i].Tag() == tag)
                fPackets.SetActive(i, true);
    }

    // The time-out of a request: its own, or the master's.
    int TimeoutOf(const TRequest* r) const { return r && r->timeoutMs > 0 ? r->timeoutMs : timeout; }

    std::uint64_t Enqueue(std::unique_ptr<TRequest> req, int timeoutMs = 0)
    {
        if (!active)
            throw EModbusError("Modbus is not Active");
        req->id = ++lastId;
        req->timeoutMs = std::max(0, timeoutMs);
        const std::uint64_t id = req->id;
        bool sendNow = false;
        {
            std::lock_guard<std::mutex> lock(objLockStackRequest);
            const TModbusPacket& p = req->packet;
            bool replaced = false;
            if (ignoreRepeatFunc) {
                for (std::size_t i = 1; i < stackRequests.size(); ++i) {
                    const TModbusPacket& o = stackRequests[i]->packet;
                    if (o.Address() == p.Address() && o.Repeatedly == p.Repeatedly && o.Func() == p.Func() &&
                        o.data[2] == p.data[2] && o.data[3] == p.data[3]) {
                        stackRequests[i] = std::move(req);
                        replaced = true;
                        break;
                    }
                }
            }
            if (!replaced) {
                PrepareAddress(p.Address());
                stackRequests.push_back(std::move(req));
            }
            sendNow = stackRequests.size() == 1;
        }
        if (sendNow)
            SendRequest();
        return id;
    }

    // Takes a request off the queue: one still waiting to be sent goes at once; one on
    // the line is abandoned (its reply is dropped, its time-out only frees the line).
    bool Cancel(std::uint64_t id)
    {
        if (id == 0)
            return false;
        std::lock_guard<std::mutex> lock(objLockStackRequest);
        for (std::size_t i = 0; i < stackRequests.size(); ++i) {
            TRequest& r = *stackRequests[i];
            if (r.id != id)
                continue;
            if (i == 0 && r.phase != TPhase::Queued) {
                if (r.phase == TPhase::Sent)
                    r.phase = TPhase::Abandoned;
                r.packet.Repeatedly = false;
                return r.phase == TPhase::Abandoned;
            }
            stackRequests.erase(stackRequests.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
        return false;
    }

    QByteArray AsciiFrame(const TModbusPacket& p) const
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

    void SendRequest()
    {
        TRequest* h = Head();
        if (!h)
            return;
        ActivateFor(h->packet);
        if (!active) {
            // Not on the line: it goes out when the master is switched on again.
            h->phase = TPhase::Queued;
            h->serial = 0;
            SetAsyncTimeout(0);
            return;
        }
        h->packet.RecalcCrc();
        h->phase = TPhase::Sent;
        h->sentAtMs = clock.NowMs();
        const std::uint64_t serial = h->serial = ++lastSerial;
        const QByteArray block = ascii ? AsciiFrame(h->packet) : h->packet.Bytes();
        if (q.OnFrame) {
            FlushUnclaimed();
            Frame(TFrameDir::Out, block, TFrameMark::None);
        }
        if (fDevice) {
            try {
                fDevice->SendBlock(block);  // a failed send ends by time-out
            } catch (...) {
            }
        }
        // The device may have delivered the reply already while sending.
        if (HeadIs(serial, TPhase::Sent))
            SetAsyncTimeout(TimeoutOf(Head()));
    }

    // Finishes the head request if it still is the transmission serial; sends the next.
    bool NextRequest(std::uint64_t serial)
    {
        bool resend = false;
        bool pause = false;
        {
            std::lock_guard<std::mutex> lock(objLockStackRequest);
            TRequest* h = Head();
            if (!h || h->serial != serial)
                return false;
            if (stackRequests.size() == 1 && h->packet.Repeatedly) {
                resend = true;
            } else {
                std::unique_ptr<TRequest> done = std::move(stackRequests.front());
                stackRequests.pop_front();
                if (done->packet.Repeatedly) {
                    done->phase = TPhase::Queued;
                    done->serial = 0;
                    stackRequests.push_back(std::move(done));
                } else {
                    pause = delayWrite > 0;
                }
            }
        }
        if (resend) {
            SendRequest();
            return true;
        }
        if (pause)
            clock.Sleep(delayWrite);
        bool send = false;
        {
            std::lock_guard<std::mutex> lock(objLockStackRequest);
            send = !stackRequests.empty() && Head()->phase == TPhase::Queued;
        }
        if (send)
            SendRequest();
        return true;
    }

    void SetAsyncTimeout(int ms)
    {
        if (fTimerAsync) {
            clock.Cancel(fTimerAsync);
            fTimerAsync = 0;
        }
        if (ms > 0)
            fTimerAsync = clock.Schedule(ms, [this] {
                fTimerAsync = 0;
                DoAsyncTimeout();
            });
    }

    void StopPollTimer()
    {
        if (timerPoll) {
            clock.Cancel(timerPoll);
            timerPoll = 0;
        }
    }

    // ----- events and logs
    void Diagnostic(const QString& line)
    {
        if (!q.OnDiagnostic)
            return;
        auto handler = q.OnDiagnostic;
        QString failure;
        Guarded([&] { handler(line); }, failure);
    }

    void Frame(TFrameDir dir, const QByteArray& bytes, TFrameMark mark)
    {
        if (!q.OnFrame)
            return;
        auto handler = q.OnFrame;
        QString failure;
        Guarded([&] { handler(TLineFrame{clock.NowMs(), dir, bytes, mark, false}); }, failure);
    }

    // Bytes the detectors passed over go out as skipped bytes or as the frames of
    // other slaves or of a request that timed out.
    void FlushUnclaimed()
    {
        if (unclaimed.isEmpty())
            return;
        const QByteArray bytes = std::exchange(unclaimed, QByteArray());
        if (!q.OnFrame)
            return;
        for (const TLineFrame& f : SplitUnclaimed(bytes, clock.NowMs(), lateAddress, lateFunc))
            Frame(f.Dir, f.Bytes, f.Mark);
    }

    // A detector completed a frame of len bytes: the bytes before it were skipped.
    void ClaimFrame(int len)
    {
        if (unclaimed.size() > len) {
            unclaimed.chop(len);
            FlushUnclaimed();
        }
        unclaimed.clear();
    }

    void DoFatalErrors(const QString& text)
    {
        if (q.OnFatalError) {
            auto handler = q.OnFatalError;
            QString failure;
            if (Guarded([&] { handler(text); }, failure))
                return;
            qWarning("%s (%s)", qPrintable(text), qPrintable(failure));
            return;
        }
        qWarning("%s", qPrintable(text));
    }

    void DeviceState(std::uint8_t id, bool connected)
    {
        Diagnostic(QStringLiteral("Modbus device #") + QString::number(id) +
                   (connected ? QStringLiteral(" is connected.") : QStringLiteral(" is disconnected.")));
        if (!q.OnDeviceState)
            return;
        auto handler = q.OnDeviceState;
        QString failure;
        if (!Guarded([&] { handler(&q, id, connected); }, failure))
            DoFatalErrors(QStringLiteral("Error on call OnDeviceState() handler. ") + failure);
    }

    void Connected(std::uint8_t id)
    {
        if (std::find(listConnectedDevices.begin(), listConnectedDevices.end(), id) != listConnectedDevices.end())
            return;
        listConnectedDevices.push_back(id);
        DeviceState(id, true);
    }

    void Disconnected(std::uint8_t id)
    {
        auto it = std::find(listConnectedDevices.begin(), listConnectedDevices.end(), id);
        if (it == listConnectedDevices.end())
            return;
        listConnectedDevices.erase(it);
        DeviceState(id, false);
    }

    void CountSpeed()
    {
        ++speedCnt;
        const qint64 now = clock.NowMs();
        if (now - speedStopWatch >= 1000) {
            fSpeed = speedCnt;
            speedCnt = 0;
            speedStopWatch = now;
        }
    }

    void ReportException(const TModbusPacket& reply)
    {
        Diagnostic(QStringLiteral("Modbus replies EXCEPTION: ") + reply.ExceptionMessage());
    }

    void Decode(const TModbusPacket& reply, int checkLength, std::uint16_t reqStart, std::uint16_t reqCount,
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
        case 15:
            break;
        default:
            if (reply.IsException())
                ReportException(reply);
            break;
        }
    }

    // A detector completed a frame (RTU: with its CRC; ASCII: with its LRC).
    void PacketDetected(const std::uint8_t* frame, int len, bool withLrc)
    {
        TRequest* h = Head();
        if (!h || h->phase != TPhase::Sent) {
            // Nothing awaits a reply: a late or repeated frame.
            Frame(TFrameDir::In, QByteArray(reinterpret_cast<const char*>(frame), len), TFrameMark::AfterTimeout);
            Diagnostic(QStringLiteral("Modbus: reply without a request ignored"));
            return;
        }
        if (withLrc && (len < 2 || frame[0] != h->packet.Address() || (frame[1] & 0x7F) != h->packet.Func()))
            return;  // another slave's or another function's frame
        // Copy what the decoding needs of the request: the events may end it.
        const std::uint64_t serial = h->serial;
        const std::uint16_t reqStart = Be16(h->packet.data + 2);
        const std::uint16_t reqCount = Be16(h->packet.data + 4);
        h->phase = TPhase::Answered;
        StopPollTimer();
        SetAsyncTimeout(0);

        TModbusPacket reply;
        reply.AssignData(frame, len);
        const bool checkOk = withLrc ? reply.IsLrcOK() : reply.IsCrcOK();
        Frame(TFrameDir::In, reply.Bytes(), checkOk ? TFrameMark::None : TFrameMark::BadCrc);
        if (!checkOk) {
            // Not the reply: the request waits on for a good one until its time-out,
            // which is then its own (the chunk's end sets it again).
            Diagnostic(withLrc ? QStringLiteral("Modbus: LRC WRONG! ") : QStringLiteral("Modbus: CRC WRONG! "));
            if (HeadIs(serial, TPhase::Answered))
                Head()->phase = TPhase::Sent;
            return;
        }
        CountSpeed();
        Connected(reply.Address());

        if (q.OnModbusReply) {
            TModbusRegisterList argRegisters;
            TModbusCoilList argCoils;
            Decode(reply, withLrc ? 1 : 2, reqStart, reqCount, argRegisters, argCoils);
            if (!HeadIs(serial, TPhase::Answered))
                return;  // a log or device-state handler closed the port meanwhile
            auto handler = q.OnModbusReply;
            QString failure;
            if (!Guarded([&] { handler(&q, reply, argRegisters, argCoils); }, failure)) {
                // The pause and the next request of this reply do not run; the
                // time-out that follows finishes the request.
                if (HeadIs(serial, TPhase::Answered))
                    Head()->phase = TPhase::Abandoned;
                DoFatalErrors(QStringLiteral("Error on call OnModbusReply() handler. ") + failure);
                return;
            }
        }
        if (!HeadIs(serial, TPhase::Answered))
            return;  // the handler closed the port: the request is gone
        if (delayPoll <= kPollBlockingMax) {
            if (delayPoll > 0)
                clock.Sleep(delayPoll);
            NextRequest(serial);
        } else {
            timerPoll = clock.Schedule(delayPoll, [this, serial] {
                timerPoll = 0;
                if (NextRequest(serial) && stackRequests.empty())
                    SetAsyncTimeout(timeout);  // the silence after the reply, as without the pause
            });
        }
    }

    void AsciiDetected(const std::uint8_t* text, int len)
    {
        // ':' hex pairs CR LF
        const int digits = len - 3;
        std::array<std::uint8_t, TModbusPacket::MaxLength> bin{};
        const int n = digits / 2;
        bool ok = digits >= 6 && digits % 2 == 0 && n <= TModbusPacket::MaxLength;
        for (int i = 0; ok && i < n; ++i) {
            const int hi = HexDigit(text[1 + 2 * i]);
            const int lo = HexDigit(text[2 + 2 * i]);
            ok = hi >= 0 && lo >= 0;
            bin[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((hi << 4) | (lo & 0x0F));
        }
        if (!ok) {
            Diagnostic(QStringLiteral("Modbus: malformed ASCII frame ignored"));
            return;
        }
        PacketDetected(bin.data(), n, true);
    }

    // After every chunk the time-out measures the silence anew, unless a reply or
    // time-out event of the head request is still running. A request on the line
    // times out at the latest its time-out plus the line time of the longest frame
    // after it was sent: bytes that keep coming (noise, other masters' traffic) do
    // not keep it waiting for ever.
    void ChunkDone(int rememberedTimeout, std::uint64_t epoch)
    {
        const TRequest* h = Head();
        if (h && (h->phase == TPhase::Answered || h->phase == TPhase::TimedOut))
            return;
        if (!active || (epoch != mediumEpoch && !h)) {
            SetAsyncTimeout(0);
            return;
        }
        qint64 wait = rememberedTimeout;
        if (h && h->phase == TPhase::Sent) {
            const qint64 frameMs = fDevice ? (qint64{fDevice->ByteTimeUs()} * kLongestFrameBytes + 999) / 1000 : 0;
            const qint64 left = h->sentAtMs + rememberedTimeout + frameMs - clock.NowMs();
            wait = std::clamp<qint64>(left, 1, rememberedTimeout);
        }
        SetAsyncTimeout(static_cast<int>(wait));
    }

    void DoProcessing(const QByteArray& chunk)
    {
        const int rememberedTimeout = TimeoutOf(Head());
        if (!active || fPackets.Count() == 0)
            return;
        const std::uint64_t epoch = mediumEpoch;
        rx.insert(rx.end(), chunk.begin(), chunk.end());
        while (rxPos < rx.size()) {
            if (!active) {
                // Switched off by an event: the rest of the bytes is not looked at.
                rx.clear();
                rxPos = 0;
                break;
            }
            const std::uint8_t byte = rx[rxPos++];
            if (q.OnFrame) {
                unclaimed.append(static_cast<char>(byte));
                // a line that chatters while nothing is asked is shown in pieces,
                // never kept without end
                if (unclaimed.size() >= UnclaimedLimit)
                    FlushUnclaimed();
            }
            const int index = fPackets.Feed(byte);
            if (index < 0)
                continue;
            TDataPacket& winner = fPackets[index];
            std::array<std::uint8_t, kAsciiFrameMax> frame;
            const int len = std::min<int>(winner.Count(), static_cast<int>(frame.size()));
            std::memcpy(frame.data(), winner.Data(), static_cast<std::size_t>(len));
            const bool isAscii = index == packetAscii;
            ClaimFrame(len);
            // The frame is copied: the detectors start over before the events run.
            if (winner.ResetOthers())
                fPackets.ResetAll();
            else
                fPackets.ResetOne(index);
            if (isAscii)
                AsciiDetected(frame.data(), len);
            else
                PacketDetected(frame.data(), len, false);
        }
        if (rxPos >= rx.size()) {
            rx.clear();
            rxPos = 0;
        }
        ChunkDone(rememberedTimeout, epoch);
    }

    void DoAsyncTimeout()
    {
        TRequest* h = Head();
        std::uint64_t serial = 0;
        if (h && (h->phase == TPhase::Answered || h->phase == TPhase::TimedOut))
            return;  // its reply or time-out is being handled already
        FlushUnclaimed();
        if (h && h->phase == TPhase::Sent && fDevice && fDevice->DropUnsent()) {
            // It never reached the line: the port fails with the reason, and its
            // closing ends the request.
            return;
        }
        if (h && (h->phase == TPhase::Sent || h->phase == TPhase::Abandoned)) {
            serial = h->serial;
            if (h->phase == TPhase::Sent)
                Frame(TFrameDir::In, QByteArray(), TFrameMark::Timeout);
            lateAddress = h->packet.Address();
            lateFunc = h->packet.Func();
            h->phase = TPhase::TimedOut;
        }
        if (q.OnTimeout) {
            auto handler = q.OnTimeout;
            QString failure;
            if (!Guarded([&] { handler(&q); }, failure))
                DoFatalErrors(QStringLiteral("EXCEPTION in OnTimout handler.") + failure);
        }
        if (serial == 0 || !HeadIs(serial, TPhase::TimedOut))
            return;
        Disconnected(Head()->packet.Address());
        NextRequest(serial);
    }

    void MediumClosed()
    {
        FlushUnclaimed();
        q.StopPolling();
        ++mediumEpoch;
        fPackets.ResetAll();
        rx.clear();
        rxPos = 0;
        StopPollTimer();
        SetAsyncTimeout(0);
        {
            std::lock_guard<std::mutex> lock(objLockStackRequest);
            stackRequests.clear();
        }
        const std::vector<std::uint8_t> was = std::move(listConnectedDevices);
        listConnectedDevices.clear();
        for (std::uint8_t id : was)
            DeviceState(id, false);
        Diagnostic(QStringLiteral("Medium Closed"));
    }

    void SetActive(bool on)
    {
        if (active == on)
            return;
        active = on;
        if (!on)
            return;
        // A head that was held back, or lost its time-out while the master was
        // off, is taken up again.
        TRequest* h = Head();
        if (!h)
            return;
        if (h->phase == TPhase::Queued)
            SendRequest();
        else if ((h->phase == TPhase::Sent || h->phase == TPhase::Abandoned) && fTimerAsync == 0)
            SetAsyncTimeout(TimeoutOf(h));
    }
};

TModbus::TModbus(IClock& clock) : d(std::make_unique<Impl>(*this, clock))
{
    d->PrepareAscii();
    d->PrepareAddress(d->address);
}

TModbus::~TModbus()
{
    d->StopPollTimer();
    d->SetAsyncTimeout(0);
}

void TModbus::SetDevice(IByteDevice* device) { d->fDevice = device; }

bool TModbus::Active() const { return d->active; }
void TModbus::SetActive(bool on) { d->SetActive(on); }
int TModbus::Timeout() const { return d->timeout; }
void TModbus::SetTimeout(int ms) { d->timeout = std::max(1, ms); }
int TModbus::DelayPoll() const { return d->delayPoll; }
void TModbus::SetDelayPoll(int ms) { d->delayPoll = std::max(0, ms); }
int TModbus::DelayWrite() const { return d->delayWrite; }
void TModbus::SetDelayWrite(int ms) { d->delayWrite = std::max(0, ms); }
bool TModbus::ASCII() const { return d->ascii; }
void TModbus::SetASCII(bool on) { d->ascii = on; }
std::uint8_t TModbus::Address() const { return d->address; }
void TModbus::SetAddress(std::uint8_t a) { d->address = a; }
bool TModbus::IgnoreRepeatFunc() const { return d->ignoreRepeatFunc; }
void TModbus::SetIgnoreRepeatFunc(bool on) { d->ignoreRepeatFunc = on; }

// ----- requests

std::uint64_t TModbus::ReadRegisters(std::uint16_t regBase, int count, std::uint8_t addr, bool poll, int timeoutMs)
{
    TFrameBuilder f(addr, 3, poll);
    f.U16(regBase);
    f.U16(static_cast<std::uint16_t>(count));
    return d->Enqueue(f.Done(), timeoutMs);
}
void TModbus::ReadRegisters(std::uint16_t regBase, int count, bool poll) { ReadRegisters(regBase, count, Address(), poll); }

std::uint64_t TModbus::WriteRegister(std::uint16_t reg, std::uint16_t val, std::uint8_t addr, int timeoutMs)
{
    TFrameBuilder f(addr, 6, false);
    f.U16(reg);
    f.U16(val);
    return d->Enqueue(f.Done(), timeoutMs);
}
void TModbus::WriteRegister(std::uint16_t reg, std::uint16_t val) { WriteRegister(reg, val, Address()); }

void TModbus::ReadInputRegisters(std::uint16_t regBase, int count, std::uint8_t addr, bool poll)
{
    TFrameBuilder f(addr, 4, poll);
    f.U16(regBase);
    f.U16(static_cast<std::uint16_t>(count));
    d->Enqueue(f.Done());
}
void TModbus::ReadInputRegisters(std::uint16_t regBase, int count, bool poll)
{
    ReadInputRegisters(regBase, count, Address(), poll);
}

void TModbus::WriteRegisters(std::uint16_t reg, const std::vector<std::uint16_t>& values, std::uint8_t addr)
{
    if (values.size() >= 128)
        throw EModbusError("Modbus data length too long");
    TFrameBuilder f(addr, 16, false);
    f.U16(reg);
    f.U16(static_cast<std::uint16_t>(values.size()));
    f.U8(static_cast<std::uint8_t>(values.size() * 2));
    for (std::uint16_t v : values)
        f.U16(v);
    d->Enqueue(f.Done());
}
void TModbus::WriteRegisters(std::uint16_t reg, const std::vector<std::uint16_t>& values)
{
    WriteRegisters(reg, values, Address());
}

void TModbus::WriteCoil(std::uint16_t coil, bool value, std::uint8_t addr)
{
    TFrameBuilder f(addr, 5, false);
    f.U16(coil);
    f.U16(value ? 0xFF00 : 0x0000);
    d->Enqueue(f.Done());
}
void TModbus::WriteCoil(std::uint16_t coil, bool value) { WriteCoil(coil, value, Address()); }

void TModbus::WriteCoils(std::uint16_t coil, const std::vector<bool>& values, std::uint8_t addr)
{
    if (values.size() > 1968)
        throw EModbusError("Modbus data length too long");
    TFrameBuilder f(addr, 15, false);
    f.U16(coil);
    f.U16(static_cast<std::uint16_t>(values.size()));
    const std::size_t bytes = (values.size() + 7) / 8;
    f.U8(static_cast<std::uint8_t>(bytes));
    for (std::size_t b = 0; b < bytes; ++b) {
        std::uint8_t packed = 0;
        for (std::size_t bit = 0; bit < 8 && b * 8 + bit < values.size(); ++bit)
            if (values[b * 8 + bit])
                packed = static_cast<std::uint8_t>(packed | (1u << bit));
        f.U8(packed);
    }
    d->Enqueue(f.Done());
}
void TModbus::WriteCoils(std::uint16_t coil, const std::vector<bool>& values) { WriteCoils(coil, values, Address()); }

void TModbus::ReadCoils(std::uint16_t coilBase, int count, std::uint8_t addr, bool poll)
{
    TFrameBuilder f(addr, 1, poll);
    f.U16(coilBase);
    f.U16(static_cast<std::uint16_t>(count));
    d->Enqueue(f.Done());
}
void TModbus::ReadCoils(std::uint16_t coilBase, int count, bool poll) { ReadCoils(coilBase, count, Address(), poll); }

void TModbus::ReadInputs(std::uint16_t inputBase, int count, std::uint8_t addr, bool poll)
{
    TFrameBuilder f(addr, 2, poll);
    f.U16(inputBase);
    f.U16(static_cast<std::uint16_t>(count));
    d->Enqueue(f.Done());
}
void TModbus::ReadInputs(std::uint16_t inputBase, int count, bool poll) { ReadInputs(inputBase, count, Address(), poll); }

// ----- queue and state

void TModbus::StopPolling()
{
    std::lock_guard<std::mutex> lock(d->objLockStackRequest);
    for (auto& r : d->stackRequests)
        r->packet.Repeatedly = false;
}

void TModbus::DropRequests()
{
    d->StopPollTimer();
    d->SetAsyncTimeout(0);
    bool any = false;
    {
        std::lock_guard<std::mutex> lock(d->objLockStackRequest);
        any = !d->stackRequests.empty();
        d->stackRequests.clear();
    }
    if (any && d->fDevice)
        d->fDevice->DropUnsent();
}

const TModbusPacket* TModbus::GetCurrentRequest() const
{
    const TRequest* h = d->Head();
    return h ? &h->packet : nullptr;
}

std::uint64_t TModbus::CurrentRequestId() const
{
    const TRequest* h = d->Head();
    return h ? h->serial : 0;
}

std::uint64_t TModbus::EventRequest() const
{
    const TRequest* h = d->Head();
    return h && (h->phase == TPhase::Answered || h->phase == TPhase::TimedOut) ? h->id : 0;
}

bool TModbus::Cancel(std::uint64_t request) { return d->Cancel(request); }

int TModbus::CurrentTimeout() const { return d->TimeoutOf(d->Head()); }

bool TModbus::OnLine(std::uint64_t request) const
{
    const TRequest* h = d->Head();
    return request != 0 && h && h->id == request && h->phase != TPhase::Queued;
}

bool TModbus::Holds(std::uint64_t request) const
{
    for (const auto& r : d->stackRequests)
        if (r->id == request)
            return true;
    return false;
}

int TModbus::RequestCount() const { return static_cast<int>(d->stackRequests.size()); }

bool TModbus::IsConnectedDevice(std::uint8_t id) const
{
    return std::find(d->listConnectedDevices.begin(), d->listConnectedDevices.end(), id) !=
           d->listConnectedDevices.end();
}

int TModbus::Speed() const { return d->fSpeed; }

void TModbus::Reset() { d->fPackets.ResetAll(); }

void TModbus::PrepareAddress(std::uint8_t addr) { d->PrepareAddress(addr); }
int TModbus::DetectorCount() const { return d->fPackets.Count(); }
std::size_t TModbus::DetectorMemory() const { return d->fPackets.MemoryUse(); }

void TModbus::DataReceive(const QByteArray& chunk) { d->DoProcessing(chunk); }

void TModbus::MediumOpened()
{
    d->fPackets.ResetAll();
    d->Diagnostic(QStringLiteral("Medium Opened"));
}

void TModbus::MediumClosed() { d->MediumClosed(); }

void TModbus::DataSent()
{
    const auto* h = d->Head();
    if (d->active && h && h->phase == TPhase::Sent && d->fTimerAsync)
        d->SetAsyncTimeout(d->TimeoutOf(h));
}

}  // namespace sdv
