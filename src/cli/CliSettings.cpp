/*
 * Keeps a detector's settings in a file and puts a file's settings back into a detector, as two
 * commands that end in an exit status. Saving runs a read operation whose callback writes the file
 * while the run is still going on; the callback's result then decides the status. Loading goes
 * from the file to a fresh read, to a plan of the differences, to the user's consent, and from
 * there to WriteSettings. Failures, the question and the closing reports go to standard error,
 * which leaves standard output to the settings or the list of differences.
 */
#include "cli/CliSettings.h"

#include "cli/CliHost.h"

#include "device/RegisterMap.h"
#include "link/files/SafeFile.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/ops/SettingsOps.h"

#include <iostream>
#include <string>

namespace sdv::cli {

namespace {

const QString SaveCommand = QStringLiteral("settings-save");
const QString LoadCommand = QStringLiteral("settings-load");

// Returns the failure status itself, so that a caller can report and leave in one statement.
int Failed(const TCliIo& io, const QString& text)
{
    io.Err(QStringLiteral("sdvtool-cli: ") + text);
    return ExitFailed;
}

// settings-save ADDR --out FILE: the detector's settings from a fresh read, into FILE
// whole or not at all ("-": standard output).
int Save(const TCliOptions& o, TCliLink& link, const TCliIo& io)
{
    // The result is used without a test: the argument must already be known to be a number from 1
    // to 247.
    const int address = static_cast<int>(*ParseNumber(o.Arguments[0], 1, 247));
    const bool toStdout = o.Out == QLatin1String("-");
    // The path is tried before the run, so a file that cannot be saved costs no exchange with the
    // detector.
    if (!toStdout) {
        if (const TFileResult can = CheckFileCanBeSaved(o.Out); !can.Ok)
            return Failed(io, can.Error);
    }
    // the file is written while the read holds the line: the save is what became of it
    TCliHost host(link, io);
    // Filled by the callback below; still empty after the run, it means that no registers arrived
    // to be saved.
    std::optional<TSettingsKept> kept;
    auto op = std::make_unique<TSettingsReadOp>(address);
    op->Quiet = true;
    // Captures this function's locals by reference, so it may be called only while link.Run below
    // has not returned.
    op->Save = [&](const TRegisterSnapshot& registers) {
        const QByteArray json = SettingsFileJson(address, registers, QDateTime::currentDateTime());
        if (toStdout) {
            // Trimmed first: a newline at the end would make the split give an empty last line.
            for (const QString& line : QString::fromUtf8(json).trimmed().split(QLatin1Char('\n')))
                io.Out(line);
            // Asked after the last line, so that a failure at any of them counts. OutFailure may
            // be unset, which is taken as success; a successful save to standard output has an
            // empty text and so tells nothing.
            const QString failure = io.OutFailure ? io.OutFailure() : QString();
            kept = TSettingsKept{failure.isEmpty(), failure};
        } else {
            const TFileResult saved = SaveFileAtomically(o.Out, json);
            kept = TSettingsKept{saved.Ok, saved.Ok ? SettingsText::Saved(o.Out) : saved.Error};
        }
        // what the user is told of it is the save's too
        if (!kept->Text.isEmpty())
            link.Told(kept->Ok ? kept->Text : QStringLiteral("sdvtool-cli: ") + kept->Text);
        return *kept;
    };
    const TRunResult run = link.Run(std::move(op), host);
    if (!kept) {
        TRunResult failure = run;
        // The run can end without an error text of its own; the copy gets one before FailureText
        // is asked to word it.
        if (failure.Error.isEmpty())
            failure.Error = SettingsText::NotRead;
        return Failed(io, SettingsText::NotRead + QLatin1Char(' ') + FailureText(address, failure));
    }
    // Once the callback has run, its result alone sets the exit status; the run's own ending is
    // not looked at.
    if (!kept->Ok)
        return Failed(io, kept->Text);
    if (!toStdout)
        io.Err(kept->Text);
    return ExitOk;
}

// settings-load ADDR FILE: the differences asked once, then the writes and the read-back.
int Load(const TCliOptions& o, TCliLink& link, const TCliIo& io)
{
    const int address = static_cast<int>(*ParseNumber(o.Arguments[0], 1, 247));
    const QString path = o.Arguments[1];
    // Read before the line is used: a bad file ends the command without an exchange.
    const TSettingsFileRead file = ReadSettingsFile(path);
    if (!file.Ok)
        return Failed(io, file.Error + QLatin1Char(' ') + SettingsText::NothingWritten);
    const TRegistersRead r = link.ReadRegisters(address, Reg::LineSettings, RegisterCount);
    if (!r.Ok())
        return Failed(io, SettingsText::NotRead + QLatin1Char(' ') + FailureText(address, r.Run));
    const TRegisterSnapshot target = r.Registers;
    // Planned against the registers just read, so the differences shown are those from the
    // detector's present state.
    const TSettingsPlan plan = PlanSettingsWrite(file.Settings, address, target, o.WithLine);
    if (!plan.Ok())
        return Failed(io, plan.Refusal + QLatin1Char(' ') + SettingsText::NothingWritten);
    // A difference in the line settings is listed only when the options include them.
    for (const TSettingDiff& d : plan.Diffs)
        if (o.WithLine || !d.Line)
            io.Out(d.Label + QStringLiteral(": ") + d.Old + QStringLiteral(" → ") + d.New);
    // Equal settings are a success, and are settled before the user is asked anything.
    if (plan.Nothing()) {
        io.Err(SettingsText::SameSettings);
        return ExitOk;
    }
    if (!o.Yes && !Confirmed(io, QStringLiteral("Записать в прибор #%1?").arg(address)))
        return Failed(io, SettingsText::NothingWritten);

    const TSettingsWriteResult result = WriteSettings(link, io, address, plan);
    if (!result.Complete)
        return Failed(io, result.Text);
    io.Err(result.Text);
    return ExitOk;
}

}  // namespace

bool Confirmed(const TCliIo& io, const QString& question)
{
    io.Err(question + QStringLiteral(" [y/N]"));
    std::string answer;
    // The match is exact: "Y" agrees, "YES" or "y " does not. End of input counts as a refusal, so
    // a script with no answer to give writes nothing.
    return std::getline(std::cin, answer) && (answer == "y" || answer == "Y" || answer == "yes");
}

TSettingsWriteResult WriteSettings(TCliLink& link, const TCliIo& io, int address, const TSettingsPlan& plan,
                                   TLineEnd* why, const QString& toldAs)
{
    TCliHost host(link, io);
    // Stays as constructed if the run ends before the operation reports; OnResult is what fills
    // it.
    TSettingsWriteResult result;
    auto op = std::make_unique<TSettingsWriteOp>(address, plan);
    op->Quiet = true;
    op->OnResult = [&](const TSettingsWriteResult& r) {
        result = r;
        link.Told(toldAs + r.Text);  // told by the caller: the write's report holds it
    };
    const TRunResult run = link.Run(std::move(op), host);
    // the report is the write's: it tells it as the window does
    for (const QString& m : host.Messages)
        io.Err(m);
    if (!run.Error.isEmpty())
        io.Err(QStringLiteral("sdvtool-cli: ") + run.Error);
    if (why)
        *why = run.Why;
    return result;
}

int RunSettingsCommand(const TCliOptions& options, TCliLink& link, const TCliIo& io)
{
    // Whatever is not the load command is run as a save, so the caller must pass only these two
    // commands.
    return options.Command == LoadCommand ? Load(options, link, io) : Save(options, link, io);
}

}  // namespace sdv::cli
