#!/usr/bin/env bash
# One X server and one persistent wineserver for the Windows end-to-end suite.
#   wine-session.sh start DIR      starts both; DIR keeps their state
#   wine-session.sh run DIR CMD..  runs CMD on that X server
#   wine-session.sh stop DIR       ends both
# WINEPREFIX must name the suite's private prefix. Drive R: of the prefix is
# DIR/drive, the scratch drive the suite's cases run in.
set -euo pipefail
action=$1
state=$2
shift 2

case "$action" in
start)
  rm -rf "$state"
  mkdir -p "$state/drive"
  # A free display, chosen by the server itself.
  setsid Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 \
    3>"$state/display" </dev/null >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 100); do
    [ -s "$state/display" ] && break
    sleep 0.1
  done
  [ -s "$state/display" ] || { cat "$state/xvfb.log" >&2; exit 1; }
  display=":$(cat "$state/display")"
  echo "display $display"

  # The server left over from making the prefix ends by itself; then one
  # that stays for the whole suite. Wine's helper processes live as long as
  # it does, so none of them may hold on to the caller's output.
  # When another test has started a server meanwhile, -p is refused and the
  # cases only start more slowly.
  wineserver -w
  wineserver -p </dev/null >/dev/null 2>&1 || echo "no persistent wineserver" >&2
  # Without a window manager, wine waits about 2 s after each closed window
  # unless its windows are unmanaged.
  DISPLAY=$display wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
    </dev/null >"$state/wine.log" 2>&1
  ln -sfn "$state/drive" "$WINEPREFIX/dosdevices/r:"
  ;;
run)
  DISPLAY=":$(cat "$state/display")" exec "$@"
  ;;
stop)
  wineserver -k || true
  rm -f "$WINEPREFIX/dosdevices/r:"
  if [ -s "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
  fi
  rm -rf "$state"
  ;;
*)
  echo "usage: $0 start|run|stop DIR [CMD...]" >&2
  exit 2
  ;;
esac
