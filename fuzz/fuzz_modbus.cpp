// Fuzz target of the Modbus master. The input is a script of operations: requests
// to a few addresses, received chunks (raw bytes or replies made for the request
// on the line, whole, split, corrupted, after noise), time running, the master
// switched off and on, the port closed and opened, polling stopped, and handlers
// that feed bytes, issue requests, run the clock or close the port from inside
// the events, every frame passed to the line monitor. Checked: no crash or sanitizer
// report, at most one event per transmitted request, and a queue that drains once
// time runs with no new requests.

#include "link/Clock.h"
#include "FuzzCheck.h"
#include "link/Crc16.h"
#include "link/LineMonitor.h"
#include "link/Modbus.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

using namespace sdv;


class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
    bool More() const { return i_ < n_; }
    std::uint8_t Next() { return i_ < n_ ? p_[i_++] : 0; }
    std::uint16_t Next16() { return static_cast<std::uint16_t>((Next() << 8) | Next()); }

private:
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t i_ = 0;
};

constexpr std::uint8_t kAddresses[] = {1, 5, 10, 247};

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// A reply made for a request: variant bit 0 exception, bit 1 bad CRC, bit 2 noise before.
QByteArray ReplyFor(const TModbusPacket& req, std::uint8_t variant)
{
    const std::uint8_t a = req.Address();
    const std::uint8_t f = req.Func();
    QByteArray out;
    out.append(static_cast<char>(a));
    if (variant & 1) {
        out.append(static_cast<char>(f | 0x80));
        out.append(static_cast<char>(variant >> 4));
    } else if (f == 3 || f == 4) {
        const int count = std::min<int>(Be16(req.data + 4), 125);
        out.append(static_cast<char>(f));
        out.append(static_cast<char>(count * 2));
        for (int i = 0; i < count * 2; ++i)
            out.append(static_cast<char>(variant + i));
    } else if (f == 1 || f == 2) {
        const int bytes = std::min<int>((Be16(req.data + 4) + 7) / 8, 250);
        out.append(static_cast<char>(f));
        out.append(static_cast<char>(bytes));
        for (int i = 0; i < bytes; ++i)
            out.append(static_cast<char>(variant * 7 + i));
    } else {
        out = QByteArray(reinterpret_cast<const char*>(req.data), 6);
    }
    AppendCrc16(out);
    if (variant & 2)
        out[out.size() - 1] = static_cast<char>(out[out.size() - 1] ^ 0x5A);
    if (variant & 4)
        out.prepend(QByteArray("\x00\xFF", 2).append(static_cast<char>(a)));
    return out;
}

// The same reply in ASCII framing: ':' hex pairs, LRC, CR LF (bad CRC: bad LRC).
QByteArray AsciiOf(const QByteArray& rtu, bool corrupt)
{
    const QByteArray body = rtu.left(rtu.size() - 2);
    unsigned sum = 0;
    for (char c : body)
        sum += static_cast<std::uint8_t>(c);
    QByteArray lrc(1, static_cast<char>((0x100u - (sum & 0xFFu)) ^ (corrupt ? 1u : 0u)));
    return ":" + (body + lrc).toHex().toUpper() + "\r\n";
}

class Line : public IByteDevice {
public:
    bool SendBlock(const QByteArray& block) override
    {
        ++sent;
        if (onSend)
            onSend(block);
        return true;
    }
    int sent = 0;
    std::function<void(const QByteArray&)> onSend;
};

class Run {
public:
    Run(const std::uint8_t* data, std::size_t size) : s_(data, size)
    {
        mb_.SetDevice(&line_);
        mb_.SetActive(true);
        mb_.SetTimeout(1000);
        mb_.SetDelayPoll(20);
        mb_.SetDelayWrite(5);
        mb_.OnModbusReply = [this](TModbus*, const TModbusPacket& reply, const TModbusRegisterList& regs,
                                   const TModbusCoilList& coils) {
            const std::uint64_t id = mb_.CurrentRequestId();
            FUZZ_CHECK(id != 0);                       // a reply always belongs to the request on the line
            FUZZ_CHECK(answered_.insert(id).second);   // and to no request twice
            FUZZ_CHECK(mb_.GetCurrentRequest() != nullptr);
            FUZZ_CHECK(reply.Address() == mb_.GetCurrentRequest()->Address());
            FUZZ_CHECK((reply.Func() & 0x7F) == mb_.GetCurrentRequest()->Func());
            FUZZ_CHECK(reply.IsCrcOK() || reply.IsLrcOK());
            FUZZ_CHECK(regs.Count() <= 127 && coils.Count() <= 2000);
            React(replyMode_);
        };
        mb_.OnTimeout = [this](TModbus*) {
            const std::uint64_t id = mb_.CurrentRequestId();
            if (id != 0)
                FUZZ_CHECK(answered_.insert(id).second);
            React(timeoutMode_);
        };
        // every frame through the line monitor's splitting and decoding, as while the
        // monitor window is open
        mb_.OnFrame = [this](const TLineFrame& frame) {
            FUZZ_CHECK(!monitor_.Add(frame).isEmpty());
            FUZZ_CHECK(monitor_.Lines().size() <= static_cast<std::size_t>(TLineMonitorLog::LineLimit));
        };
        line_.onSend = [this](const QByteArray&) {
            if (answerInSend_ && depth_ < 3 && mb_.GetCurrentRequest()) {
                ++depth_;
                mb_.DataReceive(ReplyFor(*mb_.GetCurrentRequest(), s_.Next()));
                --depth_;
            }
        };
    }

