#!/usr/bin/env bash
# SDV Tool for Windows, built here with MinGW-w64 and tried under Wine.
#   scripts/windows.sh          installs what it needs, builds a static Qt for MinGW once
#                               (kept in ~/.cache/sdvtool/qt-6.4.2-mingw), the programs and
#                               the test programs for Windows, and makes the package:
#                               build/windows/SDV Tool-<version>-setup.exe and the same as .zip
#   scripts/windows.sh --test   the same, then the tests under Wine (exits non-zero on any failure)
#   scripts/windows.sh --qt     only the static Qt
# SDV_WIN_CACHE moves the cache folder; SDV_WIN_JOBS sets the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
mode=package
case "${1:-}" in
  --test) mode=test ;;
  --qt) mode=qt ;;
  --inside-x) mode=inside-x ;;
  "") ;;
  *) echo "usage: $0 [--test | --qt]" >&2; exit 2 ;;
esac

QT_VERSION=6.4.2
CACHE="${SDV_WIN_CACHE:-$HOME/.cache/sdvtool}"
QT_PREFIX="$CACHE/qt-$QT_VERSION-mingw"
SRC="$CACHE/src"
JOBS="${SDV_WIN_JOBS:-$(nproc)}"
TOOLCHAIN="$ROOT/packaging/windows/mingw-w64.cmake"
BUILD="$ROOT/build/windows"
export SDV_WIN_PREFIX="$QT_PREFIX"

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi

say() { echo "== $*"; }

# --- What the build needs from Debian -------------------------------------------------
install_packages() {
  local packages=(
    g++-mingw-w64-x86-64-posix wine wine64 nsis zip unzip dpkg-dev
    cmake ninja-build perl python3
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-translations-l10n
    googletest fonts-dejavu-core xvfb xauth imagemagick xdotool poppler-utils
    build-essential tcl librsvg2-bin
  )
  "$ROOT/scripts/deps.sh" "${packages[@]}"
}

# The source packages come from the archive the machine already uses: a deb-src entry is
# made of each of its own Debian entries (those of the release it runs).
ensure_deb_src() {
  if apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package: qt6-base'; then return; fi
  local codename list=/etc/apt/sources.list.d/sdvtool-deb-src.sources
  codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  say "adding deb-src entries made from the machine's apt sources ($list)"
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] && [ "$f" != "$list" ] || continue
      # Stanzas of deb822 files, separated by blank lines; keep those of this release.
      awk -v RS= -v ORS='\n\n' -v rel="$codename" \
        '/(^|\n)Types:[^\n]*deb/ && /(^|\n)Suites:[^\n]*/ && $0 ~ ("Suites:[^\n]*" rel) {
           gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -e "$f" ] || continue
      awk -v rel="$codename" '$1 == "deb" && $0 ~ (" " rel "[ -]") {
          $1 = ""; sub(/^ /, ""); print "Types: deb-src"; 
          n = split($0, w, " "); i = 1
          if (w[1] ~ /^\[/) { while (w[i] !~ /\]$/) i++; i++ }
          print "URIs: " w[i]; print "Suites: " w[i+1]; s = ""
          for (j = i + 2; j <= n; j++) s = s " " w[j]
          print "Components:" s; print "" }' "$f"
    done
  } | $SUDO tee "$list" >/dev/null
  $SUDO apt-get update
}

fetch_source() {  # fetch_source PACKAGE: unpacks Debian's source package under $SRC once
  local pkg="$1"
  if compgen -G "$SRC/$pkg-[0-9]*/" >/dev/null; then return; fi
  mkdir -p "$SRC"
  (cd "$SRC" && apt-get source "$pkg")
}

src_dir() { compgen -G "$SRC/$1-[0-9]*/" | head -n1 | sed 's:/$::'; }

