#!/usr/bin/env bash
# The release files depend on the commit alone: scripts/package.sh, run again
# later from scratch, writes the same SHA256SUMS as the run before it (the
# test command's own), over the .deb, the .rpm, the zip and the MSI; every
# time they record is the last commit's, and the archives hold their members
# in name order and their files with modes that no umask made.
# The second run builds a copy of the tree elsewhere, as from a release
# tarball: without git, given the version (FENDRAKO_VERSION) and the time
# (SOURCE_DATE_EPOCH), under umask 0077, another time zone and locale, two
# build jobs and, as root, another host name.
# Usage: bash tests/reproducible.sh   (after bash scripts/package.sh; where
# dist/ holds no packages of the last commit, it makes them first)
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
cd "$(dirname "$0")/.."

# The release time, as package.sh takes it.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    fatal "neither a git checkout nor SOURCE_DATE_EPOCH: the packages have no release time"
  export SOURCE_DATE_EPOCH
fi
epoch=$SOURCE_DATE_EPOCH
commit_time=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
# The times of the .deb's members, one line each.
deb_times() {
  dpkg-deb --fsys-tarfile "$1" | TZ=UTC tar -tv --full-time | awk '{ print $4 " " $5 }'
  dpkg-deb --ctrl-tarfile "$1" | TZ=UTC tar -tv --full-time | awk '{ print $4 " " $5 }'
}
if [ ! -f dist/SHA256SUMS ] || [ "$(deb_times dist/*.deb 2>/dev/null | sort -u)" != "$commit_time" ]; then
  bash scripts/package.sh >/dev/null 2>&1 || fatal "package.sh failed"
fi
deb=$(echo dist/*.deb)
make_scratch
mkdir "$work/first"
cp -p dist/* "$work/first/"
kinds=$(sed 's/.*\.//' "$work/first/SHA256SUMS" | sort | tr '\n' ' ')
[ "$kinds" = "deb msi rpm zip " ] || fail "SHA256SUMS covers: $kinds"

# The tree as a release tarball holds it, elsewhere.
version=$(cmake -P packaging/version.cmake) || fatal "no version"
tree=$work/elsewhere/fendrako-$version
mkdir -p "$tree"
git ls-files -z --cached --others --exclude-standard | tar --null --ignore-failed-read -T - -c |
  tar -x -C "$tree" ||
  fatal "cannot copy the tree"
rebuild() {
  cd "$tree" && umask 0077 &&
    env TZ=America/St_Johns LC_ALL=C.UTF-8 LANG=C.UTF-8 CMAKE_BUILD_PARALLEL_LEVEL=2 \
      FENDRAKO_VERSION="$version" SOURCE_DATE_EPOCH="$epoch" "$@" bash scripts/package.sh
}
# Later: at least one second, so that any time taken from the clock differs.
sleep 1
if [ "$(id -u)" -eq 0 ] && unshare --uts true 2>/dev/null; then
  (rebuild unshare --uts sh -c 'hostname fendrako-rebuild && exec "$@"' sh) >"$work/again.log" 2>&1
else
  (rebuild) >"$work/again.log" 2>&1
fi || { cat "$work/again.log" >&2; fatal "package.sh failed"; }
again=$tree/dist
if ! cmp -s "$work/first/SHA256SUMS" "$again/SHA256SUMS"; then
  fail "a second run gives other files: $(diff "$work/first/SHA256SUMS" "$again/SHA256SUMS")"
  for file in "$work"/first/*; do
    cmp "$file" "$again/$(basename "$file")" >&2
  done
fi

# As the README has users check a download.
(cd dist && sha256sum --ignore-missing -c SHA256SUMS >/dev/null) || fail "dist/ does not match SHA256SUMS"

sorted() { LC_ALL=C sort -c "$1" 2>/dev/null; }
dpkg-deb --fsys-tarfile "$deb" | tar -t >"$work/deb-members"
sorted "$work/deb-members" || fail "the .deb's members are not in name order: $(cat "$work/deb-members")"
times=$(deb_times "$deb" | sort -u)
[ "$times" = "$commit_time" ] || fail "the .deb's times: $(tr '\n' ' ' <<<"$times")"

# Folders and programs 0755, other files 0644, in every archive and in dist/.
modes_of_deb() { dpkg-deb --fsys-tarfile "$1" | tar -tv | awk '{ print $1 }'; }
bad=$(modes_of_deb "$deb" | grep -vx -e drwxr-xr-x -e -rwxr-xr-x -e -rw-r--r-- | sort -u)
[ -z "$bad" ] || fail "the .deb holds modes $(tr '\n' ' ' <<<"$bad")"
bad=$(ar tv "$deb" | awk '$1 != "rw-r--r--" { print $NF }')
[ -z "$bad" ] || fail "the .deb's members with another mode than 0644: $bad"
bad=$(rpm -qp --queryformat '[%{FILEMODES:perms}\n]' dist/*.rpm | grep -vx -e drwxr-xr-x \
  -e -rwxr-xr-x -e -rw-r--r-- | sort -u)
[ -z "$bad" ] || fail "the RPM holds modes $(tr '\n' ' ' <<<"$bad")"
bad=$(find dist "$again" -type f ! -perm 0644)
[ -z "$bad" ] || fail "release files not readable by all: $bad"

zip=$(echo dist/*.zip)
unzip -Z1 "$zip" >"$work/zip-members"
sorted "$work/zip-members" || fail "the zip's members are not in name order: $(cat "$work/zip-members")"
# The zip's time field counts two seconds and holds the time in UTC.
zip_times=$(unzip -Z -T "$zip" | awk '$1 ~ /^[-d]/ && NF == 8 { print $7 }' | sort -u)
expected_zip=$(TZ=UTC date -d "@$((epoch / 2 * 2))" '+%Y%m%d.%H%M%S')
[ "$zip_times" = "$expected_zip" ] || fail "the zip's times: $zip_times, not $expected_zip"

rpm_times=$(rpm -qp --queryformat '%{BUILDTIME}\n[%{FILEMTIMES}\n]' dist/*.rpm | sort -u)
[ "$rpm_times" = "$epoch" ] || fail "the RPM's times: $(tr '\n' ' ' <<<"$rpm_times")"

msi_times=$(TZ=UTC msiinfo suminfo dist/*.msi | sed -n 's/^\(Created\|Last saved\): //p' | sort -u)
expected_msi=$(TZ=UTC LC_ALL=C date -d "@$epoch" '+%a %b %e %H:%M:%S %Y')
[ "$msi_times" = "$expected_msi" ] || fail "the MSI's times: $msi_times, not $expected_msi"

finish "reproducible: $(tr '\n' ' ' <"$work/first/SHA256SUMS")"
