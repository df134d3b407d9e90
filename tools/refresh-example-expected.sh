#!/usr/bin/env bash
# Runs the example basin (tools/run-example.sh) and writes the expected values
# of its end-to-end test anew. Run it after a change that changes the example's
# results on purpose, look at the difference (git diff) and commit it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/tools/run-example.sh"
python3 "$here/tools/example_expected.py" "$here/build-release/example-run" \
  > "$here/tests/data/app/example_expected.txt"
echo "written: tests/data/app/example_expected.txt"
