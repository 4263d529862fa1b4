#!/usr/bin/env bash
# Times fendrako-check --each-user over a mail spool against the bare loop of
# bench/bare_loop.c --spool (list each user directory; openat, flock, fstat
# and close for each file; nothing else): 20,000 and 50,000 users of 10
# small files with --jobs 1, 50,000 with --jobs 8; the cost per user at
# 5,000 users beside that at 50,000; and fendrako itself on 100,000 files
# against the bare loop. Each round runs every contender once, in turn, and
# the figures are the medians of the per-round ratios, with a warm cache.
# Then a cold section: the caches dropped before each run, --jobs 8 against
# the bare loop on 8 threads (bare_loop --spool --threads 8), which needs
# root. Then the check's peak memory (its memory section, at the end).
#
# Run as root, the check measures each user with its account's identity,
# and the figures are given three times, all from the same rounds: with an
# account for every user (in a private mount namespace, generated passwd
# and group files stand for the machine's, which stay untouched; each user
# has a group of its own and shares one of 50 others, and owns its
# directory), without accounts (spools of other names: each user is
# measured as nobody, who owns them, after a lookup that finds nothing),
# and with --as-caller, the check's own work, which is what an ordinary
# user runs. The figures the targets judge come first, in one table.
#
#   bash bench/spool.sh [ROUNDS]     # rounds of timing (default 5)
#
# Needs 2,200,000 free inodes under TMPDIR; takes about ten minutes.
# shellcheck disable=SC2016  # awk programs of the rounds' columns, in single quotes
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
source_dir=$PWD

# As root, the whole run is in a mount namespace of its own, so that the
# generated accounts are seen by this run only.
if [ "$(id -u)" -eq 0 ] && [ -z "${FENDRAKO_BENCH_NAMESPACE:-}" ]; then
  exec env FENDRAKO_BENCH_NAMESPACE=1 unshare --mount --propagation private bash "$0" "$@"
fi

rounds=${1:-5}
build=${BENCH_BUILD_DIR:-build/bench}

cmake --preset native -B "$build" -DCMAKE_BUILD_TYPE=Release -DFENDRAKO_TESTS=OFF >/dev/null
cmake --build "$build" --target fendrako fendrako-check >/dev/null
cc -O2 -pthread -o "$build/bare_loop" bench/bare_loop.c
c++ -O2 -o "$build/make_entries" tests/faults/make_entries.cc
c++ -O2 -o "$build/peak_memory" tests/check/peak_memory.cc
check=$source_dir/$build/fendrako-check
fendrako=$source_dir/$build/fendrako
bare=$source_dir/$build/bare_loop

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
# nobody, who measures here when root runs this, may enter.
chmod 755 "$root"
cd "$root"
as_root=$([ "$(id -u)" -eq 0 ] && echo 1 || echo 0)

# SPOOL<users>X<files>: files of 0 to 4,095 bytes, sparse. The names are in
# capitals, as fendrako's path is after -P, so that no component has to be
# looked for with its case folded. As root, ACCOUNTS<users>X<files> too:
# the same with users u0000000, ..., each with an account; the SPOOL users
# are then named n0000000, ..., and have none. MAIL100000: the files of
# fendrako's own figure.
sizes=(5000X10 20000X10 50000X10)
spools=("${sizes[@]/#/SPOOL}" SPOOL5000X100)
for spool in "${spools[@]}"; do
  users=${spool#SPOOL}
  mkdir "$spool"
  "$source_dir/$build/make_entries" spool "$spool" "${users%X*}" "${users#*X}" 4095 >/dev/null
done
mkdir MAIL100000
"$source_dir/$build/make_entries" files MAIL100000 100000 4095 >/dev/null
if [ "$as_root" = 1 ]; then
  for size in "${sizes[@]}"; do cp -a "SPOOL$size" "ACCOUNTS$size"; done
  python3 - "${spools[@]}" "${sizes[@]/#/ACCOUNTS}" <<'OWNERS'
import os, pwd, sys
nobody = pwd.getpwnam("nobody").pw_uid
for spool in sys.argv[1:]:
    accounts = spool.startswith("ACCOUNTS")
    for user in os.listdir(spool):
        owner = 100000 + int(user[1:]) if accounts else nobody
        home = os.path.join(spool, user)
        for name in os.listdir(home):
            os.chown(os.path.join(home, name), owner, owner)
        os.chown(home, owner, owner)
        if not accounts:
            os.rename(home, os.path.join(spool, "n" + user[1:]))
OWNERS
  sync # the changed inodes written before the timing
  # The machine's accounts, then u0000000 ... u0049999, each with a group
  # of its own and a member of one of team00 ... team49; from here on they
  # are this namespace's accounts. A copy of /etc holding them stands for
  # the whole of /etc, since a file bound over /etc/passwd alone would be
  # unbound when the machine's tools replace that file meanwhile.
  mkdir etc
  cp -a /etc/. etc 2>/dev/null || true # files vanishing meanwhile are left out
  awk 'END { for (i = 0; i < 50000; i++) printf "u%07d:x:%d:%d::/nonexistent:/usr/sbin/nologin\n", i, 100000 + i, 100000 + i }' \
    /dev/null | cat /etc/passwd - >etc/passwd
  awk 'END {
    for (i = 0; i < 50000; i++) printf "u%07d:x:%d:\n", i, 100000 + i
    for (t = 0; t < 50; t++) {
      printf "team%02d:x:%d:", t, 99000 + t
      for (i = t; i < 50000; i += 50) printf "%su%07d", i == t ? "" : ",", i
      printf "\n"
    }
  }' /dev/null | cat /etc/group - >etc/group
  mount --bind etc /etc
