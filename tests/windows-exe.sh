#!/usr/bin/env bash
# fendrako.exe as administrators get it: a 32-bit GUI-subsystem PE of at most
# 64 KiB that imports from KERNEL32, ADVAPI32, USER32 and msvcrt alone, so it
# runs from a share without anything installed, and carries its resources.
# With "console", the same for fendrako-check.exe, a console program of at
# most 128 KiB that shows no box and so imports nothing from USER32.
# Usage: windows-exe.sh PROGRAM OBJDUMP [console]
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
program=$1
objdump=$2
kind=${3:-gui}

limit=64
[ "$kind" = console ] && limit=128
size=$(stat -c %s "$program")
[ "$size" -le $((limit * 1024)) ] || fail "$size bytes, more than $limit KiB"

headers=$(TZ=UTC "$objdump" -p -h "$program") || fatal "not readable by $objdump"
grep -q 'file format pei-i386' <<<"$headers" || fail "not a 32-bit x86 PE"
if [ "$kind" = console ]; then
  grep -Eq '^Subsystem[[:space:]]+00000003' <<<"$headers" || fail "not the console subsystem"
else
  grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "not the GUI subsystem"
fi
grep -Eq '^ *[0-9]+ \.rsrc ' <<<"$headers" || fail "no resource section"
# No link time in the header, so that the same sources give the same bytes.
grep -Eq '^Time/Date[[:space:]]+Thu Jan  1 00:00:00 1970' <<<"$headers" ||
  fail "a link time in the header: $(grep '^Time/Date' <<<"$headers")"

imports=$(awk '/DLL Name:/ { print toupper($3) }' <<<"$headers" | sort -u)
[ -n "$imports" ] || fail "no imports found"
for dll in $imports; do
  case "$dll" in
    KERNEL32.DLL | ADVAPI32.DLL | USER32.DLL | MSVCRT.DLL) ;;
    *) fail "imports $dll" ;;
  esac
done

if [ "$kind" = console ] && grep -qx USER32.DLL <<<"$imports"; then
  fail "imports USER32.DLL, though it shows no box"
fi

finish "$(basename "$program"): $size bytes, imports ${imports//$'\n'/ }"
