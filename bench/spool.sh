#!/usr/bin/env bash
# Times fendrako-check --each-user over a mail spool against the bare loop of
# bench/bare_loop.c --spool (list each user directory; openat, flock, fstat
# and close for each file; nothing else): 50,000 users of 10 small files,
# with --jobs 1 and --jobs 8; the cost per user at 5,000 users beside that at
# 50,000. Each round runs every contender once, in turn, and the figures
# are the medians of the per-round ratios, with a warm cache. Then the
# check's peak memory (its memory section, at the end).
#
# Run as root, the check measures each user with its account's identity.
# These users have none, so each is measured as nobody, who then owns the
# spool, as each user owns its own files; every name costs the account
# database a lookup that finds nothing, which with "passwd: files systemd"
# costs more than the bare loop's whole work for the user. So run as root,
# the figures are given twice: as each user (the default) and with
# --as-caller, the check's own work, which is what an ordinary user runs.
#
#   bash bench/spool.sh [ROUNDS]     # rounds of timing (default 5)
#
# Needs 2,100,000 free inodes under TMPDIR; takes about five minutes.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
source_dir=$PWD

rounds=${1:-5}
build=${BENCH_BUILD_DIR:-build/bench}

cmake --preset native -B "$build" -DCMAKE_BUILD_TYPE=Release -DFENDRAKO_TESTS=OFF >/dev/null
cmake --build "$build" --target fendrako-check >/dev/null
cc -O2 -o "$build/bare_loop" bench/bare_loop.c
c++ -O2 -o "$build/make_entries" tests/faults/make_entries.cc
c++ -O2 -o "$build/peak_memory" tests/check/peak_memory.cc
check=$source_dir/$build/fendrako-check
bare=$source_dir/$build/bare_loop

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
# nobody, who measures here when root runs this, may enter.
chmod 755 "$root"
cd "$root"
as_root=$([ "$(id -u)" -eq 0 ] && echo 1 || echo 0)