fi

# The reports go to /dev/null; no box is due (-W beyond any total), so the
# exit status is 0 unless a user cannot be listed.
run_check() { "$check" "${@:3}" --jobs "$1" --each-user "$2" "-P$2\\~U" -S1 -W1000 >/dev/null; }
run_bare() { "$bare" --spool "$1" >/dev/null; }
run_bare_threads() { "$bare" --spool --threads "$1" "$2" >/dev/null; }
# As bench/run.sh runs it: the box due, on standard output, after its pause.
run_fendrako() { "$fendrako" "-P$1" -S1 -W0 >/dev/null; }
run_bare_files() { "$bare" "$1" >/dev/null; }
unset DISPLAY WAYLAND_DISPLAY

# shellcheck source=bench/lib.sh
source "$source_dir/bench/lib.sh"

# The check and the bare loop agree on the total, and every user is listed.
json_bytes=$("$check" --json --each-user SPOOL5000X10 '-PSPOOL5000X10\~U' -W1000 |
  python3 -c 'import json, sys; r = json.load(sys.stdin); print(r["bytes"], r["notListed"], len(r["users"]))')
bare_bytes=$("$bare" --spool SPOOL5000X10)
threads_bytes=$("$bare" --spool --threads 8 SPOOL5000X10)
if [ "$json_bytes" != "$bare_bytes 0 5000" ] || [ "$threads_bytes" != "$bare_bytes" ]; then
  echo "the check counts $json_bytes (bytes, not listed, users), the bare loop $bare_bytes bytes," \
    "on 8 threads $threads_bytes" >&2
  exit 1
fi
# With accounts, every user is measured as itself: before the timing and
# after it, so that accounts lost meanwhile do not pass for fast ones.
each_as_itself() {
  [ "$as_root" = 1 ] || return 0
  "$check" --json --each-user ACCOUNTS5000X10 '-PACCOUNTS5000X10\~U' -W1000 | python3 -c '
import json, sys
users = json.load(sys.stdin)["users"]
sys.exit(len(users) != 5000 or any(u["measuredAs"] != u["user"] for u in users))' ||
    { echo "with accounts, not every user is measured as itself" >&2; exit 1; }
}
each_as_itself

# The columns of a set of figures: the check on spools $1 (with the
# options that follow) at --jobs 1 and 8 at 50,000 users, at --jobs 1 at
# 20,000 and 5,000.
figure_runs() {
  local spool=$1
  shift
  runs+=("run_check 1 ${spool}50000X10 $*" "run_check 8 ${spool}50000X10 $*"
    "run_check 1 ${spool}20000X10 $*" "run_check 1 ${spool}5000X10 $*")
}
# Columns 1 to 4: the bare loop at 50,000 and 20,000 users, fendrako and
# the bare loop on 100,000 files; then four for each set of figures.
runs=("run_bare SPOOL50000X10" "run_bare SPOOL20000X10" "run_fendrako MAIL100000"
  "run_bare_files MAIL100000")
if [ "$as_root" = 1 ]; then
  figure_runs ACCOUNTS
  figure_runs SPOOL
  figure_runs SPOOL --as-caller
else
  figure_runs SPOOL
fi
for c in "${runs[@]}"; do $c; done # warm the cache
time_rounds times "$rounds" runs
each_as_itself

# ---- Cold ------------------------------------------------------------------
# The caches dropped before each run: the check with --jobs 8 and the bare
# loop on 8 threads and on one, over the spool of users without accounts.
drop_caches() { sync && echo 3 >/proc/sys/vm/drop_caches; }
cold_skipped=
if [ "$as_root" != 1 ]; then
  cold_skipped="needs root, to drop the caches"
elif ! drop_caches 2>/dev/null; then
  cold_skipped="the caches cannot be dropped here (/proc/sys/vm/drop_caches)"
else
  # shellcheck disable=SC2034  # run by time_rounds
  cold_runs=("run_bare_threads 8 SPOOL50000X10" "run_check 8 SPOOL50000X10" "run_bare SPOOL50000X10")
  time_rounds cold "$rounds" cold_runs drop_caches
fi
# ---- end of the cold section -----------------------------------------------

