#!/usr/bin/env bash
# The RPM, made by CPack beside the Debian package from the same install
# rules (deb.sh make): the same files with the same bytes, its header fields
# (not relocatable: its examples name /usr/bin), recommendation of GTK and
# changelog, no scriptlet, rpmlint without an error, and the program taken
# out with rpm2cpio runs.
# Usage: rpm.sh DIR VERSION PROGRAMS RPMLINT_CONFIG   (PROGRAMS blank-separated)
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
dir=$1
version=$2
read -ra programs <<<"$3"
rpmlint_config=$4


rpm_file=$dir/fendrako-$version-1.$(uname -m).rpm
deb=$dir/fendrako_${version}_$(dpkg --print-architecture).deb
for file in "$rpm_file" "$deb"; do
  [ -f "$file" ] || fatal "no $file"
done
make_scratch

query() { rpm -qp --queryformat "$1" "$rpm_file" 2>/dev/null; }
fields=("%{NAME}=fendrako" "%{VERSION}=$version" "%{RELEASE}=1" "%{LICENSE}=MIT"
  "%{URL}=https://fendrako.example.org/" "%{PACKAGER}=fendrako authors <authors@fendrako.example.org>"
  "%{PREFIXES}=(none)")
for pair in "${fields[@]}"; do
  value=$(query "${pair%%=*}")
  [ "$value" = "${pair#*=}" ] || fail "${pair%%=*} is '$value', not '${pair#*=}'"
done
for program in "${programs[@]}"; do
  query '%{DESCRIPTION}' | grep -qw -- "$program" || fail "the description leaves out $program"
done
# GTK 3 for the desktop dialog, by the library as every RPM distribution
# provides it, whatever its package's name.
gtk="libgtk-3.so.0()(64bit)"
[ "$(getconf LONG_BIT)" = 64 ] || gtk=libgtk-3.so.0
recommends=$(rpm -qp --recommends "$rpm_file" 2>/dev/null)
[ "$recommends" = "$gtk" ] || fail "the RPM recommends '$recommends', not '$gtk'"
# The newest changelog entry is this version.
newest=$(query '[%{CHANGELOGNAME}\n]' | head -n 1)
[[ "$newest" == *" - $version-1" ]] || fail "the changelog's newest entry is '$newest'"
# No scriptlet: the systemd units are installed, not enabled or started.
scripts=$(rpm -qp --scripts "$rpm_file" 2>/dev/null)
[ -z "$scripts" ] || fail "the RPM runs scripts: $scripts"
# Flags as rpm -qp --queryformat gives them: d documentation, l licence.
query '[%{FILEFLAGS:fflags} %{FILENAMES}\n]' | grep -Eqx "[a-z]*l[a-z]* /usr/share/doc/fendrako/LICENSE" ||
  fail "LICENSE is not marked as the licence: $(query '[%{FILEFLAGS:fflags} %{FILENAMES}\n]')"

rpmlint -c "$rpmlint_config" "$rpm_file" >"$work/rpmlint" 2>&1 || fail "rpmlint: $(cat "$work/rpmlint")"
grep -E '^[^ ]+: E: ' "$work/rpmlint" >&2 && fail "rpmlint reports errors"

# The same files as the Debian package, byte for byte.
mkdir "$work/rpm" "$work/deb"
(cd "$work/rpm" && rpm2cpio "$rpm_file" | cpio -idm --quiet) || fail "rpm2cpio | cpio failed"
dpkg-deb -x "$deb" "$work/deb"
listing() { (cd "$1" && find . ! -type d | sort); }
[ "$(listing "$work/rpm")" = "$(listing "$work/deb")" ] ||
  fail "the RPM holds other files than the .deb: $(diff <(listing "$work/deb") <(listing "$work/rpm"))"
diff -r "$work/deb" "$work/rpm" >/dev/null || fail "files differ from the .deb's: $(diff -rq "$work/deb" "$work/rpm")"

# The extracted program runs: without a display, the usage box is the title
# on standard output.
first_line=$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/rpm/usr/bin/fendrako" </dev/null | head -n 1)
[ "$first_line" = "FENDRAKO.EXE" ] || fail "the extracted program printed '$first_line'"
if [[ " ${programs[*]} " == *" fendrako-check "* ]]; then
  check_version=$("$work/rpm/usr/bin/fendrako-check" --version)
  [ "$check_version" = "fendrako-check $version" ] || fail "the extracted check printed '$check_version'"
fi

cat "$work/rpmlint"
finish "$(basename "$rpm_file"): $(listing "$work/rpm" | tr '\n' ' ')"
