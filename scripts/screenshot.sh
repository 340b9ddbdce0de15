#!/usr/bin/env bash
# Takes PNG pictures of SDV Tool's main window, and optionally of its help box,
# under a virtual X server (Xvfb). Builds the program first when it is missing.
#   scripts/screenshot.sh MAIN.png [HELP.png]     the window as it starts (and its help box)
#   scripts/screenshot.sh --scene NAME OUT.png    a scene of sdv-screens on the demo line:
#       main     the main window after a scan and a few reads
#       trend    the screen with the trend section unfolded after half a minute of reading
#       scrolled the main window reading, its device panel scrolled to the end (caption in view)
#       port     the screen with the port settings dialog
#       file     the screen with the file dialog of "Сохр."
#       monitor  the screen with the line monitor beside the main window during a scan
#       settings the screen with the differences of a write of settings from a file
#       menu     the screen with the device tree's pop-up menu (settings files, reports)
#       certificate  OUT.pdf: a calibration certificate of the demo line's first detector
#       line-report  OUT.pdf: the line report of the demo line, each detector read by the window
#       journal  the screen with the journal window beside the main window
#       gastest  the screen with the gas test of the demo line's gas-test detector, ended
#       plan     the screen with the check of the demo line against its plan (its table, the tags in the tree)
# The virtual screen is 1366 x 768, the screen of a common laptop.
# SDV_BUILD_DIR chooses the build folder (default build/release).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"

if [ "${1:-}" = "--inside-x" ]; then
  # ----- runs inside xvfb-run
  program="$2"; out_main="$3"; out_help="${4:-}"
  # shellcheck source=scripts/xvfb_window.sh
  . "$root/scripts/xvfb_window.sh"
  start_program "$program"

  main_id="$(find_window '^SDV Tool')"
  sleep 1  # let it paint
  /usr/bin/import -window "$main_id" "$out_main"
  echo "main window: $out_main"

  if [ -n "$out_help" ]; then
    # the "Помощь" button: fourth button of the button panel
    xdotool mousemove --window "$main_id" 161 20 click 1
    help_id="$(find_window '^Помощь$')"
    sleep 1
    /usr/bin/import -window "$help_id" "$out_help"
    echo "help box: $out_help"
  fi
  exit 0
fi

if [ "${1:-}" = "--scene" ]; then
  [ $# -eq 3 ] || { echo "usage: $0 --scene NAME OUT.png" >&2; exit 2; }
  build="${SDV_BUILD_DIR:-$root/build/release}"
  if [ ! -x "$build/tests/sdv-screens" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSDV_TESTS=ON -DSDV_BENCH=OFF -DSDV_WERROR=OFF
    cmake --build "$build" -j"$(nproc)" --target sdv-screens
  fi
  export LC_ALL=C.UTF-8
  export QT_QPA_PLATFORM=xcb
  exec xvfb-run -a -s "-screen 0 1366x768x24" "$build/tests/sdv-screens" "$2" "$(realpath -m "$3")"
fi

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 MAIN.png [HELP.png]" >&2
  exit 2
fi
out_main="$(realpath -m "$1")"
out_help=""
[ $# -eq 2 ] && out_help="$(realpath -m "$2")"

# shellcheck source=scripts/xvfb_window.sh
. "$root/scripts/xvfb_window.sh"
program_ready "$root"
xvfb-run -a -s "-screen 0 1366x768x24" "$0" --inside-x "$program" "$out_main" $out_help
