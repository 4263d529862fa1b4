#!/usr/bin/env bash
# docs/examples/fendrako-metrics.cmd, the scheduled task's script, run by
# wine's cmd from a folder that holds it beside fendrako-check.exe: it writes
# fendrako.prom into a collector folder whose name holds blanks, as
# windows_exporter's does, with LF line ends, promtool finds nothing to
# object to, and no temporary file is left. A spool that cannot be listed
# leaves the old file as it was and ends with code 1. D:\Mail and the
# collector folder are replaced by scratch folders.
# Usage: metrics-script.sh SCRIPT CHECK_PROGRAM   (WINEPREFIX names a made prefix)
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
script=$1
program=$2

command -v promtool >/dev/null || fatal "promtool is missing (Debian: prometheus)"
# No "-" in the path, which would cut the -P option short.
make_scratch /tmp/fendrako.XXXXXX
# A private copy of the suite's prefix, with a wineserver of its own: one
# that another test started would not know this test's display.
at_exit 'wineserver -k 2>/dev/null'
cp -a "$WINEPREFIX" "$work/prefix" || fatal "no wine prefix $WINEPREFIX"
export WINEPREFIX=$work/prefix
windows() { local path="Z:${1//\//\\}"; printf '%s' "$path"; }

mkdir -p "$work/task" "$work/mail/jsmith" "$work/mail/anna" "$work/text file inputs"
truncate -s 46M "$work/mail/jsmith/inbox"
truncate -s 3M "$work/mail/anna/inbox"
cp "$program" "$work/task/fendrako-check.exe"
spool=$(windows "$work/mail")
collector=$(windows "$work/text file inputs")
sed -e "s|D:\\\\Mail|${spool//\\/\\\\}|" \
  -e "s|C:\\\\Program Files\\\\windows_exporter\\\\textfile_inputs|${collector//\\/\\\\}|" \
  "$script" >"$work/task/fendrako-metrics.cmd"
grep -qF "set \"spool=$spool\"" "$work/task/fendrako-metrics.cmd" || fatal "the script names no D:\\Mail"
grep -qF "set \"collector=$collector\"" "$work/task/fendrako-metrics.cmd" ||
  fatal "the script names no windows_exporter collector folder"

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

finish "metrics script: fendrako.prom written and checked by promtool, a failed run leaves it"
