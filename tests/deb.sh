#!/usr/bin/env bash
# The Debian package, as CPack makes it from the native build.
#   deb.sh make DIR BUILD_DIR CPACK   makes the package (and the RPM) in DIR
#   deb.sh check DIR VERSION PROGRAMS MAN_PAGES EXAMPLES
#       what it holds, its control fields and changelog, and lintian: no
#       error and no warning (overrides, each with its reason, are part of
#       the package), and none of the hardening and stripping tags of its
#       informational ones
#   deb.sh install DIR VERSION PROGRAMS
#       installs it with apt, as the README does, runs the program, removes
#       it again; needs root and a machine without fendrako installed, else
#       skips (77)
# PROGRAMS and MAN_PAGES are blank-separated names; EXAMPLES is the folder of
# the deployment examples, whose Linux ones (all but the .cmd and .ini) the
# package holds in /usr/share/fendrako.
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
action=$1
dir=$2

if [ "$action" = make ]; then
  rm -rf "$dir"
  # Packed in a scratch folder: rpmbuild refuses a path holding a blank,
  # as the build's may.
  make_scratch
  "$4" --config "$3/CPackConfig.cmake" -B "$work" >"$dir.log" 2>&1 || { cat "$dir.log" >&2; exit 1; }
  mkdir "$dir" && mv "$work"/*.deb "$work"/*.rpm "$dir/" || exit 1
  exit 0
fi

version=$3
read -ra programs <<<"$4"
deb=$dir/fendrako_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fatal "no $deb"

case "$action" in
check)
  read -ra man_pages <<<"$5"
  examples=$6
  expected=(usr/share/doc/fendrako/LICENSE usr/share/doc/fendrako/changelog.gz
    usr/share/doc/fendrako/copyright usr/share/doc/fendrako/README)
  for example in "$examples"/*; do
    place=$(installed_example "$example")
    [ -z "$place" ] || expected+=("usr/$place")
  done
  for program in "${programs[@]}"; do expected+=("usr/bin/$program"); done
  for page in "${man_pages[@]}"; do expected+=("usr/share/man/man1/$page.gz"); done
  expected=$(printf '%s\n' "${expected[@]}" | sort | tr '\n' ' ')
  contents=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort |
    tr '\n' ' ')
  [ "$contents" = "$expected" ] || fail "the package holds: $contents"

  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
  [ "$(dpkg-deb -f "$deb" Recommends)" = libgtk-3-0 ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
  # From dpkg-shlibdeps: the C library with the version the binary needs.
  [[ "$(dpkg-deb -f "$deb" Depends)" =~ (^|, )libc6\ \(\>=\ [0-9.]+\) ]] ||
    fail "Depends: $(dpkg-deb -f "$deb" Depends)"
  for program in "${programs[@]}"; do
    dpkg-deb -f "$deb" Description | grep -qw -- "$program" || fail "the description leaves out $program"
  done

  make_scratch
  dpkg-deb -x "$deb" "$work"
  # The newest changelog entry is this version, or the package lies about
  # what changed.
  newest=$(zcat "$work/usr/share/doc/fendrako/changelog.gz" |
    dpkg-parsechangelog -l - -S Version 2>&1)
  [ "$newest" = "$version" ] || fail "the changelog's newest entry is $newest"
  # The changes waiting for the next release are this build's, and the
  # versions descend, each entry newer than the ones below it.
  changelog=$(zcat "$work/usr/share/doc/fendrako/changelog.gz")
  ! grep -q UNRELEASED <<<"$changelog" || fail "the changelog holds an entry marked UNRELEASED"
  newest_items=$(dpkg-parsechangelog -l - -S Changes <<<"$changelog")
  source_changelog=$(dirname "$0")/../packaging/changelog
  if head -n 1 "$source_changelog" | grep -q ' UNRELEASED;'; then
    while IFS= read -r item; do
      grep -qxF -- "$item" <<<"$newest_items" || fail "the newest entry leaves out: $item"
    done < <(sed -n '3,/^ -- /{/^  /p}' "$source_changelog")
  fi
  older=
  while IFS= read -r entry; do
    [ -z "$older" ] || dpkg --compare-versions "$entry" gt "$older" ||
      fail "changelog entry $entry is not newer than the one above it, $older"
    older=$entry
  done < <(dpkg-parsechangelog -l - --all --format rfc822 <<<"$changelog" | sed -n 's/^Version: //p' | tac)
  desktop="$work/usr/share/fendrako/fendrako.desktop"
  desktop-file-validate "$desktop" || fail "the autostart example is no valid desktop entry"
  # A copy left in /etc/xdg/autostart once the package is gone starts
  # nothing: the session skips an entry whose TryExec is not found.
  grep -qx 'TryExec=fendrako' "$desktop" && grep -q '^Exec=fendrako ' "$desktop" ||
    fail "the autostart example does not try the program it runs first"
  # The administrators' README: this version, and how to use each example.
  readme=$work/usr/share/doc/fendrako/README
  grep -qx "fendrako $version for Linux" "$readme" || fail "the README names no version $version"
  for example in "$work"/usr/share/fendrako/*; do
    grep -qF "/usr/share/fendrako/$(basename "$example")" "$readme" ||
      fail "the README does not say how to use /usr/share/fendrako/$(basename "$example")"
  done
  grep -q /usr/share/doc/fendrako/examples "$readme" &&
    fail "the README names /usr/share/doc/fendrako/examples, which the package no longer holds"
  for unit in "$work"/usr/lib/systemd/system/*; do
    grep -qF "$(basename "$unit")" "$readme" || fail "the README does not name $(basename "$unit")"
  done
  # No maintainer script: the units are installed, not enabled or started.
  members=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
  [ "$members" = "control md5sums " ] || fail "the package's control holds $members"

  lintian --fail-on error,warning --display-info --color never "$deb" >"$work/lintian" 2>&1 ||
    fail "lintian: $(grep -v '^I: ' "$work/lintian")"
  # The binaries as Debian builds them: hardened, and stripped of what
  # they do not need.
  while IFS= read -r tag; do
    fail "lintian: $tag"
  done < <(grep -E '^I: .* (hardening-[a-z-]+|binary-has-unneeded-section) ' "$work/lintian")
  cat "$work/lintian"
  finish "$(basename "$deb"): ${contents}"
  ;;
install)
  if [ "$(id -u)" -ne 0 ]; then
    echo "installing a package needs root"
    exit 77
  fi
  # dpkg may remember a purged package as "not-installed".
  status=$(dpkg-query -W -f='${Status}' fendrako 2>/dev/null)
  if [ -n "$status" ] && [[ $status != *" not-installed" ]]; then
    echo "fendrako is installed on this machine: not replacing it"
    exit 77
  fi
  # Others may be installing packages at the same time: wait for dpkg's lock.
  dpkg_waiting() {
    local attempt
    for attempt in $(seq 120); do
      dpkg "$@" 2>"$dir/dpkg.err" && return 0
      grep -q 'lock' "$dir/dpkg.err" || break
      sleep 5
    done
    cat "$dir/dpkg.err" >&2
    return 1
  }
  # Removed again however the test ends.
  at_exit '[ -z "$installed" ] || dpkg_waiting --purge fendrako >/dev/null'
  installed=yes
  # As the README installs it, from the file; what it depends on is here
  # already (the build needs it), and what it recommends is left out.
  apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 \
    "$(realpath "$deb")" >"$dir/apt.log" 2>&1 || fail "apt-get install failed: $(cat "$dir/apt.log")"
  for program in "${programs[@]}"; do
    [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
  done
  # Without a display the usage box is the title on standard output.
  first_line=$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/fendrako </dev/null | head -n 1)
  [ "$first_line" = "FENDRAKO.EXE" ] || fail "the installed program printed '$first_line'"
  [ "$(man -w fendrako)" = /usr/share/man/man1/fendrako.1.gz ] || fail "man finds $(man -w fendrako)"

  dpkg_waiting --purge fendrako >/dev/null || fail "dpkg --purge failed"
  installed=
  left=$(ls -d "${programs[@]/#//usr/bin/}" /usr/share/doc/fendrako 2>/dev/null)
  [ -z "$left" ] || fail "left behind after removal: $left"
  finish "installed, ran and removed $(basename "$deb")"
  ;;
esac
