#!/usr/bin/env bash
# Builds the program and runs it on the example basin in examples/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build-release"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target tarnuvcz
if [ -f "$here/examples/basin.cntrl" ]; then
  cd "$here/examples" && exec "$build/app/tarnuvcz" basin.cntrl
else
  exec "$build/app/tarnuvcz"
fi
