#!/usr/bin/env bash
# One fault case, end to end on the native program: odd entries in the mail
# directory, entries that change while it is listed, a huge directory, huge
# and odd command lines. The case passes when every run of the program
# exits 0 in time, shows the box that the countable files call for, and
# leaves every entry as it was, with nothing created.
#
#   faults.sh CASE FENDRAKO MAKE_ENTRIES BARE_LOOP
#
# As root the program runs as nobody, who owns the mail directory: mode bits
# then apply to the program, and it could write there if it tried.
set -euo pipefail
source "$(dirname "$0")/../lib/harness.sh"
export LC_ALL=C

fault_case=$1
fendrako=$(realpath "$2")
make_entries=$(realpath "$3")
bare_loop=$(realpath "$4")
limit_ms=1000  # for one run of the program

fail_context=$fault_case
make_scratch
trap 'echo "FAIL ($fault_case): a step failed at line $LINENO" >&2' ERR
chmod 755 "$work"
mkdir "$work/bin" "$work/run"
chmod 755 "$work/bin" "$work/run"
# A copy that an ordinary user may run, wherever the build tree lies.
cp "$fendrako" "$work/bin/fendrako"
chmod 755 "$work/bin/fendrako"
cd "$work/run"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
# Hands the given entries to the user the program runs as.
own() {
  if [ "$(id -u)" -eq 0 ]; then chown -hR nobody:nogroup "$@"; fi
}

# Every entry under the run directory: type, mode, size, modification and
# change time, inode and name; then the bytes of every regular file up to
# the given number of files. Entries the test's user may not read (as an
# ordinary user, the modes the cases set apply to the test too) are left
# out; their own line above still shows any change.
snapshot() {
  { find . -printf '%y %m %s %T@ %C@ %i %p\n' 2>/dev/null || true; } | sort
  { find . -type f -readable -print0 2>/dev/null || true; } | sort -z |
    { head -z -n "${1:-1000}"; cat >/dev/null; } | xargs -0 -r md5sum
}

# The box for -S9 with the used size shown as given.
box() {
  printf 'Your mail directory needs clearing\nYour mailbox is limited to %s  Mbytes. You have used %s Mbytes!\n' \
    "${2:-  9.0}" "$1"
}

# Runs the program with the arguments; it must exit 0 within limit_ms and
# print the expected box.
run_program() {
  local expected=$1
  shift
  local start=$EPOCHREALTIME rc=0
  timeout -k 1 20 "${as_user[@]}" env -u DISPLAY -u WAYLAND_DISPLAY "$work/bin/fendrako" "$@" \
    >"$work/out" 2>"$work/err" </dev/null || rc=$?
  local end=$EPOCHREALTIME
  local ms=$(((${end/./} - ${start/./}) / 1000))
  [ "$rc" -ne 124 ] && [ "$rc" -ne 137 ] || fatal "still running after 20 s"
  [ "$rc" -eq 0 ] || fatal "exit code $rc: $(head -c 2000 "$work/err")"
  [ -s "$work/err" ] && fatal "wrote to standard error: $(head -c 2000 "$work/err")"
  [ "$ms" -le "$limit_ms" ] || fatal "took $ms ms, more than $limit_ms ms"
  [ "$(cat "$work/out")" = "$expected" ] || fatal "box differs: $(head -c 500 "$work/out" | od -c | head -20)"
  echo "$fault_case: exit 0 in $ms ms (allowed $limit_ms ms)"
}

# Runs the program once on the mail directory as it stands and checks that
# nothing changed.
run_unchanged() {
  local hashed=${HASHED_FILES:-1000}
  [ -n "${OWNED:-}" ] || own .
  snapshot "$hashed" >"$work/before"
  run_program "$@"
  snapshot "$hashed" >"$work/after"
  cmp -s "$work/before" "$work/after" ||
    fatal "the directory changed: $(diff "$work/before" "$work/after" | head -20)"
}

mkdir mail
truncate -s 1M mail/inbox

