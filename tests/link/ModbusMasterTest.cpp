// The Modbus RTU master on virtual time: frames on the wire, reply recognition,
// time-outs and pauses, the queue, and handlers that re-enter the master.

#include "link/Clock.h"
#include "link/Crc16.h"
#include "link/Modbus.h"
#include "support/Frames.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using namespace sdv;

using test::Bytes;

using test::ReadReply;
using test::WithCrc;
// Lets the tests pass a braced byte list. Bytes() turns the list into a QByteArray, so the inner
// call picks the test support overload and does not recurse.
QByteArray WithCrc(std::initializer_list<int> bytes) { return WithCrc(Bytes(bytes)); }

// Neighbouring values differ by 0x0101, so both bytes change from one register to the next:
// 0x1000, 0x1101, 0x1202. A decoder that swaps the bytes or is off by one register then gives a
// visibly wrong value.
std::vector<std::uint16_t> Values(int n, std::uint16_t first = 0x1000)
{
    std::vector<std::uint16_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(static_cast<std::uint16_t>(first + i * 0x0101));
    return v;
}

// The port as the master sees it: records every block with its virtual send time.
class FakeLine : public IByteDevice {
public:
    explicit FakeLine(IClock& clock) : clock_(clock) {}
    bool SendBlock(const QByteArray& block) override
    {
        // Recorded before any simulated failure, so a block whose send throws or returns false
        // still counts in sent and in SendTimes().
        sent.push_back({clock_.NowMs(), block});
        if (throwOnSend)
            throw std::runtime_error("port gone");
        // Runs before SendBlock returns, so a test can deliver a reply while the master is still
        // inside its send call.
        if (onSend)
            onSend(block);
        return !failSends;
    }

    struct Frame {
        qint64 t;
        QByteArray bytes;
    };
    // Microseconds per byte on the line. The master derives from it how long the longest frame may
    // take; 0 adds no such allowance to the time-out.
    int ByteTimeUs() const override { return byteTimeUs; }

    std::vector<Frame> sent;
    int byteTimeUs = 0;  // unknown, unless a test sets it
    bool failSends = false;
    bool throwOnSend = false;
    std::function<void(const QByteArray&)> onSend;
    // DropUnsent: how often it was asked, and whether the request was still held
    // for a far end that had not confirmed the line settings.
    bool DropUnsent() override
    {
        ++dropped;
        return heldUnconfirmed;
    }
    int dropped = 0;
    bool heldUnconfirmed = false;

private:
    IClock& clock_;
};

// A snapshot of one callback. The request and the queue change once the handler returns, so
// everything a test compares later has to be copied during the event.
struct Event {
    enum Kind { Reply, Timeout } kind;
    qint64 t;
    QByteArray reply;                                   // Reply
    std::vector<std::pair<int, int>> registers;         // Reply
    std::vector<std::pair<int, int>> coils;             // Reply
    bool isException = false;
    QString exceptionMessage;
    std::optional<QByteArray> current;                  // GetCurrentRequest during the event
    int queued = 0;                                     // RequestCount during the event
};

class ModbusMaster : public ::testing::Test {
protected:
    // Declared before line and mb because both are constructed from it. Members are destroyed in
    // reverse order, so the clock also outlives them.
    VirtualClock clock;
    FakeLine line{clock};
    TModbus mb{clock};
    std::vector<Event> events;
    QStringList diag;
    QStringList fatal;
    std::vector<std::pair<int, bool>> deviceStates;
    // Extra actions run inside the events after they are recorded.
    std::function<void()> onReply;
    std::function<void()> onTimeout;

    void SetUp() override
    {
        // The main window's settings.
        mb.SetDevice(&line);
        // Needed before any request: an inactive master throws from ReadRegisters and the write
        // calls instead of queueing.
        mb.SetActive(true);
        mb.SetTimeout(1000);
        // The two pauses add up after the reply to a one-shot request: 20 + 5 = 25 ms, the figure
        // behind most send times below. A polling request waits just the 20 ms, and after a
        // time-out just the 5 ms apply.
        mb.SetDelayPoll(20);
        mb.SetDelayWrite(5);
        mb.SetAddress(0);
        mb.OnModbusReply = [this](TModbus* sender, const TModbusPacket& r, const TModbusRegisterList& regs,
                                  const TModbusCoilList& coils) {
            EXPECT_EQ(sender, &mb);
            // Current() and RequestCount() are read while the handler runs, which shows whether
            // the answered request is still at the head of the queue.
            Event e{Event::Reply, clock.NowMs(), r.Bytes(), {}, {}, r.IsException(), r.ExceptionMessage(), Current(),
                    mb.RequestCount()};
            for (int i = 0; i < regs.Count(); ++i)
                e.registers.emplace_back(regs.GetRegNumber(i), regs.GetRegValue(i));
            for (int i = 0; i < coils.Count(); ++i)
                e.coils.emplace_back(coils.GetCoilNumber(i), coils.GetCoilValue(i) != 0);
            // Stored before the test's extra action, so the event is kept even if that action
            // throws, and events raised from inside it come later in the list.
            events.push_back(e);
            if (onReply)
                onReply();
        };
        mb.OnTimeout = [this](TModbus* sender) {
            EXPECT_EQ(sender, &mb);
            events.push_back({Event::Timeout, clock.NowMs(), {}, {}, {}, false, {}, Current(), mb.RequestCount()});
            if (onTimeout)
                onTimeout();
        };
        mb.OnDiagnostic = [this](const QString& line) { diag << line; };
        mb.OnFatalError = [this](const QString& text) { fatal << text; };
        mb.OnDeviceState = [this](TModbus*, std::uint8_t id, bool on) { deviceStates.emplace_back(id, on); };
    }

    // Returns a copy of the head request's bytes, which stays valid after the request has left the
    // queue. An empty optional stands for a null GetCurrentRequest.
    std::optional<QByteArray> Current() const
    {
        const TModbusPacket* p = mb.GetCurrentRequest();
        if (!p)
            return std::nullopt;
        return p->Bytes();
    }

    // May return later in virtual time than it was called: a recognised reply runs the handler and
    // then the short pauses, and may send the next request, all inside this call.
    void Feed(const QByteArray& chunk) { mb.DataReceive(chunk); }
    // Lets virtual time run up to the absolute time t.
    void RunTo(qint64 t) { clock.RunFor(static_cast<int>(t - clock.NowMs())); }

    int CountOf(Event::Kind k) const
    {
        int n = 0;
        for (const Event& e : events)
            n += e.kind == k;
        return n;
    }
    // The send time of each block handed to the port, in order. Comparing the whole list checks
    // the number of transmissions and their pauses together.
    std::vector<qint64> SendTimes() const
    {
        std::vector<qint64> t;
        for (const auto& f : line.sent)
            t.push_back(f.t);
        return t;
    }
};

using Times = std::vector<qint64>;
using Regs = std::vector<std::pair<int, int>>;

// ---------------------------------------------------------------- frames on the wire

