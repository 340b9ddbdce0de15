#pragma once
// A byte channel for the port component's tests: the port's state lives in
// FakePort (it outlives the channels the component opens and closes); bytes
// arrive when the test says, settings are refused when the test says.

#include "link/ByteChannel.h"
#include "link/Clock.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace sdv::test {

class FakeChannel;

struct FakePort {
    explicit FakePort(IClock& c) : clock(c) {}

    IClock& clock;
    int opens = 0;
    int closes = 0;
    int applies = 0;
    QString lastName;
    TLineSettings applied;           // what the open port has
    QString openError;               // opening fails with this while not empty
    // A setting the port refuses: the reason, or empty to take the settings.
    std::function<QString(const TLineSettings&)> refuse;
    QList<QByteArray> written;
    int readTimeout = -1;
    int writeTimeout = -1;
    FakeChannel* current = nullptr;  // the open channel

    // Bytes reach the open channel in delayMs (each arrival is one chunk).
    void Arrive(const QByteArray& bytes, qint64 delayMs = 0);
    // The port goes away under the open channel; the channel reports it `times` times.
    void Fail(const QString& reason, int times = 1);

    ChannelFactory Factory();
};

class FakeChannel final : public IByteChannel {
public:
    explicit FakeChannel(FakePort& port) : port_(port) {}
    ~FakeChannel() override
    {
        if (port_.current == this)
            port_.current = nullptr;
    }

    bool Open(const QString& name, const TLineSettings& s, QString* error) override
    {
        port_.lastName = name;
        if (!port_.openError.isEmpty()) {
            *error = port_.openError;
            return false;
        }
        if (port_.refuse) {
            const QString why = port_.refuse(s);
            if (!why.isEmpty()) {
                *error = why;
                return false;
            }
        }
        ++port_.opens;
        port_.applied = s;
        port_.current = this;
        open_ = true;
        return true;
    }
    void Close() override
    {
        if (!open_ && !failed_)
            return;
        open_ = false;
        failed_ = false;
        ++port_.closes;
        if (port_.current == this)
            port_.current = nullptr;
    }
    bool IsOpen() const override { return open_ && !failed_; }
    bool Apply(const TLineSettings& s, QString* error) override
    {
        ++port_.applies;
        if (port_.refuse) {
            const QString why = port_.refuse(s);
            if (!why.isEmpty()) {
                if (error)
                    *error = why;
                return false;
            }
        }
        port_.applied = s;
        return true;
    }
    void SetTimeouts(int readMs, int writeMs) override
    {
        port_.readTimeout = readMs;
        port_.writeTimeout = writeMs;
    }
    bool Write(const QByteArray& block) override
    {
        if (!IsOpen())
            return false;
        port_.written << block;
        return true;
    }
    qint64 BytesAvailable() const override { return input_.size(); }
    QByteArray ReadAll() override { return std::exchange(input_, QByteArray()); }
    void Clear() override { input_.clear(); }

    void Receive(const QByteArray& bytes)
    {
        if (!IsOpen())
            return;
        input_ += bytes;
        if (OnReadyRead)
            OnReadyRead();
    }
    void Fail(const QString& reason, int times)
    {
        failed_ = true;
        for (int i = 0; i < times; ++i)
            if (OnFailure)
                OnFailure(reason);
    }

private:
    FakePort& port_;
    bool open_ = false;
    bool failed_ = false;
    QByteArray input_;
};

inline void FakePort::Arrive(const QByteArray& bytes, qint64 delayMs)
{
    clock.Schedule(delayMs, [this, bytes] {
        if (current)
            current->Receive(bytes);
    });
}

inline void FakePort::Fail(const QString& reason, int times)
{
    if (current)
        current->Fail(reason, times);
}

inline ChannelFactory FakePort::Factory()
{
    return [this](const QString&) -> std::unique_ptr<IByteChannel> { return std::make_unique<FakeChannel>(*this); };
}

}  // namespace sdv::test