column_ms() { awk -v c="$1" '{ print $c / 1000 }' "${2:-times}" | median; }
# Median over the rounds of the awk expression $1 of the columns of file $2.
rounds_median() { awk "{ print $1 }" "${2:-times}" | median; }
# The figures of the set whose four columns start at $1, headed by $2.
timing_figures() {
  local serial20 serial50 parallel growth
  local j1=$1 j8=$(($1 + 1)) j1at20=$(($1 + 2)) j1at5=$(($1 + 3))
  serial50=$(rounds_median "\$$j1 / \$1")
  serial20=$(rounds_median "\$$j1at20 / \$2")
  parallel=$(rounds_median "\$$j8 / \$1")
  growth=$(rounds_median "(\$$j1 / 50000) / (\$$j1at5 / 5000)")
  echo "$2"
  echo "  --jobs 1: $(column_ms "$j1") ms at 50,000 users, $(column_ms "$j1at20") ms at 20,000," \
    "$(column_ms "$j1at5") ms at 5,000; --jobs 8: $(column_ms "$j8") ms at 50,000"
  echo "  --jobs 1 / bare loop: $serial20 at 20,000 users, $serial50 at 50,000;" \
    "--jobs 8 / bare loop: $parallel; cost per user at 50,000 / at 5,000 users: $growth"
}
# A row of the table of the targets: what, the figure, the target and its
# verdict, or why the figure is not judged ($4) or not measured ($2 empty).
table_row() {
  if [ -z "$2" ]; then
    echo "| $1 | not measured: $4 | $3 | |"
  elif [ -n "${4:-}" ]; then
    echo "| $1 | $(printf '%.3f' "$2") | $3 | not judged: $4 |"
  else
    echo "| $1 | $(printf '%.3f' "$2") | $3 | $(verdict "$2" "$3") |"
  fi
}
measured_as=$("$check" --each-user SPOOL5000X10 '-PSPOOL5000X10\~U' -W1000 | tail -1)

echo
echo "machine: $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), $(nproc) cores," \
  "$(df -T "$root" | awk 'NR == 2 { print $2 }'), Linux $(uname -r); run as $(id -un)"
echo "$measured_as"
echo "medians of $rounds rounds, users of 10 files; bare loop: $(column_ms 1) ms at 50,000 users," \
  "$(column_ms 2) ms at 20,000; fendrako $(column_ms 3) ms, bare loop $(column_ms 4) ms on 100,000 files"
echo
# Columns of the set without accounts: as nobody where root runs this.
plain=$([ "$as_root" = 1 ] && echo 9 || echo 5)
with_accounts_20=
with_accounts_growth=
if [ "$as_root" = 1 ]; then
  with_accounts_20=$(rounds_median '$7 / $2')
  with_accounts_growth=$(rounds_median '($5 / 50000) / ($8 / 5000)')
fi
parallel_not_judged=
[ "$(nproc)" -ge 8 ] || parallel_not_judged="fewer than 8 cores ($(nproc))"
cold=
[ -n "$cold_skipped" ] || cold=$(rounds_median '$2 / $1' cold)
echo "| | measured | target | |"
echo "|---|---|---|---|"
needs_root=$([ "$as_root" = 1 ] || echo "needs root")
table_row "\`--jobs 1\`, 20,000 users × 10 files, an account each, / the bare loop" \
  "$with_accounts_20" 1.5 "$needs_root"
table_row "cost per user, 50,000 against 5,000 users, with accounts" "$with_accounts_growth" 1.3 \
  "$needs_root"
no_accounts="without accounts$([ "$as_root" = 1 ] && echo " (measured as nobody)" || echo " (as the caller)")"
table_row "\`--jobs 1\`, 50,000 users × 10 files, $no_accounts, / the bare loop" \
  "$(rounds_median "\$$plain / \$1")" 1.5
table_row "\`--jobs 8\`, the same, / the bare loop" "$(rounds_median "\$$((plain + 1)) / \$1")" 0.35 \
  "$parallel_not_judged"
table_row "cold cache, \`--jobs 8\`, the same, / the bare loop on 8 threads" "$cold" 1.2 "$cold_skipped"
table_row "fendrako, 100,000 files, / the bare loop" "$(rounds_median '$3 / $4')" 1.03
echo
if [ "$as_root" = 1 ]; then
  timing_figures 5 "as each user, every user with an account of its own:"
  timing_figures 9 "as each user, without accounts (each measured as nobody, after a lookup that finds none):"
  timing_figures 13 "with --as-caller:"
else
  timing_figures 5 "as the caller:"
fi
if [ -z "$cold_skipped" ]; then
  echo "cold: the bare loop $(column_ms 3 cold) ms on one thread, $(column_ms 1 cold) ms on 8" \
    "($(rounds_median '$3 / $1' cold) times faster); --jobs 8 $(column_ms 2 cold) ms"
else
  echo "cold section skipped: $cold_skipped"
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
