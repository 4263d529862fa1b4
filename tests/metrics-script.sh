#!/usr/bin/env bash
# docs/examples/fendrako-metrics.cmd, the scheduled task's script, run by
# wine's cmd from a folder that holds it beside fendrako-check.exe, with
# docs/examples/fendrako-metrics.ini as %ProgramData%\fendrako's settings: it
# writes fendrako.prom into a collector folder whose name holds blanks, as
# windows_exporter's does, with LF line ends, promtool finds nothing to
# object to, and no temporary file is left. A spool that cannot be listed,
# or settings that name none, leave the old file as it was and end with
# code 1. The settings' D:\Mail and collector folder are replaced by
# scratch folders.
# Usage: metrics-script.sh SCRIPT SETTINGS CHECK_PROGRAM   (WINEPREFIX names a made prefix)
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
script=$1
settings=$2
program=$3

command -v promtool >/dev/null || fatal "promtool is missing (Debian: prometheus)"
# No "-" in the path, which would cut the -P option short.
make_scratch /tmp/fendrako.XXXXXX
# A private copy of the suite's prefix, with a wineserver of its own: one
# that another test started would not know this test's display.
at_exit 'wineserver -k 2>/dev/null'
copy_wine_prefix "$WINEPREFIX" "$work/prefix"
export WINEPREFIX=$work/prefix
windows() { local path="Z:${1//\//\\}"; printf '%s' "$path"; }

mkdir -p "$work/task" "$work/mail/jsmith" "$work/mail/anna" "$work/text file inputs"
truncate -s 46M "$work/mail/jsmith/inbox"
truncate -s 3M "$work/mail/anna/inbox"
cp "$program" "$work/task/fendrako-check.exe"
cp "$script" "$work/task/fendrako-metrics.cmd"
spool=$(windows "$work/mail")
collector=$(windows "$work/text file inputs")
installed_settings=$WINEPREFIX/drive_c/ProgramData/fendrako/fendrako-metrics.ini
mkdir -p "$(dirname "$installed_settings")"
sed -e "s|^spool=D:\\\\Mail\r\$|spool=${spool//\\/\\\\}\r|" \
  -e "s|^collector=C:\\\\Program Files\\\\windows_exporter\\\\textfile_inputs\r\$|collector=${collector//\\/\\\\}\r|" \
  "$settings" >"$installed_settings"
grep -qF "spool=$spool" "$installed_settings" || fatal "the settings name no spool D:\Mail"
grep -qF "collector=$collector" "$installed_settings" ||
  fatal "the settings name no windows_exporter collector folder"

run_task() {
  wine cmd /c "$(windows "$work/task/fendrako-metrics.cmd")" </dev/null >"$work/output" 2>&1
}

metrics=$work/text\ file\ inputs/fendrako.prom
run_task
code=$?
[ "$code" -eq 0 ] || fail "the script ended with code $code: $(cat "$work/output")"
[ "$(ls "$work/text file inputs")" = fendrako.prom ] ||
  fail "the collector folder holds: $(ls "$work/text file inputs")"
if [ -f "$metrics" ]; then
  grep -q $'\r' "$metrics" && fail "fendrako.prom holds CR bytes"
  promtool check metrics <"$metrics" >"$work/promtool" 2>&1 ||
    fail "promtool check metrics: $(cat "$work/promtool")"
  sample="fendrako_used_bytes{spool=\"${spool//\\/\\\\}\",user=\"jsmith\"} $((46 * 1048576))"
  grep -qxF "$sample" "$metrics" || fail "no $sample in: $(cat "$metrics")"
fi

cp "$metrics" "$work/before"
mv "$work/mail" "$work/unmounted"
run_task
code=$?
[ "$code" -eq 1 ] || fail "without the spool the script ended with code $code: $(cat "$work/output")"
[ "$(ls "$work/text file inputs")" = fendrako.prom ] ||
  fail "after a failed run the collector folder holds: $(ls "$work/text file inputs")"
cmp -s "$work/before" "$metrics" || fail "a failed run changed fendrako.prom"

# The spool back, its setting gone: a monitor must not go on with a guess.
mv "$work/unmounted" "$work/mail"
sed -i '/^spool=/d' "$installed_settings"
run_task
code=$?
[ "$code" -eq 1 ] && grep -q 'does not set spool' "$work/output" ||
  fail "with settings that name no spool the script ended with code $code: $(cat "$work/output")"
cmp -s "$work/before" "$metrics" || fail "a run without a spool setting changed fendrako.prom"

finish "metrics script: fendrako.prom written and checked by promtool, a failed run leaves it"
