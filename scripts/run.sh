#!/usr/bin/env bash
# Installs what is missing, builds Release and starts the Rivel application.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DRIVEL_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"
if [ -x build/release/src/gui/Rivel ]; then
    exec build/release/src/gui/Rivel "$@"
fi
echo "Built the library build/release/src/lib/rivel/librivel.a; the application is not part of this build yet."
