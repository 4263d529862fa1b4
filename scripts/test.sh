#!/usr/bin/env bash
# Builds the presets and runs every test: native, the Windows build under wine,
# the native tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the quick start's example and the fuzz targets; then makes the release
# packages in dist/, twice, which must give the same files. The preset lines
# are the ones docs/DEVELOPING.md shows.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the tests of a preset wrote is kept as text that any reader can show.
check_log() {
  iconv -f UTF-8 -t UTF-8 "build/$1/Testing/Temporary/LastTest.log" >/dev/null ||
    { echo "build/$1/Testing/Temporary/LastTest.log is not valid UTF-8" >&2; exit 1; }
}

bash scripts/install-deps.sh
# "|| exit": a failure inside an && list would not stop the script by itself.
cmake --preset native && cmake --build --preset native && ctest --preset native || exit 1
check_log native
cmake --preset windows && cmake --build --preset windows && ctest --preset windows || exit 1
check_log windows
cmake --preset sanitize && cmake --build --preset sanitize && ctest --preset sanitize || exit 1
check_log sanitize
# Without a display and a terminal, so that its boxes do not wait.
env -u DISPLAY -u WAYLAND_DISPLAY bash scripts/example.sh </dev/null
# Each fuzz target for about 30 seconds, all at once, in a clang build of their own.
bash fuzz/run.sh 30
# The release packages, from release builds of their own; then once more,
# which must give the same files.
bash scripts/package.sh
bash tests/reproducible.sh
