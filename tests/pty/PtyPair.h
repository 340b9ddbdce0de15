#pragma once
// A bare pseudo-terminal for the serial channel's tests: the test plays the
// device on the master side, the channel opens the slave path.

#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace sdv::test {

class PtyPair {
public:
    PtyPair()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            Close();
            return;
        }
        char name[128] = {};
        if (ptsname_r(master_, name, sizeof name) != 0) {
            Close();
            return;
        }
        path_ = QString::fromLocal8Bit(name);
        // Held open so that the master never sees a hang-up between openings.
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
    }
    ~PtyPair() { Close(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Ok() const { return master_ >= 0 && slave_ >= 0; }
    QString Path() const { return path_; }

    void Send(const QByteArray& bytes) const
    {
        if (master_ >= 0)
            (void)!::write(master_, bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    // Everything the program has written so far.
    QByteArray Take() const
    {
        QByteArray out;
        char buf[512];
        for (;;) {
            const ssize_t n = master_ >= 0 ? ::read(master_, buf, sizeof buf) : -1;
            if (n <= 0)
                break;
            out.append(buf, static_cast<qsizetype>(n));
        }
        return out;
    }
    // The slave's termios as the program left it.
    termios Termios() const
    {
        termios t{};
        tcgetattr(master_, &t);
        return t;
    }
    // The device goes away: both ends close, the program's port hangs up.
    void Close()
    {
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
        slave_ = master_ = -1;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    QString path_;
};

}  // namespace sdv::test
