#pragma once
// sdvtool-cli's gas test: `test ADDR --gas VALUE [--tolerance PCT] [--limit S]`.

#include "cli/CliCommands.h"

namespace sdv::cli {

// Runs the test on the open line, prints each step and the result; exit status 0 for
// "Годен", 1 for "Не годен" or a test that could not be made.
int RunGasTestCommand(const TCliOptions& options, TCliLink& link, const TCliIo& io);

}  // namespace sdv::cli
