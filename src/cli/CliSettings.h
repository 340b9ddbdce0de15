#pragma once
// sdvtool-cli's commands of a detector's settings file.

#include "cli/CliCommands.h"

namespace sdv::cli {

// True for a command of the settings file ("settings-save", "settings-load").
bool IsSettingsCommand(const QString& command);
// Runs it on the open line; the exit status.
int RunSettingsCommand(const TCliOptions& options, TCliLink& link, const TCliIo& io);

}  // namespace sdv::cli
