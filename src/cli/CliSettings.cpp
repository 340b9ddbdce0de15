#include "cli/CliSettings.h"

#include "device/RegisterMap.h"
#include "link/files/SafeFile.h"
#include "operations/core/SettingsFile.h"

namespace sdv::cli {

namespace {

const QString SaveCommand = QStringLiteral("settings-save");

int Failed(const TCliIo& io, const QString& text)
{
    io.Err(QStringLiteral("sdvtool-cli: ") + text);
    return ExitFailed;
}

// settings-save ADDR --out FILE: the detector's settings from a fresh read, into FILE
// whole or not at all ("-": standard output).
int Save(const TCliOptions& o, TCliLink& link, const TCliIo& io)
{
    const int address = static_cast<int>(*ParseNumber(o.Arguments[0], 1, 247));
    const bool toStdout = o.Out == QLatin1String("-");
    if (!toStdout) {
        if (const TFileResult can = CheckFileCanBeSaved(o.Out); !can.Ok)
            return Failed(io, can.Error);
    }
    const TCallResult r = link.Read(static_cast<std::uint8_t>(address), Reg::LineSettings, RegisterCount);
    if (r.Status != TCallStatus::Ok)
        return Failed(io, SettingsText::NotRead + QLatin1Char(' ') + CallFailureText(address, r));
    if (r.Registers.Count() != RegisterCount)
        return Failed(io, SettingsText::NotRead);
    const QByteArray json = SettingsFileJson(address, SnapshotOf(r.Registers), QDateTime::currentDateTime());
    const TRegisterSnapshot regs = SnapshotOf(r.Registers);
    const std::int32_t serial = SerialFromRegisters(regs[Reg::SerialHigh], regs[Reg::SerialLow]);
    if (toStdout) {
        for (const QString& line : QString::fromUtf8(json).trimmed().split(QLatin1Char('\n')))
            io.Out(line);
        JournalSettings({TSettingsRecord::TKind::Saved, address, serial, QString(), true, QString()});
        return ExitOk;
    }
    const TFileResult saved = SaveFileAtomically(o.Out, json);
    JournalSettings({TSettingsRecord::TKind::Saved, address, serial, o.Out, saved.Ok,
                     saved.Ok ? SettingsText::Saved(o.Out) : saved.Error});
    if (!saved.Ok)
        return Failed(io, saved.Error);
    io.Err(SettingsText::Saved(o.Out));
    return ExitOk;
}

}  // namespace

bool IsSettingsCommand(const QString& command) { return command == SaveCommand; }

int RunSettingsCommand(const TCliOptions& options, TCliLink& link, const TCliIo& io)
{
    return Save(options, link, io);
}

}  // namespace sdv::cli
