#!/usr/bin/env bash
# Builds the presets and runs every test: native, the Windows build under wine,
# and the native tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
for preset in native windows sanitize; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
for preset in native windows sanitize; do
  ctest --preset "$preset"
done
