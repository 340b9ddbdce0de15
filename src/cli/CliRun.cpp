#include "cli/CliRun.h"

#include "cli/CliHost.h"

#include "device/RegisterMap.h"
#include "operations/core/journal/SqlJournal.h"

#include <QDateTime>
#include <QFileInfo>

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
    port.AnySetting = Options.Command == QLatin1String("discover");
    QString error;
    if (!Link.Open(port, &error)) {
        Err(error);
        return false;
    }
    SetMasterPause(Link.Master(), Options.PauseMs);
    return true;
}

bool TCliRun::OpenPlan()
{
    const QString& path = Options.PlanFile;
    const TPlanRead read = ReadLinePlan(path);
    // the faults by row and column, then the refusal, when there are any
    for (const QString& m : read.Messages())
        Err(path + QStringLiteral(": ") + m);
    if (!read.Ok)
        return false;
    plan_ = read.Plan;
    Link.OnSerialRead([this](int address, std::int32_t serial) { Tie(address, serial); });
    return true;
}

QString TCliRun::TagAt(int address) const
{
    const TPlanRow* row = plan_ ? plan_->AtAddress(address) : nullptr;
    return row ? row->Tag : QString();
}

void TCliRun::Tie(int address, std::int32_t serial)
{
    const TPlanRow* row = plan_ ? plan_->AtAddress(address) : nullptr;
    if (!row || row->Tag.isEmpty() || serial == 0 || !tied_.insert({address, serial}).second)
        return;
    IJournal* journal = ProgramJournal();
    if (!journal) {
        if (!std::exchange(untiedTold_, true))
            Err(QStringLiteral("журнал недоступен: позиции не связаны с заводскими номерами"));
        return;
    }
    QString error;
    const TTagTie tie{row->Tag, row->Place,       address,    serial, Link.Port().Port(),
                      QFileInfo(Options.PlanFile).absoluteFilePath(), QDateTime(), QDateTime::currentDateTimeUtc()};
    if (!journal->Tie(tie, &error))
        Err(QStringLiteral("%1 0%2: %3").arg(row->Name()).arg(serial).arg(error));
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

int TCliRun::Failed(const QString& message, const TRunResult& r) const
{
    return Failed(message.isEmpty() ? FailureText(Address(), r)
                                    : message + QLatin1Char(' ') + FailureText(Address(), r));
}

TRunResult TCliRun::ReadStateOf(int address, TDetectorState& state) { return ReadStateOf(Link, address, state); }

TRunResult TCliRun::ReadStateOf(TCliLink& link, int address, TDetectorState& state)
{
    const TRegistersRead read = link.ReadRegisters(address, Reg::LineSettings, RegisterCount);
    if (read.Ok())
        DecodeDetectorState(link.Port().Port(), address, read.Registers, state);
    return read.Run;
}

std::optional<TRegisterSnapshot> TCliRun::ReadForJournal()
{
    if (!ProgramJournal())
        return std::nullopt;
    TDetectorState state;
    if (ReadState(state).Why != TLineEnd::Done)
        return std::nullopt;
    return state.Registers;
}

void TellOutcome(const TCliRun& run, const TCliHost& host, const TRunResult& r)
{
    const bool failed = r.Why != TLineEnd::Done;
    const qsizetype failedAt = failed && host.FailureTold ? host.FailureTold->Message : -1;
    for (qsizetype i = 0; i < host.Messages.size(); ++i) {
        if (i == failedAt)
            run.Failed(host.Messages[i] + QLatin1Char(' ') + FailureText(host.FailureTold->What));
        else
            run.Err(host.Messages[i]);
    }
    const bool refusedOtherwise =
        r.Why == TLineEnd::Refused && !(r.Failure && r.Failure->Kind == TRequestFailure::TKind::Exception);
    if (failedAt < 0 && failed && r.Why != TLineEnd::Stopped && (!r.Error.isEmpty() || refusedOtherwise))
        run.Failed(QString(), r);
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
