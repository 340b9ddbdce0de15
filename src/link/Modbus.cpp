#include "link/Modbus.h"

#include "link/ModbusImpl.h"
#include "link/Bytes.h"
#include "link/ModbusPacket.h"

#include <QtDebug>

#include <algorithm>
#include <exception>
#include <utility>

namespace sdv {

using modbus::TPhase;
using modbus::TRequest;

namespace {

constexpr int kPollBlockingMax = 100;  // longer pauses after a reply run on a timer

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

TModbus::Impl::Impl(TModbus& owner, IClock& c)
    : q(owner), clock(c), timers(c, [this] { DoAsyncTimeout(); }), receiver(c, *this, active, owner.OnFrame)
{
}

// ---------------------------------------------------------------- the flow of requests

std::uint64_t TModbus::Impl::Enqueue(std::unique_ptr<TRequest> req, int timeoutMs)
{
    if (!active)
        throw EModbusError("Modbus is not Active");
    std::uint64_t id = 0;
    const std::uint8_t slave = req->packet.Address();
    const modbus::TRequestQueue::TAdded added = queue.Add(std::move(req), timeoutMs, ignoreRepeatFunc, &id);
    if (added != modbus::TRequestQueue::TAdded::Replaced)
        receiver.PrepareAddress(slave);
    if (added == modbus::TRequestQueue::TAdded::Alone)
        SendRequest();
    return id;
}

void TModbus::Impl::SendRequest()
{
    TRequest* h = Head();
    if (!h)
        return;
    receiver.ListenFor(h->packet, ascii);
    if (!active) {
        // Not on the line: it goes out when the master is switched on again.
        h->phase = TPhase::Queued;
        h->serial = 0;
        timers.SetTimeout(0);
        return;
    }
    h->packet.RecalcCrc();
    h->phase = TPhase::Sent;
    h->sentAtMs = clock.NowMs();
    const std::uint64_t serial = h->serial = queue.NextSerial();
    const QByteArray block = ascii ? modbus::AsciiFrame(h->packet) : h->packet.Bytes();
    if (q.OnFrame) {
        receiver.FlushUnclaimed();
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
        timers.SetTimeout(TimeoutOf(Head()));
}

bool TModbus::Impl::NextRequest(std::uint64_t serial)
{
    switch (queue.Finish(serial)) {
    case modbus::TRequestQueue::TFinish::NotHead:
        return false;
    case modbus::TRequestQueue::TFinish::Resend:
        SendRequest();
        return true;
    case modbus::TRequestQueue::TFinish::OneShot:
        if (delayWrite > 0)
            clock.Sleep(delayWrite);
        break;
    case modbus::TRequestQueue::TFinish::Requeued:
        break;
    }
    if (queue.HeadQueued())
        SendRequest();
    return true;
}

// A detector completed a frame (RTU: with its CRC; ASCII: with its LRC).
void TModbus::Impl::PacketDetected(const std::uint8_t* frame, int len, bool withLrc)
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
    timers.StopPause();
    timers.SetTimeout(0);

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
        modbus::DecodeReply(reply, withLrc ? 1 : 2, reqStart, reqCount, argRegisters, argCoils);
        if (reply.IsException())
            Diagnostic(QStringLiteral("Modbus replies EXCEPTION: ") + reply.ExceptionMessage());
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
        timers.StartPause(delayPoll, [this, serial] {
            if (NextRequest(serial) && queue.Count() == 0)
                timers.SetTimeout(timeout);  // the silence after the reply, as without the pause
        });
    }
}

// After every chunk the time-out measures the silence anew, unless a reply or
// time-out event of the head request is still running. A request on the line
// times out at the latest its time-out plus the line time of the longest frame
// after it was sent: bytes that keep coming (noise, other masters' traffic) do
// not keep it waiting for ever.
void TModbus::Impl::ChunkDone(int rememberedTimeout, std::uint64_t epoch)
{
    const TRequest* h = Head();
    if (queue.HeadInEvent())
        return;
    if (!active || (epoch != mediumEpoch && !h)) {
        timers.SetTimeout(0);
        return;
    }
    qint64 wait = rememberedTimeout;
    if (h && h->phase == TPhase::Sent)
        wait = modbus::SilenceLeftMs(*h, rememberedTimeout, fDevice ? qint64{fDevice->ByteTimeUs()} : 0,
                                     clock.NowMs());
    timers.SetTimeout(static_cast<int>(wait));
}

void TModbus::Impl::DoProcessing(const QByteArray& chunk)
{
    const int rememberedTimeout = TimeoutOf(Head());
    if (!active || receiver.DetectorCount() == 0)
        return;
    const std::uint64_t epoch = mediumEpoch;
    receiver.Feed(chunk);
    ChunkDone(rememberedTimeout, epoch);
}

void TModbus::Impl::DoAsyncTimeout()
{
    TRequest* h = Head();
    std::uint64_t serial = 0;
    if (queue.HeadInEvent())
        return;  // its reply or time-out is being handled already
    receiver.FlushUnclaimed();
    if (h && h->phase == TPhase::Sent && fDevice && fDevice->DropUnsent()) {
        // It never reached the line: the port fails with the reason, and its
        // closing ends the request.
        return;
    }
    if (h && (h->phase == TPhase::Sent || h->phase == TPhase::Abandoned)) {
        serial = h->serial;
        if (h->phase == TPhase::Sent)
            Frame(TFrameDir::In, QByteArray(), TFrameMark::Timeout);
        receiver.SetLate(h->packet.Address(), h->packet.Func());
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

void TModbus::Impl::MediumClosed()
{
    receiver.FlushUnclaimed();
    q.StopPolling();
    ++mediumEpoch;
    receiver.Clear();
    timers.StopPause();
    timers.SetTimeout(0);
    queue.Clear();
    const std::vector<std::uint8_t> was = std::move(listConnectedDevices);
    listConnectedDevices.clear();
    for (std::uint8_t id : was)
        DeviceState(id, false);
    Diagnostic(QStringLiteral("Medium Closed"));
}

void TModbus::Impl::SetActive(bool on)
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
    else if ((h->phase == TPhase::Sent || h->phase == TPhase::Abandoned) && !timers.TimeoutRunning())
        timers.SetTimeout(TimeoutOf(h));
}

// ---------------------------------------------------------------- events and logs

void TModbus::Impl::Diagnostic(const QString& line)
{
    if (!q.OnDiagnostic)
        return;
    auto handler = q.OnDiagnostic;
    QString failure;
    Guarded([&] { handler(line); }, failure);
}

void TModbus::Impl::Frame(TFrameDir dir, const QByteArray& bytes, TFrameMark mark)
{
    if (!q.OnFrame)
        return;
    auto handler = q.OnFrame;
    QString failure;
    Guarded([&] { handler(TLineFrame{clock.NowMs(), dir, bytes, mark, false}); }, failure);
}

void TModbus::Impl::DoFatalErrors(const QString& text)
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

void TModbus::Impl::DeviceState(std::uint8_t id, bool connected)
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

void TModbus::Impl::Connected(std::uint8_t id)
{
    if (std::find(listConnectedDevices.begin(), listConnectedDevices.end(), id) != listConnectedDevices.end())
        return;
    listConnectedDevices.push_back(id);
    DeviceState(id, true);
}

void TModbus::Impl::Disconnected(std::uint8_t id)
{
    auto it = std::find(listConnectedDevices.begin(), listConnectedDevices.end(), id);
    if (it == listConnectedDevices.end())
        return;
    listConnectedDevices.erase(it);
    DeviceState(id, false);
}

void TModbus::Impl::CountSpeed()
{
    ++speedCnt;
    const qint64 now = clock.NowMs();
    if (now - speedStopWatch >= 1000) {
        fSpeed = speedCnt;
        speedCnt = 0;
        speedStopWatch = now;
    }
}

// ---------------------------------------------------------------- TModbus

TModbus::TModbus(IClock& clock) : d(std::make_unique<Impl>(*this, clock))
{
    d->receiver.PrepareAscii();
    d->receiver.PrepareAddress(d->address);
}

TModbus::~TModbus()
{
    d->timers.StopPause();
    d->timers.SetTimeout(0);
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

void TModbus::StopPolling() { d->queue.StopPolling(); }

void TModbus::DropRequests()
{
    d->timers.StopPause();
    d->timers.SetTimeout(0);
    if (d->queue.Clear() && d->fDevice)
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

std::uint64_t TModbus::EventRequest() const { return d->queue.HeadInEvent() ? d->Head()->id : 0; }

bool TModbus::Cancel(std::uint64_t request) { return d->queue.Cancel(request); }

int TModbus::CurrentTimeout() const { return d->TimeoutOf(d->Head()); }

bool TModbus::OnLine(std::uint64_t request) const
{
    const TRequest* h = d->Head();
    return request != 0 && h && h->id == request && h->phase != TPhase::Queued;
}

bool TModbus::Holds(std::uint64_t request) const { return d->queue.Holds(request); }

int TModbus::RequestCount() const { return d->queue.Count(); }

bool TModbus::IsConnectedDevice(std::uint8_t id) const
{
    return std::find(d->listConnectedDevices.begin(), d->listConnectedDevices.end(), id) !=
           d->listConnectedDevices.end();
}

int TModbus::Speed() const { return d->fSpeed; }

void TModbus::Reset() { d->receiver.Reset(); }

void TModbus::PrepareAddress(std::uint8_t addr) { d->receiver.PrepareAddress(addr); }
int TModbus::DetectorCount() const { return d->receiver.DetectorCount(); }
std::size_t TModbus::DetectorMemory() const { return d->receiver.DetectorMemory(); }

void TModbus::DataReceive(const QByteArray& chunk) { d->DoProcessing(chunk); }

void TModbus::MediumOpened()
{
    d->receiver.Reset();
    d->Diagnostic(QStringLiteral("Medium Opened"));
}

void TModbus::MediumClosed() { d->MediumClosed(); }

void TModbus::DataSent()
{
    const auto* h = d->Head();
    if (d->active && h && h->phase == TPhase::Sent && d->timers.TimeoutRunning())
        d->timers.SetTimeout(d->TimeoutOf(h));
}

}  // namespace sdv