TEST_F(ModbusMaster, FirstRequestGoesOutAtOnceTheNextOnlyQueues)
{
    // The arguments are start register, count, slave address and polling flag. Address 247 is F7
    // on the wire, and the CRC 81 5D is written out rather than computed by the helper.
    mb.ReadRegisters(1, 2, 247, false);
    ASSERT_EQ(line.sent.size(), 1u);
    EXPECT_EQ(line.sent[0].bytes, Bytes({0xF7, 0x03, 0x00, 0x01, 0x00, 0x02, 0x81, 0x5D}));
    EXPECT_EQ(line.sent[0].t, 0);

    mb.ReadRegisters(0, 19, 5, false);
    EXPECT_EQ(line.sent.size(), 1u) << "one request on the line at a time";
    // The count includes the request on the line, which stays at the head of the queue until it is
    // answered or times out.
    EXPECT_EQ(mb.RequestCount(), 2);
    ASSERT_NE(mb.GetCurrentRequest(), nullptr);
    EXPECT_EQ(mb.GetCurrentRequest()->Bytes(), line.sent[0].bytes);
}

TEST_F(ModbusMaster, TimeOutCountsFromWhenHeldBytesLeftTheChannel)
{
    mb.ReadRegisters(0, 19, 5, false);
    RunTo(300);
    // Restarts the wait at 300, so the time-out is due at 300 + 1000 = 1300 and not at 1000.
    mb.DataSent();  // a network channel sent the request only now
    RunTo(1200);
    EXPECT_TRUE(events.empty()) << "no time-out 1000 ms after the call";
    RunTo(1300);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Event::Timeout);
    EXPECT_EQ(events[0].t, 1300);

    // with nothing on the line it changes nothing
    mb.DataSent();
    // The queue is empty by now, so DataSent must not start a new wait; if it did, a second
    // time-out would show up around 2300.
    RunTo(5000);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(ModbusMaster, RequestFramesOfEveryFunction)
{
    // Used by the calls that name no address, which are the last two cases of the table.
    mb.SetAddress(7);
    struct Case {
        const char* name;
        std::function<void()> call;
        QByteArray frame;  // without the CRC
    };
    // The calls are stored and run one by one in the loop below. Coils are packed with the first
    // one in bit 0: 1,0,1,1,0,0,1,1 gives CD, and the remaining 1,0 gives 01, so ten coils take
    // two data bytes.
    const std::vector<Case> cases = {
        {"read registers", [&] { mb.ReadRegisters(0, 19, 5, false); }, Bytes({0x05, 0x03, 0x00, 0x00, 0x00, 0x13})},
        {"write register", [&] { mb.WriteRegister(8, 0x0123, 5); }, Bytes({0x05, 0x06, 0x00, 0x08, 0x01, 0x23})},
        {"read input registers", [&] { mb.ReadInputRegisters(0x10, 2, 9, false); },
         Bytes({0x09, 0x04, 0x00, 0x10, 0x00, 0x02})},
        {"write registers", [&] { mb.WriteRegisters(0x20, {0x1234, 0xABCD}, 9); },
         Bytes({0x09, 0x10, 0x00, 0x20, 0x00, 0x02, 0x04, 0x12, 0x34, 0xAB, 0xCD})},
        {"write coil on", [&] { mb.WriteCoil(3, true, 9); }, Bytes({0x09, 0x05, 0x00, 0x03, 0xFF, 0x00})},
        {"write coil off", [&] { mb.WriteCoil(3, false, 9); }, Bytes({0x09, 0x05, 0x00, 0x03, 0x00, 0x00})},
        {"write coils", [&] { mb.WriteCoils(0x13, {1, 0, 1, 1, 0, 0, 1, 1, 1, 0}, 9); },
         Bytes({0x09, 0x0F, 0x00, 0x13, 0x00, 0x0A, 0x02, 0xCD, 0x01})},
        {"read coils", [&] { mb.ReadCoils(0x13, 0x25, 9, false); }, Bytes({0x09, 0x01, 0x00, 0x13, 0x00, 0x25})},
        {"read inputs", [&] { mb.ReadInputs(0xC4, 0x16, 9, false); }, Bytes({0x09, 0x02, 0x00, 0xC4, 0x00, 0x16})},
        {"read, default address", [&] { mb.ReadRegisters(0, 1, false); }, Bytes({0x07, 0x03, 0x00, 0x00, 0x00, 0x01})},
        {"write, default address", [&] { mb.WriteRegister(0x63, 0x2C6E); },
         Bytes({0x07, 0x06, 0x00, 0x63, 0x2C, 0x6E})},
    };
    for (const Case& c : cases) {
        mb.MediumClosed();  // empty queue: the next request goes out at once
        line.sent.clear();
        c.call();
        ASSERT_EQ(line.sent.size(), 1u) << c.name;
        EXPECT_EQ(line.sent[0].bytes, WithCrc(c.frame)) << c.name;
    }
    // The read of 19 registers at address 5: 05 03 00 00 00 13 with its CRC.
    mb.MediumClosed();
    line.sent.clear();
    // The expected CRC bytes 05 83 are literal here. The loop above takes its CRC from the test
    // helper, so this line ties the result to fixed bytes.
    mb.ReadRegisters(0, 19, 5, false);
    EXPECT_EQ(line.sent[0].bytes, Bytes({0x05, 0x03, 0x00, 0x00, 0x00, 0x13, 0x05, 0x83}));
}

TEST_F(ModbusMaster, TooManyValuesAreRefusedBeforeQueueing)
{
    try {
        mb.WriteRegisters(0, std::vector<std::uint16_t>(128, 1), 5);
        FAIL() << "128 values were taken";
    } catch (const EModbusError& e) {
        EXPECT_STREQ(e.what(), "Modbus data length too long");
    }
    // The refusal has to come before the request enters the queue; a half-accepted write would
    // block the line or be sent truncated.
    EXPECT_EQ(mb.RequestCount(), 0);
    mb.WriteRegisters(0, std::vector<std::uint16_t>(127, 1), 5);
    ASSERT_EQ(line.sent.size(), 1u);
    // Seven header bytes (address, function, two for the start, two for the quantity, one byte
    // count), 127 * 2 = 254 data bytes and two for the CRC make 263.
    EXPECT_EQ(line.sent[0].bytes.size(), 7 + 254 + 2);
    // 1969 coils need 247 data bytes, one coil more than the 1968 that Modbus allows in one write.
    // The write still waiting for its reply plays no part in this refusal.
    EXPECT_THROW(mb.WriteCoils(0, std::vector<bool>(1969, true), 5), EModbusError);
}

TEST_F(ModbusMaster, CrcIsComputedAgainForEveryTransmission)
{
    mb.ReadRegisters(0, 2, 5, true);  // a polling request goes out again and again
    // GetCurrentRequest gives a const pointer to the queued packet itself. Casting the const away
    // lets the test change the stored frame in place, so the change is still there at the next
    // transmission.
    auto* head = const_cast<TModbusPacket*>(mb.GetCurrentRequest());
    ASSERT_NE(head, nullptr);
    head->data[3] = 0x07;  // changed after its first transmission
    // Completes the polling request. It is alone in the queue, so after the pause it goes out
    // again before Feed returns.
    Feed(ReadReply(5, {1, 2}));
    ASSERT_EQ(line.sent.size(), 2u);
    // Start register 7 with a matching CRC: a checksum kept from the first transmission would
    // still belong to start register 0.
    EXPECT_EQ(line.sent[1].bytes, WithCrc({0x05, 0x03, 0x00, 0x07, 0x00, 0x02}));
}

// ---------------------------------------------------------------- recognising replies

