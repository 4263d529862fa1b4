#!/usr/bin/env bash
# Builds the release files from clean release builds into dist/:
#   fendrako-VERSION.tar.gz         the source release (scripts/source-tarball.sh),
#                                   from which this script, without git,
#                                   builds the same files again
#   fendrako_VERSION_ARCH.deb       the Debian package
#   fendrako-VERSION-1.ARCH.rpm     the RPM, the same files
#   fendrako-VERSION-1.src.rpm      its source RPM, which the RPM names:
#                                   rpmbuild --rebuild makes the RPM again
#   fendrako-VERSION-win32.zip      fendrako.exe, fendrako-check.exe,
#                                   LICENSE.txt, README-admin.txt, the logon
#                                   script example fendrako-logon.cmd and the
#                                   metrics script with its settings
#   fendrako-VERSION-win32.msi      the same, installed into Program Files
#   fendrako-VERSION-buildinfo.txt  the tools they were built with
#                                   (scripts/buildinfo.sh)
#   SHA256SUMS                      over all of them
#   SHA256SUMS.asc                  its OpenPGP signature, where a key is given
# VERSION is the commit's (packaging/version.cmake) or the one the source
# tarball of this tree records; FENDRAKO_VERSION=V in the environment gives
# it where the tree has neither. Every time recorded in them is the last
# commit's (the tarball's), and nothing of the builder's environment (umask,
# time zone, locale, path, user, host name, parallelism) goes into them, so
# the same commit gives the same files (tests/reproducible.sh builds them
# again from the tarball and compares). The tree may lie in a path holding
# blanks: the packages are packed in a scratch folder of their own, since
# rpmbuild refuses such a path.
# The Windows programs and the MSI are signed when a certificate is given
# (FENDRAKO_SIGN_PKCS12 and FENDRAKO_SIGN_PASSWORD_FILE, optionally
# FENDRAKO_SIGN_TIMESTAMP_URL), SHA256SUMS when an OpenPGP key is
# (FENDRAKO_SIGN_GPG_KEY, optionally FENDRAKO_SIGN_GPG_PASSPHRASE_FILE):
# see scripts/sign.sh; unsigned otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh package
# Release files that depend on nothing but the commit: every time recorded
# in them is the last commit's, which a source tarball records (a tree that
# is neither keeps the SOURCE_DATE_EPOCH it is given, or the time now). A
# git checkout around the tree is not the tree's.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && [ -f packaging/tarball ]; then
  SOURCE_DATE_EPOCH=$(sed -n 's/^SOURCE_DATE_EPOCH=//p' packaging/tarball)
elif [ -z "${SOURCE_DATE_EPOCH:-}" ] && [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(date +%s)}
given=()
if [ -n "${FENDRAKO_VERSION:-}" ]; then
  given=("-DFENDRAKO_VERSION=$FENDRAKO_VERSION")
fi
version=$(cmake "${given[@]}" -P packaging/version.cmake)

rm -rf build/release build/release-windows dist
mkdir dist
bash scripts/source-tarball.sh dist "$version"
pack=$(mktemp -d)
trap 'rm -rf "$pack"' EXIT

cmake --preset release "${given[@]}" >/dev/null
cmake --build --preset release
cpack --config build/release/CPackConfig.cmake -B "$pack/linux" >/dev/null
mv "$pack"/linux/*.deb "$pack"/linux/*.rpm dist/
# The source RPM: CPack's build file of the RPM (made from its template,
# the one ending in .in), building from the tarball.
mkdir "$pack/source-rpm"
cpack_build_file=$(find "$pack/linux/_CPack_Packages/Linux/RPM" -mindepth 2 -maxdepth 2 -type f \
  -name 'fendrako.*' ! -name '*.in')
[ "$(wc -l <<<"$cpack_build_file")" -eq 1 ] && [ -n "$cpack_build_file" ] ||
  { echo "package.sh: not exactly one build file of CPack's RPM" >&2; exit 1; }
# Under CPack's name for it, which rpmbuild and rpmlint look for.
build_file=$pack/source-rpm/$(basename "$cpack_build_file")
python3 packaging/source-rpm-build-file.py "$cpack_build_file" "$SOURCE_DATE_EPOCH" >"$build_file"
cp "dist/fendrako-$version.tar.gz" "$pack/source-rpm/"
chmod 0644 "$pack"/source-rpm/*
rpmbuild -bs --define "_topdir $pack/source-rpm" --define "_sourcedir $pack/source-rpm" \
  --define "_srcrpmdir $pack/source-rpm" "$build_file" >/dev/null
mv "$pack"/source-rpm/*.src.rpm dist/

cmake --preset release-windows "${given[@]}" >/dev/null
cmake --build --preset release-windows
# The programs are signed before they are packed: the second build makes the
# MSI again from the signed programs, which it sees are newer.
programs=(build/release-windows/*.exe)
bash scripts/sign.sh "${programs[@]}"
cmake --build --preset release-windows
bash scripts/sign.sh build/release-windows/*.msi
mv build/release-windows/*.msi dist/
cpack --config build/release-windows/CPackConfig.cmake -B "$pack/windows" >/dev/null
mv "$pack"/windows/*.zip dist/

# The C++ compiler that the build in build/$1 found.
compiler_of() { sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' build/"$1"/CMakeFiles/*/CMakeCXXCompiler.cmake; }
bash scripts/buildinfo.sh "$version" "$(compiler_of release)" "$(compiler_of release-windows)" \
  >"dist/fendrako-$version-buildinfo.txt"

(cd dist && sha256sum -- "fendrako-$version.tar.gz" *.deb *.rpm *.zip *.msi \
  "fendrako-$version-buildinfo.txt" >SHA256SUMS)
bash scripts/sign.sh dist/SHA256SUMS
# Readable by all wherever they are published, whatever the umask.
chmod 0644 dist/*
ls -l dist
