#pragma once
// sdvtool-cli's reports: the calibration certificate of a detector from the journal,
// and the line report of a scan, as PDF files.

#include "cli/CliCommands.h"

namespace sdv::cli {

// True for a command that writes a report ("certificate", "report"): it needs fonts,
// so the program runs it under a QGuiApplication (on the "offscreen" platform).
bool IsReportCommand(const QString& command);
// The same, found in the program's arguments before they are parsed.
bool RunsReportCommand(const QStringList& args);

// certificate SERIAL --out FILE: needs no line.
int RunCertificateCommand(const TCliOptions& options, const TCliIo& io);
// report --out FILE [--from A] [--to B]: on the open line.
int RunReportCommand(const TCliOptions& options, TCliLink& link, const TCliIo& io);

}  // namespace sdv::cli