TEST_F(ModbusMaster, ReplyAfterLineNoise)
{
    mb.ReadRegisters(1, 2, 247, false);
    // Noise, with a stray F7 F7 right before the frame: the second F7 starts it.
    Feed(Bytes({0x00, 0xF7, 0x55, 0x03, 0xFF, 0xF7, 0xF7}) + ReadReply(247, {0x0012, 0x3456}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Event::Reply);
    EXPECT_EQ(events[0].registers, (Regs{{1, 0x0012}, {2, 0x3456}}));
    // The packet given to the handler holds just the recognised frame, without the noise in front
    // of it.
    EXPECT_EQ(events[0].reply, ReadReply(247, {0x0012, 0x3456}));
}

TEST_F(ModbusMaster, FortyThreeByteReplyOfNineteenRegisters)
{
    mb.ReadRegisters(100, 19, 5, false);
    const QByteArray reply = ReadReply(5, Values(19));
    // Address, function and byte count take 3 bytes, 19 registers take 38 and the CRC takes 2,
    // which makes 43.
    ASSERT_EQ(reply.size(), 43);
    Feed(reply.left(42));
    EXPECT_TRUE(events.empty()) << "42 bytes are not the whole frame";
    // The last CRC byte completes the frame, so the event is raised from inside this call without
    // waiting for silence on the line.
    Feed(reply.right(1));
    ASSERT_EQ(events.size(), 1u);
    const Event& e = events[0];
    ASSERT_EQ(e.registers.size(), 19u);
    for (int i = 0; i < 19; ++i) {
        // Numbers come from the request's start register, values high byte first.
        EXPECT_EQ(e.registers[i].first, 100 + i);
        EXPECT_EQ(e.registers[i].second, Values(19)[i]);
    }
    EXPECT_FALSE(e.isException);
    // The reply event comes before the request leaves the queue.
    ASSERT_TRUE(e.current.has_value());
    EXPECT_EQ(*e.current, line.sent[0].bytes);
    EXPECT_EQ(e.queued, 1);
    EXPECT_EQ(mb.RequestCount(), 0);
}

TEST_F(ModbusMaster, ReplySplitIntoChunks)
{
    const QByteArray reply = ReadReply(5, Values(19));
    // Each split adds up to 43 bytes. They cut the frame inside the header, inside the data, after
    // every byte and just before the last CRC byte.
    const std::vector<std::vector<int>> splits = {{3, 1, 30, 9}, std::vector<int>(43, 1), {42, 1}, {1, 42}};
    for (const auto& split : splits) {
        events.clear();
        mb.ReadRegisters(0, 19, 5, false);
        int pos = 0;
        for (int n : split) {
            clock.RunFor(2);
            Feed(reply.mid(pos, n));
            pos += n;
        }
        ASSERT_EQ(CountOf(Event::Reply), 1);
        // Feed returns after the 20 + 5 ms of pauses, so the event lies 25 ms before the present
        // time.
        EXPECT_EQ(events[0].t, clock.NowMs() - 25) << "raised by the last chunk, then the pauses ran";
        EXPECT_EQ(events[0].registers.size(), 19u);
        // Lets the time-out that follows a reply with an empty queue pass within this round. Its
        // event is removed by events.clear() at the start of the next round, so index 0 is a reply
        // again.
        clock.RunFor(5000);
    }
}

TEST_F(ModbusMaster, RepliesOfOtherAddressesAndFunctionsAreSkipped)
{
    // The request stays pending through five well-formed frames that differ from its reply in
    // address, function or both, and still accepts the right one after them.
    mb.ReadRegisters(0, 2, 5, false);
    Feed(ReadReply(6, {0xAAAA, 0xBBBB}));                        // another slave
    Feed(WithCrc({0x05, 0x06, 0x00, 0x08, 0x01, 0x23}));         // another function
    Feed(WithCrc({0x06, 0x83, 0x02}));                           // another slave's exception
    Feed(WithCrc({0x05, 0x84, 0x01}));                           // another function's exception
    Feed(ReadReply(5, {0xAAAA, 0xBBBB}, 4));                     // input registers
    EXPECT_TRUE(events.empty());
    Feed(ReadReply(5, {0x0102, 0x0304}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].registers, (Regs{{0, 0x0102}, {1, 0x0304}}));
}

TEST_F(ModbusMaster, ReadReplyLengthKeepsExceptionLookalikesInsideItsData)
{
    // The data bytes 05 83 02 81 30 are a complete exception reply of their own.
    mb.ReadRegisters(0, 3, 5, false);
    Feed(WithCrc({0x05, 0x03, 0x06, 0x05, 0x83, 0x02, 0x81, 0x30, 0x00}));
    // The byte count 06 tells the master how long the frame is, so the bytes inside are data.
    // Taking the embedded exception at once would end the request early and lose three registers.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].isException);
    EXPECT_EQ(events[0].registers, (Regs{{0, 0x0583}, {1, 0x0281}, {2, 0x3000}}));
}

TEST_F(ModbusMaster, RepliesOfTheOtherFunctionsAreDecoded)
{
    // Each request below is issued after the previous reply has emptied the queue, and before 1000
    // ms of silence have passed. So each goes out at once, and the seven events are all replies.
    mb.ReadCoils(0x13, 10, 9, false);
    Feed(WithCrc({0x09, 0x01, 0x02, 0xCD, 0x01}));
    mb.ReadInputs(0, 3, 9, false);
    RunTo(100);
    // FE is 11111110 in binary. Read from bit 0 upwards it gives 0, 1, 1 for the three inputs, and
    // the other five bits are ignored because the request asked for three.
    Feed(WithCrc({0x09, 0x02, 0x01, 0xFE}));  // a full byte but only three inputs asked for
    mb.WriteCoil(0xAC, true, 9);
    Feed(WithCrc({0x09, 0x05, 0x00, 0xAC, 0xFF, 0x00}));
    mb.WriteRegisters(0x20, {1, 2}, 9);
    Feed(WithCrc({0x09, 0x10, 0x00, 0x20, 0x00, 0x02}));
    mb.WriteCoils(0x13, {true, false}, 9);
    Feed(WithCrc({0x09, 0x0F, 0x00, 0x13, 0x00, 0x02}));
    mb.ReadInputRegisters(8, 1, 9, false);
    Feed(ReadReply(9, {0x4321}, 4));
    mb.WriteRegister(8, 0x0123, 5);
    Feed(WithCrc({0x05, 0x06, 0x00, 0x08, 0x01, 0x23}));

    ASSERT_EQ(events.size(), 7u);
    using Coils = std::vector<std::pair<int, int>>;
    // The reverse of the packing in the request: CD, read from bit 0 up, is 1,0,1,1,0,0,1,1 and
    // the next byte 01 gives 1,0. Numbers count up from the start coil 0x13.
    EXPECT_EQ(events[0].coils, (Coils{{0x13, 1}, {0x14, 0}, {0x15, 1}, {0x16, 1}, {0x17, 0}, {0x18, 0}, {0x19, 1},
                                      {0x1A, 1}, {0x1B, 1}, {0x1C, 0}}));
    EXPECT_EQ(events[1].coils, (Coils{{0, 0}, {1, 1}, {2, 1}}));
    EXPECT_EQ(events[2].coils, (Coils{{0xAC, 1}}));
    // The reply to a multiple write carries a start and a quantity but no data. The value 2 listed
    // for register 0x20 is that quantity; the value written there was 1.
    EXPECT_EQ(events[3].registers, (Regs{{0x20, 2}}));
    // A multiple coil write is still answered with an event, but both of its lists are empty, so a
    // handler cannot rely on finding an entry.
    EXPECT_TRUE(events[4].registers.empty());
    EXPECT_TRUE(events[4].coils.empty());
    EXPECT_EQ(events[5].registers, (Regs{{8, 0x4321}}));
    EXPECT_EQ(events[6].registers, (Regs{{8, 0x0123}}));
}

TEST_F(ModbusMaster, ExceptionReply)
{
    mb.ReadRegisters(0, 19, 5, false);
    // 83 is function 03 with the top bit set, which marks an exception in Modbus, and 02 is the
    // exception code. The frame is 5 bytes long whatever the request asked for.
    Feed(Bytes({0x05, 0x83, 0x02, 0x81, 0x30}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].isException);
    EXPECT_TRUE(events[0].registers.empty());
    EXPECT_TRUE(events[0].coils.empty());
    EXPECT_EQ(events[0].exceptionMessage.toStdString(), "Illegal data address (02h)");
    EXPECT_TRUE(diag.contains("Modbus replies EXCEPTION: Illegal data address (02h)")) << diag.join('|').toStdString();

    // Goes out at once, because an exception counts as a reply and has already taken the read off
    // the queue.
    mb.WriteRegister(3, 1, 5);
    Feed(WithCrc({0x05, 0x86, 0x0C}));
    ASSERT_EQ(events.size(), 2u);
    // A code without a text of its own is shown as two hex digits.
    EXPECT_EQ(events[1].exceptionMessage.toStdString(), "Unknown modbus exception: 0C");
}

// A frame with a bad CRC is no reply: the request waits on, and its own time-out
// (which names it) is what follows.
TEST_F(ModbusMaster, BadCrcGivesNoReplyAndTheRequestsOwnTimeout)
{
    mb.SetDelayPoll(0);
    mb.SetDelayWrite(0);
    // The read returns an id for the request. EventRequest() gives the same id during the event,
    // which is how a handler tells which request timed out.
    const std::uint64_t id = mb.ReadRegisters(0, 2, 5, false);
    QByteArray bad = ReadReply(5, {1, 2});
    // Flips one bit in the last CRC byte; the rest of the frame is intact, so the checksum alone
    // decides.
    bad[bad.size() - 1] = static_cast<char>(bad[bad.size() - 1] ^ 0x01);
    RunTo(100);
    Feed(bad.left(4));
    RunTo(130);
    Feed(bad.mid(4));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(diag.contains("Modbus: CRC WRONG! "));
    EXPECT_EQ(mb.RequestCount(), 1) << "the request still waits";
    std::uint64_t timedOut = 0;
    // Replaces the fixture's handler, so this time-out is not added to events.
    mb.OnTimeout = [&](TModbus* m) { timedOut = m->EventRequest(); };
    RunTo(5000);
    EXPECT_EQ(timedOut, id);
    EXPECT_EQ(mb.RequestCount(), 0);
}

TEST_F(ModbusMaster, BadCrcHoldsTheQueueUntilTheTimeout)
{
    mb.ReadRegisters(0, 2, 5, false);
    mb.WriteRegister(8, 1, 5);
    RunTo(100);
    QByteArray bad = ReadReply(5, {1, 2});
    // Overwrites the high byte of the first register after the CRC was computed. Address, function
    // and length still fit the request, but the checksum no longer does.
    bad[3] = 0x7F;
    Feed(bad);
    EXPECT_EQ(SendTimes(), (Times{0})) << "nothing more while the read may still be answered";
    RunTo(3000);
    ASSERT_EQ(SendTimes().size(), 2u);
    // A lower bound is enough here: the write may not leave before the read has had its full 1000
    // ms.
    EXPECT_GE(SendTimes()[1], 1000);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Event::Timeout);
}

