#!/usr/bin/env bash
# Builds the release packages from clean release builds into dist/:
#   fendrako_VERSION_ARCH.deb     the Debian package
#   fendrako-VERSION-1.ARCH.rpm   the RPM, the same files
#   fendrako-VERSION-win32.zip    fendrako.exe, fendrako-check.exe,
#                                 LICENSE.txt, README-admin.txt and the logon
#                                 script example fendrako-logon.cmd
#   fendrako-VERSION-win32.msi    the same, installed into Program Files
#   SHA256SUMS                    over the four
#   SHA256SUMS.asc                its OpenPGP signature, where a key is given
# VERSION is the commit's (packaging/version.cmake; FENDRAKO_VERSION=V in the
# environment gives it where the tree has no git history). Every time
# recorded in them is the last commit's, and nothing of the builder's
# environment (umask, time zone, locale, path, user, host name, parallelism)
# goes into them, so the same commit gives the same files
# (tests/reproducible.sh runs this twice and compares).
# The Windows programs and the MSI are signed when a certificate is given
# (FENDRAKO_SIGN_PKCS12 and FENDRAKO_SIGN_PASSWORD_FILE, optionally
# FENDRAKO_SIGN_TIMESTAMP_URL), SHA256SUMS when an OpenPGP key is
# (FENDRAKO_SIGN_GPG_KEY, optionally FENDRAKO_SIGN_GPG_PASSPHRASE_FILE):
# see scripts/sign.sh; unsigned otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh package
# Release files that depend on nothing but the commit: every time recorded
# in them is the last commit's (a tree that is no git checkout keeps the
# SOURCE_DATE_EPOCH it is given, or the time now).
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(date +%s)}
rm -rf build/release build/release-windows dist
mkdir dist
version=()
if [ -n "${FENDRAKO_VERSION:-}" ]; then
  version=("-DFENDRAKO_VERSION=$FENDRAKO_VERSION")
fi

cmake --preset release "${version[@]}" >/dev/null
cmake --build --preset release
cpack --config build/release/CPackConfig.cmake -B build/release/cpack >/dev/null
mv build/release/cpack/*.deb build/release/cpack/*.rpm dist/

cmake --preset release-windows "${version[@]}" >/dev/null
cmake --build --preset release-windows
# The programs are signed before they are packed: the second build makes the
# MSI again from the signed programs, which it sees are newer.
programs=(build/release-windows/*.exe)
bash scripts/sign.sh "${programs[@]}"
cmake --build --preset release-windows
bash scripts/sign.sh build/release-windows/*.msi
mv build/release-windows/*.msi dist/
cpack --config build/release-windows/CPackConfig.cmake -B build/release-windows/cpack >/dev/null
mv build/release-windows/cpack/*.zip dist/

(cd dist && sha256sum -- *.deb *.rpm *.zip *.msi >SHA256SUMS)
bash scripts/sign.sh dist/SHA256SUMS
# Readable by all wherever they are published, whatever the umask.
chmod 0644 dist/*
ls -l dist
