#pragma once
// TcpServeChannel: sdv-sim's line on a TCP port (tcp://HOST:PORT), as a serial
// device server with a raw TCP port offers it: a master connects and exchanges the
// line's bytes as they are. One master at a time; a new connection takes the line
// over from the one before (which may have gone bad without a word). A master that
// leaves does not end the line: the next one may come.

#include "link/ByteChannel.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace sdv {

class TcpServeChannel final : public IByteChannel {
public:
    TcpServeChannel();
    ~TcpServeChannel() override;
    TcpServeChannel(const TcpServeChannel&) = delete;
    TcpServeChannel& operator=(const TcpServeChannel&) = delete;

    // Listens at tcp://HOST:PORT (port 0: any free one, see Address).
    bool Open(const QString& portName, const TLineSettings& settings, QString* error) override;
    void Close() override;
    bool IsOpen() const override;
    // The bytes carry no settings: whatever the line runs at is taken.
    bool Apply(const TLineSettings& settings, QString* error) override;
    void SetTimeouts(int, int) override {}
    // To the master connected; false when none is.
    bool Write(const QByteArray& block) override;
    qint64 BytesAvailable() const override;
    QByteArray ReadAll() override;
    void Clear() override;

    // tcp://HOST:PORT as listened at.
    QString Address() const;
    bool MasterConnected() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace sdv
