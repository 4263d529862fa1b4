#!/usr/bin/env bash
# The Windows release package: CPack makes fendrako-VERSION-win32.zip holding
# exactly the built exes and the administrators' README, the README with
# Windows line ends and the login-script example.
# Usage: package.sh BUILD_DIR CPACK CMAKE VERSION
set -uo pipefail
build=$1
cpack=$2
cmake=$3
version=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$cpack" --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
zip=$work/fendrako-$version-win32.zip
[ -f "$zip" ] || { echo "FAIL: no $zip" >&2; exit 1; }

mkdir "$work/unpacked"
(cd "$work/unpacked" && "$cmake" -E tar xf "$zip") || fail "cannot unpack $zip"
contents=$(cd "$work/unpacked" && find . ! -type d | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$contents" = "README-admin.txt fendrako-check.exe fendrako.exe " ] ||
  fail "the zip holds: $contents"
for exe in fendrako.exe fendrako-check.exe; do
  cmp -s "$build/$exe" "$work/unpacked/$exe" || fail "$exe is not the built one"
done

readme=$work/unpacked/README-admin.txt
lines=$(wc -l <"$readme")
crlf_lines=$(grep -c $'\r$' "$readme")
if [ "$lines" -eq 0 ] || [ "$lines" -ne "$crlf_lines" ]; then
  fail "README-admin.txt: $crlf_lines of $lines lines end with CR LF"
fi
grep -q "^fendrako $version for Windows" "$readme" || fail "README-admin.txt names no version $version"
grep -qF '\\server\netlogon\fendrako.exe -P\\server\mail\~U -S50 -W45' "$readme" ||
  fail "README-admin.txt has no login-script example"

[ "$failures" -eq 0 ] && echo "$(basename "$zip"): $contents"
exit $((failures > 0))
