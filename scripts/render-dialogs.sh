#!/usr/bin/env bash
# Renders the two boxes of the native fendrako as GTK dialogs, framed by the
# openbox window manager on a private X server, to DIR/dialog-linux.png and
# DIR/dialog-linux-warning.png.
# Usage: render-dialogs.sh [PROGRAM [DIR]]   (default build/native/fendrako,
# built first when missing, and docs/)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/xvfb.sh

bash scripts/install-deps.sh imagemagick openbox
program=$(realpath -m "${1:-build/native/fendrako}")
pictures=$(realpath -m "${2:-docs}")
if [ ! -f "$program" ]; then
  cmake --preset native >/dev/null
  cmake --build --preset native --target fendrako
fi

work=$(mktemp -d)
openbox_pid=
cleanup() {
  [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work"
# A home of its own, so that neither openbox nor GTK reads or writes the
# caller's settings.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME"

openbox --sm-disable </dev/null >"$work/openbox.log" 2>&1 &
openbox_pid=$!
# The window manager is up once it owns the screen's manager selection.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' ||
  { cat "$work/openbox.log" >&2; echo "openbox did not start" >&2; exit 1; }

# Starts the program with the given arguments, waits for its dialog titled
# $1 and saves a picture of it with its window frame in $2.
render() {
  local title=$1 picture=$2
  shift 2
  "$program" "$@" </dev/null >/dev/null 2>&1 &
  local pid=$!
  local window
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1) || true
  if [ -z "$window" ]; then
    echo "no dialog titled \"$title\" within 30 s" >&2
    exit 1
  fi
  xdotool windowfocus --sync "$window"
  sleep 1  # let the dialog finish painting
  import -frame -window "$window" "$picture"
  kill "$pid"
  wait "$pid" || true
  echo "$picture: $(identify -format '%wx%h' "$picture")"
}

mkdir -p "$pictures"
render "FENDRAKO.EXE" "$pictures/dialog-linux.png"

# The login script's run: 16 MiB in the user's directory against -W15.
mkdir -p "$work/mail/$(id -un)"
truncate -s 10M "$work/mail/$(id -un)/inbox"
truncate -s 6M "$work/mail/$(id -un)/sent"
render "Your mail directory needs clearing" "$pictures/dialog-linux-warning.png" \
  "-P$work/mail/~U" -S20 -W15
