#!/usr/bin/env bash
# Takes PNG pictures of the trend section and of the line monitor under a virtual X
# server (Xvfb), driving SDV Tool on its demo line as a user would: the demo line is
# picked, scanned and stopped, detector 1 is read automatically, a span calibration
# is made with the proposed gas, and the trend section is unfolded; then the line
# monitor is opened and a scan runs while it is pictured.
#   scripts/screenshot_trend.sh TREND.png MONITOR.png
# SDV_BUILD_DIR chooses the build folder (default build/release); SDV_SETTLE_S the
# seconds of reading after the calibration (default 40).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"

if [ "${1:-}" = "--inside-x" ]; then
  # ----- runs inside xvfb-run
  program="$2"; out_trend="$3"; out_monitor="$4"; settle="$5"
  # shellcheck source=scripts/xvfb_window.sh
  . "$root/scripts/xvfb_window.sh"
  start_program "$program"
  click() {  # window x y [repeat]
    xdotool mousemove --window "$1" "$2" "$3" click --repeat "${4:-1}" --delay 80 1
    sleep 0.5
  }
  # A message box a step shows (a window other than the main window, the
  # calibration-gas dialog and the monitor) is closed with its button, bottom right.
  answer_boxes() {
    local id w
    for _ in 1 2 3; do
      id=""
      for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null || true); do
        case "$(xdotool getwindowname "$w")" in
          "SDV Tool"* | "ПГС:" | "Монитор линии") ;;
          *) id="$w"; break ;;
        esac
      done
      [ -n "$id" ] || return 0
      eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(WIDTH|HEIGHT)=')"
      click "$id" $((WIDTH - 50)) $((HEIGHT - 22))
    done
  }

  main_id="$(find_window '^SDV Tool')"
  xdotool windowmove "$main_id" 20 10
  sleep 1

  # The demo line: the last entry of the port list (section "Настройки", bottom left).
  click "$main_id" 166 645
  xdotool key End Return
  sleep 0.5
  # "Найти", and "Стоп" once the six demo detectors have answered.
  click "$main_id" 23 20
  sleep 4
  click "$main_id" 23 20
  sleep 1
  # Detector 1 (first device node under "СДВ-11"), then automatic reading.
  click "$main_id" 110 117
  click "$main_id" 110 117 2
  sleep 1
  click "$main_id" 69 20
  sleep 12
  # Span calibration with the gas the dialog proposes ("Град.", then "Задать").
  click "$main_id" 651 20
  answer_boxes
  dlg_id="$(find_window '^ПГС:$')"
  eval "$(xdotool getwindowgeometry --shell "$dlg_id" | grep -E '^(WIDTH|HEIGHT)=')"
  click "$dlg_id" 30 $((HEIGHT - 20))
  sleep 1
  answer_boxes
  # The trend section below the exchange log.
  click "$main_id" 420 710
  sleep "$settle"
  answer_boxes
  /usr/bin/import -window "$main_id" "$out_trend"
  echo "trend: $out_trend"

  # The line monitor ("Линия") during a scan.
  click "$main_id" 69 20   # reading stops: the scan has the line
  click "$main_id" 208 20
  mon_id="$(find_window '^Монитор линии$')"
  xdotool windowmove "$mon_id" 300 110 windowsize "$mon_id" 960 560
  click "$main_id" 23 20
  sleep 12  # detectors 1..6 answer, then the first silent addresses time out
  /usr/bin/import -window "$mon_id" "$out_monitor"
  echo "monitor: $out_monitor"
  exit 0
fi

if [ $# -ne 2 ]; then
  echo "usage: $0 TREND.png MONITOR.png" >&2
  exit 2
fi
out_trend="$(realpath -m "$1")"
out_monitor="$(realpath -m "$2")"

# shellcheck source=scripts/xvfb_window.sh
. "$root/scripts/xvfb_window.sh"
program_ready "$root"
xvfb-run -a -s "-screen 0 1280x1100x24" "$0" --inside-x "$program" "$out_trend" "$out_monitor" "${SDV_SETTLE_S:-40}"
