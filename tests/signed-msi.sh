#!/usr/bin/env bash
# This build's MSI once more, as the release signs it: the programs copied
# into DIR and signed there by scripts/sign.sh with a throw-away
# certificate, then MSI_COMMAND, which makes an MSI of this version from
# DIR's programs (fendrako_msi_command). Beside this build's unsigned MSI,
# it is the pilot build and the signed release of one version.
# Usage: signed-msi.sh SIGN_SCRIPT DIR PROGRAM... -- MSI_COMMAND...
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
source "$(dirname "$0")/lib/signer.sh"
sign=$1
dir=$2
shift 2
programs=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do programs+=("$1"); shift; done
shift

rm -rf "$dir"
mkdir -p "$dir"
make_scratch
make_certificate "$work" "fendrako test signer"
cp "${programs[@]}" "$dir/" || fatal "cannot copy ${programs[*]}"
FENDRAKO_SIGN_PKCS12=$work/cert.p12 FENDRAKO_SIGN_PASSWORD_FILE=$work/password \
  bash "$sign" "$dir"/*.exe >"$work/sign.log" 2>&1 || fatal "$sign failed: $(cat "$work/sign.log")"
for program in "${programs[@]}"; do
  cmp -s "$program" "$dir/$(basename "$program")" && fail "$(basename "$program") was not signed"
done
"$@" >"$work/msi.log" 2>&1 || fatal "the signed MSI: $(cat "$work/msi.log")"
finish "signed ${programs[*]##*/} and their MSI in $dir"
