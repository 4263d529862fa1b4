#!/usr/bin/env bash
# The versions of packaging/version.cmake: every commit's orders after its
# parents' for dpkg, rpm and Windows Installer.
# - a table of versions, each older than the next, compared by
#   dpkg --compare-versions, rpm's own comparison and as the MSI's
#   major.minor.build; versions the MSI cannot hold, and a count of 0
#   (a release is written without one), are refused;
# - in a scratch history: a commit before a release, the release commit
#   (the one raising packaging/release), which is the release number
#   itself, and the commit after it, the release number with count 1;
# - HEAD's version, counted from the history, is the build's (unless the
#   build was given FENDRAKO_VERSION) and orders after each parent's
#   (skipped for a parent that is not in the clone, or that came before
#   packaging/release);
# - a tree without its history refuses to guess: no git, a shallow clone;
#   a source tarball's tree takes the version it records, also inside
#   another git checkout.
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
source_dir=$1
cmake=$2
build_version=$3
explicit=$4
script=$source_dir/packaging/version.cmake
make_scratch

msi_of() { "$cmake" -D "VERSION=$1" -P "$script" 2>/dev/null; }
# Whether version $1 orders before $2 in each of the three comparisons.
expect_older() {
  local older=$1 newer=$2 msi_older msi_newer
  dpkg --compare-versions "$older" lt "$newer" || fail "dpkg: $older is not older than $newer"
  [ "$(rpm --eval "%{lua: print(rpm.vercmp('$older', '$newer'))}")" = -1 ] ||
    fail "rpm: $older is not older than $newer"
  msi_older=$(msi_of "$older") && msi_newer=$(msi_of "$newer") ||
    { fail "no MSI form of $older or $newer"; return; }
  [ "$(printf '%s\n' "$msi_newer" "$msi_older" | sort -t. -k1,1n -k2,2n -k3,3n | head -n 1)" = \
    "$msi_older" ] && [ "$msi_older" != "$msi_newer" ] ||
    fail "MSI: $older ($msi_older) is not older than $newer ($msi_newer)"
}

ordered=(1.0.0 1.0.0.1 1.0.0.9 1.0.0.10 1.0.0.999 1.0.1 1.0.1.1 1.0.9 1.0.10 1.0.65.535 1.1.0
  1.1.0.1 1.9.0 1.10.0 2.0.0 255.255.0)
for i in $(seq 1 $((${#ordered[@]} - 1))); do
  expect_older "${ordered[i - 1]}" "${ordered[i]}"
done
for pair in 1.2.3.45=1.2.3045 1.2.3=1.2.3000 1.2.3.1=1.2.3001; do
  [ "$(msi_of "${pair%=*}")" = "${pair#*=}" ] || fail "the MSI form of ${pair%=*} is $(msi_of "${pair%=*}")"
done
for refused in 1.0.0.1000 1.0.65.536 1.0.66 256.0.0 1.256.0 1.0.0.0 1.0.0.0.0 1.0.0.x 1.0; do
  msi_of "$refused" >/dev/null && fail "the MSI form of $refused was accepted: $(msi_of "$refused")"
done

# A release commit and the commits around it, in a history of their own.
history=$work/history
mkdir -p "$history/packaging"
cp "$script" "$history/packaging/"
git_in_history() {
  git -C "$history" -c user.name=test -c user.email=test@fendrako.example.org "$@" >/dev/null
}
# Commits with packaging/release holding $1 ("-": as it was), named $2;
# prints that commit's version.
commit_release() {
  [ "$1" = - ] || echo "$1" >"$history/packaging/release"
  git_in_history add -A && git_in_history commit -q --allow-empty -m "$2" &&
    "$cmake" -D COMMIT=HEAD -D "SOURCE_DIR=$history" -P "$script"
}
git_in_history init -q
previous=
while read -r release name wanted; do
  got=$(commit_release "$release" "$name") || { fail "no version for the $name commit"; continue; }
  [ "$got" = "$wanted" ] || fail "the $name commit is $got, not $wanted"
  [ -z "$previous" ] || expect_older "$previous" "$got"
  previous=$got
done <<'STEPS'
1.0.0 first 1.0.0
- second 1.0.0.1
1.0.1 release 1.0.1
- following 1.0.1.1
STEPS

# This commit and its parents.
git -C "$source_dir" rev-parse HEAD >/dev/null 2>&1 || fatal "$source_dir is no git checkout"
head_version=$("$cmake" -D COMMIT=HEAD -D "SOURCE_DIR=$source_dir" -P "$script") ||
  fatal "no version for HEAD"
if [ -z "$explicit" ]; then
  [ "$head_version" = "$build_version" ] ||
    fail "HEAD is $head_version, the build $build_version: built before the last commit? build again"
else
  [ "$build_version" = "$explicit" ] || fail "the build is $build_version, not the given $explicit"
fi
parents=0
for parent in $(git -C "$source_dir" rev-list --parents -n 1 HEAD | cut -d' ' -f2-); do
  if ! git -C "$source_dir" cat-file -e "$parent^{commit}" 2>/dev/null; then
    echo "skipped: parent $parent is not in this clone"
  elif ! git -C "$source_dir" cat-file -e "$parent:packaging/release" 2>/dev/null; then
    echo "skipped: parent $parent came before packaging/release"
  else
    parent_version=$("$cmake" -D "COMMIT=$parent" -D "SOURCE_DIR=$source_dir" -P "$script") ||
      { fail "no version for parent $parent"; continue; }
    expect_older "$parent_version" "$head_version"
    parents=$((parents + 1))
  fi
done

# Without the history the version is not guessed; a tarball's record is
# taken, even where the tree lies inside another checkout.
mkdir -p "$work/tarball/packaging"
cp "$source_dir/packaging/release" "$script" "$work/tarball/packaging/"
"$cmake" -P "$work/tarball/packaging/version.cmake" >"$work/out" 2>&1 &&
  fail "a tree without git has a version: $(cat "$work/out")"
# CMake breaks the message into lines.
tr -s ' \n' '  ' <"$work/out" | grep -q 'no git checkout: give the version as -DFENDRAKO_VERSION=' ||
  fail "without git: $(cat "$work/out")"
for given in 1.2.3.4 1.2.3; do
  version=$("$cmake" -D FENDRAKO_VERSION=$given -P "$work/tarball/packaging/version.cmake") &&
    [ "$version" = $given ] || fail "FENDRAKO_VERSION=$given gives '$version'"
done
mv "$work/tarball" "$history/"
printf 'FENDRAKO_VERSION=2.3.4.5\nSOURCE_DATE_EPOCH=1767225600\n' >"$history/tarball/packaging/tarball"
recorded=$("$cmake" -P "$history/tarball/packaging/version.cmake" 2>&1)
[ "$recorded" = 2.3.4.5 ] || fail "a tarball's tree inside another checkout gives '$recorded', not 2.3.4.5"
git clone -q --depth 1 "file://$(git -C "$source_dir" rev-parse --path-format=absolute --git-common-dir)" \
  "$work/shallow" 2>"$work/clone.log" || fatal "git clone --depth 1: $(cat "$work/clone.log")"
cp "$source_dir/packaging/release" "$script" "$work/shallow/packaging/"
"$cmake" -P "$work/shallow/packaging/version.cmake" >"$work/out" 2>&1 &&
  fail "a shallow clone has a version: $(cat "$work/out")"
grep -q 'shallow clone' "$work/out" || fail "shallow: $(cat "$work/out")"

finish "versions: ${#ordered[@]} in order, a release commit between its neighbours; HEAD $head_version after $parents parent(s)"
