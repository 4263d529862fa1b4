# shellcheck shell=bash
# Timing helpers of the benchmarks, sourced by bench/run.sh and bench/spool.sh.

# Microseconds that the command takes.
elapsed() {
  local start=$EPOCHREALTIME
  "$@"
  local end=$EPOCHREALTIME
  echo $((${end/./} - ${start/./}))
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# a / b to three decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
# "met" when ratio r is at most limit, else "MISSED".
verdict() { awk -v r="$1" -v limit="$2" 'BEGIN { print r <= limit ? "met" : "MISSED" }'; }
