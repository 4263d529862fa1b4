#!/usr/bin/env bash
# Keeps the README and docs/DEVELOPING.md true to the programs.
# Every code block is fenced and says what it holds:
#   console [FIXTURE] [as-root]
#                  "$ command" lines, each followed by its exact output; this
#                  test runs them, with the native programs on PATH, in a
#                  scratch folder of their own per block (no display, no
#                  terminal, no PMUSER), and compares (tests/docs_check.py
#                  compare): "..." in an output line or a JSON string stands
#                  for any text, JSON is compared after parsing, a listing's
#                  entries in any order. FIXTURE mail-store is the README's
#                  mail store under /srv/mail: jsmith with 6 MiB in sent,
#                  10 MiB in inbox, a hidden .lock, a folder cur and drafts
#                  held open, anna with 12 MiB in inbox, bob with nothing;
#                  it is made in the scratch folder, /srv/mail standing for
#                  it in commands and output. as-root: the sample shows a
#                  run as root, by the accounts jsmith, anna and bob, which
#                  exist for the block alone (in a mount namespace, over
#                  copies of /etc/passwd and /etc/group where they replace
#                  any of the machine's of that name); skipped, with the
#                  reason, for an ordinary user or where the name service
#                  would not give them.
#   sh             commands run elsewhere: each must be in the table below,
#                  with the file that runs it and the text there that does.
#   sh|bat|ini FILE  the contents of FILE, byte for byte (a test of its own
#                  runs FILE: it is in the table as well).
#   text           neither commands nor a file: a box's text, an excerpt.
# Any other block, and any indented code block, fails; so does a table
# entry that no block uses, or one whose file no longer holds its text. A
# package name carries no fixed version (each commit has its own): VERSION
# or a pattern stands for it.
# Beyond the blocks (tests/docs_check.py), in these two and in the
# administrators' READMEs and fendrako-check's manual page: every option of
# fendrako-check they name is in its --help, and every list of exit
# statuses names exactly those of --help; the README names no test and no
# function or type of the sources, which belong in docs/DEVELOPING.md; the
# Windows texts name the Program Files folder of 64-bit Windows too, and a
# Group Policy step that adds the logon script says where fendrako.exe goes.
# Usage: docs.sh SOURCE_DIR PROGRAM VERSION   (fendrako-check beside PROGRAM)
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
source_dir=$1
program=$(realpath "$2")
version=$3
check=$(dirname "$program")/fendrako-check
documents=(README.md docs/DEVELOPING.md)
compare=$(realpath "$(dirname "$0")/docs_check.py")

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
  'sudo apt install ./fendrako_*_amd64.deb|tests/deb.sh|apt-get install'
  'msiexec /i fendrako-VERSION-win32.msi /qn|tests/msi.sh|msiexec /i'
  'gpg --verify SHA256SUMS.asc SHA256SUMS|tests/signing.sh|--verify "$work/SHA256SUMS.asc" "$work/SHA256SUMS"'
  'sha256sum --ignore-missing -c SHA256SUMS|tests/reproducible.sh|sha256sum --ignore-missing -c SHA256SUMS'
  'sudo install -D -m 0644 /usr/share/fendrako/fendrako.desktop /etc/xdg/autostart/fendrako.desktop|tests/upgrade.sh|install -D -m 0644 "$root/usr/share/fendrako/fendrako.desktop" "$root/etc/xdg/autostart/fendrako.desktop"'
  'sudo install -D -m 0644 /usr/share/fendrako/fendrako-profile.sh /etc/profile.d/fendrako.sh|tests/upgrade.sh|install -D -m 0644 "$root/usr/share/fendrako/fendrako-profile.sh" "$root/etc/profile.d/fendrako.sh"'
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

# The mail store of the README under $1/srv/mail, owned by the accounts
# jsmith, anna and bob when $2 is as-root. Its drafts is held open (an
# exclusive flock) until the test ends.
make_mail_store() {
  local store=$1/srv/mail user
  mkdir -p "$store/jsmith/cur" "$store/anna" "$store/bob"
  truncate -s 6M "$store/jsmith/sent"
  truncate -s 10M "$store/jsmith/inbox"
  : >"$store/jsmith/.lock"
  : >"$store/jsmith/drafts"
  truncate -s 12M "$store/anna/inbox"
  if [ "$2" = as-root ]; then
    for user in jsmith anna bob; do
      chown -R "${account_ids[$user]}:${account_ids[$user]}" "$store/$user"
    done
  fi
  # The subshell becomes the sleep that holds the lock, so that killing it
  # ends the hold (flock's command would outlive flock).
  (exec 9<"$store/jsmith/drafts" && flock -x 9 && exec sleep 600) </dev/null >/dev/null 2>&1 &
  holders+=($!)
  # Until the lock is held.
  for _ in $(seq 100); do
    flock -xn "$store/jsmith/drafts" true || return 0
    sleep 0.05
  done
  fail "no lock on $store/jsmith/drafts"
}
holders=()
at_exit 'for holder in "${holders[@]}"; do kill "$holder" 2>/dev/null; done'
# The accounts of the as-root samples exist for them alone, whatever
# accounts the machine has: jsmith, anna and bob take the place of any of
# that name in copies of /etc/passwd and /etc/group, which a mount
# namespace of each sample's own lays over /etc (an overlay, so that a
# tool that replaces /etc/passwd meanwhile, adding or removing an account,
# cannot take them away), so that neither the machine nor another test
# sees them. Where that cannot be, why_no_accounts says why.
declare -A account_ids=()
why_no_accounts=
samples=(jsmith anna bob)
# Runs command $@ with the copies laid over /etc.
with_sample_accounts() {
  unshare --mount -- sh -c \
    'mount -t overlay overlay -o "lowerdir=/etc,upperdir=$1,workdir=$2" /etc && shift 2 && exec "$@"' \
    sh "$work/etc" "$work/etc.work" "$@"
}
if [ "$(id -u)" -ne 0 ]; then
  why_no_accounts="it needs root"
