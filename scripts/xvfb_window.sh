# Shared by the screenshot scripts (sourced, not run). Outside the X server: the
# tools they need and the program, built when missing. Inside xvfb-run: starts the
# program given, ends it on exit, and finds its windows by name.
#   program_ready ROOT      -> sets $program (SDV_BUILD_DIR, default ROOT/build/release)
#   start_program PROGRAM
#   find_window NAME-REGEX  -> window id, waiting up to 20 s

program_ready() {
  local tool build
  for tool in xvfb-run xdotool /usr/bin/import; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh installs it)" >&2; exit 1; }
  done
  build="${SDV_BUILD_DIR:-$1/build/release}"
  program="$build/src/sdvtool"
  if [ ! -x "$program" ]; then
    cmake -S "$1" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSDV_TESTS=OFF -DSDV_BENCH=OFF -DSDV_WERROR=OFF
    cmake --build "$build" -j"$(nproc)" --target sdvtool
  fi
  export LC_ALL=C.UTF-8
  export QT_QPA_PLATFORM=xcb
}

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
