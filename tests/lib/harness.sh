# shellcheck shell=bash
# What the shell tests share, sourced at the top of each:
#   fail MESSAGE        reports a failed check; the test goes on and fails at
#                       finish (fail_context, when set, names the case)
#   fatal MESSAGE       reports a failure and ends the test with 1 at once
#   finish [SUMMARY]    ends the test: 1 after any fail, else 0, printing
#                       SUMMARY
#   make_scratch [TEMPLATE]
#                       sets work to a new directory from mktemp -d (under
#                       TMPDIR, or where TEMPLATE says), removed on exit
#   at_exit COMMAND     runs COMMAND on exit, in the order given, before the
#                       scratch directory goes
#   wait_for_exit PID   waits up to ten seconds for process PID to end; its
#                       exit code (143 when it had to be killed)
#   installed_example FILE
#                       where the Linux packages put the deployment example
#                       FILE of docs/examples, below the prefix: the systemd
#                       units in lib/systemd/system, the rest in
#                       share/fendrako; nothing for the Windows scripts and
#                       their settings (*.cmd, *.ini)
failures=0
work=
harness_at_exit=()

fail() {
  echo "FAIL${fail_context:+ ($fail_context)}: $*" >&2
  failures=$((failures + 1))
}

fatal() {
  fail "$@"
  exit 1
}

finish() {
  if [ "$failures" -eq 0 ] && [ $# -gt 0 ]; then echo "$1"; fi
  exit $((failures > 0))
}

make_scratch() {
  work=$(mktemp -d "$@") || fatal "no scratch directory"
}

at_exit() {
  harness_at_exit+=("$1")
}

wait_for_exit() {
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null && kill "$1"
  wait "$1"
}

# A private copy of the wine prefix FROM at TO, with a wineserver of its own.
# The tests beside this one use FROM at the same time: the files they make
# and remove in its temporary folders are not copied.
copy_wine_prefix() {
  [ -f "$1/system.reg" ] || fatal "no wine prefix $1"
  mkdir -p "$2"
  { tar -C "$1" --exclude='./drive_c/users/*/Temp/*' --ignore-failed-read -cf - . || true; } |
    tar -C "$2" -xf - || fatal "cannot copy the wine prefix $1"
}

installed_example() {
  local name
  name=$(basename "$1")
  case "$name" in
  *.cmd | *.ini) ;;
  *@.service | *@.timer) echo "lib/systemd/system/$name" ;;
  *) echo "share/fendrako/$name" ;;
  esac
}

# The exit status stays the test's: the handler ends without exit.
harness_exit() {
  local command
  for command in "${harness_at_exit[@]}"; do eval "$command" || true; done
  if [ -n "$work" ]; then
    # Entries a test made unreadable go too.
    chmod -R u+rwx "$work" 2>/dev/null || true
    rm -rf "$work"
  fi
}
trap harness_exit EXIT
