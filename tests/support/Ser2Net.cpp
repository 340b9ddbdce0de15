#include "support/Ser2Net.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <csignal>

namespace sdv::test {

Ser2Net::~Ser2Net() { Stop(); }

bool Ser2Net::Installed() { return !QStandardPaths::findExecutable(QStringLiteral("ser2net")).isEmpty(); }

quint16 Ser2Net::FreePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

QString Ser2Net::Config(const QString& device, quint16 rfcPort, quint16 rawPort)
{
    // "local": no modem-control lines on the device (a pseudo-terminal has none);
    // kickolduser: a client that comes back after its connection went bad is not
    // turned away by the leftovers of the old one.
    const QString connector = QStringLiteral("serialdev,%1,19200n81,local").arg(device);
    return QStringLiteral("%YAML 1.1\n---\n"
                          "connection: &rfc2217\n"
                          "  accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                          "  connector: %3\n"
                          "  options:\n"
                          "    kickolduser: true\n"
                          "connection: &raw\n"
                          "  accepter: tcp,127.0.0.1,%2\n"
                          "  connector: %3\n"
                          "  options:\n"
                          "    kickolduser: true\n")
        .arg(rfcPort)
        .arg(rawPort)
        .arg(connector);
}

bool ListensOnLoopback(quint16 port)
{
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() > 3 && cols.at(1) == local && cols.at(3) == "0A")
            return true;
    }
    return false;
}

bool Ser2Net::Start(const QString& device, quint16 rfcPort, quint16 rawPort, int limitMs)
{
    Stop();
    rfcPort_ = rfcPort ? rfcPort : FreePort();
    rawPort_ = rawPort ? rawPort : FreePort();
    while (rawPort_ == rfcPort_)
        rawPort_ = FreePort();
    const QString config = dir_.filePath(QStringLiteral("ser2net.yaml"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(Config(device, rfcPort_, rawPort_).toUtf8()) < 0)
        return false;
    f.close();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // -n in the foreground, -u no UUCP lock files, -P a pid file of its own
    process_.start(QStringLiteral("ser2net"), {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config,
                                               QStringLiteral("-P"), dir_.filePath(QStringLiteral("ser2net.pid"))});
    if (!process_.waitForStarted(limitMs))
        return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < limitMs) {
        if (!Running())
            return false;
        if (ListensOnLoopback(rfcPort_) && ListensOnLoopback(rawPort_))
            return true;
        QThread::msleep(10);
    }
    return false;
}

void Ser2Net::Stop()
{
    if (!Running())
        return;
    Resume();
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(2000);
    }
}

void Ser2Net::Pause()
{
    if (Running() && !paused_) {
        ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP);
        paused_ = true;
    }
}

void Ser2Net::Resume()
{
    if (Running() && paused_) {
        ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
        paused_ = false;
    }
}

QString Ser2Net::Output() { return QString::fromLocal8Bit(process_.readAll()); }

}  // namespace sdv::test
