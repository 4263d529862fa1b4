#!/usr/bin/env bash
# Times fendrako against du and against bench/bare_loop.c, the least work the
# measurement takes, on flat directories of 10,000, 100,000 and 1,000,000
# small sparse files (plus a few hidden files and subdirectories, which do
# not count), with a warm cache. Each round runs every contender once, in
# turn, so that drifts of the machine hit them alike; the figures are the
# medians of the per-round ratios. Also: the system calls and instructions
# per file, a path that has to be found case-insensitively, and the Windows
# build under wine.
#
#   bash bench/run.sh [ROUNDS]     # ROUNDS at 10,000 and 100,000 files (default 21)
#
# Needs 1,000,000 free inodes under TMPDIR; takes about ten minutes.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
source_dir=$PWD

rounds=${1:-21}
big_rounds=5
build=${BENCH_BUILD_DIR:-build/bench}
windows_build=${BENCH_WINDOWS_BUILD_DIR:-build/bench-windows}

bash scripts/install-deps.sh
cmake --preset native -B "$build" -DCMAKE_BUILD_TYPE=Release -DFENDRAKO_TESTS=OFF >/dev/null
cmake --build "$build" --target fendrako >/dev/null
cc -O2 -pthread -o "$build/bare_loop" bench/bare_loop.c
c++ -O2 -o "$build/make_entries" tests/faults/make_entries.cc
if command -v wine >/dev/null; then
  cmake --preset windows -B "$windows_build" -DFENDRAKO_TESTS=OFF >/dev/null
  cmake --build "$windows_build" --target fendrako >/dev/null
fi
fendrako=$source_dir/$build/fendrako
bare=$source_dir/$build/bare_loop

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cd "$root"

# mailN: N files of 0 to 4,095 bytes, three hidden files and three
# subdirectories of 1 MiB each. EXACTN is the same directory under a name
# that needs no case folding: the program upper-cases its path.
for n in 10000 100000 1000000; do
  mkdir "mail$n"
  "$source_dir/$build/make_entries" files "mail$n" "$n" 4095 >/dev/null
  for i in 1 2 3; do
    truncate -s 1M "mail$n/.hidden$i"
    mkdir "mail$n/sub$i"
    truncate -s 1M "mail$n/sub$i/inside"
  done
  ln -s "mail$n" "EXACT$n"
done

# The program's box goes to standard output, which is no terminal here, so
# it does not wait; without a display there is no desktop dialog either.
# The box's 5 ms pause is part of every timed run of the program.
unset DISPLAY WAYLAND_DISPLAY
run_fendrako() { "$fendrako" "-P$1" -S1 -W0 >/dev/null; }
run_bare() { "$bare" "$1" >/dev/null; }
run_du() { du -s -b --apparent-size "$1" >/dev/null; }

# shellcheck source=bench/lib.sh
source "$source_dir/bench/lib.sh"

# One check that fendrako and the bare loop agree on the total.
for n in 10000 100000; do
  shown=$("$fendrako" "-PEXACT$n" -S1 -W0 | sed -n 's/.*You have used *\([0-9.]*\) Mbytes!/\1/p')
  expected=$(awk -v b="$("$bare" "mail$n")" 'BEGIN { printf "%.1f", b / 1048576 }')
  [ "$shown" = "$expected" ] || echo "WARNING: fendrako shows $shown MB for mail$n, the bare loop counts $expected MB"
done

declare -A median_fendrako median_bare median_du median_ratio_bare median_ratio_du median_ratio_folded \
  median_ratio_absolute
for n in 10000 100000 1000000; do
  r=$rounds
  [ "$n" -eq 1000000 ] && r=$big_rounds
  run_fendrako "EXACT$n"; run_fendrako "mail$n"; run_bare "mail$n"; run_du "mail$n"  # warm the cache
  # Columns: fendrako on the exact path, bare loop, du, fendrako on the
  # folded path, fendrako on the absolute path (every component folded).
  # Each round starts one contender later, so none always follows the same.
  # shellcheck disable=SC2034  # run by time_rounds
  contenders=("run_fendrako EXACT$n" "run_bare mail$n" "run_du mail$n" "run_fendrako mail$n"
    "run_fendrako $root/mail$n")
  time_rounds "times$n" "$r" contenders
  median_fendrako[$n]=$(awk '{ print $1 }' "times$n" | median)
  median_bare[$n]=$(awk '{ print $2 }' "times$n" | median)
  median_du[$n]=$(awk '{ print $3 }' "times$n" | median)
  median_ratio_bare[$n]=$(awk '{ print $1 / $2 }' "times$n" | median)
  median_ratio_du[$n]=$(awk '{ print $1 / $3 }' "times$n" | median)
  median_ratio_folded[$n]=$(awk '{ print $4 / $1 }' "times$n" | median)
  median_ratio_absolute[$n]=$(awk '{ print $5 / $1 }' "times$n" | median)
done

# System calls of one run at 100,000 files, per file.
strace -c -f -o "$root/strace-fendrako" "$fendrako" -PEXACT100000 -S1 -W0 >/dev/null
strace -c -f -o "$root/strace-bare" "$bare" mail100000 >/dev/null
per_file_calls() { awk -v n=100000 '$NF == "total" { printf "%.2f", $4 / n }' "$1"; }
frequent_calls() { awk -v n=100000 '$4 ~ /^[0-9]+$/ && $4 >= n / 2 && $NF != "total" { printf "%s %.2f  ", $NF, $4 / n }' "$1"; }

