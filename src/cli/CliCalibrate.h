#pragma once
// sdvtool-cli's calibrations and current output, run through the window's own
// operations: `span ADDR --gas VALUE`, `reset ADDR [--yes]`, `output ADDR 1|4|20|off`
// and `trim ADDR --measured MA`.

#include "cli/CliCommands.h"

namespace sdv::cli {

int RunCalibrateCommand(const TCliOptions& options, TCliLink& link, const TCliIo& io);

}  // namespace sdv::cli
