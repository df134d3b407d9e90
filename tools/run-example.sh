#!/usr/bin/env bash
# Builds the program and runs it on the example basin, in a fresh copy of
# examples/ under the build folder, so that the source tree stays clean.
# The results land in build-release/example-run/ (grids and tables in out/).
# TARNU_JOBS sets the number of build jobs (default: every core).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build-release"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$build" -j "${TARNU_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target tarnuvcz
run="$build/example-run"
rm -rf "$run"
cp -r "$here/examples" "$run"
cd "$run"
"$build/app/tarnuvcz" basin.cntrl
echo "example outputs: $run/out (result grids and statistics tables), $run/modell.log"
