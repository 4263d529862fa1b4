#!/usr/bin/env bash
# Every C and C++ file of the sources, the tests' and the tools' too, as
# clang-format with SOURCE_DIR/.clang-format would leave it.
#
#   format.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/harness.sh"
source_dir=$(realpath "$1")
command -v clang-format >/dev/null ||
  fatal "no clang-format: scripts/install-deps.sh installs it (Debian: clang-format)"
# The sources as git lists them, whoever owns the checkout.
sources() { git -c safe.directory="$source_dir" -C "$source_dir" "$@"; }
sources rev-parse --git-dir >/dev/null 2>&1 ||
  fatal "$source_dir is no git work tree, whose files say which are the sources"
mapfile -t files < <(sources ls-files -- '*.c' '*.cc' '*.h')
[ ${#files[@]} -gt 0 ] || fatal "no C or C++ file in $source_dir"
cd "$source_dir"
clang-format --dry-run --Werror -- "${files[@]}" || fatal "files clang-format would change, above"
finish "${#files[@]} files as clang-format leaves them"
