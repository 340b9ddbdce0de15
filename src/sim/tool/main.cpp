// sdv-sim: serves a line of simulated gas detectors on a new pseudo-terminal, a
// serial device or a TCP port until it is interrupted. `sdv-sim --help` tells how.

#include "link/Clock.h"
#include "link/NetChannel.h"
#include "link/SerialChannel.h"
#include "sim/DemoLine.h"
#include "sim/PtyLine.h"
#include "sim/SimProgram.h"
#include "sim/SimProgramLine.h"
#include "sim/TcpServeLine.h"
#include "sim/tool/SimConsole.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

void Out(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Err(const QString& text)
{
    std::fputs(("sdv-sim: " + text).toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// The line served on a new pseudo-terminal, with the link to it when one is
// asked for; its path is the first line of the output. False after the reason.
bool ServeOnPty(const sdv::SimProgramOptions& options, sdv::IClock& clock, sdv::SimBus& bus,
                std::unique_ptr<sdv::PtyLine>* pty, QString* where)
{
    *pty = std::make_unique<sdv::PtyLine>(clock, bus);
    if (!(*pty)->IsOpen()) {
        Err(QStringLiteral("no pseudo-terminal: ") + (*pty)->ErrorString());
        return false;
    }
    *where = (*pty)->SlavePath();
    if (!options.LinkPath.isEmpty()) {
        QFile::remove(options.LinkPath);  // a link left by an earlier run
        if (!QFile::link(*where, options.LinkPath)) {
            Err(QStringLiteral("cannot make the link %1").arg(options.LinkPath));
            return false;
        }
    }
    Out(*where);  // the first line: the path to open
    return true;
}

// The line served on a serial device or a TCP port (tcp://HOST:PORT, listened
// at as a device server does); what it serves on is the first line of the
// output. False after the reason.
bool ServeOnDevice(QCoreApplication& app, const sdv::SimProgramOptions& options, sdv::IClock& clock,
                   sdv::SimBus& bus, std::unique_ptr<sdv::SimSerialLine>* serial, QString* where)
{
    std::unique_ptr<sdv::IByteChannel> channel;
    sdv::TcpServeChannel* tcp = nullptr;
    if (sdv::IsNetPortName(options.Device)) {
        auto t = std::make_unique<sdv::TcpServeChannel>();
        tcp = t.get();
        channel = std::move(t);
    } else {
        channel = sdv::SerialChannelFactory(clock)(options.Device);
    }
    *serial = std::make_unique<sdv::SimSerialLine>(clock, bus, std::move(channel));
    QString error;
    if (!(*serial)->Open(options.Device, options.Line, &error)) {
        Err(QStringLiteral("%1: %2").arg(options.Device, error));
        return false;
    }
    (*serial)->OnFailure = [&app](const QString& reason) {
        Err(reason);
        app.exit(1);
    };
    (*serial)->OnSettingsChanged = [](const QString& text) { Err(text); };
    *where = tcp ? tcp->Address() : options.Device;
    Out(*where);
    return true;
}

// What is served where: the detectors, one line each, and how to open the line.
void PrintLine(const sdv::SimProgramOptions& options, const sdv::SimBus& bus, const QString& where, bool onDevice)
{
    Out(QStringLiteral("%1 detector(s) on %2%3:")
            .arg(bus.Detectors().size())
            .arg(where, onDevice ? QStringLiteral(" at ") + sdv::LineSettingsText(options.Line) : QString()));
    for (const auto& d : bus.Detectors())
        Out(QStringLiteral("  ") + sdv::DescribeDetector(*d));
    if (!onDevice)
        Out(QStringLiteral("Open %1 in SDV Tool (type it into the port list, press Enter) with parity None. Ctrl+C ends.")
                .arg(options.LinkPath.isEmpty() ? where : options.LinkPath));
}

int Run(QCoreApplication& app)
{
    sdv::SimProgramOptions options;
    QString error;
    if (!sdv::ParseSimProgramArguments(app.arguments().mid(1), &options, &error)) {
        Err(error);
        return 2;
    }
    if (options.Help) {
        Out(sdv::SimProgramHelp());
        return 0;
    }
    if (options.ListGases) {
        Out(sdv::SimGasTableText());
        return 0;
    }

    if (!sdv::SetUpConsole(app)) {
        Err(QStringLiteral("cannot catch SIGINT and SIGTERM"));
        return 1;
    }

    sdv::QtClock clock;
    sdv::SimBus bus;
    if (options.Demo)
        sdv::AddDemoDetectors(bus);
    for (const sdv::SimDetectorConfig& c : options.Detectors)
        sdv::AddConfiguredDetector(bus, c);
    sdv::SimGasDrift drift(clock, bus);
    drift.SetEnabled(options.Drift);

    std::unique_ptr<sdv::PtyLine> pty;
    std::unique_ptr<sdv::SimSerialLine> serial;
    QString where;
    const bool served = options.Device.isEmpty() ? ServeOnPty(options, clock, bus, &pty, &where)
                                                 : ServeOnDevice(app, options, clock, bus, &serial, &where);
    if (!served)
        return 1;
    PrintLine(options, bus, where, serial != nullptr);

    std::unique_ptr<sdv::SimPoller> otherMaster;
    if (options.OtherMaster) {
        otherMaster = std::make_unique<sdv::SimPoller>(clock, bus, *options.OtherMaster);
        Out(QStringLiteral("Another master polls the line at %1").arg(sdv::LineSettingsText(options.OtherMaster->Line)));
    }

    std::unique_ptr<sdv::SimLineReporter> reporter;
    if (options.Verbose)
        reporter = std::make_unique<sdv::SimLineReporter>(clock, bus, [](const QString& text) { Out(text); });

    const int code = QCoreApplication::exec();

    reporter.reset();
    otherMaster.reset();
    if (serial)
        serial->Close();
    pty.reset();
    if (!options.LinkPath.isEmpty() && QFileInfo(options.LinkPath).isSymLink())
        QFile::remove(options.LinkPath);
    Out(QStringLiteral("sdv-sim: line closed"));
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A description that cannot be made throws std::invalid_argument from AddConfiguredDetector()
    // and ends here as a message and code 1. The application object stands outside the block and
    // outlives all that Run() creates.
    try {
        return Run(app);
    } catch (const std::exception& e) {
        Err(QString::fromUtf8(e.what()));
        return 1;
    }
}
