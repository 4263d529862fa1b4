#!/usr/bin/env bash
# Builds the tree again as a newer version, for the upgrade tests: the
# programs and the packages of SOURCE_DIR in BUILD_DIR, configured with
# FENDRAKO_VERSION=VERSION, without tests, and the Linux packages (where the
# build makes them) packed by CPACK into BUILD_DIR/packages. What the same
# tree gives under another version is exactly what the version changes:
# the check's --version, the version resources, the texts and the packages'
# names and fields.
# Usage: newer-build.sh SOURCE_DIR BUILD_DIR CMAKE CPACK VERSION [CMAKE_ARGUMENT...]
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
source_dir=$1
build=$2
cmake=$3
cpack=$4
version=$5
shift 5

rm -rf "$build"
mkdir -p "$build"
{
  "$cmake" -S "$source_dir" -B "$build" -G Ninja -DFENDRAKO_TESTS=OFF \
    "-DFENDRAKO_VERSION=$version" "$@" && "$cmake" --build "$build"
} >"$build.log" 2>&1 || { cat "$build.log" >&2; fatal "the build of $version failed"; }
# Packed in a scratch folder: rpmbuild refuses a path holding a blank.
if grep -q 'CPACK_GENERATOR "DEB' "$build/CPackConfig.cmake"; then
  make_scratch
  "$cpack" --config "$build/CPackConfig.cmake" -B "$work" >>"$build.log" 2>&1 ||
    { cat "$build.log" >&2; fatal "cpack of $version failed"; }
  mkdir "$build/packages" && mv "$work"/*.deb "$work"/*.rpm "$build/packages/" ||
    fatal "no packages of $version"
fi
finish "built $version in $build"