// ---------------------------------------------------------------- time-outs and pauses

TEST_F(ModbusMaster, TimeoutWithAnEmptyQueueFollowsAGoodReply)
{
    mb.ReadRegisters(0, 2, 5, false);
    RunTo(50);
    Feed(ReadReply(5, {1, 2}));
    EXPECT_EQ(clock.NowMs(), 75) << "DelayPoll and DelayWrite hold the thread";
    RunTo(10000);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Event::Reply);
    EXPECT_EQ(events[0].t, 50);
    EXPECT_EQ(events[1].kind, Event::Timeout);
    // The wait starts when the pauses end, at 50 + 25 = 75. This time-out reports a silent line
    // and belongs to no request, so handlers have to cope with a null current request.
    EXPECT_EQ(events[1].t, 75 + 1000);
    EXPECT_FALSE(events[1].current.has_value()) << "GetCurrentRequest is null";
}

TEST_F(ModbusMaster, TwoRequestsToASilentAddress)
{
    mb.ReadRegisters(0, 19, 9, false);
    mb.WriteRegister(8, 1, 9);
    RunTo(20000);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Event::Timeout);
    EXPECT_EQ(events[0].t, 1000);
    ASSERT_TRUE(events[0].current.has_value()) << "the timed-out request is still the head";
    EXPECT_EQ(*events[0].current, line.sent[0].bytes);
    EXPECT_EQ(events[0].queued, 2);
    // After a time-out just DelayWrite applies: 1000 + 5 = 1005. The second request then gets its
    // own full second, up to 2005.
    EXPECT_EQ(SendTimes(), (Times{0, 1005}));
    EXPECT_EQ(events[1].kind, Event::Timeout);
    EXPECT_EQ(events[1].t, 2005);
    ASSERT_TRUE(events[1].current.has_value());
    EXPECT_EQ(*events[1].current, line.sent[1].bytes);
    EXPECT_EQ(mb.RequestCount(), 0);
}

TEST_F(ModbusMaster, TimeoutMeasuresSilenceAfterTheLastChunk)
{
    line.byteTimeUs = 573;  // 19200 baud, 8E1: the longest frame takes 147 ms
    mb.ReadRegisters(0, 19, 5, false);
    RunTo(90);
    Feed(ReadReply(5, Values(19)).left(10));
    RunTo(10000);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Event::Timeout);
    // The wait restarts with the chunk at 90 and ends at 1090. That is still below the upper limit
    // of 1000 + 147 ms from sending, so the limit does not cut it short.
    EXPECT_EQ(events[0].t, 1090);
}

// Bytes that never stop (noise, another master's traffic) do not keep a request
// waiting: it times out at the latest its time-out plus the line time of the longest
// frame after it went out.
TEST_F(ModbusMaster, ALineThatNeverGoesQuietStillTimesARequestOut)
{
    struct Case {
        const char* what;
        int byteTimeUs;
        qint64 latest;
    };
    // The limits are 1000 ms plus 256 byte times, rounded up. 256 * 573 us is about 147 ms, giving
    // 1147; 256 * 9167 us is about 2347 ms, giving 3347. With the speed unknown nothing is added.
    for (const Case& c : {Case{"19200 baud", 573, 1147}, Case{"1200 baud", 9167, 3347}, Case{"speed unknown", 0, 1000}}) {
        SCOPED_TRACE(c.what);
        events.clear();
        line.byteTimeUs = c.byteTimeUs;
        const qint64 start = clock.NowMs();
        mb.ReadRegisters(0, 19, 5, false);
        // Six seconds of chatter, well past the largest limit of 3347 ms, so the time-out has to
        // come while bytes are still arriving. They start with address 17h and never match the
        // request to address 5.
        for (int i = 1; i <= 60; ++i) {
            RunTo(start + i * 100);
            Feed(Bytes({0x17, 0x03, 0x99}));  // chatter every 100 ms
        }
        ASSERT_GE(events.size(), 1u);
        EXPECT_EQ(events[0].kind, Event::Timeout);
        EXPECT_LE(events[0].t - start, c.latest);
        // The other bound: foreign bytes must not shorten the wait below the configured time-out
        // either.
        EXPECT_GE(events[0].t - start, 1000);
        // Two quiet seconds let whatever is still pending run out before the next speed is tried.
        RunTo(clock.NowMs() + 2000);
    }
}

