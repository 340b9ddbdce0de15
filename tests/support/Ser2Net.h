#pragma once
// ser2net (version 4) as a test's serial device server: started with a YAML
// configuration of its own in front of one serial device (a pseudo-terminal of the
// simulator), with an RFC 2217 accepter and a raw TCP accepter, on loopback only.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace sdv::test {

class Ser2Net {
public:
    Ser2Net() = default;
    ~Ser2Net();
    Ser2Net(const Ser2Net&) = delete;
    Ser2Net& operator=(const Ser2Net&) = delete;

    // Whether the ser2net program is on the path.
    static bool Installed();
    // A loopback port that nothing listens on (as of now).
    static quint16 FreePort();

    // Starts ser2net in front of device; the accepters on the given ports (0: free
    // ones). Waits (at most limitMs) until both listen. False with the reason.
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

    // The configuration for device with the two accepters.
    static QString Config(const QString& device, quint16 rfcPort, quint16 rawPort);

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 rfcPort_ = 0;
    quint16 rawPort_ = 0;
    bool paused_ = false;
};

// Whether something listens on 127.0.0.1:port (read from the kernel's table, so that
// nothing connects to it).
bool ListensOnLoopback(quint16 port);

}  // namespace sdv::test
