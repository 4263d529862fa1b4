#!/usr/bin/env bash
# Builds the native program (a release build, without tests) and runs it on
# an example mail directory of 16 MiB against a warning size of 15 MB, then
# without options (the usage box).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh run
cmake --preset release >/dev/null
cmake --build --preset release --target fendrako

example=$(mktemp -d)
trap 'rm -rf "$example"' EXIT
mkdir "$example/$(id -un)"
truncate -s 10M "$example/$(id -un)/inbox"
truncate -s 6M "$example/$(id -un)/sent"
set -x
build/release/fendrako "-P$example/~U" -S20 -W15
build/release/fendrako
