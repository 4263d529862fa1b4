#!/usr/bin/env bash
# The MSI as an administrator deploys it, in wine: a silent per-machine
# install puts exactly the shipped files into Program Files\fendrako; the
# installed program shows its usage box; Add/Remove Programs has one entry,
# of this version, with its install location, help and information links
# and size; the newer version's MSI (the same tree built as the next
# version) replaces it: one entry left, the newer one, and exactly the newer
# files in the folder; the older one is then refused; the silent removal
# leaves Program Files as it was.
# Runs in a private copy of the suite's wine prefix, on an X server of its own.
# Usage: msi.sh MSI NEWER_MSI MSI_VERSION NEWER_MSI_VERSION USAGE_CHECK PREFIX \
#          NAME=SOURCE... -- NAME=NEWER_SOURCE... --
#   MSI_VERSION: the version as Windows Installer has it (major.minor.build);
#   USAGE_CHECK: installed_usage.exe; NAME=SOURCE: each file the install must
#   hold, with the file it must equal, for each of the two installers.
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
source "$(dirname "$0")/../scripts/lib/xvfb.sh"
msi=$1
newer_msi=$2
msi_version=$3
newer_msi_version=$4
usage_check=$5
suite_prefix=$6
shift 6
files=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do files+=("$1"); shift; done
shift
newer_files=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do newer_files+=("$1"); shift; done

make_scratch
at_exit 'wineserver -k 2>/dev/null'
at_exit stop_xvfb

export WINEPREFIX=$work/prefix
cp -a "$suite_prefix" "$WINEPREFIX" || fatal "no wine prefix $suite_prefix"
start_xvfb "$work" || exit 1

program_files=$WINEPREFIX/drive_c/Program\ Files
installed=$program_files/fendrako
listing() { (cd "$program_files" && find . | sort); }
# DisplayVersion of each product named fendrako, one line each.
products() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | awk '/^HKEY/ { name = ""; version = "" }
      $1 == "DisplayName" { name = $3 }
      $1 == "DisplayVersion" { version = $3 }
      name == "fendrako" && version != "" { print version; name = "" }'
}
# The value NAME in the Uninstall key of the product named fendrako.
arp_value() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | awk -v wanted="$1" '/^HKEY/ { product = 0 }
      $1 == "DisplayName" && $3 == "fendrako" { product = 1 }
      product && $1 == wanted { sub(/^ *[^ ]+ +REG_[A-Z_]+ +/, ""); print; exit }'
}
before=$(listing)

# Program Files\fendrako holds exactly the files NAME=SOURCE..., each equal to its source.
expect_installed() {
  local expected contents pair
  expected=$(for pair in "$@"; do echo "${pair%%=*}"; done | sort | tr '\n' ' ')
  contents=$(cd "$installed" 2>/dev/null && find . ! -type d | sed 's|^\./||' | sort | tr '\n' ' ')
  [ "$contents" = "$expected" ] || fail "Program Files\\fendrako holds: $contents"
  for pair in "$@"; do
    cmp -s "$installed/${pair%%=*}" "${pair#*=}" || fail "${pair%%=*} is not ${pair#*=}"
  done
}

wine msiexec /i "$msi" /qn || fail "msiexec /i $(basename "$msi") /qn: exit code $?"
expect_installed "${files[@]}"
[ "$(products)" = "$msi_version" ] || fail "installed: $(products), not $msi_version"
wine "$usage_check" 'C:\Program Files\fendrako\fendrako.exe' || fail "the installed program's usage box"

# Add/Remove Programs: the folder, the project's pages, and the size of the
# installed files in KiB (ARPSIZE, which the Uninstall key holds as Size).
bytes=0
for pair in "${files[@]}"; do bytes=$((bytes + $(stat -c %s "${pair#*=}"))); done
expected_arp=('InstallLocation=C:\Program Files\fendrako\' "HelpLink=https://fendrako.example.org/"
  "URLInfoAbout=https://fendrako.example.org/" "Size=$(((bytes + 1023) / 1024))")
for pair in "${expected_arp[@]}"; do
  value=$(arp_value "${pair%%=*}")
  [ "$value" = "${pair#*=}" ] || fail "Add/Remove Programs: ${pair%%=*} is '$value', not '${pair#*=}'"
done

wine msiexec /i "$newer_msi" /qn || fail "msiexec /i $(basename "$newer_msi") /qn: exit code $?"
[ "$(products)" = "$newer_msi_version" ] || fail "after the upgrade, installed: $(products)"
expect_installed "${newer_files[@]}"
wine msiexec /i "$msi" /qn && fail "the older version was installed over the newer"
[ "$(products)" = "$newer_msi_version" ] || fail "after the downgrade, installed: $(products)"

wine msiexec /x "$newer_msi" /qn || fail "msiexec /x /qn: exit code $?"
[ -z "$(products)" ] || fail "still registered after removal: $(products)"
after=$(listing)
[ "$after" = "$before" ] || fail "Program Files after removal: $(diff <(echo "$before") <(echo "$after"))"

finish "installed $msi_version, upgraded to $newer_msi_version and removed"