# --- The static Qt for MinGW (built once) ---------------------------------------------
build_sqlite() {
  [ -f "$QT_PREFIX/lib/libsqlite3.a" ] && return
  fetch_source sqlite3
  local s; s="$(src_dir sqlite3)"
  local b="$CACHE/build/sqlite3"
  rm -rf "$b"; mkdir -p "$b"
  say "SQLite amalgamation"
  (cd "$b" && "$s/configure" >/dev/null && make -s sqlite3.c >/dev/null)
  x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA \
    -c "$b/sqlite3.c" -o "$b/sqlite3.o"
  mkdir -p "$QT_PREFIX/lib" "$QT_PREFIX/include"
  x86_64-w64-mingw32-ar rcs "$QT_PREFIX/lib/libsqlite3.a" "$b/sqlite3.o"
  cp "$b/sqlite3.h" "$b/sqlite3ext.h" "$QT_PREFIX/include/" 2>/dev/null || cp "$b/sqlite3.h" "$QT_PREFIX/include/"
}

qt_module() {  # qt_module SOURCE_PACKAGE EXTRA_CMAKE_ARGS...
  local pkg="$1"; shift
  fetch_source "$pkg"
  local s b; s="$(src_dir "$pkg")"; b="$CACHE/build/$pkg"
  rm -rf "$b"; mkdir -p "$b"
  say "$pkg for MinGW (static, $JOBS jobs)"
  cmake -S "$s" -B "$b" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DSDV_WIN_PREFIX="$QT_PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$QT_PREFIX" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    "$@" >"$b.configure.log" 2>&1 || { tail -n 60 "$b.configure.log"; return 1; }
  cmake --build "$b" -j"$JOBS" >"$b.build.log" 2>&1 || { tail -n 60 "$b.build.log"; return 1; }
  cmake --install "$b" >/dev/null
}

build_qt() {
  if [ -f "$QT_PREFIX/.complete" ]; then say "static Qt for MinGW: $QT_PREFIX (cached)"; return; fi
  local t0=$SECONDS
  ensure_deb_src
  rm -rf "$QT_PREFIX"
  build_sqlite
  # The +dfsg tarball of qtbase lacks the bundled Wintab and SQLite: no tablet events,
  # and the SQLite driver on the amalgamation built above. OpenGL stays dynamic (the
  # Windows platform plugin does not build without it).
  qt_module qt6-base \
    -DFEATURE_tabletevent=OFF -DFEATURE_system_sqlite=ON \
    -DSQLite3_INCLUDE_DIR="$QT_PREFIX/include" -DSQLite3_LIBRARY="$QT_PREFIX/lib/libsqlite3.a" \
    -DFEATURE_sql_odbc=OFF -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF \
    -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF \
    -DFEATURE_dbus=OFF -DFEATURE_opengl_dynamic=ON -DFEATURE_static_runtime=ON \
    -DFEATURE_zstd=OFF -DFEATURE_icu=OFF
  qt_module qt6-serialport -DCMAKE_PREFIX_PATH="$QT_PREFIX"
  echo "$(( SECONDS - t0 )) s, $JOBS jobs" >"$QT_PREFIX/.complete"
  say "static Qt for MinGW built in $(( SECONDS - t0 )) s ($JOBS jobs)"
}

# GoogleTest for MinGW, from Debian's googletest sources, beside the Qt it is cached with.
build_gtest() {
  [ -f "$QT_PREFIX/lib/libgtest.a" ] && return
  local b="$CACHE/build/googletest"
  rm -rf "$b"
  say "GoogleTest for MinGW"
  cmake -S /usr/src/googletest -B "$b" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DSDV_WIN_PREFIX="$QT_PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$QT_PREFIX" >"$b.log" 2>&1 \
    && cmake --build "$b" -j"$JOBS" >>"$b.log" 2>&1 && cmake --install "$b" >>"$b.log" 2>&1 \
    || { tail -n 40 "$b.log"; return 1; }
}

# --- SDV Tool for Windows -------------------------------------------------------------
build_programs() {
  say "SDV Tool for Windows ($BUILD)"
  mkdir -p "$BUILD"
  # The program's icon, of the same picture as the Linux menu's.
  if [ ! -f "$BUILD/sdvtool.ico" ] || [ "$ROOT/packaging/sdvtool.svg" -nt "$BUILD/sdvtool.ico" ]; then
    local sizes=() s
    for s in 16 24 32 48 64 256; do
      rsvg-convert -w "$s" -h "$s" "$ROOT/packaging/sdvtool.svg" -o "$BUILD/icon-$s.png"
      sizes+=("$BUILD/icon-$s.png")
    done
    convert "${sizes[@]}" "$BUILD/sdvtool.ico"
  fi
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DSDV_WIN_PREFIX="$QT_PREFIX" -DCMAKE_PREFIX_PATH="$QT_PREFIX" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DSDV_WERROR=ON -DSDV_BENCH=OFF -DSDV_WIN_ICON="$BUILD/sdvtool.ico" >/dev/null
  cmake --build "$BUILD" -j"$JOBS"
}