# SPOOL<users>X<files>: files of 0 to 4,095 bytes, sparse. The names are in
# capitals, as fendrako's path is after -P, so that no component has to be
# looked for with its case folded.
spools=(SPOOL5000X10 SPOOL50000X10 SPOOL5000X100)
for spool in "${spools[@]}"; do
  users=${spool#SPOOL}
  mkdir "$spool"
  "$source_dir/$build/make_entries" spool "$spool" "${users%X*}" "${users#*X}" 4095 >/dev/null
  if [ "$as_root" = 1 ]; then chown -R nobody: "$spool"; fi
done

# The reports go to /dev/null; no box is due (-W beyond any total), so the
# exit status is 0 unless a user cannot be listed.
run_check() { "$check" "${@:3}" --jobs "$1" --each-user "$2" "-P$2\\~U" -S1 -W1000 >/dev/null; }
run_bare() { "$bare" --spool "$1" >/dev/null; }

# shellcheck source=bench/lib.sh
source "$source_dir/bench/lib.sh"

# The check and the bare loop agree on the total, and every user is listed.
json_bytes=$("$check" --json --each-user SPOOL5000X10 '-PSPOOL5000X10\~U' -W1000 |
  python3 -c 'import json, sys; r = json.load(sys.stdin); print(r["bytes"], r["notListed"], len(r["users"]))')
bare_bytes=$("$bare" --spool SPOOL5000X10)
[ "$json_bytes" = "$bare_bytes 0 5000" ] ||
  { echo "the check counts $json_bytes (bytes, not listed, users), the bare loop $bare_bytes bytes" >&2; exit 1; }
measured_as=$("$check" --each-user SPOOL5000X10 '-PSPOOL5000X10\~U' -W1000 | tail -1)

# Columns: check --jobs 1 and --jobs 8 and the bare loop at 50,000 users,
# check --jobs 1 at 5,000; as root then the same runs of the check with
# --as-caller. Each round starts one contender later.
contenders=("run_check 1 SPOOL50000X10" "run_check 8 SPOOL50000X10" "run_bare SPOOL50000X10"
  "run_check 1 SPOOL5000X10")
if [ "$as_root" = 1 ]; then
  contenders+=("run_check 1 SPOOL50000X10 --as-caller" "run_check 8 SPOOL50000X10 --as-caller"
    "run_check 1 SPOOL5000X10 --as-caller")
fi
for c in "${contenders[@]}"; do $c; done  # warm the cache
: >times
for ((i = 0; i < rounds; i++)); do
  times=()
  for ((j = 0; j < ${#contenders[@]}; j++)); do
    k=$(((i + j) % ${#contenders[@]}))
    times[k]=$(elapsed ${contenders[k]})
  done
  echo "${times[*]}" >>times
done
column_ms() { awk -v c="$1" '{ print $c / 1000 }' times | median; }
# The figures of the check's runs in columns $1 (--jobs 1), $2 (--jobs 8)
# and $3 (--jobs 1 at 5,000 users), against the bare loop.
figures() {
  local serial parallel growth
  serial=$(awk -v a="$1" '{ print $a / $3 }' times | median)
  parallel=$(awk -v a="$2" '{ print $a / $3 }' times | median)
  growth=$(awk -v a="$1" -v b="$3" '{ print ($a / 50000) / ($b / 5000) }' times | median)
  echo "  --jobs 1 $(column_ms "$1") ms, --jobs 8 $(column_ms "$2") ms; 5,000 users: --jobs 1 $(column_ms "$3") ms"
  echo "  --jobs 1 / bare loop at 50,000 users: $serial (target 1.5: $(verdict "$serial" 1.5))"
  if [ "$(nproc)" -ge 8 ]; then
    echo "  --jobs 8 / bare loop at 50,000 users: $parallel (target 0.5: $(verdict "$parallel" 0.5))"
  else
    echo "  --jobs 8 / bare loop at 50,000 users: $parallel (target 0.5 on 8 cores or more: not judged on $(nproc))"
  fi
  echo "  cost per user at 50,000 / at 5,000 users: $growth (target 1.3: $(verdict "$growth" 1.3))"
}


echo
echo "machine: $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), $(nproc) cores," \
  "$(df -T "$root" | awk 'NR == 2 { print $2 }'), Linux $(uname -r); run as $(id -un)"
echo "$measured_as"
echo "medians of $rounds rounds; 50,000 users of 10 files: bare loop $(column_ms 3) ms"
if [ "$as_root" = 1 ]; then
  echo "as each user (here nobody, after a lookup of the name that finds no account):"
  figures 1 2 4
  echo "with --as-caller:"
  figures 5 6 7
else
  figures 1 2 4
fi

# ---- Memory ----------------------------------------------------------------
# The check's peak memory: the largest resident set among its processes, its
# workers included, as peak_memory takes it (not from a large parent, whose
# pages a forked child would start with). The JSON report at 100 files per
# user beside 10, over 5,000 users; then one user of 1,000,000 files beside
# one of 10,000 (empty files, three users of 10 files beside it), in each
# format, with --user and --each-user.
peak_kib() { "$source_dir/$build/peak_memory" /dev/null "$check" "$@" -W1000; }
peak10=$(peak_kib --json --each-user SPOOL5000X10 '-PSPOOL5000X10\~U')
peak100=$(peak_kib --json --each-user SPOOL5000X100 '-PSPOOL5000X100\~U')
memory=$(ratio "$peak100" "$peak10")
echo "JSON peak memory at 100 / at 10 files per user (5,000 users): $memory" \
  "($peak100 KiB / $peak10 KiB; target 1.3: $(verdict "$memory" 1.3))"

for files in 10000 1000000; do
  mkdir -p "MEMORY$files/u0000000"
  "$source_dir/$build/make_entries" files "MEMORY$files/u0000000" "$files" 0 >/dev/null
  for user in u0000001 u0000002 u0000003; do
    mkdir "MEMORY$files/$user"
    "$source_dir/$build/make_entries" files "MEMORY$files/$user" 10 4095 >/dev/null
  done
  if [ "$as_root" = 1 ]; then chown -R nobody: "MEMORY$files"; fi
done
# Each run: the format, then the options, SPOOL standing for the spool.
memory_runs=("text --user u0000000" "text --user u0000000 --all" "json --user u0000000"
  "tsv --user u0000000" "prometheus --user u0000000" "nagios --user u0000000")
for format in text json tsv prometheus nagios; do
  memory_runs+=("$format --each-user SPOOL --jobs 1")
done
memory_runs+=("tsv --each-user SPOOL --jobs 4" "json --each-user SPOOL --jobs 4")
echo "peak memory, one user of 1,000,000 files / of 10,000 (its workers included):"
for run in "${memory_runs[@]}"; do
  read -r format options <<<"$run"
  figures=()
  for files in 10000 1000000; do
    # shellcheck disable=SC2086 # the options are words
    figures+=("$(peak_kib --format="$format" ${options//SPOOL/MEMORY$files} "-PMEMORY$files\~U")")
  done
  growth=$(ratio "${figures[1]}" "${figures[0]}")
  # A worker holds a user's JSON until it is passed on, and this process too.
  case $run in
    "json --each-user SPOOL --jobs 4") target="no target: each user's part is held to be passed on" ;;
    *) target="target 1.3: $(verdict "$growth" 1.3)" ;;
  esac
  echo "  $format $options: $growth (${figures[1]} KiB / ${figures[0]} KiB; $target)"
done
# ---- end of the memory section ---------------------------------------------
