#!/usr/bin/env bash
# Builds the program and runs it on the example basin, in a fresh copy of
# examples/ under the build folder, so that the source tree stays clean.
# The results land in build-release/example-run/ (grids and tables in out/).
# An argument names another control file of examples/: full_basin.cntrl runs
# every process module and writes to out_full/.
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
control="${1:-basin.cntrl}"
"$build/app/tarnuvcz" "$control"
out=out
[ "$control" = full_basin.cntrl ] && out=out_full
echo "example outputs: $run/$out (result grids and statistics tables), $run/modell.log"