VERSION="$(sed -n 's/^project(SDVTool VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
STAGE="$BUILD/package/SDV Tool"
SETUP="$BUILD/SDV Tool-$VERSION-setup.exe"
ZIP="$BUILD/SDV Tool-$VERSION.zip"

# The files beside the programs: Qt finds its Russian texts through qt.conf, the reports
# (and the windows, where the system lacks it) take DejaVu Sans from fonts/. The
# platform plugins, the SQLite driver and the C and C++ runtimes are linked into the
# programs.
add_runtime_files() {  # add_runtime_files FOLDER
  local dir="$1"
  mkdir -p "$dir/translations" "$dir/fonts"
  printf '[Paths]\r\nPrefix = .\r\nLibraries = .\r\nPlugins = plugins\r\nTranslations = translations\r\n' >"$dir/qt.conf"
  cp /usr/share/qt6/translations/qtbase_ru.qm "$dir/translations/"
  cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf "$dir/fonts/"
}

make_package() {
  say "package $SETUP"
  rm -rf "$BUILD/package"; mkdir -p "$STAGE/licenses"
  local exe
  for exe in sdvtool sdvtool-cli sdv-sim; do
    x86_64-w64-mingw32-strip -o "$STAGE/$exe.exe" "$BUILD/src/$exe.exe"
  done
  add_runtime_files "$STAGE"
  cp "$(src_dir qt6-base)/debian/copyright" "$STAGE/licenses/Qt.txt"
  cp "$(src_dir qt6-base)/LICENSES/LGPL-3.0-only.txt" "$STAGE/licenses/LGPL-3.0.txt" 2>/dev/null || true
  cp /usr/share/doc/fonts-dejavu-core/copyright "$STAGE/licenses/DejaVu.txt"
  cp "$(src_dir sqlite3)/debian/copyright" "$STAGE/licenses/SQLite.txt"
  for f in "$STAGE/licenses/"*.txt; do sed -i 's/$/\r/' "$f"; done
  # The installer's lists of files, made of the folder (one File / Delete per file).
  (cd "$STAGE" && {
    find . -type d | sort | while read -r d; do
      echo "SetOutPath \"\$INSTDIR${d#.}\"" | tr / '\\'
      find "$d" -maxdepth 1 -type f | sort | while read -r f; do
        echo "File \"$STAGE/${f#./}\""
      done
    done
  } >"$STAGE.files.nsh"
  {
    find . -type f | sort | while read -r f; do echo "Delete \"\$INSTDIR\\${f#./}\"" | sed 's:/:\\:g'; done
    find . -mindepth 1 -type d | sort -r | while read -r d; do echo "RMDir \"\$INSTDIR\\${d#./}\"" | sed 's:/:\\:g'; done
  } >"$STAGE.unfiles.nsh")
  # SetOutPath lines carry backslashes, File lines the build's own (Unix) paths.
  sed -i '/^SetOutPath/ s:/:\\:g' "$STAGE.files.nsh"
  rm -f "$SETUP" "$ZIP"
  makensis -V2 -DVERSION="$VERSION" -DSTAGE="$STAGE" -DICON="$BUILD/sdvtool.ico" -DOUTFILE="$SETUP" \
    "$ROOT/packaging/windows/installer.nsi"
  (cd "$BUILD/package" && zip -qr -9 "$ZIP" "SDV Tool")
  ls -l "$SETUP" "$ZIP"
}

