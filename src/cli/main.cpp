// sdvtool-cli: SDV Tool on the command line. `sdvtool-cli --help` tells how.

#include "cli/CliCommands.h"
#include "link/Clock.h"

#include <QCoreApplication>
#include <QLocale>

#include <csignal>
#include <cstdio>
#include <exception>

namespace {

// Ctrl+C and SIGTERM only raise the flag: the command in progress looks at it, sends
// a detector in its service mode back to Modbus and gives the port its settings
// back before the program ends. A second signal ends the program at once.
extern "C" void OnSignal(int)
{
    sdv::cli::StopRequested = 1;
}

void CatchSignals()
{
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

void Write(std::FILE* f, const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), f);
    std::fflush(f);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // numbers with a decimal point, whatever the user's locale: the output is for scripts too
    QLocale::setDefault(QLocale::c());
    CatchSignals();
    try {
        sdv::QtClock clock;
        const sdv::cli::TCliIo io{[](const QString& line) { Write(stdout, line); },
                                  [](const QString& line) { Write(stderr, line); }};
        return sdv::cli::RunCli(app.arguments().mid(1), clock, io);
    } catch (const std::exception& e) {
        Write(stderr, QStringLiteral("sdvtool-cli: ") + QString::fromLocal8Bit(e.what()));
        return sdv::cli::ExitFailed;
    }
}
