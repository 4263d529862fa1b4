#!/usr/bin/env bash
# Builds the presets and runs every test: native, the Windows build under wine,
# the native tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# and the fuzz targets; then makes the release packages in dist/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
for preset in native windows sanitize; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
for preset in native windows sanitize; do
  ctest --preset "$preset"
  # What the tests wrote is kept as text that any reader can show.
  iconv -f UTF-8 -t UTF-8 "build/$preset/Testing/Temporary/LastTest.log" >/dev/null ||
    { echo "build/$preset/Testing/Temporary/LastTest.log is not valid UTF-8" >&2; exit 1; }
done
# Each fuzz target for about 30 seconds, all at once, in a clang build of their own.
bash fuzz/run.sh 30
# The release packages, from release builds of their own.
bash scripts/package.sh