# --- The tests under Wine (--test) ----------------------------------------------------
# Every check that fails is named and makes the run fail; nothing is skipped.
T="$BUILD/wine-tests"
failures=()
check() {  # check WHAT COMMAND...: runs the command, records WHAT when it fails
  local what="$1"; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what" >&2; failures+=("$what"); fi
}
contains() { grep -qF -- "$2" "$1" || { echo "  $1 lacks \"$2\":" >&2; sed 's/^/  | /' "$1" | tail -n 20 >&2; return 1; }; }
# The simulator says what the detectors did as it happens: its line may come a moment later.
soon_contains() {
  local i
  for i in $(seq 1 30); do grep -qF -- "$2" "$1" && return 0; sleep 0.1; done
  contains "$1" "$2"
}

wine_ready() {
  export WINEPREFIX="$BUILD/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "Wine prefix $WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
}
winpath() { winepath -w "$1" 2>/dev/null; }

# Tests that cannot run under Wine, named here and told on every run: they read a PDF's
# text back with pdftotext, a Linux program that a Windows process cannot run as a tool
# (Wine starts it, but neither its output nor its exit code comes back). The PDF that
# sdvtool-cli.exe makes under Wine is read back on the Linux side below instead.
declare -A WINE_EXCLUDED=(
  [test_operations]="CertificatePdf.*:LineReportPdf.*:CommissioningPdf.*:ReportTag.*:CalibrationVisit.BothPdfsTellTheSpanDoneAndItsDueDate:ReportWindowTest.TheLineReportReadsEveryDetectorOfTheTreeAndWritesThemAll:ReportWindowTest.WithoutAJournalTheLineReportSaysSo:ReportWindowTest.TheCertificateOfTheRightClickedDetectorFromTheJournal:ReportWindowTest.TheJournalWindowMakesTheCertificateOfTheSelectedRecordsDetector"
)
declare -A WINE_EXCLUDED_WHY=([test_operations]="they read the PDF back with pdftotext")

# The unit suites that need no pseudo-terminal, side by side, each on the offscreen
# platform with Qt's Russian texts and the fonts beside it (as the package has them).
unit_suites() {
  add_runtime_files "$BUILD/tests"
  cp /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf /usr/share/fonts/truetype/noto/NotoSans-Bold.ttf \
    "$BUILD/tests/fonts/"
  mkdir -p "$T"
  local exe name pids=() names=()
  for exe in "$BUILD"/tests/test_*.exe; do
    name="$(basename "$exe" .exe)"
    local filter="${WINE_EXCLUDED[$name]:-}"
    [ -n "$filter" ] && echo "     $name: not run under Wine: ${filter//:/, } (${WINE_EXCLUDED_WHY[$name]})"
    (cd "$BUILD/tests" && env QT_QPA_PLATFORM=offscreen ${filter:+GTEST_FILTER=-$filter} timeout 900 wine "$name.exe" \
      >"$T/$name.log" 2>&1; echo $? >"$T/$name.rc") &
    pids+=($!); names+=("$name")
  done
  [ "${#names[@]}" -gt 0 ] || { failures+=("no unit suites built"); return; }
  wait "${pids[@]}"
  for name in "${names[@]}"; do
    check "$name under Wine: $(grep -E '^\[  PASSED  \]' "$T/$name.log" | head -n1)" \
      suite_passed "$name"
  done
}
suite_passed() {
  local log="$T/$1.log"
  [ "$(cat "$T/$1.rc")" = 0 ] && grep -q '^\[  PASSED  \]' "$log" && ! grep -q '^\[  SKIPPED \]' "$log" \
    || { grep -E '^\[  (FAILED|SKIPPED) \]' "$log" | sed 's/^/  /' >&2; echo "  exit $(cat "$T/$1.rc"), log $log" >&2; return 1; }
}

