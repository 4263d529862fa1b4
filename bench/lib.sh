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
# Runs every command of the array named $3 once a round for $2 rounds,
# each round's times (microseconds) a line of file $1 in the array's order;
# each round starts one command later, so that none always follows another.
# $4, where given, is run before each command, untimed.
time_rounds() {
  local file=$1 count=$2 prepare=${4:-} i j k times
  local -n commands=$3
  : >"$file"
  for ((i = 0; i < count; i++)); do
    times=()
    for ((j = 0; j < ${#commands[@]}; j++)); do
      k=$(((i + j) % ${#commands[@]}))
      [ -z "$prepare" ] || $prepare
      # shellcheck disable=SC2086  # a command and its arguments, as words
      times[k]=$(elapsed ${commands[k]})
    done
    echo "${times[*]}" >>"$file"
  done
}
