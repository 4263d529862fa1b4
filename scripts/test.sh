#!/usr/bin/env bash
# Builds the presets and runs every test: native, the Windows build under wine,
# the native tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the quick start's example and the fuzz targets. The preset lines are the
# ones docs/DEVELOPING.md shows.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset native && cmake --build --preset native && ctest --preset native
cmake --preset windows && cmake --build --preset windows && ctest --preset windows
cmake --preset sanitize && cmake --build --preset sanitize && ctest --preset sanitize
# Without a display and a terminal, so that its boxes do not wait.
env -u DISPLAY -u WAYLAND_DISPLAY bash scripts/example.sh </dev/null
# Each fuzz target for about 30 seconds, all at once, in a clang build of their own.
bash fuzz/run.sh 30