TEST_F(ModbusMaster, RequestIssuedInsideTheReplyGoesOutAfter25ms)
{
    onReply = [&] {
        onReply = nullptr;
        mb.WriteRegister(8, 1, 5);
        // The answered request stays at the head while its handler runs, so a new one has to wait
        // behind it.
        EXPECT_EQ(line.sent.size(), 1u) << "queued behind the request being answered";
    };
    mb.ReadRegisters(0, 19, 5, false);
    RunTo(30);
    Feed(ReadReply(5, Values(19)));
    // The reply comes at 30 and both pauses follow: 30 + 20 + 5 = 55.
    EXPECT_EQ(SendTimes(), (Times{0, 55}));
    Feed(WithCrc({0x05, 0x06, 0x00, 0x08, 0x00, 0x01}));
    ASSERT_EQ(CountOf(Event::Reply), 2);
}

TEST_F(ModbusMaster, LongReplyPauseRunsOnATimer)
{
    // With DelayWrite the pause is now 305 ms. That is too long to block the thread, so Feed
    // returns at once and the write leaves from a timer at 10 + 305 = 315.
    mb.SetDelayPoll(300);
    mb.ReadRegisters(0, 2, 5, false);
    mb.WriteRegister(8, 1, 5);
    RunTo(10);
    qint64 tick = -1;
    // Due 50 ms from now, at 60, in the middle of the pause. It would run late if the master held
    // the thread until 315.
    clock.Schedule(50, [&] { tick = clock.NowMs(); });
    Feed(ReadReply(5, {1, 2}));
    EXPECT_EQ(clock.NowMs(), 10) << "no blocking wait over 100 ms";
    RunTo(400);
    EXPECT_EQ(tick, 60) << "other events ran during the pause";
    EXPECT_EQ(SendTimes(), (Times{0, 315}));
    Feed(WithCrc({0x05, 0x06, 0x00, 0x08, 0x00, 0x01}));
    RunTo(5000);
    EXPECT_EQ(CountOf(Event::Reply), 2);
    ASSERT_EQ(CountOf(Event::Timeout), 1) << "the silence after the last reply";
    EXPECT_FALSE(events.back().current.has_value());
}

TEST_F(ModbusMaster, PollingRequestsCycleUntilPollingStops)
{
    mb.ReadRegisters(0, 2, 5, true);
    RunTo(10);
    Feed(ReadReply(5, {1, 2}));
    // A polling request skips DelayWrite: 10 + 20 = 30. Feed has already sent it again when it
    // returns.
    EXPECT_EQ(SendTimes(), (Times{0, 30})) << "alone: sent again after the reply pause";
    mb.WriteRegister(8, 1, 5);
    RunTo(40);
    Feed(ReadReply(5, {1, 2}));
    // The answered poll moves behind the write, so the third frame, at 40 + 20 = 60, is the write.
    EXPECT_EQ(SendTimes(), (Times{0, 30, 60})) << "to the tail without the write pause";
    EXPECT_EQ(line.sent[2].bytes[1], 0x06);
    RunTo(70);
    Feed(WithCrc({0x05, 0x06, 0x00, 0x08, 0x00, 0x01}));
    // The write is a one-shot request and gets both pauses: 70 + 25 = 95. Then it is the poll's
    // turn again.
    EXPECT_EQ(SendTimes(), (Times{0, 30, 60, 95}));
    // Called while the poll is on the line. The request is not withdrawn: it still takes its reply
    // and then leaves the queue instead of going round again.
    mb.StopPolling();
    RunTo(100);
    Feed(ReadReply(5, {1, 2}));
    EXPECT_EQ(mb.RequestCount(), 0) << "a one-shot request now";
    EXPECT_EQ(line.sent.size(), 4u);
}

TEST_F(ModbusMaster, IgnoreRepeatFuncReplacesAQueuedDuplicateButNotTheHead)
{
    mb.SetIgnoreRepeatFunc(true);
    mb.ReadRegisters(0, 19, 5, false);  // head
    mb.ReadRegisters(0, 19, 5, false);  // queued duplicate
    mb.WriteRegister(8, 1, 5);
    mb.ReadRegisters(0, 10, 5, false);  // same address, function and start: replaces the duplicate
    // The head, the replaced duplicate and the write. The head has the same address, function and
    // start too, but it is on the line already and must keep the frame its reply will be matched
    // against.
    EXPECT_EQ(mb.RequestCount(), 3);
    mb.ReadRegisters(0, 11, 5, true);   // a polling request is no duplicate of one-shot ones
    EXPECT_EQ(mb.RequestCount(), 4);
    // Nothing answers, so the time-outs move the queue on, one request about every 1005 ms.
    RunTo(10000);
    ASSERT_GE(line.sent.size(), 4u);
    // The new read of 10 registers takes the place of the old duplicate, ahead of the write queued
    // before it; it is not appended at the end.
    EXPECT_EQ(line.sent[1].bytes, WithCrc({0x05, 0x03, 0x00, 0x00, 0x00, 0x0A}));
    EXPECT_EQ(line.sent[2].bytes[1], 0x06);
    EXPECT_EQ(line.sent[3].bytes, WithCrc({0x05, 0x03, 0x00, 0x00, 0x00, 0x0B}));

    // Without the option the duplicate is queued.
    mb.MediumClosed();
    mb.SetIgnoreRepeatFunc(false);
    mb.ReadRegisters(0, 19, 5, false);
    mb.ReadRegisters(0, 19, 5, false);
    mb.ReadRegisters(0, 19, 5, false);
    EXPECT_EQ(mb.RequestCount(), 3);
}

// ---------------------------------------------------------------- switching off, closing, failing

TEST_F(ModbusMaster, InactiveMasterRefusesRequestsAndIgnoresBytes)
{
    mb.SetActive(false);
    try {
        mb.ReadRegisters(0, 19, 5, false);
        FAIL() << "queued while inactive";
    } catch (const EModbusError& e) {
        EXPECT_STREQ(e.what(), "Modbus is not Active");
    }
    EXPECT_THROW(mb.WriteRegister(8, 1, 5), EModbusError);
    EXPECT_EQ(mb.RequestCount(), 0);
    EXPECT_TRUE(line.sent.empty());

    mb.SetActive(true);
    mb.ReadRegisters(0, 2, 5, false);
    RunTo(10);
    // Switching off with a request on the line does not withdraw it. Its reply is no longer heard,
    // so it ends by time-out at 1000 although the master is inactive.
    mb.SetActive(false);
    Feed(ReadReply(5, {1, 2}));
    EXPECT_TRUE(events.empty()) << "bytes are ignored while inactive";
    RunTo(5000);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Event::Timeout);
    EXPECT_EQ(events[0].t, 1000);
}

