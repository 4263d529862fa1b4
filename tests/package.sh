#!/usr/bin/env bash
# The Windows release package: CPack makes fendrako-VERSION-win32.zip holding
# exactly the built programs, the licence, the administrators' README and the
# logon script example and the metrics script with its settings, the texts
# with Windows line ends, the README with the login-script example.
# Usage: package.sh BUILD_DIR CPACK CMAKE VERSION PROGRAMS LICENSE LOGON_SCRIPT METRICS_SCRIPT
#          METRICS_SETTINGS
# (PROGRAMS: blank-separated names)
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
build=$1
cpack=$2
cmake=$3
version=$4
read -ra programs <<<"$5"
licence=$6
logon_script=$7
metrics_script=$8
metrics_settings=$9

make_scratch

"$cpack" --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
zip=$work/fendrako-$version-win32.zip
[ -f "$zip" ] || fatal "no $zip"

mkdir "$work/unpacked"
(cd "$work/unpacked" && "$cmake" -E tar xf "$zip") || fail "cannot unpack $zip"
contents=$(cd "$work/unpacked" && find . ! -type d | sed 's|^\./||' | sort | tr '\n' ' ')
expected=$(printf '%s\n' LICENSE.txt README-admin.txt fendrako-logon.cmd fendrako-metrics.cmd \
  fendrako-metrics.ini \
  "${programs[@]/%/.exe}" |
  sort | tr '\n' ' ')
[ "$contents" = "$expected" ] || fail "the zip holds: $contents"
for program in "${programs[@]}"; do
  cmp -s "$build/$program.exe" "$work/unpacked/$program.exe" || fail "$program.exe is not the built one"
done

cmp -s "$logon_script" "$work/unpacked/fendrako-logon.cmd" || fail "fendrako-logon.cmd is not $logon_script"
cmp -s "$metrics_script" "$work/unpacked/fendrako-metrics.cmd" ||
  fail "fendrako-metrics.cmd is not $metrics_script"
cmp -s "$metrics_settings" "$work/unpacked/fendrako-metrics.ini" ||
  fail "fendrako-metrics.ini is not $metrics_settings"
for text in README-admin.txt LICENSE.txt fendrako-logon.cmd fendrako-metrics.cmd fendrako-metrics.ini; do
  lines=$(wc -l <"$work/unpacked/$text")
  crlf_lines=$(grep -c $'\r$' "$work/unpacked/$text")
  if [ "$lines" -eq 0 ] || [ "$lines" -ne "$crlf_lines" ]; then
    fail "$text: $crlf_lines of $lines lines end with CR LF"
  fi
done
tr -d '\r' <"$work/unpacked/LICENSE.txt" | cmp -s - "$licence" || fail "LICENSE.txt is not $licence"
readme=$work/unpacked/README-admin.txt
grep -q "^fendrako $version for Windows" "$readme" || fail "README-admin.txt names no version $version"
grep -qF '\\server\netlogon\fendrako.exe -P\\server\mail\~U -S50 -W45' "$readme" ||
  fail "README-admin.txt has no login-script example"
# The README names the release files as they are, and what the zip holds.
for name in $(tr -d '\r' <"$readme" | grep -o 'fendrako-[0-9][^ ]*\.\(msi\|zip\)' | sort -u); do
  [ "$name" = "fendrako-$version-win32.msi" ] || [ "$name" = "fendrako-$version-win32.zip" ] ||
    fail "README-admin.txt names $name, which is no release file"
done
for member in $expected; do
  [ "$member" = README-admin.txt ] && continue # "this file"
  grep -qF "$member" "$readme" || fail "README-admin.txt does not name $member"
done

finish "$(basename "$zip"): $contents"
