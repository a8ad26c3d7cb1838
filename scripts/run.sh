#!/usr/bin/env bash
# Installs what is missing, builds Release and starts the Rivel application in its work folder,
# build/release/work/: several steps write fixed-name files into the current directory, and they
# belong there, not in the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DRIVEL_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"
if [ ! -x build/release/src/gui/Rivel ]; then
    echo "Built the library build/release/src/lib/rivel/librivel.a; the application is not part of this build yet."
    exit 0
fi
work="$(pwd)/build/release/work"
mkdir -p "$work"
echo "Rivel starts in $work: its file dialogs open there, and the files it writes by fixed names"
echo "(background.node/.ele, sizing_field.nrrd and the sizing grids, output.*, material_*.nrrd,"
echo "screenshot.svg) go there."
cd "$work"
exec ../src/gui/Rivel "$@"
