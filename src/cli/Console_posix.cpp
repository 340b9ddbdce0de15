#include "cli/Console.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include <unistd.h>

namespace sdv::cli {

namespace {

// Ctrl+C, SIGTERM and SIGHUP (the terminal or the ssh session closed).
extern "C" void OnSignal(int sig)
{
    const int savedErrno = errno;  // the interrupted code may be about to read it
    if (TakeStop()) {
        errno = savedErrno;
        return;
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

void WriteErrorRaw(const char* text)
{
    std::size_t n = 0;
    while (text[n] != '\0')
        ++n;
    while (n > 0) {
        const ssize_t done = ::write(STDERR_FILENO, text, n);
        if (done <= 0)
            return;
        text += done;
        n -= static_cast<std::size_t>(done);
    }
}

void CatchStops()
{
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    // A reader that went away (a closed pipe) is a write error, not the end of the
    // program: the command ends the careful way.
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace sdv::cli
