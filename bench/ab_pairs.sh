#!/usr/bin/env bash
# Times two commands in turn on one pinned core (A B A B ...) and prints each
# pair's wall seconds, the ratio A/B of every pair and the median of those
# ratios. A virtual machine's cores run at speeds that differ from core to
# core and drift over the hours, so a build is compared only with another run
# on the same core right beside it, pair by pair.
#
#   bash bench/ab_pairs.sh CORE PAIRS 'COMMAND A' 'COMMAND B'
#
# Each command runs in the current folder through the shell, its output
# thrown away; one run of each before the pairs is not counted (the files it
# reads come into the page cache). OMP_NUM_THREADS is 1 unless set.
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: $0 CORE PAIRS 'COMMAND A' 'COMMAND B'" >&2
  exit 2
fi
core="$1"
pairs="$2"
export OMP_NUM_THREADS="${OMP_NUM_THREADS:-1}"

wall() {
  local out
  out="$(mktemp)"
  if ! /usr/bin/time -f "%e" -o "$out" taskset -c "$core" sh -c "$1" > /dev/null 2>&1; then
    echo "failed: $1" >&2
    rm -f "$out"
    exit 1
  fi
  tail -n 1 "$out"
  rm -f "$out"
}

wall "$3" > /dev/null
wall "$4" > /dev/null
ratios=()
for ((i = 1; i <= pairs; ++i)); do
  a="$(wall "$3")"
  b="$(wall "$4")"
  r="$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')"
  ratios+=("$r")
  echo "pair $i: A $a s, B $b s, A/B $r"
done
printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END {
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "median A/B over %d pairs: %.4f (min %.4f, max %.4f)\n", NR, m, v[1], v[NR] }'
