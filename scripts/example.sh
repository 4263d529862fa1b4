#!/usr/bin/env bash
# Builds the native program and runs it on an example mail directory of 16 MiB
# against a warning size of 15 MB, then without options (the usage box).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --target fendrako

example=$(mktemp -d)
trap 'rm -rf "$example"' EXIT
mkdir "$example/$(id -un)"
truncate -s 10M "$example/$(id -un)/inbox"
truncate -s 6M "$example/$(id -un)/sent"
set -x
build/native/fendrako "-P$example/~U" -S20 -W15
build/native/fendrako