TEST_F(ModbusMaster, RequestsHeldWhileInactiveGoOutWhenActiveAgain)
{
    mb.ReadRegisters(0, 2, 5, false);
    mb.WriteRegister(8, 1, 5);
    mb.SetActive(false);
    RunTo(3000);
    EXPECT_EQ(line.sent.size(), 1u) << "nothing is sent while inactive";
    // The read timed out at 1000 and left; the write stays queued because sending is held back.
    EXPECT_EQ(mb.RequestCount(), 1);
    mb.SetActive(true);
    // SetActive(true) itself sends the waiting request; no new call or timer is needed.
    EXPECT_EQ(SendTimes(), (Times{0, 3000}));
    Feed(WithCrc({0x05, 0x06, 0x00, 0x08, 0x00, 0x01}));
    EXPECT_EQ(CountOf(Event::Reply), 1);
    EXPECT_EQ(mb.RequestCount(), 0);
}

TEST_F(ModbusMaster, MediumClosedDropsEveryQueuedRequest)
{
    mb.ReadRegisters(0, 2, 5, false);
    Feed(ReadReply(5, {1, 2}));
    EXPECT_TRUE(mb.IsConnectedDevice(5));
    EXPECT_TRUE(diag.contains("Modbus device #5 is connected."));
    mb.ReadRegisters(0, 2, 5, false);
    mb.ReadRegisters(0, 2, 6, true);
    mb.WriteRegister(8, 1, 7);
    // The first 4 of 9 bytes. They sit in the receive buffer when the port closes, which sets up
    // the check after reopening.
    Feed(ReadReply(5, {1, 2}).left(4));  // a frame half received
    events.clear();

    mb.MediumClosed();
    EXPECT_EQ(mb.RequestCount(), 0);
    EXPECT_EQ(mb.GetCurrentRequest(), nullptr);
    EXPECT_FALSE(mb.IsConnectedDevice(5));
    // Closing also reports known devices as disconnected, so a display driven by this callback
    // does not keep showing them.
    EXPECT_EQ(deviceStates.back(), std::make_pair(5, false));
    EXPECT_EQ(diag.back(), "Medium Closed");
    const auto sent = line.sent.size();
    RunTo(20000);
    EXPECT_TRUE(events.empty()) << "no time-out for a dropped request";
    EXPECT_EQ(line.sent.size(), sent);

    mb.MediumOpened();
    EXPECT_EQ(diag.back(), "Medium Opened");
    mb.ReadRegisters(0, 2, 5, false);
    EXPECT_EQ(line.sent.size(), sent + 1);
    // These 5 bytes would complete the 4 received before the close and give registers 1 and 2. The
    // single reply with 3 and 4 shows that closing emptied the receive buffers.
    Feed(ReadReply(5, {1, 2}).mid(4));  // the rest of the old frame is no reply
    Feed(ReadReply(5, {3, 4}));
    ASSERT_EQ(CountOf(Event::Reply), 1);
    EXPECT_EQ(events[0].registers, (Regs{{0, 3}, {1, 4}}));
}

TEST_F(ModbusMaster, DroppedRequestsGetNoEventAndTheirLateReplyIsNoReply)
{
    mb.ReadRegisters(0, 2, 5, false);
    mb.ReadRegisters(0, 2, 6, false);
    // Unlike MediumClosed this leaves the port open, so a slave may still answer a request that no
    // longer exists.
    mb.DropRequests();
    EXPECT_EQ(mb.RequestCount(), 0);
    EXPECT_EQ(line.dropped, 1) << "what the port still holds of them never goes out";
    Feed(ReadReply(5, {1, 2}));  // the late reply of the dropped request
    RunTo(5000);
    EXPECT_EQ(CountOf(Event::Reply), 0);
    EXPECT_EQ(line.sent.size(), 1u) << "the request queued behind is gone too";

    mb.ReadRegisters(0, 2, 7, false);
    Feed(ReadReply(7, {3, 4}));
    ASSERT_EQ(CountOf(Event::Reply), 1);
    EXPECT_EQ(events.back().registers, (Regs{{0, 3}, {1, 4}}));
}

// A request whose bytes the port still held for a far end that had not confirmed the
// line settings did not go unanswered: the port's failure ends it, not a time-out.
TEST_F(ModbusMaster, RequestHeldForUnconfirmedSettingsEndsWithThePortNotATimeout)
{
    line.heldUnconfirmed = true;
    mb.ReadRegisters(0, 2, 5, false);
    // At the time-out the master asks the port through DropUnsent. The answer true means the
    // request never went out, so no time-out event is raised.
    RunTo(1000);
    EXPECT_EQ(line.dropped, 1);
    EXPECT_TRUE(events.empty());
    mb.MediumClosed();  // the port failed
    EXPECT_EQ(mb.RequestCount(), 0);

    line.heldUnconfirmed = false;
    mb.MediumOpened();
    mb.ReadRegisters(0, 2, 5, false);
    RunTo(3000);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Event::Timeout) << "a request that went out times out as before";
    // The second time-out asked the port again and got false, so this time the event was raised.
    // Closing the port in between did not ask.
    EXPECT_EQ(line.dropped, 2);
}

TEST_F(ModbusMaster, SendFailureEndsByTimeout)
{
    line.failSends = true;
    mb.ReadRegisters(0, 2, 5, false);
    line.failSends = false;
    line.throwOnSend = true;
    // Queued behind the first request. Its send throws when its turn comes at 1005, so the
    // exception surfaces inside the master's own processing and not in this call.
    mb.ReadRegisters(0, 2, 6, false);
    RunTo(5000);
    ASSERT_EQ(CountOf(Event::Timeout), 2);
    EXPECT_EQ(events[0].t, 1000);
    EXPECT_EQ(events[1].t, 2005);
    // A failed or throwing send is handled like a slave that does not answer; the fatal error
    // callback is kept for handler failures.
    EXPECT_TRUE(fatal.isEmpty());
}

TEST_F(ModbusMaster, DeviceConnectsOnReplyAndDisconnectsOnTimeout)
{
    mb.ReadRegisters(0, 2, 5, false);
    Feed(ReadReply(5, {1, 2}));
    mb.ReadRegisters(0, 2, 5, false);
    RunTo(5000);
    EXPECT_FALSE(mb.IsConnectedDevice(5));
    // Two changes for two requests: the callback reports transitions, the first reply connecting
    // the device and the time-out disconnecting it.
    EXPECT_EQ(deviceStates, (std::vector<std::pair<int, bool>>{{5, true}, {5, false}}));
    EXPECT_TRUE(diag.contains("Modbus device #5 is disconnected."));
}

TEST_F(ModbusMaster, ReplyHandlerFailureIsFatalAndTheTimeoutFinishesTheRequest)
{
    onReply = [] { throw std::runtime_error("boom"); };
    mb.ReadRegisters(0, 2, 5, false);
    mb.WriteRegister(8, 1, 5);
    RunTo(10);
    Feed(ReadReply(5, {1, 2}));
    ASSERT_EQ(fatal.size(), 1);
    EXPECT_EQ(fatal[0].toStdString(), "Error on call OnModbusReply() handler. boom");
    EXPECT_EQ(line.sent.size(), 1u) << "no pause and no next request after the failure";
    onReply = nullptr;
    // The failed request is still at the head but already marked as answered, so the repeated
    // frame raises no second event.
    Feed(ReadReply(5, {1, 2}));
    EXPECT_EQ(CountOf(Event::Reply), 1) << "the same request is not answered twice";
    RunTo(1200);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, Event::Timeout);
    // No pauses ran after the failure, so the wait counts from the bytes received at 10: 10 + 1000
    // = 1010. The write follows 5 ms later.
    EXPECT_EQ(events[1].t, 1010);
    ASSERT_TRUE(events[1].current.has_value());
    EXPECT_EQ(*events[1].current, line.sent[0].bytes);
    EXPECT_EQ(SendTimes(), (Times{0, 1015}));
}

