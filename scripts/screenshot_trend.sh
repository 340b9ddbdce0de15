#!/usr/bin/env bash
# Takes PNG pictures of the trend section and of the line monitor under a virtual X
# server (Xvfb) of 1366 x 768, driving SDV Tool on its demo line: the demo line is
# scanned, detector 1 is read automatically with the trend section unfolded; then the
# line monitor is opened beside the main window while a scan runs.
#   scripts/screenshot_trend.sh TREND.png MONITOR.png
# SDV_BUILD_DIR chooses the build folder (default build/release).
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 TREND.png MONITOR.png" >&2
  exit 2
fi
here="$(dirname "$0")"
"$here/screenshot.sh" --scene trend "$1"
"$here/screenshot.sh" --scene monitor "$2"
