/*
 * Listens on a port and passes one master's bytes both ways, with no framing added. What the
 * master sends gathers in a buffer; OnReadyRead tells the owner, who empties it with ReadAll(),
 * while Write() goes straight to the master's socket. Being open depends on the listening server
 * alone, so the channel stays open with no master connected.
 */
#include "sim/TcpServeLine.h"

#include "link/NetChannel.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace sdv {

namespace {

// The bytes a master may send that nobody has read yet (a master that floods).
constexpr qint64 InputLimit = 1 << 20;

}  // namespace

struct TcpServeChannel::Impl {
    QTcpServer server;
    QPointer<QTcpSocket> master;
    QByteArray input;
    QString host;
};

TcpServeChannel::TcpServeChannel() : d(std::make_unique<Impl>())
{
    QObject::connect(&d->server, &QTcpServer::newConnection, &d->server, [this] {
        while (QTcpSocket* next = d->server.nextPendingConnection()) {
            if (d->master) {
                // Disconnecting first keeps abort() from running the old socket's handlers. Its
                // own deleteLater() handler is cut off as well, hence the call here.
                d->master->disconnect();
                d->master->abort();
                d->master->deleteLater();
            }
            // Unread bytes of the previous master must not run into the new one's first request.
            d->input.clear();
            d->master = next;
            next->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            QObject::connect(next, &QTcpSocket::readyRead, next, [this, next] {
                if (next != d->master)
                    return;
                d->input += next->readAll();
                // The oldest bytes go: 100 bytes over the limit cost the first 100.
                if (d->input.size() > InputLimit)
                    d->input.remove(0, d->input.size() - InputLimit);
                if (OnReadyRead)
                    OnReadyRead();
            });
            QObject::connect(next, &QTcpSocket::disconnected, next, [this, next] {
                if (next == d->master)
                    d->master = nullptr;
                next->deleteLater();
            });
        }
    });
}

TcpServeChannel::~TcpServeChannel() { Close(); }

bool TcpServeChannel::Open(const QString& portName, const TLineSettings&, QString* error)
{
    // A failed Open() therefore leaves the channel closed, even if it was listening before.
    Close();
    QString why;
    const std::optional<TNetAddress> a = ParseNetPort(portName, &why, /*anyPort=*/true);
    if (a && a->Kind != TNetKind::Raw)
        why = QStringLiteral("sdv-sim serves raw TCP only (tcp://HOST:PORT); for RFC 2217 put ser2net in front of "
                             "its pseudo-terminal");
    if (!a || a->Kind != TNetKind::Raw) {
        if (error)
            *error = why;
        return false;
    }
    // QHostAddress parses numeric addresses and looks up no names, so localhost is mapped by hand
    // in any letter case; other names come out null and are refused below.
    const QHostAddress host = a->Host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
                                  ? QHostAddress(QHostAddress::LocalHost)
                                  : QHostAddress(a->Host);
    if (host.isNull()) {
        if (error)
            *error = QStringLiteral("%1: not an IP address to listen at").arg(a->Host);
        return false;
    }
    if (!d->server.listen(host, a->Port)) {
        if (error)
            *error = d->server.errorString();
        return false;
    }
    d->host = a->Host;
    return true;
}

void TcpServeChannel::Close()
{
    if (d->master) {
        d->master->disconnect();
        d->master->abort();
        // QPointer turns null as the socket is deleted, so the master needs no reset.
        delete d->master.data();
    }
    d->server.close();
    d->input.clear();
}

bool TcpServeChannel::IsOpen() const { return d->server.isListening(); }

bool TcpServeChannel::Apply(const TLineSettings&, QString*) { return IsOpen(); }

bool TcpServeChannel::Write(const QByteArray& block)
{
    if (!IsOpen() || !d->master || block.isEmpty())
        return false;
    // The socket buffers what it is given: true means queued, not received by the master.
    return d->master->write(block) == block.size();
}

qint64 TcpServeChannel::BytesAvailable() const { return d->input.size(); }

QByteArray TcpServeChannel::ReadAll()
{
    QByteArray out;
    out.swap(d->input);
    return out;
}

void TcpServeChannel::Clear() { d->input.clear(); }

QString TcpServeChannel::Address() const
{
    // The port comes from the server, since port 0 in Open() lets the system choose one.
    return QStringLiteral("tcp://%1:%2").arg(d->host).arg(d->server.serverPort());
}

bool TcpServeChannel::MasterConnected() const { return !d->master.isNull(); }

}  // namespace sdv
