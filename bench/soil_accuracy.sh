#!/usr/bin/env bash
# Runs the month of both examples (examples/basin.cntrl, examples/full_basin.cntrl)
# with two builds of the program, each in a folder of its own, and prints how far
# the second build's results lie from the first's:
# - the largest absolute difference of any layer's water content, from the
#   layered state grid uz_theta.stack that each run writes at its end;
# - the largest relative difference of the outlet's daily routed discharge
#   (qgko.sta, the column of the sub-basin the output list calls "outlet"),
#   and its largest absolute one;
# - the largest relative change of any value in the statistics tables and in
#   the result grids' header figures (count, minimum, maximum, sum, mean,
#   stddev), as tests/data/app/example_expected.txt holds them.
#
#   bash bench/soil_accuracy.sh OLD_BINARY NEW_BINARY [WORK_FOLDER]
#
# The four runs go side by side, one thread each unless OMP_NUM_THREADS says
# otherwise; each prints its wall and CPU time. With TARNU_ACCURACY_KEEP=1 a run
# whose folder in WORK_FOLDER has ended before is not run again (a new build
# compared with the same old runs).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 OLD_BINARY NEW_BINARY [WORK_FOLDER]" >&2
  exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
old="$(realpath "$1")"
new="$(realpath "$2")"
work="${3:-$(mktemp -d "${TMPDIR:-/tmp}/soil_accuracy.XXXXXX")}"
mkdir -p "$work"
export OMP_NUM_THREADS="${OMP_NUM_THREADS:-1}"

pids=()
for build in old new; do
  for control in basin.cntrl full_basin.cntrl; do
    run="$work/$build-${control%.cntrl}"
    if [ "${TARNU_ACCURACY_KEEP:-0}" = 1 ] && [ -s "$run/time.log" ]; then continue; fi
    rm -rf "$run"
    cp -r "$here/examples" "$run"
    binary="$old"
    [ "$build" = new ] && binary="$new"
    (cd "$run" && /usr/bin/time -f "$build ${control}: %e s wall, %U s user" "$binary" "$control" \
       > run.log 2> time.log || { echo "$build $control failed, see $run/run.log" >&2; exit 1; }) &
    pids+=($!)
  done
done
for pid in "${pids[@]}"; do wait "$pid"; done
for build in old new; do
  for control in basin full_basin; do tail -n 1 "$work/$build-$control/time.log"; done
done

python3 - "$work" <<'EOF'
import os, struct, sys

work = sys.argv[1]

def grid(path):
    with open(path, "rb") as f:
        data = f.read()
    head = struct.unpack_from("<12f", data, 0)
    values = struct.unpack_from("<%df" % ((len(data) - 48) // 4), data, 48)
    return head, values

def table(path):
    with open(path) as f:
        lines = f.read().splitlines()[3:]
    return [[float(w) for w in line.split()] for line in lines]

def relative(a, b):
    scale = max(abs(a), abs(b))
    return 0.0 if scale == 0.0 else abs(a - b) / scale

for example, out in (("basin", "out"), ("full_basin", "out_full")):
    o = os.path.join(work, "old-" + example, out)
    n = os.path.join(work, "new-" + example, out)
    head, told = grid(os.path.join(o, "uz_theta.stack"))
    _, tnew = grid(os.path.join(n, "uz_theta.stack"))
    nodata = head[5]
    gaps = [abs(a - b) for a, b in zip(told, tnew) if a != nodata]
    theta = max(gaps, default=0.0)
    beyond = sum(1 for g in gaps if g > 1e-5)
    # The outlet: the sub-basin the control file's output list names "outlet".
    with open(os.path.join(work, "old-" + example, example + ".cntrl")) as f:
        outlet = next(line.split()[0] for line in f if line.split()[1:2] == ["outlet"])
    with open(os.path.join(o, "qgko.sta")) as f:
        column = [w.strip('"') for w in f.readline().split()].index(outlet)
    qo, qn = table(os.path.join(o, "qgko.sta")), table(os.path.join(n, "qgko.sta"))
    outletRel = max(relative(a[column], b[column]) for a, b in zip(qo, qn))
    outletAbs = max(abs(a[column] - b[column]) for a, b in zip(qo, qn))
    worst = (0.0, "")
    for name in sorted(os.listdir(o)):
        po, pn = os.path.join(o, name), os.path.join(n, name)
        if name.startswith(".") or name.endswith(".ftz") or not os.path.isfile(po):
            continue
        if name.endswith(".sta"):
            for ro, rn in zip(table(po), table(pn)):
                for k, (a, b) in enumerate(zip(ro[4:], rn[4:])):
                    r = relative(a, b)
                    if r > worst[0]:
                        worst = (r, "%s row %s column %d: %g -> %g" % (name, "-".join("%g" % x for x in ro[:4]), k + 1, a, b))
        elif not name.endswith((".txt", ".log", ".lock")):
            with open(po, "rb") as f:
                ho = struct.unpack("<12f", f.read(48))
            with open(pn, "rb") as f:
                hn = struct.unpack("<12f", f.read(48))
            for k in range(6, 12):
                r = relative(ho[k], hn[k])
                if r > worst[0]:
                    worst = (r, "%s header value %d: %g -> %g" % (name, k + 1, ho[k], hn[k]))
    print("%s: layer water content max |diff| %.3g (uz_theta.stack at the end; %d of %d layer values beyond 1e-5); outlet daily discharge max rel %.3g "
          "(abs %.3g in the unit of qgko.sta); tables and grid figures max rel %.3g (%s)"
          % (example, theta, beyond, len(gaps), outletRel, outletAbs, worst[0], worst[1]))
EOF
