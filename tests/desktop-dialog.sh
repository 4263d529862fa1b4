#!/usr/bin/env bash
# The native program's boxes as desktop dialogs, on a private Xvfb: each box
# appears as a window with its title, closes from the keyboard, and the run
# ends with code 0 having written nothing to standard output. Where the
# display cannot be opened, the box is the terminal form, the same bytes as
# with no display at all.
# Usage: desktop-dialog.sh PROGRAM
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
source "$(dirname "$0")/../scripts/lib/xvfb.sh"
program=$1

make_scratch
at_exit stop_xvfb

start_xvfb "$work" || exit 1

if readelf -d "$program" | grep -i 'NEEDED.*gtk'; then fail "the program links to GTK"; fi

# Title pattern | key that closes the box | arguments.
dialog_cases=(
  '^FENDRAKO\.EXE$|Return|'
  '^FENDRAKO\.EXE$|Escape|/?'
  '^Your mail directory needs clearing$|Return|-P/no/such/mail -S20'
)
for entry in "${dialog_cases[@]}"; do
  IFS='|' read -r title key arguments <<<"$entry"
  name="box '$title' with arguments '$arguments', closed by $key"
  # shellcheck disable=SC2086  # the arguments are words
  "$program" $arguments >"$work/stdout" 2>"$work/stderr" &
  run=$!
  window=$(timeout 10 xdotool search --sync --onlyvisible --name "$title" | head -n 1)
  [ -n "$window" ] || fail "$name: no window appeared"
  if [ -n "$window" ]; then
    # A modal dialog, with a taskbar button like any box without owner.
    properties=$(xprop -id "$window" _NET_WM_WINDOW_TYPE _NET_WM_STATE)
    grep -q '_NET_WM_WINDOW_TYPE_DIALOG' <<<"$properties" || fail "$name: not a dialog window"
    grep -q '_NET_WM_STATE_MODAL' <<<"$properties" || fail "$name: not modal"
    grep -q '_NET_WM_STATE_SKIP_TASKBAR' <<<"$properties" && fail "$name: kept off the taskbar"
    xdotool windowfocus --sync "$window" key "$key"
  fi
  wait_for_exit "$run"
  code=$?
  [ "$code" -eq 0 ] || fail "$name: exit code $code"
  [ -s "$work/stdout" ] && fail "$name: wrote to standard output: $(cat "$work/stdout")"
  [ -n "$window" ] && xwininfo -id "$window" >/dev/null 2>&1 &&
    fail "$name: window still there"
  sed 's/^/  stderr: /' "$work/stderr"
done

# A display number nobody serves.
absent=1000
while [ -e "/tmp/.X$absent-lock" ] || [ -e "/tmp/.X11-unix/X$absent" ]; do absent=$((absent + 1)); done

env -u DISPLAY "$program" >"$work/terminal" </dev/null
grep -q '^FENDRAKO\.EXE$' "$work/terminal" || fail "no terminal box without a display"
# Environment that names a display which cannot be opened.
fallback_cases=(
  "DISPLAY=:$absent"
  "WAYLAND_DISPLAY=no-such-wayland-socket"
)
for setting in "${fallback_cases[@]}"; do
  env -u DISPLAY "$setting" "$program" >"$work/stdout" </dev/null
  code=$?
  [ "$code" -eq 0 ] || fail "$setting: exit code $code"
  cmp -s "$work/terminal" "$work/stdout" || fail "$setting: not the terminal box"
done

finish "desktop dialog: all cases passed"
