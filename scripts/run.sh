#!/usr/bin/env bash
# Installs what is needed, builds SDV Tool and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSDV_TESTS=OFF -DSDV_BENCH=OFF -DSDV_WERROR=OFF
cmake --build build/release -j"$(nproc)" --target sdvtool
exec build/release/src/sdvtool "$@"
