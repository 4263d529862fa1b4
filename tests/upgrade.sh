#!/usr/bin/env bash
# A Linux package's upgrade, in a scratch root of its own (as any user, the
# system's own package database untouched): the older package installs, the
# newer one replaces it, and the root then holds exactly the newer
# package's files with their bytes, the database one version of fendrako,
# the newer, and its fendrako-check reports that version; the older one
# back is a downgrade, which dpkg --refuse-downgrade and rpm -U refuse. The
# README's deployment steps work on the installed examples, also where the
# newer package was installed without documentation (dpkg's path-exclude,
# rpm --excludedocs).
# Usage: upgrade.sh deb|rpm DIR VERSION NEWER_DIR NEWER_VERSION
#   (each DIR holding the packages of its VERSION, as CPack names them)
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
kind=$1
newer_version=$5
case "$kind" in
deb)
  older=$2/fendrako_$3_$(dpkg --print-architecture).deb
  newer=$4/fendrako_${newer_version}_$(dpkg --print-architecture).deb
  ;;
rpm)
  older=$2/fendrako-$3-1.$(uname -m).rpm
  newer=$4/fendrako-$newer_version-1.$(uname -m).rpm
  ;;
esac
for package in "$older" "$newer"; do
  [ -f "$package" ] || fatal "no $package"
done
make_scratch
root=$work/root
mkdir -p "$work/newer"

case "$kind" in
deb)
  # Makes the scratch root $1 with an empty package database.
  new_root() {
    mkdir -p "$1/var/lib/dpkg/info" "$1/var/lib/dpkg/updates" && : >"$1/var/lib/dpkg/status"
  }
  # Installs package $2 into root $1, with dpkg's options after them.
  # The root has no C library package, so its dependency is not met there.
  # dpkg looks for ldconfig and start-stop-daemon in PATH, which for an
  # ordinary user does not hold the sbin folders.
  install_package() {
    PATH=$PATH:/usr/sbin:/sbin \
      dpkg --root="$1" --force-not-root --force-depends "${@:3}" -i "$2" >"$work/log" 2>&1
  }
  registered() { dpkg-query --root="$root" -W -f '${Package} ${Version} ${db:Status-Status}\n'; }
  expected_registered="fendrako $newer_version installed"
  dpkg-deb -x "$newer" "$work/newer"
  database=var/lib/dpkg
  refusing_downgrade=(--refuse-downgrade)
  # As Debian's minimal images install packages (a path-exclude in dpkg.cfg.d).
  without_documents=(--path-exclude='/usr/share/doc/*')
  ;;
*)
  new_root() { mkdir -p "$1"; }
  install_package() {
    rpm --root "$1" --dbpath /var/lib/rpm --nodeps "${@:3}" -U "$2" >"$work/log" 2>&1
  }
  # rpm -U refuses a downgrade anyway.
  refusing_downgrade=()
  registered() { rpm --root "$root" --dbpath /var/lib/rpm -qa --queryformat '%{NAME} %{VERSION}-%{RELEASE}\n'; }
  expected_registered="fendrako $newer_version-1"
  (cd "$work/newer" && rpm2cpio "$newer" | cpio -idm --quiet) || fatal "rpm2cpio $newer failed"
  database=var/lib/rpm
  # As dnf's tsflags=nodocs does.
  without_documents=(--excludedocs)
  ;;
esac
new_root "$root"

install_package "$root" "$older" || fatal "installing $(basename "$older"): $(cat "$work/log")"
install_package "$root" "$newer" || fatal "upgrading to $(basename "$newer"): $(cat "$work/log")"
[ "$(registered)" = "$expected_registered" ] || fail "registered after the upgrade: $(registered)"
listing() { (cd "$1" && find . ! -type d ! -path "./$database/*" ! -path ./tmp | sort); }
[ "$(listing "$root")" = "$(listing "$work/newer")" ] ||
  fail "the root holds other files than $(basename "$newer"): $(diff <(listing "$work/newer") <(listing "$root"))"
while IFS= read -r file; do
  cmp -s "$root/$file" "$work/newer/$file" || fail "$file is not the newer package's"
done < <(listing "$work/newer")
# The README's deployment steps, on the root $1: the examples' package
# paths, and folders that do not exist yet.
deploy() {
  local root=$1
  install -D -m 0644 "$root/usr/share/fendrako/fendrako.desktop" "$root/etc/xdg/autostart/fendrako.desktop" &&
    install -D -m 0644 "$root/usr/share/fendrako/fendrako-profile.sh" "$root/etc/profile.d/fendrako.sh" ||
    fail "the README's deployment steps failed in $root"
  for copy in etc/xdg/autostart/fendrako.desktop etc/profile.d/fendrako.sh; do
    [ "$(stat -c %a "$root/$copy" 2>/dev/null)" = 644 ] || fail "$copy is not readable by all in $root"
  done
  rm -r "${root:?}/etc"
}
deploy "$root"
# Installed without documentation, the examples are there all the same.
new_root "$work/nodocs"
install_package "$work/nodocs" "$newer" "${without_documents[@]}" ||
  fatal "installing $(basename "$newer") without documentation: $(cat "$work/log")"
[ ! -e "$work/nodocs/usr/share/doc/fendrako/README" ] ||
  fail "$(basename "$newer") installed without documentation still has its README"
deploy "$work/nodocs"
check_version=$("$root/usr/bin/fendrako-check" --version)
[ "$check_version" = "fendrako-check $newer_version" ] || fail "the upgraded check printed '$check_version'"
# dpkg skips the package it will not downgrade and ends with 0.
if install_package "$root" "$older" "${refusing_downgrade[@]}" && ! grep -q 'will not downgrade' "$work/log"; then
  fail "$(basename "$older") went over the newer"
fi
[ "$(registered)" = "$expected_registered" ] || fail "registered after the downgrade: $(registered)"

finish "$kind: $(basename "$older") upgraded to $(basename "$newer")"
