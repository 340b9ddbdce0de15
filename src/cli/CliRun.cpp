#include "cli/CliRun.h"

#include "device/RegisterMap.h"
#include "operations/core/journal/SqlJournal.h"

namespace sdv::cli {

TCliRun::TCliRun(const TCliOptions& options, IClock& clock, const TCliIo& io) : Options(options), Link(clock), Io(io)
{
    TJournalRecorder& recorder = Link.Recorder();
    recorder.Engineer = [this] { return EngineerName(Options); };
    recorder.OnLost = [this](const QString& text) { Err(text); };
}

bool TCliRun::Open()
{
    TPortOptions port = Options.Port;
    if (Options.Command == QLatin1String("scan"))
        port.TimeoutMs = ScanProbeTimeoutMs(Options);
    port.AnySetting = Options.Command == QLatin1String("discover");
    QString error;
    if (!Link.Open(port, &error)) {
        Err(error);
        return false;
    }
    SetMasterPause(Link.Master(), Options.PauseMs);
    return true;
}

void TCliRun::OpenJournal()
{
    if (ProgramJournal())
        return;  // the program that runs the command gave it its journal
    QString error;
    if (!OpenProgramJournal(Options.Journal, &error))
        Err(QStringLiteral("журнал не открыт: ") + error);
}

int TCliRun::Failed(const QString& text) const
{
    Err(text);
    return ExitFailed;
}

int TCliRun::Failed(const QString& message, const TCallResult& r) const
{
    return Failed(message.isEmpty() ? CallFailureText(Address(), r)
                                    : message + QLatin1Char(' ') + CallFailureText(Address(), r));
}

TCallResult TCliRun::ReadStateOf(int address, TDetectorState& state)
{
    const TCallResult r = Link.Read(static_cast<std::uint8_t>(address), 0, RegisterCount);
    if (r.Status == TCallStatus::Ok) {
        if (r.Registers.Count() != RegisterCount) {
            TCallResult bad = r;
            bad.Status = TCallStatus::Failed;
            bad.Error = QStringLiteral("a reply of %1 registers instead of 19").arg(r.Registers.Count());
            return bad;
        }
        DecodeDetectorState(Link.Port().Port(), address, SnapshotOf(r.Registers), state);
    }
    return r;
}

std::optional<TRegisterSnapshot> TCliRun::ReadForJournal()
{
    if (!ProgramJournal())
        return std::nullopt;
    TDetectorState state;
    if (ReadState(state).Status != TCallStatus::Ok)
        return std::nullopt;
    return state.Registers;
}

TCallResult CallOf(const TRunResult& r)
{
    TCallResult c;
    c.Error = r.Error;
    switch (r.Why) {
    case TLineEnd::Refused:
        c.Reply = r.LastReply;
        if (r.Replied && r.LastReply.IsException()) {
            c.Status = TCallStatus::Exception;
        } else {
            c.Status = TCallStatus::Failed;
            c.Error = QStringLiteral("the echo does not match the write");
        }
        break;
    case TLineEnd::TimedOut:
        c.Status = TCallStatus::Timeout;
        break;
    case TLineEnd::Stopped:
        c.Status = TCallStatus::Stopped;
        break;
    default:
        c.Status = r.Error.isEmpty() && r.Why == TLineEnd::Done ? TCallStatus::Ok : TCallStatus::Failed;
        break;
    }
    return c;
}

QString TabLine(const QStringList& cells)
{
    QStringList plain = cells;
    for (QString& c : plain)
        c.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return plain.join(QLatin1Char('\t'));
}

QString CommaLine(const QStringList& cells)
{
    QStringList quoted;
    for (const QString& c : cells) {
        const bool quote = c.contains(QLatin1Char(',')) || c.contains(QLatin1Char('"'))
                           || c.contains(QLatin1Char('\n')) || c.contains(QLatin1Char('\r'));
        quoted << (quote ? QLatin1Char('"') + QString(c).replace(QStringLiteral("\""), QStringLiteral("\"\""))
                               + QLatin1Char('"')
                         : c);
    }
    return quoted.join(QLatin1Char(','));
}

}  // namespace sdv::cli
