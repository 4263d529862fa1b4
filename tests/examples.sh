#!/usr/bin/env bash
# The README's Linux deployment examples, run with the native program:
# docs/examples/fendrako.desktop is a valid desktop entry whose command shows
# the warning dialog on a private X server; docs/examples/fendrako-profile.sh
# shows the box on a terminal login and waits for Enter, also with that X
# server running and DISPLAY set, leaves the login shell's DISPLAY as it
# was, and stays silent without a terminal or without the program. Each
# example's /srv/mail is replaced by a scratch mail store whose user
# directory holds 46 MiB.
# Usage: examples.sh SOURCE_DIR PROGRAM
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
source "$(dirname "$0")/../scripts/lib/xvfb.sh"
examples=$1/docs/examples
program_dir=$(dirname "$2")

# No "-" in the path, which would cut the -P option short.
make_scratch /tmp/fendrako.XXXXXX
at_exit stop_xvfb

mkdir -p "$work/mail/$(id -un)"
truncate -s 46M "$work/mail/$(id -un)/inbox"
title='Your mail directory needs clearing'
text='Your mailbox is limited to  50.0  Mbytes. You have used  46.0 Mbytes!'
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# The autostart entry.
desktop=$examples/fendrako.desktop
desktop-file-validate "$desktop" || fail "fendrako.desktop is not a valid desktop entry"
grep -qx 'Type=Application' "$desktop" || fail "fendrako.desktop does not start an application"
command=$(sed -n 's/^Exec=//p' "$desktop" | sed "s|/srv/mail|$work/mail|")
[ -n "$command" ] || fail "fendrako.desktop has no Exec line"

start_xvfb "$work" || exit 1

# As the session starts it: the Exec line's quoted words, the program on PATH.
eval "set -- $command"
PATH="$program_dir:$PATH" "$@" </dev/null >"$work/stdout" 2>&1 &
run=$!
window=$(timeout 10 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1)
if [ -n "$window" ]; then
  xdotool windowfocus --sync "$window" key Return
else
  fail "fendrako.desktop: no dialog titled '$title' appeared"
fi
wait_for_exit "$run"
code=$?
[ "$code" -eq 0 ] || fail "fendrako.desktop: exit code $code: $(cat "$work/stdout")"

# The profile script, sourced by a login shell.
sed "s|/srv/mail|$work/mail|" "$examples/fendrako-profile.sh" >"$work/profile.sh"
# On a terminal (script gives the shell one): the box, then it waits for
# Enter; first with the X server still running and DISPLAY set, as in a
# terminal emulator's login shell, where a dialog would wait unseen; then
# without a display.
for display in "$DISPLAY" ""; do
  where="profile.sh on a terminal${display:+ with DISPLAY=$display}"
  if [ -n "$display" ]; then export DISPLAY=$display; else unset DISPLAY; fi
  printf '\n' | PATH="$program_dir:$PATH" timeout 10 \
    script -qec "sh -c '. $work/profile.sh; echo \"login DISPLAY=\$DISPLAY\"'" /dev/null \
    >"$work/terminal" 2>&1
  code=$?
  [ "$code" -eq 0 ] || fail "$where: exit code $code: $(cat "$work/terminal")"
  tr -d '\r' <"$work/terminal" >"$work/terminal.txt"
  grep -qxF "$title" "$work/terminal.txt" && grep -qxF "$text" "$work/terminal.txt" ||
    fail "$where did not show the box: $(cat "$work/terminal.txt")"
  grep -qxF "login DISPLAY=$display" "$work/terminal.txt" ||
    fail "$where changed the login's DISPLAY: $(cat "$work/terminal.txt")"
done
# Logins on a terminal or none: no display from here on.
stop_xvfb

# Without a terminal, and where the program is not installed: nothing, and
# the login goes on.
output=$(PATH="$program_dir:$PATH" sh -c ". $work/profile.sh; echo login" </dev/null 2>&1)
[ "$output" = login ] || fail "profile.sh without a terminal printed: $output"
# A PATH without the program, whether or not the machine has it installed.
mkdir "$work/nothing"
output=$(env PATH="$work/nothing" "$(command -v timeout)" 10 "$(command -v script)" \
  -qec "$(command -v sh) -c '. $work/profile.sh; echo login'" /dev/null </dev/null 2>&1 | tr -d '\r')
[ "$output" = login ] || fail "profile.sh without the program printed: $output"

finish "examples: autostart entry and profile script work"
