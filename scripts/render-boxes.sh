#!/usr/bin/env bash
# Renders the two boxes of the real fendrako.exe, drawn by wine on a private X
# server, to DIR/usage-box.png and DIR/warning-box.png.
# Usage: render-boxes.sh [PROGRAM [DIR]]   (default build/windows/fendrako.exe,
# built first when missing, and docs/)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/xvfb.sh

bash scripts/install-deps.sh imagemagick
program=$(realpath -m "${1:-build/windows/fendrako.exe}")
pictures=$(realpath -m "${2:-docs}")
if [ ! -f "$program" ]; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target fendrako
fi

work=$(mktemp -d)
export WINEPREFIX=$work/wineprefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
cleanup() {
  wineserver -k 2>/dev/null || true
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work"

wineboot -i >/dev/null 2>&1
# Unmanaged windows: wine draws the frame and title bar itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

# Starts the program with the given arguments, waits for its box titled
# $1 and saves a picture of it in $2.
render() {
  local title=$1 picture=$2
  shift 2
  wine "$program" "$@" </dev/null >/dev/null 2>&1 &
  local pid=$!
  local window
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1) || true
  if [ -z "$window" ]; then
    echo "no box titled \"$title\" within 30 s" >&2
    exit 1
  fi
  sleep 1  # let the box finish painting
  import -window "$window" "$picture"
  kill "$pid"
  wait "$pid" || true
  echo "$picture: $(identify -format '%wx%h' "$picture")"
}

mkdir -p "$pictures"
render "FENDRAKO.EXE" "$pictures/usage-box.png"

# The login script's run: 16 MiB in the user's directory against -W15.
mkdir -p "$work/mail/jsmith"
truncate -s 10M "$work/mail/jsmith/inbox"
truncate -s 6M "$work/mail/jsmith/sent"
USER=jsmith render "Your mail directory needs clearing" "$pictures/warning-box.png" \
  "-PZ:${work//\//\\}\\mail\\~U" -S20 -W15
