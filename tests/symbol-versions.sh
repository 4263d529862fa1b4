#!/usr/bin/env bash
# The native programs run on the releases the packages state: the highest
# GLIBC_, GLIBCXX_ and CXXABI_ symbol version each program requires (its
# dynamic symbols, as the loader resolves them) is at most the stated
# minimum; the .deb's Depends and the RPM's Requires state that glibc.
# Usage: symbol-versions.sh GLIBC GLIBCXX CXXABI DIR VERSION PROGRAM...
#   (the minimum versions, then the folder of the packages of VERSION)
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
declare -A minimum=([GLIBC]=$1 [GLIBCXX]=$2 [CXXABI]=$3)
deb=$4/fendrako_$5_$(dpkg --print-architecture).deb
rpm_file=$4/fendrako-$5-1.$(uname -m).rpm
shift 5

summary=
for program in "$@"; do
  symbols=$(objdump -T "$program") || { fail "objdump -T $program failed"; continue; }
  for prefix in GLIBC GLIBCXX CXXABI; do
    highest=$(grep -o "\b${prefix}_[0-9][0-9.]*" <<<"$symbols" | sed "s/^${prefix}_//" | sort -V |
      tail -n 1)
    [ -n "$highest" ] || continue
    dpkg --compare-versions "$highest" le "${minimum[$prefix]}" ||
      fail "$(basename "$program") requires ${prefix}_$highest, above the stated ${minimum[$prefix]}"
    summary+=" $(basename "$program"):${prefix}_$highest"
  done
done
[[ $summary == *GLIBC_* ]] || fail "no GLIBC_ symbol version found: are these the native programs?"

depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" =~ (^|, )libc6\ \(\>=\ ([0-9.]+)\) ]] || fail "the .deb's Depends name no libc6: $depends"
dpkg --compare-versions "${BASH_REMATCH[2]:-0}" le "${minimum[GLIBC]}" ||
  fail "the .deb's Depends ask for more than glibc ${minimum[GLIBC]}: $depends"
rpm -qp --requires "$rpm_file" 2>/dev/null | grep -qx "glibc >= ${minimum[GLIBC]}" ||
  fail "the RPM does not require glibc >= ${minimum[GLIBC]}: $(rpm -qp --requires "$rpm_file" | tr '\n' ' ')"

finish "highest symbol versions:$summary"