TEST_F(ModbusMaster, TimeoutHandlerFailureIsFatalAndTheQueueMovesOn)
{
    onTimeout = [] { throw std::runtime_error("boom"); };
    mb.ReadRegisters(0, 2, 5, false);
    mb.WriteRegister(8, 1, 5);
    RunTo(1100);
    ASSERT_EQ(fatal.size(), 1);
    EXPECT_EQ(fatal[0].toStdString(), "EXCEPTION in OnTimout handler.boom");
    // The throwing handler does not stop the queue: the request is removed and the next one leaves
    // after the usual 5 ms.
    EXPECT_EQ(SendTimes(), (Times{0, 1005}));
}

TEST_F(ModbusMaster, FailureWithoutFatalErrorHandlerDoesNotEscape)
{
    mb.OnFatalError = nullptr;
    // An int is not a std::exception, so it takes a catch-all to stop it. With no fatal error
    // handler set, the master has nobody to report to and must still not let it out into the
    // port's code.
    onReply = [] { throw 42; };
    mb.ReadRegisters(0, 2, 5, false);
    EXPECT_NO_THROW(Feed(ReadReply(5, {1, 2})));
}

// ---------------------------------------------------------------- handlers re-entering the master

TEST_F(ModbusMaster, BytesFedInsideTheReplyEventAreNoSecondReply)
{
    const QByteArray reply = ReadReply(5, {1, 2});
    onReply = [&] {
        onReply = nullptr;
        Feed(reply);  // a modal message box lets the port deliver a repeated frame
    };
    mb.ReadRegisters(0, 2, 5, false);
    mb.WriteRegister(8, 1, 5);
    RunTo(10);
    Feed(reply);
    EXPECT_EQ(CountOf(Event::Reply), 1);
    // Still one pause of 25 ms after the reply at 10. Handling the nested frame as a second reply
    // would have finished a request twice or sent the write early.
    EXPECT_EQ(SendTimes(), (Times{0, 35}));
    Feed(WithCrc({0x05, 0x06, 0x00, 0x08, 0x00, 0x01}));
    EXPECT_EQ(CountOf(Event::Reply), 2);
    EXPECT_EQ(mb.RequestCount(), 0);
}

TEST_F(ModbusMaster, BytesOfOneChunkKeepTheirOrderWhenAnEventFeedsMore)
{
    // The chunk holds a reply and the first bytes of a repeated reply; the chunk
    // delivered inside the event holds the rest of it. Only in arrival order do the
    // pieces make a frame (which is then ignored: its request is answered already).
    const QByteArray reply = ReadReply(5, {1, 2});
    mb.ReadRegisters(0, 2, 5, false);
    onReply = [&] {
        onReply = nullptr;
        // The remaining 5 of 9 bytes arrive while the first 4 are still unprocessed in the outer
        // chunk. They have to be queued behind those; handled at once, neither piece would form a
        // frame.
        Feed(reply.mid(4));
    };
    Feed(reply + reply.left(4));
    EXPECT_EQ(CountOf(Event::Reply), 1);
    // The message proves that the second frame was put together correctly and then rejected, not
    // lost as noise.
    EXPECT_EQ(diag.count("Modbus: reply without a request ignored"), 1) << diag.join('|').toStdString();
}

TEST_F(ModbusMaster, TimeRunningInsideTheReplyEventTimesNothingOut)
{
    onReply = [&] {
        onReply = nullptr;
        // Three times the time-out. The request is answered but not yet removed, so neither its
        // own wait nor one restarted by the stray byte may fire meanwhile.
        clock.RunFor(3000);      // a modal message box
        Feed(Bytes({0x00}));     // with a stray byte meanwhile
        clock.RunFor(3000);
    };
    mb.ReadRegisters(0, 2, 5, false);
    mb.WriteRegister(8, 1, 5);
    RunTo(10);
    Feed(ReadReply(5, {1, 2}));
    EXPECT_EQ(clock.NowMs(), 10 + 6000 + 25);
    EXPECT_EQ(events.size(), 1u) << "no time-out while the reply was being handled";
    EXPECT_EQ(SendTimes(), (Times{0, 6035}));
    RunTo(20000);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, Event::Timeout);
    // The write left at 6035, when the handler was done and the pauses were over, and times out a
    // full second later.
    EXPECT_EQ(events[1].t, 7035);
    EXPECT_EQ(mb.RequestCount(), 0);
}

TEST_F(ModbusMaster, PortClosedAndReopenedInsideTheReplyEvent)
{
    onReply = [&] {
        onReply = nullptr;
        mb.MediumClosed();
        mb.MediumOpened();
        mb.ReadRegisters(0, 2, 7, false);  // goes out at once: the queue was emptied
    };
    mb.ReadRegisters(0, 2, 5, false);
    mb.WriteRegister(8, 1, 5);
    RunTo(10);
    // When the handler returns, the request being answered is gone and another one is at the head.
    // The master has to notice this before it finishes anything, or it would remove the new
    // request.
    Feed(ReadReply(5, {1, 2}));
    ASSERT_EQ(line.sent.size(), 2u);
    EXPECT_EQ(line.sent[1].bytes, WithCrc({0x07, 0x03, 0x00, 0x00, 0x00, 0x02}));
    EXPECT_EQ(line.sent[1].t, 10);
    EXPECT_EQ(clock.NowMs(), 10) << "no reply pause for a request that is gone";
    EXPECT_EQ(mb.RequestCount(), 1) << "the new request was not taken for the finished one";
    Feed(ReadReply(7, {3, 4}));
    ASSERT_EQ(CountOf(Event::Reply), 2);
    EXPECT_EQ(events[1].registers, (Regs{{0, 3}, {1, 4}}));
    RunTo(20000);
    // The write queued before the close never goes out, even after the port was reopened.
    EXPECT_EQ(line.sent.size(), 2u);
}

TEST_F(ModbusMaster, PortClosedInsideTheReplyEventWithBytesStillToCome)
{
    onReply = [&] { mb.MediumClosed(); };
    mb.ReadRegisters(0, 2, 5, false);
    mb.WriteRegister(8, 1, 5);
    // The three trailing bytes are still waiting in the chunk when the handler closes the port.
    // Processing has to end there without touching the emptied queue.
    Feed(ReadReply(5, {1, 2}) + Bytes({0x05, 0x06, 0x00}));
    EXPECT_EQ(mb.RequestCount(), 0);
    RunTo(20000);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(line.sent.size(), 1u);
}

TEST_F(ModbusMaster, ReplyHandlerSwitchesTheMasterOff)
{
    onReply = [&] { mb.SetActive(false); };
    mb.ReadRegisters(0, 2, 5, false);
    mb.WriteRegister(8, 1, 5);
    // The chunk also holds a fitting answer to the write, but the write was never sent and the
    // master is off by the time those bytes come up.
    Feed(ReadReply(5, {1, 2}) + WithCrc({0x05, 0x06, 0x00, 0x08, 0x00, 0x01}));
    EXPECT_EQ(line.sent.size(), 1u);
    // The read counts as finished although its handler switched the master off; the write stays
    // queued until SetActive(true).
    EXPECT_EQ(mb.RequestCount(), 1);
    RunTo(20000);
    EXPECT_EQ(events.size(), 1u) << "nothing on the line, nothing to time out";
    onReply = nullptr;
    mb.SetActive(true);
    EXPECT_EQ(SendTimes(), (Times{0, 20000}));
}

