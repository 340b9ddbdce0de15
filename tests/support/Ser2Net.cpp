#include "support/Ser2Net.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sdv::test {

Ser2Net::~Ser2Net() { Stop(); }

bool Ser2Net::Installed() { return !QStandardPaths::findExecutable(QStringLiteral("ser2net")).isEmpty(); }

HeldPort::HeldPort(quint16 port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    // a port a server has just closed has its connections in TIME_WAIT: held all the same
    const int on = 1;
    if (fd_ >= 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0
        || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        Release();
        return;
    }
    port_ = ntohs(a.sin_port);
}

HeldPort::~HeldPort() { Release(); }

void HeldPort::Release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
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

namespace {

// The socket inodes a process holds (its fds are links named "socket:[N]").
QSet<QByteArray> SocketInodes(qint64 pid)
{
    QSet<QByteArray> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char buf[64] = {};
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), buf, sizeof buf - 1);
        const QByteArray link(buf, n > 0 ? n : 0);
        if (link.startsWith("socket:[") && link.endsWith(']'))
            inodes.insert(link.mid(8).chopped(1));
    }
    return inodes;
}

}  // namespace

bool ListensOnLoopback(quint16 port, qint64 pid)
{
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    const QSet<QByteArray> owned = pid > 0 ? SocketInodes(pid) : QSet<QByteArray>();
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() > 9 && cols.at(1) == local && cols.at(3) == "0A" && (pid <= 0 || owned.contains(cols.at(9))))
            return true;
    }
    return false;
}

bool Ser2Net::Start(const QString& device, quint16 rfcPort, quint16 rawPort, int limitMs)
{
    Stop();
    output_.clear();
    QElapsedTimer t;
    t.start();
    // A free port is one the kernel has just handed out: taken from a port held until
    // ser2net starts, and chosen anew if another program got it in between.
    for (int attempt = 0; t.elapsed() < limitMs; ++attempt) {
        std::vector<std::unique_ptr<HeldPort>> chosen;
        for (quint16* p : {&rfcPort_, &rawPort_}) {
            const quint16 given = p == &rfcPort_ ? rfcPort : rawPort;
            if (given) {
                *p = given;
                continue;
            }
            chosen.push_back(std::make_unique<HeldPort>());
            *p = chosen.back()->Port();
        }
        held_.clear();  // the ports of the last run, given back to ser2net now
        for (auto& h : chosen)
            h->Release();
        const int left = static_cast<int>(limitMs - t.elapsed());
        // a port chosen here that ser2net could not take is chosen anew after a short
        // look; one given is tried again until the limit
        if (StartOnce(device, std::max(1, std::min(left, (rfcPort && rawPort) ? 1000 : 3000))))
            return true;
        Stop();
        output_ += QStringLiteral("(attempt %1 on ports %2 and %3 failed)\n").arg(attempt + 1).arg(rfcPort_).arg(rawPort_);
        QThread::msleep(50);
    }
    return false;
}

bool Ser2Net::StartOnce(const QString& device, int limitMs)
{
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
    const qint64 pid = process_.processId();
    while (t.elapsed() < limitMs) {
        if (!Running())
            return false;
        if (ListensOnLoopback(rfcPort_, pid) && ListensOnLoopback(rawPort_, pid))
            return true;
        QThread::msleep(10);
    }
    return false;
}

void Ser2Net::HoldPorts()
{
    Stop();
    held_.clear();
    for (const quint16 p : {rfcPort_, rawPort_})
        held_.push_back(std::make_unique<HeldPort>(p));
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

QString Ser2Net::Output()
{
    output_ += QString::fromLocal8Bit(process_.readAll());
    return output_;
}

}  // namespace sdv::test
