#!/usr/bin/env python3
"""Writes the expected values of the example basin's end-to-end test from a run
of the example: the header statistics of every result grid in out/ and every
row of every statistics table. Standard library only.

    python3 tools/example_expected.py build-release/example-run > tests/data/app/example_expected.txt

tools/refresh-example-expected.sh runs the example and this script in one go.
"""
import os
import struct
import sys

HEADER = "<12f"  # ncols nrows xll yll cellsize nodata | count min max sum mean stddev (float32, little-endian)


def grid_lines(out):
    for name in sorted(os.listdir(out)):
        path = os.path.join(out, name)
        # Statistics tables are compared by rows; the state file is text of its own.
        # The state file and its set's per-cell arrays ("<state file>.<name>") are no result grids.
        if name.startswith(".") or name.endswith((".sta", ".ftz")) or ".ftz." in name or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            head = struct.unpack(HEADER, f.read(48))
        yield "grid out/%s %s" % (name, " ".join("%.7g" % v for v in head[6:]))


def row_lines(out):
    for name in sorted(os.listdir(out)):
        if not name.endswith(".sta"):
            continue
        with open(os.path.join(out, name)) as f:
            lines = f.read().splitlines()[3:]  # after the three header lines
        for line in lines:
            yield "row out/%s %s" % (name, " ".join(line.split()))


def main():
    run = sys.argv[1] if len(sys.argv) > 1 else "build-release/example-run"
    out = os.path.join(run, "out")
    print("# Expected results of examples/basin.cntrl, written by tools/example_expected.py.")
    print("# grid <file> count minimum maximum sum mean stddev  (header values 7 to 12 of the binary grid)")
    print("# row <file> YY MM DD HH values...                  (every row of the statistics table)")
    for line in grid_lines(out):
        print(line)
    for line in row_lines(out):
        print(line)


if __name__ == "__main__":
    main()
