#include "link/Comm.h"

#include <algorithm>

namespace sdv {

TComm::TComm(IClock& clock, ChannelFactory factory) : clock_(clock), factory_(std::move(factory)) {}

TComm::~TComm()
{
    *alive_ = false;
    if (channel_) {
        channel_->OnReadyRead = nullptr;
        channel_->OnFailure = nullptr;
        channel_->OnSent = nullptr;
        channel_->Close();
    }
}

bool TComm::Active() const { return channel_ && channel_->IsOpen(); }

void TComm::CloseChannel()
{
    if (!channel_)
        return;
    channel_->OnReadyRead = nullptr;
    channel_->OnFailure = nullptr;
    channel_->OnSent = nullptr;
    channel_->Close();
    // Freed from the event loop: the channel may be closed from inside one of
    // its own callbacks.
    retired_.push_back(std::move(channel_));
    clock_.Schedule(0, [this, alive = alive_] {
        if (*alive)
            retired_.clear();
    });
    failing_ = false;
    ++generation_;
    if (processor_)
        processor_->MediumClosed();
    if (OnClose)
        OnClose();
}

bool TComm::SetActive(bool on, QString* error)
{
    if (!on) {
        CloseChannel();  // also a channel that failed and counts as closed already
        return true;
    }
    if (Active())
        return true;
    CloseChannel();  // a failed channel not yet closed

    QString reason;
    std::unique_ptr<IByteChannel> ch = factory_ ? factory_(port_) : nullptr;
    if (!ch)
        reason = QStringLiteral("Порт недоступен.");
    else if (!ch->Open(port_, settings_, &reason))
        ch.reset();
    if (!ch) {
        if (error)
            *error = QStringLiteral("Device \"%1\" Open Error !!!\r%2").arg(port_, reason);
        return false;
    }
    ch->SetTimeouts(timeoutRead_, timeoutWrite_);
    ch->OnReadyRead = [this] { HandleReadyRead(); };
    ch->OnFailure = [this](const QString& why) { HandleFailure(why); };
    ch->OnSent = [this] {
        if (processor_)
            processor_->DataSent();
    };
    channel_ = std::move(ch);
    ++generation_;
    failing_ = false;
    if (processor_)
        processor_->MediumOpened();
    return true;
}

bool TComm::SetPort(const QString& name, QString* error)
{
    if (name == port_)
        return true;
    const bool wasOpen = Active();
    if (channel_)
        SetActive(false);
    port_ = name;
    return wasOpen ? SetActive(true, error) : true;
}

bool TComm::ApplyOrRevert(const TLineSettings& wanted, QString* error)
{
    if (wanted == settings_)
        return true;
    if (Active()) {
        QString why;
        if (!channel_->Apply(wanted, &why)) {
            channel_->Apply(settings_, nullptr);  // keep the port as it was
            if (error)
                *error = why;
            return false;
        }
    }
    settings_ = wanted;
    return true;
}

bool TComm::SetSettings(const TLineSettings& s, QString* error)
{
    TLineSettings w = s;
    if (w.ByteSize < 4 || w.ByteSize > 8)
        w.ByteSize = 8;
    return ApplyOrRevert(w, error);
}

bool TComm::SetBaudRate(std::uint32_t baud, QString* error)
{
    TLineSettings w = settings_;
    w.BaudRate = baud;
    return ApplyOrRevert(w, error);
}

bool TComm::SetParity(TParity p, QString* error)
{
    TLineSettings w = settings_;
    w.Parity = p;
    return ApplyOrRevert(w, error);
}

bool TComm::SetStopBits(TStopBits s, QString* error)
{
    TLineSettings w = settings_;
    w.StopBits = s;
    return ApplyOrRevert(w, error);
}

bool TComm::SetByteSize(int bits, QString* error)
{
    TLineSettings w = settings_;
    w.ByteSize = static_cast<std::uint8_t>((bits < 4 || bits > 8) ? 8 : bits);
    return ApplyOrRevert(w, error);
}

void TComm::SetTimeoutRead(int ms)
{
    timeoutRead_ = ms;
    if (channel_)
        channel_->SetTimeouts(timeoutRead_, timeoutWrite_);
}

void TComm::SetTimeoutWrite(int ms)
{
    timeoutWrite_ = ms;
    if (channel_)
        channel_->SetTimeouts(timeoutRead_, timeoutWrite_);
}

void TComm::SetDataProcessor(IDataProcessor* p)
{
    processor_ = p;
    if (!p || !Active() || channel_->BytesAvailable() <= 0)
        return;
    // What arrived while nobody listened goes to the new processor first, from
    // the event loop as any other chunk.
    clock_.Schedule(0, [this, alive = alive_, gen = generation_] {
        if (*alive && gen == generation_)
            HandleReadyRead();
    });
}

int TComm::ByteTimeUs() const { return static_cast<int>(settings_.LineTimeUs(1)); }

bool TComm::SendBlock(const QByteArray& block)
{
    if (!Active() || block.isEmpty())
        return false;
    return channel_->Write(block);
}

bool TComm::DropUnsent() { return Active() && channel_->DropHeld(); }

void TComm::SendString(const QByteArray& text)
{
    if (!Active() || text.isEmpty())
        return;
    if (OnServiceData)
        OnServiceData(true, text);
    channel_->Write(text);
}

void TComm::SendData(const char* data, int count)
{
    if (Active() && data && count > 0)
        SendString(QByteArray(data, count));
}

void TComm::ClearDeviceBuffers()
{
    if (Active())
        channel_->Clear();
}

qint64 TComm::BytesAvailable() const { return Active() ? channel_->BytesAvailable() : 0; }

bool TComm::WaitForBytes(int count, int limitMs)
{
    // Asked again after every event, so the wait ends with the chunk that completes
    // it. A channel that failed is closed (and its failure reported) from the event
    // loop: the wait ends when that has happened, so the report comes first.
    const auto enough = [&] { return Active() && channel_->BytesAvailable() >= count; };
    clock_.RunUntil([&] { return !channel_ || (!channel_->IsOpen() && !failing_) || enough(); },
                    std::max(0, limitMs));
    return enough();
}

int TComm::ReadAll(QByteArray& buf)
{
    buf = Active() ? channel_->ReadAll() : QByteArray();
    if (OnServiceData && !buf.isEmpty())
        OnServiceData(false, buf);
    return static_cast<int>(buf.size());
}

void TComm::HandleReadyRead()
{
    if (!processor_ || !Active())
        return;  // detached: the bytes stay queued for ReadAll
    const QByteArray chunk = channel_->ReadAll();
    if (!chunk.isEmpty())
        processor_->DataReceive(chunk);
}

void TComm::HandleFailure(const QString& reason)
{
    if (!channel_ || failing_)
        return;
    failing_ = true;
    // Closed from the event loop, outside the channel's own call stack.
    clock_.Schedule(0, [this, reason, alive = alive_, gen = generation_] {
        if (!*alive || gen != generation_)
            return;  // closed or reopened meanwhile
        SetActive(false);
        if (OnFailure)
            OnFailure(reason);
    });
}

}  // namespace sdv