elif ! unshare --mount true 2>/dev/null; then
  why_no_accounts="no mount namespace can be made here"
else
  mkdir "$work/etc" "$work/etc.work"
  grep -vE "^($(IFS='|'; echo "${samples[*]}")):" /etc/passwd >"$work/etc/passwd"
  grep -vE "^($(IFS='|'; echo "${samples[*]}")):" /etc/group >"$work/etc/group"
  id=64000
  for user in "${samples[@]}"; do
    while cut -d: -f3 "$work/etc/passwd" "$work/etc/group" | grep -qx "$id" ||
      getent passwd "$id" >/dev/null || getent group "$id" >/dev/null; do
      id=$((id + 1))
    done
    account_ids[$user]=$id
    echo "$user:x:$id:$id::/nonexistent:/usr/sbin/nologin" >>"$work/etc/passwd"
    echo "$user:x:$id:" >>"$work/etc/group"
    id=$((id + 1))
  done
  # What the samples' runs will see: the copies' accounts, unless the
  # system's name service answers before its files do.
  seen=$(with_sample_accounts sh -c 'for user; do getent passwd "$user" | cut -d: -f3; done' sh \
    "${samples[@]}" 2>&1 | tr '\n' ' ')
  if [ "$seen" != "${account_ids[jsmith]} ${account_ids[anna]} ${account_ids[bob]} " ]; then
    why_no_accounts="the copies' jsmith, anna and bob are not what the name service gives: $seen"
  fi
fi
# Runs the command line $2, with the accounts of the as-root samples when $1
# is as-root.
run_as() {
  if [ "$1" = as-root ]; then
    with_sample_accounts bash -c "$2"
  else
    bash -c "$2"
  fi
}

path_dir=$(dirname "$program")
# Runs one console block, kept in $work/block as "$ command" and output
# lines, in a fixture when one is named.
run_console() {
  local where=$1 fixture=${2-} mode=${3-} scratch store= command line i
  if [ "$mode" = as-root ] && [ -n "$why_no_accounts" ]; then
    echo "skipped: $where, a run as root by jsmith, anna and bob: $why_no_accounts"
    return
  elif [ -n "$mode" ] && [ "$mode" != as-root ]; then
    fail "$where: a console block is run in a fixture, and maybe as-root, not '$mode'"
    return
  fi
  scratch=$(mktemp -d "$work/console.XXXXXX")
  # Readable by the accounts, whose mail store lies inside.
  chmod 0755 "$work" "$scratch"
  mkdir "$scratch/home"
  case "$fixture" in
  '') ;;
  mail-store)
    make_mail_store "$scratch" "$mode"
    store=$scratch/srv/mail
    ;;
  *) fail "$where: no fixture '$fixture'"; return ;;
  esac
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
  for i in "${!commands[@]}"; do
    command=${commands[i]}
    [ -z "$store" ] || command=${command//\/srv\/mail/$store}
    printf '%s' "${outputs[i]}" >"$work/expected"
    (cd "$scratch" && unset DISPLAY WAYLAND_DISPLAY PMUSER &&
      export HOME="$scratch/home" PATH="$path_dir:$PATH" &&
      run_as "$mode" "$command" </dev/null 2>&1) | sed 's/[[:space:]]*$//' |
      if [ -n "$store" ]; then
        sed "s|$store|/srv/mail|g; s|${store^^}|/SRV/MAIL|g"
      else
        cat
      fi >"$work/actual"
    python3 "$compare" compare "$work/expected" "$work/actual" >"$work/difference" ||
      fail "$where: '${commands[i]}' $(cat "$work/difference")"
  done
}

check_block() {
  local where=$1 kind=$2 file=$3
  if [ "$kind" = console ]; then
    # shellcheck disable=SC2086  # the fixture and its mode, each a word
    run_console "$where" $file
    return
  fi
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
  # Package names carry no fixed version.
  grep -on 'fendrako[-_][0-9][0-9.]*[0-9]' "$path" | while IFS= read -r hit; do
    echo "FAIL: $document:${hit%%:*}: ${hit#*:} names a version, which changes with every commit:" \
      "write VERSION (this one is $version)"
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

texts=("${documents[@]}" docs/README-linux.txt.in docs/README-admin.txt.in docs/fendrako-check.1.in)
(cd "$source_dir" && python3 "$compare" facts "$check" "${texts[@]}") >&2 || failures=$((failures + 1))
python3 "$compare" internals "$source_dir" "$source_dir/README.md" >&2 || failures=$((failures + 1))
(cd "$source_dir" && python3 "$compare" windows README.md docs/README-admin.txt.in) >&2 ||
  failures=$((failures + 1))

finish "docs: every command is run, every sample made again, every option and exit status exists"
