#!/usr/bin/env bash
# `cmake --install` of the native build into a fresh prefix: the programs,
# their manual pages and the documents and nothing else, with every Linux
# deployment example of EXAMPLES (all but the Windows .cmd and .ini) as it
# is there, in share/fendrako, the systemd units among systemd's;
# the pages carry the version and render without a warning, and the
# installed program runs.
# Usage: install.sh BUILD_DIR CMAKE VERSION PROGRAMS MAN_PAGES EXAMPLES
# (PROGRAMS and MAN_PAGES blank-separated names, EXAMPLES a folder)
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
build=$1
cmake=$2
version=$3
read -ra programs <<<"$4"
read -ra man_pages <<<"$5"
examples=$6

make_scratch
prefix=$work

"$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"

expected=(share/doc/fendrako/LICENSE share/doc/fendrako/changelog.gz share/doc/fendrako/copyright
  share/doc/fendrako/README)
for example in "$examples"/*; do
  place=$(installed_example "$example")
  [ -n "$place" ] || continue
  expected+=("$place")
  cmp -s "$example" "$prefix/$place" || fail "$place is not $example"
done
for program in "${programs[@]}"; do expected+=("bin/$program"); done
for page in "${man_pages[@]}"; do expected+=("share/man/man1/$page.gz"); done
expected=$(printf '%s\n' "${expected[@]}" | sort | tr '\n' ' ')
installed=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$installed" = "$expected" ] || fail "installed: $installed"

for page in "${man_pages[@]}"; do
  file=$prefix/share/man/man1/$page.gz
  [ -f "$file" ] || continue
  zcat "$file" | grep -q "^\.TH [^ ]* 1 .*\"[^\"]* $version\"" || fail "$page: no version $version in .TH"
  warnings=$(zcat "$file" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$page: groff warns: $warnings"
  # As man shows it, which also finds the page's name section.
  name=${page%.1}
  man -l "$file" 2>/dev/null | grep -q "^ *$name - " || fail "$page: man -l shows no NAME line"
done

# Without a display the usage box is the title on standard output, then the text.
first_line=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/fendrako" </dev/null | head -n 1)
[ "$first_line" = "FENDRAKO.EXE" ] || fail "the installed program printed '$first_line'"

if [[ " ${programs[*]} " == *" fendrako-check "* ]]; then
  check_version=$("$prefix/bin/fendrako-check" --version)
  [ "$check_version" = "fendrako-check $version" ] ||
    fail "the installed check printed '$check_version'"
fi

finish "installed: $installed"
