#!/usr/bin/env bash
# Builds both presets and runs every test: native, and the Windows build under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
for preset in native windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
for preset in native windows; do
  ctest --preset "$preset"
done
