#!/usr/bin/env bash
# The MSI as an administrator deploys it, in wine: a silent per-machine
# install puts exactly the shipped files into Program Files\fendrako; the
# installed program shows its usage box; Add/Remove Programs has its
# install location, help and information links and size; a newer version
# replaces it (one
# product left, the newer one) and an older one is refused; the silent
# removal leaves Program Files as it was.
# Runs in a private copy of the suite's wine prefix, on an X server of its own.
# Usage: msi.sh MSI NEWER_MSI NEWER_VERSION USAGE_CHECK PREFIX NAME=SOURCE...
#   USAGE_CHECK: installed_usage.exe; NAME=SOURCE: each file the install
#   must hold, with the file it must equal.
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
source "$(dirname "$0")/../scripts/lib/xvfb.sh"
msi=$1
newer_msi=$2
newer_version=$3
usage_check=$4
suite_prefix=$5
shift 5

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

wine msiexec /i "$msi" /qn || fail "msiexec /i $(basename "$msi") /qn: exit code $?"
expected=$(for pair in "$@"; do echo "${pair%%=*}"; done | sort | tr '\n' ' ')
contents=$(cd "$installed" 2>/dev/null && find . ! -type d | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$contents" = "$expected" ] || fail "Program Files\\fendrako holds: $contents"
for pair in "$@"; do
  cmp -s "$installed/${pair%%=*}" "${pair#*=}" || fail "${pair%%=*} is not ${pair#*=}"
done
wine "$usage_check" 'C:\Program Files\fendrako\fendrako.exe' || fail "the installed program's usage box"

# Add/Remove Programs: the folder, the project's pages, and the size of the
# installed files in KiB (ARPSIZE, which the Uninstall key holds as Size).
bytes=0
for pair in "$@"; do bytes=$((bytes + $(stat -c %s "${pair#*=}"))); done
expected_arp=('InstallLocation=C:\Program Files\fendrako\' "HelpLink=https://fendrako.example.org/"
  "URLInfoAbout=https://fendrako.example.org/" "Size=$(((bytes + 1023) / 1024))")
for pair in "${expected_arp[@]}"; do
  value=$(arp_value "${pair%%=*}")
  [ "$value" = "${pair#*=}" ] || fail "Add/Remove Programs: ${pair%%=*} is '$value', not '${pair#*=}'"
done

wine msiexec /i "$newer_msi" /qn || fail "msiexec /i $(basename "$newer_msi") /qn: exit code $?"
[ "$(products)" = "$newer_version" ] || fail "after the upgrade, installed: $(products)"
[ -f "$installed/fendrako.exe" ] || fail "the upgrade removed fendrako.exe"
wine msiexec /i "$msi" /qn && fail "the older version was installed over the newer"
[ "$(products)" = "$newer_version" ] || fail "after the downgrade, installed: $(products)"

wine msiexec /x "$newer_msi" /qn || fail "msiexec /x /qn: exit code $?"
[ -z "$(products)" ] || fail "still registered after removal: $(products)"
after=$(listing)
[ "$after" = "$before" ] || fail "Program Files after removal: $(diff <(echo "$before") <(echo "$after"))"

finish "installed, upgraded to $newer_version and removed: $contents"