# Instructions per file, counted by callgrind: a run on 3,000 files less one
# on 1,000, over 2,000; every instruction in user space, the program's own
# and the C library's calls it makes, against the bare loop's.
for n in 1000 3000; do
  mkdir "FEW$n"
  "$source_dir/$build/make_entries" files "FEW$n" "$n" 4095 >/dev/null
  valgrind --tool=callgrind --callgrind-out-file="$root/callgrind-fendrako$n" "$fendrako" "-PFEW$n" \
    -S1 -W0 >/dev/null 2>&1
  valgrind --tool=callgrind --callgrind-out-file="$root/callgrind-bare$n" "$bare" "FEW$n" \
    >/dev/null 2>&1
done
per_file_instructions() {
  awk '/^totals:/ { total[FILENAME ~ /3000$/] = $2 } END { printf "%.0f", (total[1] - total[0]) / 2000 }' \
    "$root/callgrind-$1"1000 "$root/callgrind-$1"3000
}
instructions_fendrako=$(per_file_instructions fendrako)
instructions_bare=$(per_file_instructions bare)

# The Windows build under wine on 10,000 files, beside the native program.
# A warning size beyond the total keeps the box away, which would wait.
wine_line="wine: not run"
if command -v wine >/dev/null; then
  export WINEPREFIX=$source_dir/$windows_build/wineprefix WINEARCH=win32 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  [ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
  wineserver -p
  mkdir empty
  windows_root="Z:${root//\//\\}"
  run_wine() {
    wine "$source_dir/$windows_build/fendrako.exe" "-P$windows_root\\$1" -S1 -W999999 \
      >/dev/null 2>&1
  }
  run_native() { "$fendrako" "-P$1" -S1 -W999999 >/dev/null; }
  run_wine mail10000
  : >times-wine
  for ((i = 0; i < big_rounds; i++)); do
    echo "$(elapsed run_wine mail10000) $(elapsed run_wine empty) $(elapsed run_native EXACT10000)" >>times-wine
  done
  wineserver -k || true
  wine_median=$(awk '{ print $1 }' times-wine | median)
  wine_empty_median=$(awk '{ print $2 }' times-wine | median)
  native_median=$(awk '{ print $3 }' times-wine | median)
  wine_line=$(printf 'wine at 10,000 files: %.1f ms a run (%.1f ms of it on an empty directory, so %.1f us a file; wineserver kept running), native %.1f ms' \
    "$(ratio "$wine_median" 1000)" "$(ratio "$wine_empty_median" 1000)" \
    "$(ratio "$(awk -v a="$wine_median" -v b="$wine_empty_median" 'BEGIN { print a - b }')" 10000)" "$(ratio "$native_median" 1000)")
fi

per_file_10k=$(ratio "${median_fendrako[10000]}" 10000)
per_file_1m=$(ratio "${median_fendrako[1000000]}" 1000000)
linear=$(ratio "$per_file_1m" "$per_file_10k")

echo
echo "machine: $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), $(nproc) cores," \
  "$(free -g | awk '/^Mem:/ { print $2 }') GiB, $(df -T "$root" | awk 'NR == 2 { print $2 }'), Linux $(uname -r)"
echo "medians of $rounds rounds at 10,000 and 100,000 files, $big_rounds at 1,000,000"
printf '%9s %12s %12s %12s %14s %12s %13s %15s\n' files fendrako "bare loop" du fendrako/bare fendrako/du \
  folded/exact absolute/exact
for n in 10000 100000 1000000; do
  printf '%9s %9.1f ms %9.1f ms %9.1f ms %14.3f %12.3f %13.3f %15.3f\n' "$n" \
    "$(ratio "${median_fendrako[$n]}" 1000)" "$(ratio "${median_bare[$n]}" 1000)" \
    "$(ratio "${median_du[$n]}" 1000)" "${median_ratio_bare[$n]}" "${median_ratio_du[$n]}" \
    "${median_ratio_folded[$n]}" "${median_ratio_absolute[$n]}"
done
echo "fendrako / bare loop at 100,000 files: ${median_ratio_bare[100000]} (target 1.05: $(verdict "${median_ratio_bare[100000]}" 1.05))"
echo "time per file at 1,000,000 / at 10,000: $linear (${per_file_1m} us / ${per_file_10k} us; target 1.3: $(verdict "$linear" 1.3))"
echo "case-folded path / exact path at 100,000 files: ${median_ratio_folded[100000]} (target 1.05: $(verdict "${median_ratio_folded[100000]}" 1.05))"
echo "instructions per file (callgrind): fendrako $instructions_fendrako (target 400: $(verdict "$instructions_fendrako" 400)), bare loop $instructions_bare"
echo "system calls per file at 100,000: fendrako $(per_file_calls "$root/strace-fendrako") ($(frequent_calls "$root/strace-fendrako")), bare loop $(per_file_calls "$root/strace-bare") ($(frequent_calls "$root/strace-bare"))"
echo "$wine_line"
