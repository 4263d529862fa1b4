#!/usr/bin/env bash
# Every test of the build tree in the current directory is in one of the
# given groups, so that ctest -L selects it, and its name is printable ASCII
# without double quotes, so that every ctest log is plain text.
#
#   test-names.sh CTEST GROUP...
set -euo pipefail
export LC_ALL=C
ctest=$1
shift
groups="^($(IFS='|' && echo "$*"))\$"

names() { "$ctest" -N "$@" | sed -n 's/^ *Test *#[0-9]*: //p'; }

all=$(names)
[ -n "$all" ] || { echo "ctest lists no test" >&2; exit 1; }
ungrouped=$(names -LE "$groups")
[ -z "$ungrouped" ] || { printf 'in no group (%s):\n%s\n' "$*" "$ungrouped" >&2; exit 1; }
odd=$(grep '[^ -~]\|"' <<<"$all" || true)
[ -z "$odd" ] || { printf 'names that are not plain text:\n%s\n' "$(od -c <<<"$odd" | head -40)" >&2; exit 1; }
echo "$(wc -l <<<"$all") tests, each in a group, all named in plain text"
