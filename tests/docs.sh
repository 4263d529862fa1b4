#!/usr/bin/env bash
# Keeps the commands of the README and of docs/DEVELOPING.md from rotting.
# Every code block is fenced and says what it holds:
#   console        "$ command" lines, each followed by its exact output; this
#                  test runs them, with the native program on PATH, in a
#                  scratch folder of their own per block (no display, no
#                  terminal), and compares. "..." in an output line stands
#                  for any text.
#   sh             commands run elsewhere: each must be in the table below,
#                  with the file that runs it and the text there that does.
#   sh|bat|ini FILE  the contents of FILE, byte for byte (a test of its own
#                  runs FILE: it is in the table as well).
#   text           neither commands nor a file: a box's text, an excerpt.
# Any other block, and any indented code block, fails; so does a table
# entry that no block uses, or one whose file no longer holds its text. A
# package name must carry the project version.
# Usage: docs.sh SOURCE_DIR PROGRAM VERSION
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
source_dir=$1
program=$(realpath "$2")
version=$3
documents=(README.md docs/DEVELOPING.md)

# Command | file that runs it | the text in that file that runs it.
covered=(
  'bash scripts/example.sh|scripts/test.sh|bash scripts/example.sh'
  'bash scripts/test.sh|.ci/run|bash scripts/test.sh'
  'cmake --preset native && cmake --build --preset native && ctest --preset native|scripts/test.sh|cmake --preset native && cmake --build --preset native && ctest --preset native'
  'cmake --preset windows && cmake --build --preset windows && ctest --preset windows|scripts/test.sh|cmake --preset windows && cmake --build --preset windows && ctest --preset windows'
  'cmake --preset sanitize && cmake --build --preset sanitize && ctest --preset sanitize|scripts/test.sh|cmake --preset sanitize && cmake --build --preset sanitize && ctest --preset sanitize'
  'cmake --install build/native --prefix /usr/local|tests/install.sh|"$cmake" --install "$build" --prefix "$prefix"'
  'bash fuzz/run.sh 3600|scripts/test.sh|bash fuzz/run.sh 30'
  'bash bench/run.sh|tests/CMakeLists.txt|bench/run.sh'
  'bash bench/spool.sh|tests/CMakeLists.txt|bench/spool.sh'
  'bash scripts/render-boxes.sh|tests/CMakeLists.txt|scripts/render-boxes.sh'
  'bash scripts/render-dialogs.sh|tests/CMakeLists.txt|scripts/render-dialogs.sh'
  'bash scripts/package.sh|scripts/test.sh|bash scripts/package.sh'
  "sudo dpkg -i fendrako_${version}_amd64.deb|tests/deb.sh|dpkg -i"
  "msiexec /i fendrako-${version}-win32.msi /qn|tests/msi.sh|msiexec /i"
  'sudo cp docs/examples/fendrako.desktop /etc/xdg/autostart/|tests/examples.sh|$examples/fendrako.desktop'
  'sudo cp docs/examples/fendrako-profile.sh /etc/profile.d/fendrako.sh|tests/examples.sh|$examples/fendrako-profile.sh'
  'docs/examples/fendrako.desktop|tests/examples.sh|$examples/fendrako.desktop'
  'docs/examples/fendrako-profile.sh|tests/examples.sh|$examples/fendrako-profile.sh'
  'docs/examples/fendrako-logon.cmd|tests/CMakeLists.txt|docs/examples/fendrako-logon.cmd'
)

make_scratch

declare -A used
# The table entry of a command or file name, or nothing.
entry_of() {
  local entry
  for entry in "${covered[@]}"; do
    [ "${entry%%|*}" = "$1" ] && { echo "$entry"; return; }
  done
}
require_covered() {
  local where=$1 command=$2
  if [ -z "$(entry_of "$command")" ]; then
    fail "$where: '$command' is run by no test: run it from one and add it to the table in tests/docs.sh"
  else
    used[$command]=1
  fi
}

# A pattern for [[ == ]] from an expected output line: "..." is any text.
pattern_of() {
  local line=$1 escaped
  escaped=$(printf '%s' "$line" | sed 's/[][\\*?]/\\&/g')
  printf '%s' "${escaped//.../*}"
}

