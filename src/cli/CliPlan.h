#pragma once
// sdvtool-cli's commands of a line's plan: plan check, plan save, plan report, plan
// apply and plan address, each with the plan's file, each the run the window runs.

#include "cli/CliCommands.h"

namespace sdv::cli {

// True for "plan".
bool IsPlanCommand(const QString& command);
// The plan command's action and options: false with the reason.
bool CheckPlanArguments(const TCliOptions& options, QString* error);
// "plan report" writes a PDF: it needs fonts (a QGuiApplication).
bool IsPlanReport(const TCliOptions& options);
// Runs it on the open line; the exit status (2 for a plan refused).
int RunPlanCommand(const TCliOptions& options, TCliLink& link, const TCliIo& io);

}  // namespace sdv::cli