    void Play()
    {
        int steps = 0;
        while (s_.More() && steps++ < 400) {
            Step(s_.Next());
            FUZZ_CHECK((mb_.GetCurrentRequest() == nullptr) == (mb_.RequestCount() == 0));
        }
        Drain();
    }

private:
    void Request(std::uint8_t kind)
    {
        const std::uint8_t addr = kAddresses[s_.Next() % 4];
        const bool poll = (kind & 0x80) != 0;
        try {
            switch (kind % 8) {
            case 0: mb_.ReadRegisters(s_.Next(), s_.Next() % 20 + 1, addr, poll); break;
            case 1: mb_.WriteRegister(s_.Next(), s_.Next16(), addr); break;
            case 2: mb_.ReadInputRegisters(s_.Next(), s_.Next() % 130, addr, poll); break;
            case 3: mb_.WriteRegisters(s_.Next(), std::vector<std::uint16_t>(s_.Next() % 4, 0x1234), addr); break;
            case 4: mb_.WriteCoil(s_.Next(), (s_.Next() & 1) != 0, addr); break;
            case 5: mb_.WriteCoils(s_.Next(), std::vector<bool>(s_.Next() % 20, true), addr); break;
            case 6: mb_.ReadCoils(s_.Next(), s_.Next16() % 2100, addr, poll); break;
            default: mb_.ReadInputs(s_.Next(), s_.Next() % 40, addr, poll); break;
            }
        } catch (const EModbusError&) {
            FUZZ_CHECK(!mb_.Active());
        }
    }

    void FeedReply()
    {
        const TModbusPacket* head = mb_.GetCurrentRequest();
        const std::uint8_t variant = s_.Next();
        QByteArray reply = head ? ReplyFor(*head, static_cast<std::uint8_t>(mb_.ASCII() ? (variant & ~4) : variant)) : QByteArray("\x05\x03\x02\x00\x01", 5);
        if (mb_.ASCII())
            reply = AsciiOf(reply, (variant & 2) != 0);
        const int pieces = s_.Next() % 4 + 1;
        int pos = 0;
        for (int i = 0; i < pieces && pos < reply.size(); ++i) {
            const int n = i == pieces - 1 ? static_cast<int>(reply.size()) - pos : s_.Next() % 16 + 1;
            mb_.DataReceive(reply.mid(pos, n));
            pos += n;
            if (s_.Next() & 1)
                clock_.RunFor(s_.Next());
        }
    }

    void FeedRaw()
    {
        QByteArray chunk;
        const int n = s_.Next() % 48;
        for (int i = 0; i < n; ++i)
            chunk.append(static_cast<char>(s_.Next()));
        mb_.DataReceive(chunk);
    }

    // What a handler does inside an event, by the bits of mode.
    void React(std::uint8_t mode)
    {
        if (mode == 0 || depth_ >= 3)
            return;
        ++depth_;
        if (mode & 1)
            Request(s_.Next());
        if ((mode & 2) && mb_.GetCurrentRequest())
            mb_.DataReceive(ReplyFor(*mb_.GetCurrentRequest(), s_.Next()));
        if (mode & 4)
            clock_.RunFor(s_.Next() * 8);  // a modal message box
        if (mode & 8)
            FeedRaw();
        if (mode & 16)
            mb_.StopPolling();
        if (mode & 32) {
            mb_.MediumClosed();
            if (mode & 64)
                mb_.MediumOpened();
        }
        if (mode & 128)
            mb_.SetActive(!mb_.Active());
        --depth_;
    }

    void Step(std::uint8_t op)
    {
        switch (op % 17) {
        case 0:
        case 1: Request(s_.Next()); break;
        case 2: FeedRaw(); break;
        case 3:
        case 4: FeedReply(); break;
        case 5: clock_.RunFor(s_.Next() * 8); break;
        case 6: mb_.SetActive(!mb_.Active()); break;
        case 7: mb_.MediumClosed(); break;
        case 8: mb_.MediumOpened(); break;
        case 9: mb_.StopPolling(); break;
        case 10:
            replyMode_ = s_.Next();
            timeoutMode_ = s_.Next();
            break;
        case 11:
            mb_.SetTimeout(50 + s_.Next() * 8);
            maxTimeout_ = std::max(maxTimeout_, mb_.Timeout());
            mb_.SetDelayPoll(s_.Next() % 200);
            mb_.SetDelayWrite(s_.Next() % 20);
            break;
        case 12: mb_.Reset(); break;
        case 13: mb_.SetIgnoreRepeatFunc(!mb_.IgnoreRepeatFunc()); break;
        case 14: answerInSend_ = !answerInSend_; break;
        case 15: mb_.SetASCII(!mb_.ASCII()); break;
        default: mb_.PrepareAddress(s_.Next()); break;
        }
    }

    // No new requests, handlers quiet, time runs: the queue must empty and every
    // timer of the master must end.
    void Drain()
    {
        replyMode_ = 0;
        timeoutMode_ = 0;
        answerInSend_ = false;
        mb_.StopPolling();
        mb_.SetActive(true);
        // A time-out armed earlier may still run with the longest time-out set.
        const int perRequest = maxTimeout_ + 200 + 20 + 1;
        const int limit = (mb_.RequestCount() + 2) * perRequest;
        clock_.RunUntil([this] { return mb_.RequestCount() == 0; }, limit);
        FUZZ_CHECK(mb_.RequestCount() == 0);
        clock_.RunFor(perRequest);
        FUZZ_CHECK(clock_.Pending() == 0);
    }

    Script s_;
    VirtualClock clock_;
    Line line_;
    TLineMonitorLog monitor_;
    TModbus mb_{clock_};
    std::set<std::uint64_t> answered_;
    std::uint8_t replyMode_ = 0;
    std::uint8_t timeoutMode_ = 0;
    bool answerInSend_ = false;
    int depth_ = 0;
    int maxTimeout_ = 1000;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Run run(data, size);
    run.Play();
    return 0;
}