case "$fault_case" in
  special-files)
    mkfifo mail/fifo
    "$make_entries" socket mail/socket
    if [ "$(id -u)" -eq 0 ]; then
      mknod mail/null c 1 3
    else
      echo "$fault_case: no device node among the entries (making one needs root)"
    fi
    ln -s /dev/zero mail/zero-link
    ln -s fifo mail/fifo-link
    run_unchanged "$(box '  1.0')" -Pmail -S9 -W0
    ;;
  links)
    ln -s nowhere mail/dangling
    ln -s loop2 mail/loop1
    ln -s loop1 mail/loop2
    ln -s self mail/self
    ln -s ../mail mail/parent
    run_unchanged "$(box '  1.0')" -Pmail -S9 -W0
    ;;
  unreadable-directory)
    mkdir mail/locked
    truncate -s 2M mail/locked/inside
    chmod 000 mail/locked
    run_unchanged "$(box '  0.0')" -Pmail/locked -S9 -W0
    run_unchanged "$(box '  0.0')" -Pmail/locked/ -S9 -W0
    chmod 300 mail/locked  # may be entered, not listed
    run_unchanged "$(box '  0.0')" -Pmail/locked -S9 -W0
    ;;
  unreadable-files)
    truncate -s 2M mail/secret mail/write-only
    chmod 000 mail/secret
    chmod 200 mail/write-only
    truncate -s 4M mail/read-only
    chmod 444 mail/read-only
    run_unchanged "$(box '  5.0')" -Pmail -S9 -W0
    ;;
  odd-names)
    truncate -s 1M "mail/line"$'\n'"break" "mail/blank " "mail/"$'\xff\x81' mail/star'*' mail/what'?'
    run_unchanged "$(box '  4.0')" -Pmail -S9 -W0
    ;;
  changing-directory)
    # Files vanish and come back as directories while the program lists;
    # the churned names are empty, so the total never moves.
    for i in $(seq 0 49); do : >"mail/c$i"; done
    "$make_entries" files mail 2000 0 >/dev/null
    own .
    find mail -name 'f*' -printf '%p %s %T@ %C@\n' | sort >"$work/before"
    "$make_entries" churn mail 50 3 &
    churner=$!
    for _ in $(seq 1 30); do run_program "$(box '  1.0')" -Pmail -S9 -W0; done
    wait "$churner" || fatal "the churn stopped early"
    find mail -name 'f*' -printf '%p %s %T@ %C@\n' | sort >"$work/after"
    cmp -s "$work/before" "$work/after" || fatal "a file that nobody churned changed"
    [ "$(ls mail | wc -l)" -eq 2051 ] || fatal "entries created: $(ls mail | grep -v '^[cf][0-9]*$\|^inbox$' | head)"
    ;;
  million-entries)
    own mail
    "${as_user[@]}" "$make_entries" files mail 1000000 0 >/dev/null
    # The time allowed: three times what the least possible work takes here (the
    # sanitizers slow the program more than the loop), and a second.
    start=$EPOCHREALTIME
    "${as_user[@]}" "$bare_loop" mail >/dev/null
    end=$EPOCHREALTIME
    limit_ms=$(((${end/./} - ${start/./}) * 3 / 1000 + 1000))
    HASHED_FILES=10 OWNED=yes run_unchanged "$(box '  1.0')" -Pmail -S9 -W0
    ;;
  long-command-line)
    # 1 MiB in 16 arguments before the options: all of it field 1, skipped.
    filler=$(head -c 65536 /dev/zero | tr '\0' 'a')
    run_unchanged "$(box '  1.0')" $(for _ in $(seq 1 16); do echo "$filler"; done) -Pmail -S9 -W0
    ;;
  many-fields)
    # 100,000 empty fields, then 100,000 -S options, the last one counting.
    dashes=$(head -c 100000 /dev/zero | tr '\0' '-')
    options=$(for _ in $(seq 1 100000); do printf -- '-S1 '; done)
    run_unchanged "$(box '  1.0')" "$dashes" -Pmail -S9 -W0
    run_unchanged "$(box '  1.0' '  2.0')" -Pmail ${options:0:200000} ${options:200000} -S2 -W0
    ;;
  long-path)
    # 10,000 bytes: the listing and every full name are cut, so nothing counts.
    long=$(for _ in $(seq 1 4998); do printf '.\\'; done)mail
    run_unchanged "$(box '  0.0')" "-P$long" -S9 -W0
    run_unchanged "$(box '  0.0')" "-P$(head -c 10000 /dev/zero | tr '\0' 'A')" -S9 -W0
    ;;
  huge-expansion)
    # 30,000 "~E" with a PMUSER of 64 KiB would make a path of 2 GB, more than
    # a Text may hold: its first 64 MiB stay. Here they are "MAIL" and
    # backslashes, which the path loses at its end, so mail is measured, as
    # the whole path would be.
    placeholders=$(for _ in $(seq 1 30000); do printf '~E'; done)
    PMUSER=$(head -c 65536 /dev/zero | tr '\0' '\\') run_unchanged "$(box '  1.0')" \
      "-Pmail\\$placeholders" -S9 -W0
    ;;
  every-byte)
    # Bytes 1 to 255 in every field and in PMUSER: no number reads, no path exists.
    all=$(for c in $(seq 1 255); do [ "$c" -eq 10 ] || printf "\\x$(printf %02x "$c")"; done)$'\n'
    no_dash=${all//-/}
    PMUSER=$all run_unchanged "$(box '  0.0' '  0.0')" "$all" "-P$no_dash" "-P~E$no_dash" "-S$no_dash" \
      "-W$no_dash"
    ;;
  *)
    fatal "no such case"
    ;;
esac
