# Shared by the screenshot scripts inside xvfb-run (sourced, not run): starts the
# program given, ends it on exit, and finds its windows by name.
#   start_program PROGRAM
#   find_window NAME-REGEX  -> window id, waiting up to 20 s

start_program() {
  "$1" &
  program_pid=$!
  trap 'kill "$program_pid" 2>/dev/null || true; wait "$program_pid" 2>/dev/null || true' EXIT
}

find_window() {
  local id=""
  for _ in $(seq 1 200); do
    id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "window \"$1\" did not appear" >&2
  return 1
}
