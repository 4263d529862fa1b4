#!/usr/bin/env bash
# The MSI as an administrator deploys it, in wine: its tables hold what wixl
# leaves out (the programs' file versions, the settings' component
# attributes); a silent per-machine install puts exactly the shipped files
# into Program Files\fendrako and the metrics script's settings into
# ProgramData\fendrako, where the README's lines find the script; the
# installed program shows its usage box; Add/Remove Programs has one entry,
# of this version, with its install location, help and information links
# and size. The administrator edits the settings. The same version signed
# (the release over a pilot build) replaces it: one entry, the signed
# programs. The newer version's MSI (the same tree built as the next
# version) replaces that: one entry left, the newer one, and exactly the
# newer files in the folder; the older one is then refused. The silent
# removal leaves Program Files as it was and the edited settings; a new
# install keeps them as they are, and a removal with REMOVESETTINGS=1
# leaves ProgramData as it was too. The edits outlive every step.
# Runs in a private copy of the suite's wine prefix, on an X server of its own.
# Usage: msi.sh MSI SIGNED_MSI NEWER_MSI MSI_VERSION NEWER_MSI_VERSION FILE_VERSION \
#          USAGE_CHECK PREFIX SETTINGS NAME=SOURCE... -- NAME=SIGNED_SOURCE... -- \
#          NAME=NEWER_SOURCE... --
#   MSI_VERSION: the version as Windows Installer has it (major.minor.build);
#   FILE_VERSION: the programs' file version; USAGE_CHECK:
#   installed_usage.exe; SETTINGS: the settings file the MSI ships;
#   NAME=SOURCE: each file the install must hold, with the file it must
#   equal, for each of the three installers.
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
source "$(dirname "$0")/../scripts/lib/xvfb.sh"
msi=$1
signed_msi=$2
newer_msi=$3
msi_version=$4
newer_msi_version=$5
file_version=$6
usage_check=$7
suite_prefix=$8
shipped_settings=$9
shift 9
files=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do files+=("$1"); shift; done
shift
signed_files=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do signed_files+=("$1"); shift; done
shift
newer_files=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do newer_files+=("$1"); shift; done

make_scratch
at_exit 'wineserver -k 2>/dev/null'
at_exit stop_xvfb

# What wixl leaves out, as msiinfo reads the tables: each program's version
# in U.S. English, and the settings' component Permanent (16) and
# NeverOverwrite (128).
table() { msiinfo export "$msi" "$1" | tr -d '\r' | tail -n +4; }
for program in fendrako.exe fendrako-check.exe; do
  row=$(table File | awk -F '\t' -v name="$program" '$3 == name { print $5 " " $6 }')
  [ "$row" = "$file_version 1033" ] || fail "the File table gives $program '$row', not '$file_version 1033'"
done
attributes=$(table Component | awk -F '\t' '$1 == "MetricsSettings" { print $4 }')
[ "$attributes" = 144 ] || fail "the settings' component has the attributes '$attributes', not 144"

export WINEPREFIX=$work/prefix
copy_wine_prefix "$suite_prefix" "$WINEPREFIX"
start_xvfb "$work" || exit 1

program_files=$WINEPREFIX/drive_c/Program\ Files
program_data=$WINEPREFIX/drive_c/ProgramData
installed=$program_files/fendrako
settings=$program_data/fendrako/fendrako-metrics.ini
listing() { (cd "$1" && find . | sort); }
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
before=$(listing "$program_files")
data_before=$(listing "$program_data")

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
# The settings are the administrator's edited ones, after step $1.
expect_edited() {
  cmp -s "$settings" "$work/edited" || fail "after $1 the settings are: $(cat "$settings" 2>&1)"
}

wine msiexec /i "$msi" /qn || fail "msiexec /i $(basename "$msi") /qn: exit code $?"
expect_installed "${files[@]}"
[ "$(products)" = "$msi_version" ] || fail "installed: $(products), not $msi_version"
cmp -s "$settings" "$shipped_settings" || fail "ProgramData\\fendrako holds no settings as shipped"
wine "$usage_check" 'C:\Program Files\fendrako\fendrako.exe' || fail "the installed program's usage box"
# The README's lines that name the installed folder for the scheduled task.
echo '@echo off' >"$work/folder.cmd"
tr -d '\r' <"$installed/README-admin.txt" |
  grep -E '^ +(set "fendrako=|if defined ProgramFiles\(x86\) set )' | sed 's/^ *//' >>"$work/folder.cmd"
echo 'if exist "%fendrako%\fendrako-metrics.cmd" echo found' >>"$work/folder.cmd"
[ "$(wine cmd /c "Z:${work//\//\\}\\folder.cmd" 2>/dev/null | tr -d '\r')" = found ] ||
  fail "the README's lines do not find the installed script: $(cat "$work/folder.cmd")"

# Add/Remove Programs: the folder, the project's pages, and the size of the
# installed files in KiB (ARPSIZE, which the Uninstall key holds as Size).
bytes=$(stat -c %s "$shipped_settings")
for pair in "${files[@]}"; do bytes=$((bytes + $(stat -c %s "${pair#*=}"))); done
expected_arp=('InstallLocation=C:\Program Files\fendrako\' "HelpLink=https://fendrako.example.org/"
  "URLInfoAbout=https://fendrako.example.org/" "Size=$(((bytes + 1023) / 1024))")
for pair in "${expected_arp[@]}"; do
  value=$(arp_value "${pair%%=*}")
  [ "$value" = "${pair#*=}" ] || fail "Add/Remove Programs: ${pair%%=*} is '$value', not '${pair#*=}'"
done

# The administrator points the script at another spool.
sed 's/^spool=.*/spool=E:\\Mail\r/' "$settings" >"$work/edited" && cp "$work/edited" "$settings"

wine msiexec /i "$signed_msi" /qn || fail "msiexec /i the signed $(basename "$signed_msi") /qn: exit code $?"
[ "$(products)" = "$msi_version" ] || fail "after the signed build, installed: $(products)"
expect_installed "${signed_files[@]}"
expect_edited "the signed build"

wine msiexec /i "$newer_msi" /qn || fail "msiexec /i $(basename "$newer_msi") /qn: exit code $?"
[ "$(products)" = "$newer_msi_version" ] || fail "after the upgrade, installed: $(products)"
expect_installed "${newer_files[@]}"
expect_edited "the upgrade"
wine msiexec /i "$msi" /qn && fail "the older version was installed over the newer"
[ "$(products)" = "$newer_msi_version" ] || fail "after the downgrade, installed: $(products)"

wine msiexec /x "$newer_msi" /qn || fail "msiexec /x /qn: exit code $?"
[ -z "$(products)" ] || fail "still registered after removal: $(products)"
after=$(listing "$program_files")
[ "$after" = "$before" ] || fail "Program Files after removal: $(diff <(echo "$before") <(echo "$after"))"
expect_edited "the removal"
wine msiexec /i "$newer_msi" /qn || fail "msiexec /i $(basename "$newer_msi") /qn again: exit code $?"
expect_edited "installing again"
wine msiexec /x "$newer_msi" /qn REMOVESETTINGS=1 || fail "msiexec /x /qn REMOVESETTINGS=1: exit code $?"
[ -z "$(products)" ] || fail "still registered after removal with the settings: $(products)"
after=$(listing "$program_data")
[ "$after" = "$data_before" ] ||
  fail "ProgramData after removal with the settings: $(diff <(echo "$data_before") <(echo "$after"))"

finish "installed $msi_version, signed, upgraded to $newer_msi_version and removed, the settings kept until asked"
