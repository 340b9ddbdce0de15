/*
 * Chooses and opens a port, joins the Modbus master to it, runs operations on that line to their
 * end and words the result for the user. Open prepares the port and then the master, and the runs
 * work on the same TLine member. ReadRegisters is a run with a private host that gathers the reply
 * and checks its size. The stop flag is shared with the signal handler and reaches the runs
 * through Stopped. FailureText gives a whole sentence about a TRunResult, FailureCell the bare
 * reason.
 */
#include "cli/CliLink.h"

#include "cli/CliHost.h"

#include "link/PortList.h"
#include "link/ReplyLog.h"
#include "link/NetChannel.h"
#include "operations/core/ops/DiscoverOp.h"
#include "operations/core/ops/ReadOps.h"

#include <functional>
#include <utility>

namespace sdv::cli {

// A signal handler may portably write a volatile sig_atomic_t, so these two must not become an
// ordinary int or bool.
volatile std::sig_atomic_t StopRequested = 0;
volatile std::sig_atomic_t ServiceAddress = 0;

namespace {

// A front end that is told nothing: a read says what it got through its result.
const TCliIo& QuietIo()
{
    // Static, so the reference stays valid for as long as a host keeps it.
    static const TCliIo quiet{[](const QString&) {}, [](const QString&) {}, nullptr};
    return quiet;
}

}  // namespace

TCliLink::TCliLink(IClock& clock) : TCliLink(clock, PortChannelFactory(clock)) {}

TCliLink::TCliLink(IClock& clock, ChannelFactory channels) : line_(clock, std::move(channels)) {}

TCliLink::~TCliLink() = default;

bool TCliLink::Open(const TPortOptions& options, QString* error)
{
    QString name = options.Port;
    // Without a port name the first entry of SystemPorts is taken, so that list's order decides
    // when there are several.
    if (name.isEmpty()) {
        const QList<TPortEntry> ports = SystemPorts();
        if (ports.isEmpty()) {
            *error = QStringLiteral("no serial port found (give one with --port)");
            return false;
        }
        name = ports.first().Port;
    }
    line_.Master().SetTimeout(options.TimeoutMs);
    if (!line_.Port().SetPort(name, error))
        return false;
    if (!line_.Port().SetSettings(options.Line, error))
        return false;
    // OpenForSearch may settle on settings other than options.Line, which is why the comparison
    // below is left out for AnySetting.
    if (options.AnySetting ? !OpenForSearch(line_.Port(), error) : !line_.Port().SetActive(true, error))
        return false;
    // the port takes the settings when it opens; a setting it refuses is an error here
    if (!options.AnySetting && !(line_.Port().Settings() == options.Line)) {
        *error = QStringLiteral("port %1 does not take the line settings").arg(name);
        return false;
    }
    // The master is joined and started last, so the failures above return before it is active.
    line_.Port().SetDataProcessor(&line_.Master());
    line_.Master().SetActive(true);
    return true;
}

TRunResult TCliLink::Run(std::unique_ptr<TOperation> op, IOperationHost& host, bool honourStop, int limitMs)
{
    // An empty function means no stop check: the run is then not told of Ctrl+C.
    return line_.Run(std::move(op), host, honourStop ? std::function<bool()>(Stopped) : std::function<bool()>(), limitMs);
}

TRunResult TCliLink::Run(const std::shared_ptr<TLineRun>& run, IOperationHost& host, int limitMs)
{
    return line_.Run(run, host, Stopped, limitMs);
}

TRegistersRead TCliLink::ReadRegisters(int address, std::uint16_t first, int count, bool honourStop)
{
    TRegistersRead read;
    TCliHost host(*this, QuietIo());
    // -1 can never equal first, which is unsigned, so a run that ends as Done without bringing
    // registers is turned into a failure below.
    int firstCame = -1;
    host.OnRegisters = [&](int, const TRegisterSnapshot& registers, int from, int to) {
        read.Registers = registers;
        firstCame = from;
        // Both ends are included: from 12 to 13 is 2 registers.
        read.Count = to - from + 1;
    };
    // Cleared first, so that a text taken from Fatal below belongs to this read and not to an
    // earlier one.
    line_.ClearFatal();
    // the master's time-out: the one the command line was given
    read.Run = Run(std::make_unique<TReadOp>(address, first, count, 0), host, honourStop);
    if (read.Run.Why == TLineEnd::Done && (firstCame != first || read.Count != count)) {
        read.Run.Why = TLineEnd::Failed;
        read.Run.Error = QStringLiteral("a reply of %1 registers instead of %2").arg(read.Count).arg(count);
    } else if (read.Run.Why == TLineEnd::Failed && read.Run.Error.isEmpty()) {
        // A failed run without a text of its own gets the one the master's handler left.
        read.Run.Error = line_.Fatal();
    }
    return read;
}

QString FailureText(const TRequestFailure& failure)
{
    const QString who = QStringLiteral("detector %1").arg(failure.Address);
    switch (failure.Kind) {
    case TRequestFailure::TKind::Exception:
        return who + QStringLiteral(" refused: ") + ExceptionLogText(failure.Reply);
    case TRequestFailure::TKind::OtherEcho:
        return who + QStringLiteral(": the echo does not match the write");
    case TRequestFailure::TKind::NoReply:
        break;
    }
    return who + QStringLiteral(" did not answer (Timeout!)");
}

QString FailureText(int address, const TRunResult& r)
{
    if (r.Failure) {
        TRequestFailure failure = *r.Failure;
        // The address the caller asked for replaces the one in the copied failure, so the message
        // names the detector the user knows.
        failure.Address = address;
        return FailureText(failure);
    }
    const QString who = QStringLiteral("detector %1").arg(address);
    switch (r.Why) {
    case TLineEnd::Done:
        // Done with an error text still counts as a failure, as in TRegistersRead::Ok.
        if (r.Error.isEmpty())
            return {};
        break;
    case TLineEnd::Stopped:
        return QStringLiteral("interrupted");
    case TLineEnd::Refused:
        return who + QStringLiteral(": the echo does not match the write");
    default:
        break;
    }
    return who + QStringLiteral(": ") + r.Error;
}

QString FailureCell(const TRunResult& r)
{
    if (r.Failure && r.Failure->Kind == TRequestFailure::TKind::NoReply)
        return QStringLiteral("Timeout!");
    if (r.Failure && r.Failure->Kind == TRequestFailure::TKind::Exception)
        return ExceptionLogText(r.Failure->Reply);
    // An echo that does not match also ends here, with the run's own error text.
    return r.Error;
}

}  // namespace sdv::cli
