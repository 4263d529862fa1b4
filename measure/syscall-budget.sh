#!/usr/bin/env bash
# The measurement's cost per file, counted with strace: measuring 300 files
# instead of 100 must cost exactly 200 more each of open, flock, fstat and
# close, and nothing else but directory reads and the allocator's memory calls;
# and, as the tool counts them, not one allocation more. The same for files
# the measuring user may not write, whose refused request for writing and
# read-only request after it open the file once (as nobody where root runs
# this, since the mode bits refuse root nothing).
# Usage: syscall-budget.sh MEASURE_TOOL
set -euo pipefail
source "$(dirname "$0")/../tests/lib/harness.sh"
tool=$1
make_scratch
chmod 755 "$work"
as_refused=()
[ "$(id -u)" -ne 0 ] || as_refused=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# Measures a directory of $2 empty files of mode $1, as the words after $2;
# prints "syscall calls" lines, and the tool's "N allocations" line into
# $work/allocations-$1-$2.
count_calls() {
  local mode=$1 files=$2 directory=$work/files-$1-$2
  shift 2
  mkdir "$directory"
  for ((i = 0; i < files; i++)); do : >"$directory/m$i.eml"; done
  chmod "$mode" "$directory"/*
  # LeakSanitizer cannot run under ptrace.
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
    strace -f -qq -c -o "$work/counts-$mode-$files" "$@" "$tool" "$directory" >"$work/out-$mode-$files"
  sed -n 's/ allocations$//p' "$work/out-$mode-$files" >"$work/allocations-$mode-$files"
  awk '$1 ~ /^[0-9.]+$/ && $NF != "total" { print $NF, $4 }' "$work/counts-$mode-$files"
}

# The budget for files of mode $1 (with $2 naming them), measured as the
# words after $2.
check_budget() {
  local mode=$1 label=$2 call calls group expected
  shift 2
  declare -A few=() many=()
  while read -r call calls; do few[$call]=$calls; done < <(count_calls "$mode" 100 "$@")
  while read -r call calls; do many[$call]=$calls; done < <(count_calls "$mode" 300 "$@")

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
      fail "$label: $group: ${more[$group]} more calls for 200 more files, expected $expected"
  done
  for group in flock close; do
    [ -n "${more[$group]:-}" ] || fail "$label: $group: never called"
  done
  local few_allocations many_allocations
  few_allocations=$(cat "$work/allocations-$mode-100")
  many_allocations=$(cat "$work/allocations-$mode-300")
  if [ -z "$few_allocations" ] || [ "$many_allocations" -ne "$few_allocations" ]; then
    fail "$label: allocations: ${few_allocations:-none counted} for 100 files, $many_allocations for 300"
  fi
}

check_budget 644 "files it may write"
check_budget 444 "files it may not write" "${as_refused[@]}"
finish "4 system calls and no allocation per file, whether the file may be written or not"
