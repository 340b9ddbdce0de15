#!/usr/bin/env bash
# Installs what is needed, builds SDV Tool with warnings as errors and runs every test.
#   scripts/test.sh             the tests
#   scripts/test.sh --sanitize  the same tests under AddressSanitizer and UndefinedBehaviorSanitizer
#   scripts/test.sh --fuzz N    builds the fuzz targets with clang and runs each for N seconds
set -euo pipefail
cd "$(dirname "$0")/.."
mode=plain
fuzz_seconds=0
case "${1:-}" in
  --sanitize) mode=sanitize ;;
  --fuzz) mode=fuzz; fuzz_seconds="${2:-60}" ;;
  "") ;;
  *) echo "usage: $0 [--sanitize | --fuzz SECONDS]" >&2; exit 2 ;;
esac
scripts/deps.sh
jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen
case "$mode" in
  plain)
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSDV_WERROR=ON -DSDV_BENCH=ON
    cmake --build build/test -j"$jobs"
    ctest --test-dir build/test --output-on-failure -j"$jobs"
    ;;
  sanitize)
    cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSDV_WERROR=ON -DSDV_SANITIZE=ON -DSDV_BENCH=OFF
    cmake --build build/asan -j"$jobs"
    ctest --test-dir build/asan --output-on-failure -j"$jobs"
    ;;
  fuzz)
    cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DSDV_WERROR=ON -DSDV_FUZZ=ON -DSDV_TESTS=OFF -DSDV_BENCH=OFF
    targets=$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
    # shellcheck disable=SC2086
    cmake --build build/fuzz -j"$jobs" --target $targets
    for t in $targets; do
      f="build/fuzz/fuzz/$t"
      corpus="build/fuzz/corpus/$(basename "$f")"
      mkdir -p "$corpus"
      echo "== $(basename "$f") for ${fuzz_seconds}s"
      "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 "$corpus"
    done
    ;;
esac
