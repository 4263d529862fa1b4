#!/usr/bin/env bash
# A picture script of scripts/ run into a scratch folder: it must end well and
# leave each named picture as a PNG that shows something (more than two
# colours: a box with its frame and text, not an empty or black capture).
# Usage: pictures.sh SCRIPT PROGRAM PICTURE...
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
script=$1
program=$2
shift 2

make_scratch

bash "$script" "$program" "$work" || fail "$script ended with code $?"
for picture in "$@"; do
  if [ ! -s "$work/$picture" ]; then
    fail "$picture was not made"
    continue
  fi
  format=$(identify -format '%m %w %h %k' "$work/$picture" 2>&1)
  read -r kind width height colours <<<"$format"
  [ "$kind" = PNG ] || fail "$picture: not a PNG ($format)"
  [ "${colours:-0}" -gt 2 ] 2>/dev/null || fail "$picture: shows nothing ($format)"
  echo "$picture: ${width}x$height, $colours colours"
done
finish
