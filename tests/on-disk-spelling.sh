#!/usr/bin/env bash
# On a case-insensitive file system that gives each spelling of a name its
# own inode (exFAT through FUSE), fendrako opens a file through the spelling
# on disk, the one other programs use: a file that another program holds
# locked through Mail/inbox does not count when fendrako is given MAIL. Needs
# root (to mount), /dev/fuse, a loop device and exfat-fuse; skipped otherwise.
# Usage: on-disk-spelling.sh FENDRAKO
set -euo pipefail
source "$(dirname "$0")/lib/harness.sh"
program=$1

skip() {
  echo "SKIP: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "mounting an exFAT image needs root"
[ -c /dev/fuse ] || skip "/dev/fuse is missing"
for tool in mkfs.exfat mount.exfat-fuse losetup; do
  command -v "$tool" >/dev/null || skip "$tool is missing (Debian: exfatprogs, exfat-fuse)"
done

make_scratch
device=
at_exit 'mountpoint -q "$work/disk" && umount "$work/disk"'
at_exit '[ -z "$device" ] || losetup -d "$device"'
truncate -s 8M "$work/image"
mkfs.exfat "$work/image" >/dev/null
device=$(losetup -f --show "$work/image") || skip "no loop device to be had"
mkdir "$work/disk"
mount.exfat-fuse "$device" "$work/disk" 2>/dev/null || skip "the FUSE mount was refused"
disk=$work/disk
mkdir "$disk/Mail"
head -c 524288 /dev/zero >"$disk/Mail/inbox"
head -c 1048576 /dev/zero >"$disk/Mail/Sent"
[ -e "$disk/MAIL/INBOX" ] || skip "the mount does not fold case"

# The used size of the warning box fendrako shows for the typed path.
used() {
  env -u DISPLAY -u WAYLAND_DISPLAY "$program" "-P$1" -S9 -W0 </dev/null |
    sed -n 's/.*You have used *\([0-9.]*\) Mbytes!/\1/p'
}

check() {
  local what=$1 path=$2 expected=$3 shown
  shown=$(used "$path")
  [ "$shown" = "$expected" ] || fail "$what: $shown MB used, expected $expected"
}
check "nothing held" "$disk\\MAIL" 1.5
exec 9<"$disk/Mail/inbox"
flock -x -n 9
check "inbox held through Mail/inbox" "$disk\\MAIL" 1.0
check "inbox held, the path typed in another case" "$disk/mail" 1.0
exec 9<&-
check "inbox let go" "$disk\\MAIL" 1.5
finish "a file held through its spelling on disk does not count"
