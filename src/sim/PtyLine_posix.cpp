#include "sim/PtyLine.h"

#include <utility>

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace sdv {

namespace {

constexpr qsizetype kReceivedLimit = 64 * 1024;

std::uint32_t BaudOf(speed_t speed)
{
    switch (speed) {
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;  // a rate no detector has
    }
}

TLineSettings FromTermios(const termios& t)
{
    TLineSettings s;
    s.BaudRate = BaudOf(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5: s.ByteSize = 5; break;
    case CS6: s.ByteSize = 6; break;
    case CS7: s.ByteSize = 7; break;
    default: s.ByteSize = 8; break;
    }
    s.Parity = !(t.c_cflag & PARENB) ? TParity::pNone : (t.c_cflag & PARODD) ? TParity::pOdd : TParity::pEven;
    s.StopBits = (t.c_cflag & CSTOPB) ? TStopBits::sbTwo : TStopBits::sbOne;
    return s;
}

QString SystemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

void PtyLine::Open()
{
    masterFd_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (masterFd_ < 0) {
        error_ = SystemError("posix_openpt");
        return;
    }
    char name[128] = {};
    if (grantpt(masterFd_) != 0 || unlockpt(masterFd_) != 0 || ptsname_r(masterFd_, name, sizeof name) != 0) {
        error_ = SystemError("pseudo-terminal");
        Close();
        return;
    }
    slavePath_ = QString::fromLocal8Bit(name);
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slaveFd_ < 0) {
        error_ = SystemError("open slave");
        Close();
        return;
    }
    // Raw bytes (no echo, no line editing) at 19200 8N1 until the program sets its own.
    termios t{};
    tcgetattr(slaveFd_, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    tcsetattr(slaveFd_, TCSANOW, &t);

    ::fcntl(masterFd_, F_SETFL, ::fcntl(masterFd_, F_GETFL) | O_NONBLOCK);
    notifier_ = std::make_unique<QSocketNotifier>(masterFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { ReadMaster(); });
    WatchClients();
    listener_ = bus_->AddListener([this](const std::vector<SimChunk>& chunks) { delivery_.Schedule(chunks); });
}

void PtyLine::WatchClients()
{
    watchFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watchFd_ < 0)
        return;  // not told: a reply on its way to a program that left stays queued
    if (::inotify_add_watch(watchFd_, QFile::encodeName(slavePath_).constData(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)
        < 0) {
        ::close(watchFd_);
        watchFd_ = -1;
        return;
    }
    watch_ = std::make_unique<QSocketNotifier>(watchFd_, QSocketNotifier::Read);
    QObject::connect(watch_.get(), &QSocketNotifier::activated, watch_.get(), [this] { ClientsChanged(); });
}

void PtyLine::ClientsChanged()
{
    if (watchFd_ < 0)
        return;
    alignas(inotify_event) char buf[1024];
    bool closed = false;
    for (;;) {
        const ssize_t n = ::read(watchFd_, buf, sizeof buf);
        if (n <= 0)
            break;
        closed = true;
    }
    if (!closed || slaveFd_ < 0)
        return;
    // The program that closed may have left a request unanswered: its reply must not
    // wait in the terminal for the next program, which would take it for the answer
    // to its own first request and stay one reply ahead from then on.
    delivery_.CancelAll();
    ::tcflush(slaveFd_, TCIFLUSH);
}

void PtyLine::Close()
{
    if (listener_ != 0)
        bus_->RemoveListener(std::exchange(listener_, 0));
    clock_.Cancel(retry_);
    retry_ = 0;
    delivery_.CancelAll();
    notifier_.reset();
    watch_.reset();
    if (watchFd_ >= 0)
        ::close(watchFd_);
    watchFd_ = -1;
    if (slaveFd_ >= 0)
        ::close(slaveFd_);
    if (masterFd_ >= 0)
        ::close(masterFd_);
    slaveFd_ = masterFd_ = -1;
}

TLineSettings PtyLine::Settings() const
{
    termios t{};
    if (masterFd_ < 0 || tcgetattr(masterFd_, &t) != 0)
        return TLineSettings{0, 8, TParity::pNone, TStopBits::sbOne};
    return FromTermios(t);
}

void PtyLine::ReadMaster()
{
    // A program that closed the terminal before this one wrote: its leftovers go
    // first, so that what is dropped is never the answer to these bytes.
    ClientsChanged();
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(masterFd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // The terminal has no reader side for now: look again a little later
            // instead of being woken for the same error over and over.
            notifier_->setEnabled(false);
            clock_.Cancel(retry_);
            retry_ = clock_.Schedule(100, [this] {
                retry_ = 0;
                if (notifier_)
                    notifier_->setEnabled(true);
            });
            return;
        }
        if (n <= 0)
            return;  // all read
        const QByteArray bytes(buf, static_cast<qsizetype>(n));
        received_.append(bytes);
        if (received_.size() > kReceivedLimit)
            received_.remove(0, received_.size() - kReceivedLimit);
        delivery_.Schedule(bus_->Transmit(bytes, clock_.NowMs() * 1000, Settings(), /*parityOnLine=*/false));
    }
}

void PtyLine::Deliver(const SimChunk& chunk)
{
    if (masterFd_ < 0)
        return;
    const QByteArray bytes = SimBus::Deliver(chunk, Settings(), /*parityOnLine=*/false);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(masterFd_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n <= 0)
            return;  // nobody reads the slave side: the rest is lost, as on a line
        done += n;
    }
}

}  // namespace sdv
