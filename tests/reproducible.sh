#!/usr/bin/env bash
# The release files depend on the commit alone: scripts/package.sh, run again
# later from scratch, writes the same SHA256SUMS as the run before it (the
# test command's own), over the .deb, the .rpm, the zip and the MSI; every
# time they record is the last commit's, and the archives hold their members
# in name order.
# Usage: bash tests/reproducible.sh   (after bash scripts/package.sh; without
# a dist/SHA256SUMS it makes one first)
set -uo pipefail
cd "$(dirname "$0")/.."

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

[ -f dist/SHA256SUMS ] || bash scripts/package.sh >/dev/null || { echo "FAIL: package.sh" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -p dist/* "$work/"
kinds=$(sed 's/.*\.//' "$work/SHA256SUMS" | sort | tr '\n' ' ')
[ "$kinds" = "deb msi rpm zip " ] || fail "SHA256SUMS covers: $kinds"

# Later: at least one second, so that any time taken from the clock differs.
sleep 1
bash scripts/package.sh >"$work/again.log" 2>&1 || { cat "$work/again.log" >&2; fail "package.sh failed"; }
if ! cmp -s "$work/SHA256SUMS" dist/SHA256SUMS; then
  fail "a second run gives other files: $(diff "$work/SHA256SUMS" dist/SHA256SUMS)"
  for file in "$work"/*.*; do
    cmp "$file" "dist/$(basename "$file")" >&2
  done
fi

epoch=$(git log -1 --format=%ct)
sorted() { LC_ALL=C sort -c "$1" 2>/dev/null; }
deb=$(echo dist/*.deb)
dpkg-deb --fsys-tarfile "$deb" | tar -t >"$work/deb-members"
sorted "$work/deb-members" || fail "the .deb's members are not in name order: $(cat "$work/deb-members")"
times=$(
  dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time | awk '{ print $4 " " $5 }'
  dpkg-deb --ctrl-tarfile "$deb" | TZ=UTC tar -tv --full-time | awk '{ print $4 " " $5 }'
)
commit_time=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
[ "$(sort -u <<<"$times")" = "$commit_time" ] || fail "the .deb's times: $(sort -u <<<"$times" | tr '\n' ' ')"

zip=$(echo dist/*.zip)
unzip -Z1 "$zip" >"$work/zip-members"
sorted "$work/zip-members" || fail "the zip's members are not in name order: $(cat "$work/zip-members")"
# The zip's own time field counts two seconds; unzip -Z -T shows it in local time.
zip_times=$(unzip -Z -T "$zip" | awk 'NF >= 9 { print $8 }' | sort -u)
expected_zip=$(date -d "@$((epoch / 2 * 2))" '+%Y%m%d.%H%M%S')
[ "$zip_times" = "$expected_zip" ] || fail "the zip's times: $zip_times, not $expected_zip"

rpm_times=$(rpm -qp --queryformat '%{BUILDTIME}\n[%{FILEMTIMES}\n]' dist/*.rpm | sort -u)
[ "$rpm_times" = "$epoch" ] || fail "the RPM's times: $(tr '\n' ' ' <<<"$rpm_times")"

msi_times=$(TZ=UTC msiinfo suminfo dist/*.msi | sed -n 's/^\(Created\|Last saved\): //p' | sort -u)
expected_msi=$(TZ=UTC LC_ALL=C date -d "@$epoch" '+%a %b %e %H:%M:%S %Y')
[ "$msi_times" = "$expected_msi" ] || fail "the MSI's times: $msi_times, not $expected_msi"

[ "$failures" -eq 0 ] && echo "reproducible: $(tr '\n' ' ' <"$work/SHA256SUMS")"
exit $((failures > 0))
