#!/usr/bin/env bash
# The README's logon script, docs/examples/fendrako-logon.cmd, run by wine's
# cmd from a folder that holds it beside fendrako.exe, as on NETLOGON: for a
# user whose directory holds 46 MiB the warning box appears while the script
# waits, and once it is closed the script ends with code 0. The mail share
# \\server\mail is replaced by a scratch folder.
# Usage: logon-script.sh SCRIPT PROGRAM   (WINEPREFIX names a made prefix)
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
source "$(dirname "$0")/../scripts/lib/xvfb.sh"
script=$1
program=$2

# No "-" in the path, which would cut the -P option short.
make_scratch /tmp/fendrako.XXXXXX
# A private copy of the suite's prefix, with a wineserver of its own: one
# that another test started would not know this test's display.
at_exit 'wineserver -k 2>/dev/null'
copy_wine_prefix "$WINEPREFIX" "$work/prefix"
export WINEPREFIX=$work/prefix
at_exit stop_xvfb

mkdir -p "$work/netlogon" "$work/mail/jsmith"
cp "$program" "$work/netlogon/fendrako.exe"
mail_share="Z:${work//\//\\}\\mail"
sed "s|\\\\\\\\server\\\\mail|${mail_share//\\/\\\\}|" "$script" >"$work/netlogon/fendrako-logon.cmd"
grep -qF -- "-P$mail_share\\~U" "$work/netlogon/fendrako-logon.cmd" ||
  fatal "the script names no \\\\server\\mail\\~U"
truncate -s 46M "$work/mail/jsmith/inbox"

start_xvfb "$work" || exit 1

title='Your mail directory needs clearing'
USER=jsmith wine cmd /c "Z:${work//\//\\}\\netlogon\\fendrako-logon.cmd" </dev/null \
  >"$work/output" 2>&1 &
run=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1)
if [ -z "$window" ]; then
  fail "no box titled '$title' appeared: $(cat "$work/output")"
else
  kill -0 "$run" 2>/dev/null || fail "the script did not wait for the box"
  xdotool windowfocus --sync "$window" key Return
fi
for _ in $(seq 100); do
  kill -0 "$run" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$run" 2>/dev/null && { fail "the script still runs after the box was closed"; kill "$run"; }
wait "$run"
code=$?
[ "$code" -eq 0 ] || fail "the script ended with code $code: $(cat "$work/output")"

finish "logon script: the box appeared and the script ended"