TEST_F(ModbusMaster, StopPollingInsideTheReplyLeavesItsListsAlone)
{
    mb.ReadRegisters(0, 2, 5, true);
    int seen = -1;
    mb.OnModbusReply = [&](TModbus*, const TModbusPacket&, const TModbusRegisterList& regs, const TModbusCoilList&) {
        mb.StopPolling();
        // Counted after StopPolling has changed the request, so the register list passed to the
        // handler must not depend on the request's polling state.
        seen = regs.Count();
    };
    Feed(ReadReply(5, {1, 2}));
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(mb.RequestCount(), 0) << "the polling request became a one-shot request";
}

TEST_F(ModbusMaster, RequestsIssuedInsideTheTimeout)
{
    onTimeout = [&] {
        onTimeout = nullptr;
        mb.ReadRegisters(0, 2, 6, false);
        EXPECT_EQ(line.sent.size(), 1u) << "queued behind the timed-out request";
    };
    mb.ReadRegisters(0, 2, 5, false);
    RunTo(1500);
    // The timed-out request is removed first and the new one gets the usual 5 ms: 1000 + 5 = 1005.
    EXPECT_EQ(SendTimes(), (Times{0, 1005}));
    EXPECT_EQ(line.sent[1].bytes[0], 6);

    // After a reply with nothing queued: a request issued in that time-out goes out
    // at once and is not dropped as if it had timed out.
    Feed(ReadReply(6, {1, 2}));  // at 1500, pauses to 1525
    onTimeout = [&] {
        onTimeout = nullptr;
        mb.ReadRegisters(0, 2, 7, false);
    };
    RunTo(2600);
    ASSERT_EQ(line.sent.size(), 3u);
    // The pauses end at 1525, and 1000 ms of silence bring the time-out without a request at 2525.
    // The queue is empty then, so the new request leaves in the same millisecond.
    EXPECT_EQ(line.sent[2].t, 2525);
    EXPECT_EQ(mb.RequestCount(), 1);
    RunTo(10000);
    ASSERT_EQ(events.back().kind, Event::Timeout);
    // The request sent inside the handler gets its own full wait: 2525 + 1000 = 3525.
    EXPECT_EQ(events.back().t, 3525);
    ASSERT_TRUE(events.back().current.has_value());
    EXPECT_EQ(events.back().current->at(0), 7);
}

TEST_F(ModbusMaster, LateReplyFedInsideTheTimeoutIsNoReply)
{
    onTimeout = [&] {
        onTimeout = nullptr;
        Feed(ReadReply(5, {1, 2}));
    };
    mb.ReadRegisters(0, 2, 5, false);
    mb.WriteRegister(8, 1, 5);
    RunTo(1500);
    // Once the time-out event has begun, the request's outcome is settled, so a reply arriving
    // during the handler is dropped.
    EXPECT_EQ(CountOf(Event::Reply), 0) << "one event per request";
    EXPECT_EQ(SendTimes(), (Times{0, 1005}));
    EXPECT_EQ(mb.RequestCount(), 1);
}

TEST_F(ModbusMaster, PortClosedInsideTheTimeout)
{
    onTimeout = [&] { mb.MediumClosed(); };
    mb.ReadRegisters(0, 2, 5, false);
    mb.WriteRegister(8, 1, 5);
    RunTo(20000);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(line.sent.size(), 1u);
    // After the handler returns the master must not remove a head request or send the next one,
    // since closing has already emptied the queue.
    EXPECT_EQ(mb.RequestCount(), 0);
}

TEST_F(ModbusMaster, ReplyDeliveredWhileSending)
{
    // A device that answers from inside the send call.
    line.onSend = [&](const QByteArray& frame) {
        // Answers reads of any address by taking it from the frame. The reply comes before
        // SendBlock returns, so the master must already treat the request as being on the line
        // when it calls the port.
        if (frame[1] == 0x03)
            Feed(ReadReply(frame[0], {1, 2}));
    };
    mb.ReadRegisters(0, 2, 5, false);
    mb.ReadRegisters(0, 2, 6, false);
    EXPECT_EQ(CountOf(Event::Reply), 2);
    // The first reply comes at 0 and its pauses end at 25, when the second read goes out and is
    // answered at once.
    EXPECT_EQ(SendTimes(), (Times{0, 25}));
    RunTo(10000);
    EXPECT_EQ(CountOf(Event::Timeout), 1);
    // The second reply's pauses end at 50, and the silence is counted from there.
    EXPECT_EQ(events.back().t, 50 + 1000);
    EXPECT_FALSE(events.back().current.has_value());
}

// ---------------------------------------------------------------- detectors and ASCII

TEST_F(ModbusMaster, DetectorsAreCreatedOncePerAddress)
{
    const int initial = mb.DetectorCount();  // the default address 10 and the ASCII detector
    // 16 detectors for address 10 plus the one for ASCII. Each further address adds another 16.
    EXPECT_EQ(initial, 17);
    mb.ReadRegisters(0, 2, 5, false);
    EXPECT_EQ(mb.DetectorCount(), initial + 16);
    mb.WriteRegister(8, 1, 5);
    // Address 10 has its set from the start, and the write above went to address 5, which is known
    // by then. Neither may add detectors.
    mb.PrepareAddress(10);
    EXPECT_EQ(mb.DetectorCount(), initial + 16);
    for (int a = 1; a <= 247; ++a)
        mb.PrepareAddress(static_cast<std::uint8_t>(a));
    // All 247 slave addresses with 16 detectors each, plus the shared ASCII detector: 3953.
    // Addresses 5 and 10 are not counted twice.
    EXPECT_EQ(mb.DetectorCount(), 1 + 247 * 16);
    // 2500 bytes per address leave about 156 bytes for each of its 16 detectors, so a full-size
    // frame buffer in every one would break the limit.
    EXPECT_LT(mb.DetectorMemory(), 247u * 2500u) << "a detector's buffer fits its frame";
}

TEST_F(ModbusMaster, AsciiFraming)
{
    mb.SetASCII(true);
    mb.ReadRegisters(1, 2, 247, false);
    ASSERT_EQ(line.sent.size(), 1u);
    // The LRC is the two's complement of the byte sum: F7 + 03 + 00 + 01 + 00 + 02 = FD, and 100h
    // - FD = 03.
    EXPECT_EQ(line.sent[0].bytes, QByteArray(":F7030001000203\r\n"));
    // Its LRC is right: the bytes add up to 199h, and 100h - 99h = 67h. So the address is the one
    // reason to skip it.
    Feed(QByteArray(":F603040012345667\r\n"));  // another slave
    // The characters before the colon are noise, and the colon starts the frame. With address F7
    // the sum is one higher than in the frame above, so the LRC is 66.
    Feed(QByteArray("xx:F703040012345666\r\n"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].registers, (Regs{{1, 0x0012}, {2, 0x3456}}));
    mb.ReadRegisters(1, 2, 247, false);
    // The same data with an LRC one too high. As with a bad CRC, it is reported as a diagnostic
    // and raises no reply.
    Feed(QByteArray(":F703040012345667\r\n"));
    EXPECT_TRUE(diag.contains("Modbus: LRC WRONG! "));
    EXPECT_EQ(events.size(), 1u);
}

}  // namespace
