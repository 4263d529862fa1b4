#!/usr/bin/env bash
# `cmake --install` of the native build into a fresh prefix: the programs and
# their manual pages and nothing else, and the installed programs run.
# Usage: install.sh BUILD_DIR CMAKE MAN_PAGE
set -uo pipefail
build=$1
cmake=$2
man_page=$3

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"

installed=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort | tr '\n' ' ')
expected="bin/fendrako bin/fendrako-check share/man/man1/fendrako-check.1 share/man/man1/fendrako.1 "
[ "$installed" = "$expected" ] || fail "installed: $installed"
cmp -s "$man_page" "$prefix/share/man/man1/fendrako.1" || fail "the manual page differs from $man_page"

# Without a display the usage box is the title on standard output, then the text.
first_line=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/fendrako" </dev/null | head -n 1)
[ "$first_line" = "FENDRAKO.EXE" ] || fail "the installed program printed '$first_line'"

version=$("$prefix/bin/fendrako-check" --version)
[[ "$version" == "fendrako-check "[0-9]* ]] || fail "the installed check printed '$version'"
grep -q '^\.TH FENDRAKO-CHECK 1 [^ ]* "fendrako [0-9][^@]*"' "$prefix/share/man/man1/fendrako-check.1" ||
  fail "fendrako-check.1 has no filled-in .TH line"

[ "$failures" -eq 0 ] && echo "installed: $installed"
exit $((failures > 0))