path_dir=$(dirname "$program")
# Runs one console block, kept in $work/block as "$ command" and output lines.
run_console() {
  local where=$1 scratch expected actual command line
  scratch=$(mktemp -d "$work/console.XXXXXX")
  mkdir "$scratch/home"
  local -a commands=() outputs=()
  local current=-1
  while IFS= read -r line; do
    if [[ $line == '$ '* ]]; then
      current=$((current + 1))
      commands[current]=${line#'$ '}
      outputs[current]=
    elif [ "$current" -ge 0 ]; then
      outputs[current]+="${line%"${line##*[![:space:]]}"}"$'\n'
    else
      fail "$where: console block does not start with a \"\$ \" command"
      return
    fi
  done <"$work/block"
  local i
  for i in "${!commands[@]}"; do
    command=${commands[i]}
    actual=$(cd "$scratch" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$scratch/home" \
      PATH="$path_dir:$PATH" bash -c "$command" </dev/null 2>&1 | sed 's/[[:space:]]*$//')
    expected=${outputs[i]%$'\n'}
    local -a expected_lines actual_lines
    mapfile -t expected_lines <<<"$expected"
    mapfile -t actual_lines <<<"$actual"
    local same=1
    [ "${#expected_lines[@]}" -eq "${#actual_lines[@]}" ] || same=0
    local j
    for j in "${!expected_lines[@]}"; do
      [ "$same" -eq 1 ] || break
      # shellcheck disable=SC2053  # the expected line is a pattern
      [[ ${actual_lines[j]-} == $(pattern_of "${expected_lines[j]}") ]] || same=0
    done
    if [ "$same" -eq 0 ]; then
      fail "$where: '$command' printed:"$'\n'"$actual"$'\n'"instead of:"$'\n'"$expected"
    fi
  done
}

check_block() {
  local where=$1 kind=$2 file=$3
  if [ -n "$file" ]; then
    case "$kind" in sh | bat | ini) ;; *) fail "$where: a block of kind '$kind' holds no file"; return ;; esac
    if [ ! -f "$source_dir/$file" ]; then
      fail "$where: no file $file"
    else
      # Compared without the CR of CR LF line ends, which a README cannot show.
      cmp -s <(tr -d '\r' <"$source_dir/$file") "$work/block" ||
        fail "$where: the block is not the contents of $file"
    fi
    require_covered "$where" "$file"
    return
  fi
  case "$kind" in
  console) run_console "$where" ;;
  text) ;;
  sh)
    local command=
    while IFS= read -r line || [ -n "$line" ]; do
      [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
      if [[ $line == *\\ ]]; then
        command+="${line%\\} "
        continue
      fi
      command+=$line
      # A comment after the command explains it.
      command=$(sed 's/[[:space:]]\+#.*$//; s/[[:space:]]*$//' <<<"$command")
      require_covered "$where" "$command"
      command=
    done <"$work/block"
    ;;
  *) fail "$where: a code block of kind '$kind': use console, sh, text or a file" ;;
  esac
}

for document in "${documents[@]}"; do
  path=$source_dir/$document
  [ -f "$path" ] || { fail "no $document"; continue; }
  number=0
  in_block=0
  while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    if [ "$in_block" -eq 1 ]; then
      if [ "$line" = '```' ]; then
        in_block=0
        check_block "$document:$start" "$kind" "$file"
      else
        printf '%s\n' "$line" >>"$work/block"
      fi
    elif [[ $line == '```'* ]]; then
      in_block=1
      start=$number
      read -r kind file <<<"${line#'```'}"
      : >"$work/block"
    elif [[ $line == '    '* || $line == $'\t'* ]]; then
      fail "$document:$number: an indented code block: fence it and say its kind"
    fi
  done <"$path"
  [ "$in_block" -eq 0 ] || fail "$document:$start: code block not closed"
  # Package names that name a version name this one.
  grep -on 'fendrako[-_][0-9][0-9.]*[0-9]' "$path" | while IFS= read -r hit; do
    [ "${hit##*[-_]}" = "$version" ] || echo "FAIL: $document:${hit%%:*}: ${hit#*:} is not version $version"
  done | tee "$work/versions" >&2
  [ -s "$work/versions" ] && failures=$((failures + 1))
done

for entry in "${covered[@]}"; do
  IFS='|' read -r command file needle <<<"$entry"
  [ -n "${used[$command]-}" ] || fail "the table names '$command', which no document holds any more"
  if [ ! -f "$source_dir/$file" ]; then
    fail "'$command': no $file to run it"
  elif ! grep -qF -- "$needle" "$source_dir/$file"; then
    fail "'$command': $file no longer holds '$needle'"
  fi
done

finish "docs: every command is run"
