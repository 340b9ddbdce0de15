// sdvtool-cli: SDV Tool on the command line. `sdvtool-cli --help` tells how.

#include "cli/CliCommands.h"
#include "cli/CliReports.h"
#include "cli/Console.h"
#include "link/Clock.h"
#include "operations/core/journal/JournalRecord.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace {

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
    sdv::cli::CatchStops();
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
