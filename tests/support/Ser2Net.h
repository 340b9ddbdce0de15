#pragma once
// ser2net (version 4) as a test's serial device server: started with a YAML
// configuration of its own in front of one serial device (a pseudo-terminal of the
// simulator), with an RFC 2217 accepter and a raw TCP accepter, on loopback only.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace sdv::test {

class Ser2Net {
public:
    Ser2Net() = default;
    ~Ser2Net();
    Ser2Net(const Ser2Net&) = delete;
    Ser2Net& operator=(const Ser2Net&) = delete;

    // Whether the ser2net program is on the path.
    static bool Installed();
    // Starts ser2net in front of device; the accepters on the given ports (0: free
    // ones). Waits (at most limitMs) until ser2net itself listens on both: a port
    // another program took since it was chosen is chosen anew (a given one is asked
    // for again until the limit). False with the reason in Output().
    bool Start(const QString& device, quint16 rfcPort = 0, quint16 rawPort = 0, int limitMs = 10000);
    // Ends it (SIGTERM) and waits for the end.
    void Stop();
    // Holds it (SIGSTOP) and lets it go on (SIGCONT): a stalled server.
    void Pause();
    void Resume();
    bool Running() const { return process_.state() != QProcess::NotRunning; }

    quint16 RfcPort() const { return rfcPort_; }
    quint16 RawPort() const { return rawPort_; }
    QString RfcName() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(rfcPort_); }
    QString RawName() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(rawPort_); }
    QString Output();
    // After Stop: the two ports held (bound, not listening: a connection is refused)
    // until the next Start takes them again, so that nothing else takes them meanwhile.
    void HoldPorts();

    // The configuration for device with the two accepters.
    static QString Config(const QString& device, quint16 rfcPort, quint16 rawPort);

private:
    bool StartOnce(const QString& device, int limitMs);

    QTemporaryDir dir_;
    QString output_;
    std::vector<std::unique_ptr<class HeldPort>> held_;
    QProcess process_;
    quint16 rfcPort_ = 0;
    quint16 rawPort_ = 0;
    bool paused_ = false;
};

// Whether something listens on 127.0.0.1:port (read from the kernel's table, so that
// nothing connects to it); with pid, only a socket of that process counts.
bool ListensOnLoopback(quint16 port, qint64 pid = 0);

// A loopback port bound and not listened on: a connection to it is refused, and no
// other program can take the port while this holds it.
class HeldPort {
public:
    // port 0: any free one.
    explicit HeldPort(quint16 port = 0);
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    // 0 when the port could not be had.
    quint16 Port() const { return port_; }
    // Gives the port up (to be taken by a server at once).
    void Release();

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

}  // namespace sdv::test
