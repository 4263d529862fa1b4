# shellcheck shell=bash
# A private X server for one script, sourced by scripts and tests that show
# windows. The server picks a free display itself, so runs in parallel never
# share one.
#   start_xvfb DIR   starts it (DIR keeps its display number and log), exports
#                    DISPLAY and drops the caller's other desktop sessions;
#                    fails, having shown the log, when it does not come up
#   stop_xvfb        ends it; safe to call when it was never started
xvfb_pid=

start_xvfb() {
  local dir=$1
  Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$dir/display" </dev/null \
    >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$dir/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$dir/display" ]; then
    cat "$dir/xvfb.log" >&2
    echo "Xvfb did not start" >&2
    return 1
  fi
  DISPLAY=":$(cat "$dir/display")"
  export DISPLAY
  # Nothing may reach a Wayland compositor or a session bus of the caller.
  unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
}

stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    { kill "$xvfb_pid" && wait "$xvfb_pid"; } 2>/dev/null || true
    xvfb_pid=
  fi
}
