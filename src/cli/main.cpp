// sdvtool-cli: SDV Tool on the command line. `sdvtool-cli --help` tells how.

#include "cli/CliCommands.h"
#include "cli/CliReports.h"
#include "link/Clock.h"
#include "operations/core/journal/JournalRecord.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include <unistd.h>

namespace {

// Ctrl+C, SIGTERM and SIGHUP (the terminal or the ssh session closed) only raise the
// flag: the command in progress looks at it, sends a detector in its service mode
// back to Modbus and gives the port its settings back before the program ends. A
// second signal ends the program at once, after saying which detector may be left in
// its service mode.
void WriteRaw(const char* text)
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

// Only what is safe in a signal handler: the texts are put together by hand.
void WriteAddress(int address)
{
    char digits[4] = {};
    int i = 3;
    for (int a = address; a > 0 && i > 0; a /= 10)
        digits[--i] = static_cast<char>('0' + a % 10);
    WriteRaw(digits + i);
}

extern "C" void OnSignal(int sig)
{
    const int address = sdv::cli::ServiceAddress;
    if (sdv::cli::StopRequested == 0) {
        const int savedErrno = errno;  // the interrupted code may be about to read it
        sdv::cli::StopRequested = 1;
        if (address > 0) {
            WriteRaw("sdvtool-cli: stopping: detector ");
            WriteAddress(address);
            WriteRaw(" is sent back to Modbus first (a second signal ends at once)\n");
        }
        errno = savedErrno;
        return;
    }
    if (address > 0) {
        WriteRaw("sdvtool-cli: ended at once: detector ");
        WriteAddress(address);
        WriteRaw(" may be left in its service mode (restart it if it does not answer)\n");
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void CatchSignals()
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

// Why a stream could not be written (the first failure), empty while it can.
QString WriteFailure;

void Write(std::FILE* f, const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    const std::size_t done = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), f);
    if ((done != static_cast<std::size_t>(bytes.size()) || std::fflush(f) != 0) && WriteFailure.isEmpty()) {
        WriteFailure = QStringLiteral("standard %1 cannot be written (%2)")
                           .arg(f == stdout ? QStringLiteral("output") : QStringLiteral("error"),
                                QString::fromLocal8Bit(std::strerror(errno)));
        std::clearerr(f);
        sdv::cli::StopRequested = 1;  // nobody reads what the command tells: it ends
    }
}

}  // namespace

namespace {

// The reports lay out their text in fonts, which Qt gives only to a QGuiApplication:
// those commands run under one on the "offscreen" platform, so that they need no
// display; every other command under a QCoreApplication.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (!sdv::cli::RunsReportCommand(args))
        return std::make_unique<QCoreApplication>(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::unique_ptr<QCoreApplication> application = MakeApplication(argc, argv);
    QCoreApplication& app = *application;
    // the window's name: both keep their journal in the same data folder
    QCoreApplication::setApplicationName(QStringLiteral("sdvtool"));
    // numbers with a decimal point, whatever the user's locale: the output is for scripts too
    QLocale::setDefault(QLocale::c());
    CatchSignals();
    try {
        sdv::QtClock clock;
        const sdv::cli::TCliIo io{[](const QString& line) { Write(stdout, line); },
                                  [](const QString& line) { Write(stderr, line); },
                                  [] { return WriteFailure; }};
        const int code = sdv::cli::RunCli(app.arguments().mid(1), clock, io);
        sdv::SetProgramJournal(nullptr);  // closed while the application is still there
        if (!WriteFailure.isEmpty()) {
            Write(stderr, QStringLiteral("sdvtool-cli: ") + WriteFailure);
            return sdv::cli::ExitFailed;
        }
        return code;
    } catch (const std::exception& e) {
        Write(stderr, QStringLiteral("sdvtool-cli: ") + QString::fromLocal8Bit(e.what()));
        return sdv::cli::ExitFailed;
    }
}
