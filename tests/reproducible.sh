#!/usr/bin/env bash
# The release files depend on the commit alone: scripts/package.sh, run again
# later from scratch on the source tarball of the run before it (the test
# command's own), writes the same SHA256SUMS, over the tarball, the .deb,
# the .rpm, the source RPM, the zip, the MSI and the build information;
# every time they record is the last commit's, and the archives hold their
# members in name order and their files with modes that no umask made.
# The second run builds the tarball unpacked elsewhere, in a path holding a
# blank, inside another git checkout, without git and without being given
# the version (FENDRAKO_VERSION) or the time (SOURCE_DATE_EPOCH), which the
# tarball records, under umask 0077, another time zone and locale, two
# build jobs and, as root, another host name and another user (nobody). Where the tree has nothing
# uncommitted, that tarball is made again from a clone with
# core.autocrlf=true, and must be the first one byte for byte.
# rpmbuild --rebuild of the source RPM makes the RPM again: the same header
# but for the cookie that a source RPM's build adds, the same files.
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
version=$(cmake -P packaging/version.cmake) || fatal "no version"
release_files=$(printf '%s\n' "fendrako-$version.tar.gz" "fendrako_${version}_$(dpkg --print-architecture).deb" \
  "fendrako-$version-1.$(uname -m).rpm" "fendrako-$version-1.src.rpm" "fendrako-$version-win32.zip" \
  "fendrako-$version-win32.msi" "fendrako-$version-buildinfo.txt" | sort)
covered=$(sed 's/^[0-9a-f]*  //' "$work/first/SHA256SUMS" | sort)
[ "$covered" = "$release_files" ] || fail "SHA256SUMS covers: $(tr '\n' ' ' <<<"$covered")"
tarball=$work/first/fendrako-$version.tar.gz

# The tarball once more, from a clone that would turn LF into CR LF.
if [ -z "$(git status --porcelain 2>/dev/null)" ]; then
  git clone -q -c core.autocrlf=true "$PWD" "$work/autocrlf" 2>"$work/clone.log" ||
    fatal "git clone: $(cat "$work/clone.log")"
  mkdir "$work/from-clone"
  (cd "$work/autocrlf" && bash scripts/source-tarball.sh "$work/from-clone" "$version") ||
    fail "source-tarball.sh failed in the clone with core.autocrlf=true"
  tarball=$work/from-clone/fendrako-$version.tar.gz
  cmp -s "$tarball" "$work/first/fendrako-$version.tar.gz" ||
    fail "a clone with core.autocrlf=true gives another tarball: $(diff <(tar -tvzf "$tarball") \
      <(tar -tvzf "$work/first/fendrako-$version.tar.gz") | head -n 5)"
else
  echo "skipped: the clone with core.autocrlf=true (the tree has uncommitted changes)"
fi

# Built from the tarball elsewhere: in a path with a blank, inside another
# checkout whose commit is later than the release's.
outer=$work/else\ where
mkdir "$outer"
git -C "$outer" init -q && git -C "$outer" -c user.name=test -c user.email=test@fendrako.example.org \
  commit -q --allow-empty -m outer || fatal "no outer checkout"
tar -xzf "$tarball" -C "$outer" || fatal "cannot unpack $tarball"
tree=$outer/fendrako-$version
rebuild() {
  cd "$tree" && umask 0077 &&
    env -u FENDRAKO_VERSION -u SOURCE_DATE_EPOCH TZ=America/St_Johns LC_ALL=C.UTF-8 LANG=C.UTF-8 \
      CMAKE_BUILD_PARALLEL_LEVEL=2 HOME="$work/home" "$@" bash scripts/package.sh
}
mkdir "$work/home"
# Later: at least one second, so that any time taken from the clock differs.
sleep 1
if [ "$(id -u)" -eq 0 ] && unshare --uts true 2>/dev/null; then
  # As root: another host name, and another user, nobody, whose files these are.
  chown -R 65534:65534 "$outer" "$work/home" && chmod 0755 "$work" || fatal "cannot hand the tree to nobody"
  (rebuild unshare --uts sh -c 'hostname fendrako-rebuild &&
    exec setpriv --reuid=65534 --regid=65534 --clear-groups "$@"' sh) >"$work/again.log" 2>&1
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

# The source RPM is the one the RPM names, and builds it again.
rpm_file=$work/first/fendrako-$version-1.$(uname -m).rpm
source_rpm=$(rpm -qp --queryformat '%{SOURCERPM}' "$rpm_file" 2>/dev/null)
[ "$source_rpm" = "fendrako-$version-1.src.rpm" ] || fail "the RPM names the source RPM $source_rpm"
rpmlint -c packaging/rpmlint.toml "$work/first/fendrako-$version-1.src.rpm" >"$work/rpmlint" 2>&1 ||
  fail "rpmlint of the source RPM: $(cat "$work/rpmlint")"
# Its build requirements are not packages of this system's rpm database.
if ! env -u SOURCE_DATE_EPOCH rpmbuild --rebuild --nodeps --define "_topdir $work/rpmbuild" \
  "$work/first/fendrako-$version-1.src.rpm" >"$work/rpmbuild.log" 2>&1; then
  fail "rpmbuild --rebuild failed: $(tail -n 20 "$work/rpmbuild.log")"
else
  # The header as XML, without the cookie and the signature header's digests.
  header() {
    rpm -qp --xml "$1" 2>/dev/null | python3 -c '
import re, sys
print(re.sub(r"  <rpmTag name=\"(Cookie|Sigsize|Sigmd5|Sha1header|Sha256header)\">.*?</rpmTag>\n",
             "", sys.stdin.read(), flags=re.S), end="")'
  }
  rebuilt=$work/rpmbuild/RPMS/$(uname -m)/$(basename "$rpm_file")
  [ "$(header "$rebuilt")" = "$(header "$rpm_file")" ] ||
    fail "rpmbuild --rebuild gives another RPM: $(diff <(header "$rpm_file") <(header "$rebuilt") | head -n 20)"
fi

# The build information names the tools, and nothing of the builder.
buildinfo=$work/first/fendrako-$version-buildinfo.txt
for needed in "Compiler: $(c++ --version | head -n 1)" "wixl: $(wixl --version)" \
  "CPack: $(cpack --version | head -n 1)" "mingw-w64: "; do
  grep -qF -- "$needed" "$buildinfo" || fail "the build information lacks '$needed': $(cat "$buildinfo")"
done
for builder in "$PWD" "$HOME" "$(hostname)" "$(id -un)" "$(date -u +%Y-%m-%d)"; do
  grep -qwF -- "$builder" "$buildinfo" && fail "the build information names the builder's '$builder'"
done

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