# sdv-sim of the Linux build serves the demo line on a pseudo-terminal, linked as the
# Wine COM port COM5 (a pseudo-terminal has no parity: the line runs at 19200 8N1).
SIM_PID=""
start_simulator() {
  local host="${SDV_HOST_BUILD:-$ROOT/build/test}"
  if [ ! -f "$host/build.ninja" ]; then
    host="$ROOT/build/windows-host"
    cmake -S "$ROOT" -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSDV_TESTS=OFF -DSDV_BENCH=OFF >/dev/null
  fi
  cmake --build "$host" -j"$JOBS" --target sdv-sim sdvtool-cli >/dev/null
  HOST_BIN="$host/src"
  "$host/src/sdv-sim" --demo --no-drift -v >"$T/sim.out" 2>&1 &
  SIM_PID=$!
  local pty="" i
  for i in $(seq 1 100); do pty="$(head -n1 "$T/sim.out" 2>/dev/null)"; [ -n "$pty" ] && break; sleep 0.1; done
  [ -c "$pty" ] || { echo "sdv-sim did not start: $(cat "$T/sim.out")" >&2; return 1; }
  ln -sfn "$pty" "$WINEPREFIX/dosdevices/com5"
}
stop_simulator() { [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null || true; SIM_PID=""; }

CLI=""
cli() {  # cli NAME ARGS...: sdvtool-cli.exe on COM5, stdout and stderr into $T/NAME.out|err
  local name="$1"; shift
  wine "$CLI" "$@" -p COM5 --parity none --journal "$(winpath "$T/journal.sqlite")" \
    >"$T/$name.out" 2>"$T/$name.err"
}
cli_end_to_end() {
  CLI="$STAGE/sdvtool-cli.exe"
  rm -f "$T"/journal.sqlite* "$T"/*.csv "$T"/*.pdf
  check "sdv-sim (Linux) on a Wine COM port" start_simulator || return
  export SDV_ENGINEER="Иванов И. И."
  check "sdvtool-cli.exe scan finds the demo line's six detectors" scan_ok
  check "sdvtool-cli.exe read 1" read_ok
  check "sdvtool-cli.exe write 4 9 250, confirmed by the echo and read back" write_ok
  check "sdvtool-cli.exe log 2 downloads the event log" log_ok
  check "Ctrl+C during log 3 leaves the detector in Modbus" interrupt_ok
  check "sdvtool-cli.exe zero 1, then certificate 9400102 (Cyrillic, font embedded)" certificate_ok
  stop_simulator
  check "sdv-sim.exe serves a COM port, read by sdvtool-cli (Linux) on its other end" sim_exe_ok
}
# sdv-sim.exe on COM6, the one end of a pair of pseudo-terminals; the Linux sdvtool-cli
# on the other end.
sim_exe_ok() {
  /usr/bin/python3 "$ROOT/packaging/windows/pty-pair.py" >"$T/pair.out" 2>&1 &
  local pair=$! a="" b="" i ok=1
  for i in $(seq 1 50); do read -r a b <"$T/pair.out" 2>/dev/null && [ -n "$b" ] && break; sleep 0.1; done
  ln -sfn "$a" "$WINEPREFIX/dosdevices/com6"
  wine "$STAGE/sdv-sim.exe" -p COM6 --line "19200 8N1" -d "address=7,model=СДВ-11,gas=1,line=19200 8N1" \
    >"$T/sim-exe.out" 2>&1 &
  local sim=$!
  for i in $(seq 1 50); do grep -q "detector(s) on COM6" "$T/sim-exe.out" 2>/dev/null && break; sleep 0.1; done
  "$HOST_BIN/sdvtool-cli" scan -p "$b" --parity none --from 6 --to 8 >"$T/sim-exe-scan.out" 2>&1 || ok=0
  kill "$sim" "$pair" 2>/dev/null; wait "$sim" "$pair" 2>/dev/null || true
  [ "$ok" = 1 ] && contains "$T/sim-exe.out" "#7    СДВ-11  0009400101" && contains "$T/sim-exe-scan.out" $'7\tСДВ-11\t09400101'
}
scan_ok() {
  cli scan scan --to 6 && contains "$T/scan.out" $'1\tСДВ-11\t09400102' \
    && contains "$T/scan.out" $'6\tKRT-1\t08600107' && [ "$(grep -c . "$T/scan.out")" = 6 ]
}
read_ok() { cli read read 1 && contains "$T/read.out" "Прибор: #1 : 09400102  СДВ-11" && contains "$T/read.out" "Газ: Метан (CH4)"; }
write_ok() {
  cli write write 4 9 250 && contains "$T/write.err" "register 9 = 250 confirmed by detector 4" \
    && cli read4 read 4 --raw && [ "$(tr -d '\r' <"$T/read4.out" | awk -F'\t' '$1 == 9 { print $2 }')" = 250 ] \
    && soon_contains "$T/sim.out" "#4 (8200105): register 9 = 250 (was 200)"
}
log_ok() {
  cli log log 2 --out "$(winpath "$T/log2.csv")" && contains "$T/log.err" "> MODBUS" && [ -s "$T/log2.csv" ] \
    && soon_contains "$T/sim.out" "#2 (9500103): service mode (9600 8N1)" \
    && soon_contains "$T/sim.out" "#2 (9500103): back to Modbus"
}
interrupt_ok() {
  cli interrupt log 3 --out "$(winpath "$T/log3.csv")" &
  local job=$! pid="" i
  for i in $(seq 1 200); do grep -q "Чтение блока №1" "$T/interrupt.err" 2>/dev/null && break; sleep 0.05; done
  pid="$(pgrep -f 'sdvtool-cli.exe log 3' | head -n1)"
  [ -n "$pid" ] && kill -INT "$pid"   # Wine turns SIGINT into the console's Ctrl+C
  wait "$job" || true
  contains "$T/interrupt.err" "sdvtool-cli: stopping: detector 3 is sent back to Modbus first" \
    && contains "$T/interrupt.err" "the detector is back in Modbus" && [ ! -e "$T/log3.csv" ] \
    && soon_contains "$T/sim.out" "#3 (9600104): back to Modbus" \
    && cli after read 3 && contains "$T/after.out" "Прибор: #3 : 09600104  СДВ-13"
}
certificate_ok() {
  cli zero zero 1 || { sed 's/^/  | /' "$T/zero.err" >&2; return 1; }
  wine "$CLI" certificate 9400102 --out "$(winpath "$T/certificate.pdf")" --journal "$(winpath "$T/journal.sqlite")" \
    >"$T/certificate.out" 2>"$T/certificate.err" || { sed 's/^/  | /' "$T/certificate.err" >&2; return 1; }
  pdffonts "$T/certificate.pdf" >"$T/certificate.fonts"
  pdftotext -layout "$T/certificate.pdf" "$T/certificate.txt"
  pdftoppm -png -r 80 -f 1 -l 1 "$T/certificate.pdf" "$T/certificate"
  grep -E 'DejaVuSans' "$T/certificate.fonts" | grep -q ' yes ' \
    && contains "$T/certificate.txt" "СДВ-11" && contains "$T/certificate.txt" "Метан" \
    && contains "$T/certificate.txt" "09400102" && contains "$T/certificate.txt" "Иванов И. И." \
    && [ -s "$T/certificate-1.png" ]
}

# The installer: silently for the current user (installed, started, uninstalled), then
# for all users; the installed sdvtool.exe started under Xvfb.
installer_and_window() {
  check "the installer installs silently for the current user and uninstalls" install_current_user
  check "the installer installs silently for all users" install_all_users
  xvfb-run -a -s "-screen 0 1366x768x24" "$0" --inside-x
  local r
  for r in "$T"/x-*.fail; do [ -e "$r" ] && failures+=("$(cat "$r")"); done
  cat "$T"/x-*.ok 2>/dev/null || true
}
install_current_user() {
  wine "$SETUP" /S /CurrentUser && wineserver -w
  local dir; dir="$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')")/Programs/SDV Tool"
  [ -f "$dir/sdvtool.exe" ] && [ -f "$dir/translations/qtbase_ru.qm" ] && [ -f "$dir/fonts/DejaVuSans.ttf" ] \
    && [ -f "$(winepath -u "$(wine cmd /c echo %APPDATA% | tr -d '\r')")/Microsoft/Windows/Start Menu/Programs/SDV Tool.lnk" ] \
    && wine "$dir/Uninstall.exe" /S /CurrentUser && sleep 2 && wineserver -w && [ ! -e "$dir/sdvtool.exe" ]
}
install_all_users() {
  wine "$SETUP" /S /AllUsers && wineserver -w
  INSTALLED="$WINEPREFIX/drive_c/Program Files/SDV Tool"
  [ -f "$INSTALLED/sdvtool.exe" ] && [ -f "$INSTALLED/Uninstall.exe" ] \
    && [ -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/SDV Tool.lnk" ]
}

# Inside the X server: the installed program's window on the demo line, driven as a user
# does (the port list's last entry, "Найти", "Стоп", the first detector, "Читать"), and
# the window through sdv-screens.exe, which scans and reads in the program's own code.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep "${4:-0.5}"; }
inside_x() {
  wine_ready
  local installed="$WINEPREFIX/drive_c/Program Files/SDV Tool/sdvtool.exe" t0 t1 id="" i
  rm -f "$T"/x-*
  t0=$(date +%s%N)
  wine "$installed" >"$T/sdvtool.log" 2>&1 &
  local app=$!
  for i in $(seq 1 300); do
    id="$(xdotool search --onlyvisible --name '^SDV Tool' 2>/dev/null | head -n1 || true)"
    [ -n "$id" ] && break; sleep 0.1
  done
  t1=$(date +%s%N)
  if [ -n "$id" ]; then
    echo "ok   the installed sdvtool.exe shows its window in $(( (t1 - t0) / 1000000 )) ms" >"$T/x-start.ok"
    sleep 1
    local geometry; geometry="$(xdotool getwindowgeometry "$id" | awk '/Position/ {print $2} /Geometry/ {print $2}' | tr '\n' ' ')"
    set -- $geometry
    local crop="${2}+${1%,*}+${1#*,}"
    import -window root -crop "$crop" +repage "$T/started.png"
    click "$id" 168 655 1          # the port list opens
    click "$id" 78 685             # its last entry: "Демонстрационная линия"
    click "$id" 23 19 5            # "Найти": the scan finds detectors 1..6 within seconds
    import -window root -crop "$crop" +repage "$T/scanned.png"
    click "$id" 23 19 1.5          # "Стоп"
    click "$id" 123 117            # the first detector in the tree
    import -window root -crop "$crop" +repage "$T/selected.png"
    click "$id" 70 19 3            # "Читать"
    import -window root -crop "$crop" +repage "$T/read.png"
    # The tree filled by the scan and the device panel filled by the read, as pixels
    # that changed (the picture itself is looked at: docs/windows.png).
    local tree panel
    tree="$(compare -metric AE -crop 215x540+1+80 "$T/started.png" "$T/selected.png" null: 2>&1 || true)"
    panel="$(compare -metric AE -crop 500x300+218+80 "$T/selected.png" "$T/read.png" null: 2>&1 || true)"
    if [ "${tree%% *}" -gt 2000 ] 2>/dev/null && [ "${panel%% *}" -gt 2000 ] 2>/dev/null; then
      echo "ok   the installed window under Wine: demo line scanned, detector 1 read ($T/read.png)" >"$T/x-demo.ok"
    else
      echo "the installed window on the demo line: tree ${tree} px, panel ${panel} px changed ($T/*.png)" >"$T/x-demo.fail"
    fi
  else
    echo "the installed sdvtool.exe shows no window" >"$T/x-start.fail"
  fi
  kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  if (cd "$BUILD/tests" && timeout 300 wine sdv-screens.exe main "$(winpath "$T/window.png")" >"$T/screens.log" 2>&1) \
     && [ -s "$T/window.png" ]; then
    echo "ok   sdv-screens.exe under Wine: the main window scanned the demo line and read detector 1 ($T/window.png)" >"$T/x-window.ok"
  else
    echo "sdv-screens.exe main under Wine ($T/screens.log)" >"$T/x-window.fail"
  fi
  wineserver -k 2>/dev/null || true
}

# --- The run --------------------------------------------------------------------------
if [ "$mode" = inside-x ]; then inside_x; exit 0; fi
install_packages
build_qt
build_gtest
[ "$mode" = qt ] && exit 0
build_programs
make_package
[ "$mode" = package ] && exit 0

say "tests under Wine ($T)"
rm -rf "$T"; mkdir -p "$T"
wine_ready
unit_suites
cli_end_to_end
installer_and_window
if [ "${#failures[@]}" -gt 0 ]; then
  echo "== ${#failures[@]} check(s) failed under Wine:" >&2
  printf '   %s\n' "${failures[@]}" >&2
  exit 1
fi
say "every check under Wine passed"
