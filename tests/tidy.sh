#!/usr/bin/env bash
# clang-tidy, with the checks of SOURCE_DIR/.clang-tidy and any finding an
# error, over every translation unit of BUILD_DIR's compilation database that
# is the project's own: a source under SOURCE_DIR, none under BUILD_DIR. One
# clang-tidy per processor at a time, niced, so that the test that ctest runs
# beside this one keeps its pace; the test programs first, which take the
# longest (GoogleTest's macros under the analyzer). The findings of each unit
# are shown once all have run.
#
#   tidy.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib/harness.sh"
source_dir=$(realpath "$1")
build_dir=$(realpath "$2")
command -v clang-tidy >/dev/null ||
  fatal "no clang-tidy: scripts/install-deps.sh installs it (Debian: clang-tidy)"
[ -f "$build_dir/compile_commands.json" ] ||
  fatal "no $build_dir/compile_commands.json: configure with a preset (CMAKE_EXPORT_COMPILE_COMMANDS)"
make_scratch

python3 - "$source_dir" "$build_dir" >"$work/units" <<'EOF'
import json, os, sys
source, build = sys.argv[1] + "/", sys.argv[2] + "/"
with open(build + "compile_commands.json") as database:
    files = {os.path.realpath(os.path.join(e["directory"], e["file"])) for e in json.load(database)}
own = [f for f in files if f.startswith(source) and not f.startswith(build)]
for f in sorted(own, key=lambda f: (not f.endswith("_test.cc"), f)):
    print(f)
EOF
count=$(wc -l <"$work/units")
[ "$count" -gt 0 ] || fatal "no source of $source_dir in $build_dir/compile_commands.json"

# Unit N of the list, its output in a file named by N.
tidy_unit() {
  nice clang-tidy --quiet --config-file="$source_dir/.clang-tidy" -p "$build_dir" \
    "$(sed -n "$1p" "$work/units")" >"$work/$1.out" 2>&1 || : >"$work/$1.failed"
}
export -f tidy_unit
export source_dir build_dir work
seq "$count" | xargs -P "$(nproc)" -I{} bash -c 'tidy_unit {}'

failed=0
for n in $(seq "$count"); do
  [ -e "$work/$n.failed" ] || continue
  failed=$((failed + 1))
  echo "== $(sed -n "${n}p" "$work/units")" >&2
  grep -v '^[0-9]* warnings\? generated\.$' "$work/$n.out" >&2 || true
done
[ "$failed" -eq 0 ] || fatal "clang-tidy found something in $failed of $count translation units"
finish "$count translation units, clang-tidy finds nothing"
