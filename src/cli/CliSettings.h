#pragma once
// sdvtool-cli's commands of a detector's settings file.

#include "cli/CliCommands.h"
#include "operations/core/ops/SettingsOps.h"

namespace sdv::cli {

// Runs a command of the settings file ("settings-save", "settings-load") on the open
// line; the exit status.
int RunSettingsCommand(const TCliOptions& options, TCliLink& link, const TCliIo& io);

// The question asked on standard error and answered on standard input: true for "y".
bool Confirmed(const TCliIo& io, const QString& question);
// A write of settings (TSettingsWriteOp) to the detector at address, run to its end
// quietly: what it said and why the port failed told on standard error; how the run
// ended in why. Its report, which the caller tells the user after toldAs ("ГЗ-1 (#1): "),
// is what its journal record says the user was told.
TSettingsWriteResult WriteSettings(TCliLink& link, const TCliIo& io, int address, const TSettingsPlan& plan,
                                   TLineEnd* why = nullptr, const QString& toldAs = {});

}  // namespace sdv::cli
