#!/usr/bin/env bash
# Writes the source release DIR/fendrako-VERSION.tar.gz: the files of the
# tree under fendrako-VERSION/, as they are on disk (in a git checkout the
# tracked files and those that are not ignored; in a tree unpacked from such
# a tarball, every file but build/ and dist/), and packaging/tarball, which
# records VERSION and the release time (SOURCE_DATE_EPOCH), so that a build
# of the unpacked tree needs no git history and gives the same packages
# wherever it lies, even inside another git checkout. Every member carries
# the release time, owner and group 0 and mode 0644 or 0755, in name order,
# compressed without a name or time: the same files give the same bytes,
# so that the tarball made from an unpacked tarball is the tarball itself.
# Usage: source-tarball.sh DIR VERSION   (SOURCE_DATE_EPOCH in the environment)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
version=$2
: "${SOURCE_DATE_EPOCH:?the release time}"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
top=$stage/fendrako-$version
mkdir "$top"
if [ -f packaging/tarball ]; then
  find . \( -path ./build -o -path ./dist \) -prune -o \( -type f -o -type l \) -print0
else
  # Tracked files deleted in the working tree are gone from the release too.
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ ! -e "$file" ] || printf '%s\0' "$file"; done
fi | tar --null -T - -cf - | tar -xf - -C "$top"
printf 'FENDRAKO_VERSION=%s\nSOURCE_DATE_EPOCH=%s\n' "$version" "$SOURCE_DATE_EPOCH" \
  >"$top/packaging/tarball"
tar --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  --mode=a-w,u+w,a+rX -C "$stage" -cf - "fendrako-$version" | gzip -9n >"$dir/fendrako-$version.tar.gz"
