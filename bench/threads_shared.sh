#!/usr/bin/env bash
# Runs of the program side by side on a shared machine, with the ratios that
# say whether threads ever make a run slower:
#   two runs of the example's month at once, 8 threads each, against one alone
#     (goal: at most 2.2);
#   one run at 8 threads while 4 busy processes hold 4 cores, against the same
#     run at 4 threads alone (goal: at most 1.0);
#   the 12-cell tiny basin over a year of daily steps at 8 threads against 1
#     thread (goal: at most 1.5).
# Uses the Release build of tools/run-example.sh (build-release/).
# TARNU_BENCH_DAYS shortens the example's month (default 31 days).
# TARNU_BENCH_WAITS: "program" (default) leaves the waits to the program's own
#   default; any other value is put into the environment of every run, for
#   example "OMP_WAIT_POLICY=active" or "GOMP_SPINCOUNT=10000", or
#   "OMP_DYNAMIC=false" for a team that keeps its size when cores are busy.
# TARNU_BENCH_PAIRS: how many times the second comparison runs (default 3).
# TARNU_JOBS sets the number of build jobs (default: every core).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build-release"
days="${TARNU_BENCH_DAYS:-31}"
waits="${TARNU_BENCH_WAITS:-program}"
pairs="${TARNU_BENCH_PAIRS:-3}"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "${TARNU_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target tarnuvcz >/dev/null
program="$build/app/tarnuvcz"
work="$(mktemp -d "${TMPDIR:-/tmp}/tarnu-threads.XXXXXX")"
busy=()
cleanup() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

unset OMP_WAIT_POLICY GOMP_SPINCOUNT OMP_DYNAMIC
waitEnv=()
[ "$waits" != program ] && waitEnv=("$waits")

# A fresh copy of the example, shortened to $days days.
example() {
  local dir="$work/$1"
  rm -rf "$dir"
  cp -r "$here/examples" "$dir"
  sed -i "s/^31      end day/$(printf '%-8s' "$days")end day/" "$dir/basin.cntrl"
  echo "$dir"
}

# The tiny basin with a year of daily records at its two stations.
tinyYear() {
  local dir="$work/$1"
  rm -rf "$dir"
  cp -r "$here/tests/data/app/tiny_basin" "$dir"
  sed -i 's/^5       end day/31      end day/; s/^1       end month/12      end month/' \
    "$dir/basin.cntrl"
  for variable in temperature precipitation; do
    local file="$dir/meteo/$variable.txt"
    head -n 5 "$file" >"$file.new"
    awk -v v="$variable" 'BEGIN {
      split("31 28 31 30 31 30 31 31 30 31 30 31", len, " ");
      for (m = 1; m <= 12; ++m) for (d = 1; d <= len[m]; ++d) {
        n = n + 1;
        if (v == "temperature") printf "1995 %d %d 24 %.1f %.1f\n", m, d, 8 - 10 * cos(6.2832 * n / 365), 4 - 10 * cos(6.2832 * n / 365);
        else printf "1995 %d %d 24 %.1f %.1f\n", m, d, (n % 5 == 0) ? 6.0 : 0.0, (n % 5 == 0) ? 8.0 : 0.5;
      } }' >>"$file.new"
    mv "$file.new" "$file"
  done
  echo "$dir"
}

now() { date +%s.%N; }

# Runs the control file $2 in folder $1 at $3 threads; prints its seconds.
timedRun() {
  local t0 t1
  t0="$(now)"
  (cd "$1" && env "${waitEnv[@]}" OMP_NUM_THREADS="$3" "$program" "$2" >run.out 2>&1) ||
    { echo "run in $1 failed:" >&2; tail -n 5 "$1/run.out" >&2; exit 1; }
  t1="$(now)"
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "load before: $(uptime)"
echo "waits: $waits; example: $days days of hourly steps; $(nproc) cores"

# 1. Two runs of the example at once against one alone, 8 threads each.
alone8="$(timedRun "$(example alone8)" basin.cntrl 8)"
a="$(example pairA)"
b="$(example pairB)"
t0="$(now)"
timedRun "$a" basin.cntrl 8 >/dev/null &
first=$!
timedRun "$b" basin.cntrl 8 >/dev/null &
second=$!
wait "$first"
wait "$second"
pair8="$(awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')"
echo "example, 8 threads: alone ${alone8} s, two at once ${pair8} s: ratio $(ratio "$pair8" "$alone8") (goal <= 2.2)"

# 2. A run at 8 threads beside 4 busy processes against a run at 4 threads
# alone, in turn $pairs times: a shared machine's pace drifts by a tenth from
# run to run, so the median of the pairs' ratios is the figure.
ratios=()
for k in $(seq 1 "$pairs"); do
  alone4="$(timedRun "$(example alone4)" basin.cntrl 4)"
  for _ in 1 2 3 4; do
    (while :; do :; done) &
    busy+=("$!")
  done
  beside8="$(timedRun "$(example beside8)" basin.cntrl 8)"
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  busy=()
  ratios+=("$(ratio "$beside8" "$alone4")")
  echo "example, pair $k: 4 threads alone ${alone4} s, 8 threads beside 4 busy cores ${beside8} s: ratio ${ratios[-1]}"
done
median="$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')"
echo "example: 8 threads beside 4 busy cores against 4 threads alone: median ratio ${median} of ${pairs} pairs (goal <= 1.0)"

# 3. The 12-cell basin over a year, the best of three runs at 1 and at 8 threads.
tiny="$(tinyYear tiny)"
best() {
  local b=""
  for _ in 1 2 3; do
    local t
    t="$(timedRun "$tiny" basin.cntrl "$1")"
    if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b="$t"; fi
  done
  echo "$b"
}
tiny1="$(best 1)"
tiny8="$(best 8)"
echo "tiny basin, a year of daily steps: 1 thread ${tiny1} s, 8 threads ${tiny8} s:" \
  "ratio $(ratio "$tiny8" "$tiny1") (goal <= 1.5)"
echo "load after: $(uptime)"
