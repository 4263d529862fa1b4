#!/usr/bin/env bash
# The measurement's cost per file, counted with strace: measuring 300 files
# instead of 100 must cost exactly 200 more each of open, flock, fstat and
# close, and nothing else but directory reads and the allocator's memory calls;
# and, as the tool counts them, not one allocation more.
# Usage: syscall-budget.sh MEASURE_TOOL
set -euo pipefail
source "$(dirname "$0")/../tests/lib/harness.sh"
tool=$1
make_scratch

# Measures a directory of $1 empty files; prints "syscall calls" lines, and
# the tool's "N allocations" line into $work/allocations$1.
count_calls() {
  local directory=$work/files$1
  mkdir "$directory"
  for ((i = 0; i < $1; i++)); do : >"$directory/m$i.eml"; done
  # LeakSanitizer cannot run under ptrace.
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
    strace -f -qq -c -o "$work/counts$1" "$tool" "$directory" >"$work/out$1"
  sed -n 's/ allocations$//p' "$work/out$1" >"$work/allocations$1"
  awk '$1 ~ /^[0-9.]+$/ && $NF != "total" { print $NF, $4 }' "$work/counts$1"
}

declare -A few many
while read -r call calls; do few[$call]=$calls; done < <(count_calls 100)
while read -r call calls; do many[$call]=$calls; done < <(count_calls 300)

# glibc's fstat reaches the kernel as fstat, newfstatat or statx.
declare -A more=([open]=0 [fstat]=0)
for call in "${!few[@]}" "${!many[@]}"; do
  case $call in
    openat | open) group=open ;;
    fstat | newfstatat | statx) group=fstat ;;
    getdents64 | mmap | munmap | brk | madvise | mprotect | mremap) continue ;;
    *) group=$call ;;
  esac
  more[$group]=$((${more[$group]:-0} + ${many[$call]:-0} - ${few[$call]:-0}))
  few[$call]=0 many[$call]=0 # each call name once, though listed twice
done

for group in "${!more[@]}"; do
  case $group in
    open | flock | fstat | close) expected=200 ;;
    *) expected=0 ;;
  esac
  [ "${more[$group]}" -eq "$expected" ] ||
    fail "$group: ${more[$group]} more calls for 200 more files, expected $expected"
done
for group in flock close; do
  [ -n "${more[$group]:-}" ] || fail "$group: never called"
done
few_allocations=$(cat "$work/allocations100")
many_allocations=$(cat "$work/allocations300")
if [ -z "$few_allocations" ] || [ "$many_allocations" -ne "$few_allocations" ]; then
  fail "allocations: ${few_allocations:-none counted} for 100 files, $many_allocations for 300"
fi
finish "4 system calls and no allocation per file"
