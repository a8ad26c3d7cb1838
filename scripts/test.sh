#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer (Debug, ASan + UBSan) configuration and runs every
# test through CTest, inside a virtual X server for the GUI tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DRIVEL_SANITIZE=ON -DRIVEL_BUILD_TESTS=ON -DRIVEL_BUILD_BENCH=ON
cmake --build build/test -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build/test --output-on-failure -j "$(nproc)" "$@"
