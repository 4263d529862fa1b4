#!/usr/bin/env bash
# Authenticode signing as scripts/package.sh does it: without a certificate
# the files stay as built; with a throw-away self-signed one, each file
# carries a SHA-256 signature by that certificate that osslsigncode verifies.
# No time stamp, so no network.
# Usage: signing.sh SIGN_SCRIPT FILE...
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
sign=$1
shift
originals=("$@")

make_scratch

copies=()
for file in "${originals[@]}"; do
  copies+=("$work/$(basename "$file")")
  cp "$file" "$work/"
done

env -u FENDRAKO_SIGN_PKCS12 bash "$sign" "${copies[@]}" >/dev/null || fail "$sign without a certificate failed"
for i in "${!copies[@]}"; do
  cmp -s "${copies[$i]}" "${originals[$i]}" ||
    fail "$(basename "${copies[$i]}") changed without a certificate"
done

subject="fendrako test signer"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=$subject" -addext extendedKeyUsage=codeSigning 2>"$work/openssl.log" &&
  echo "throw-away $RANDOM" >"$work/password" &&
  openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.p12" \
    -passout "file:$work/password" 2>>"$work/openssl.log" ||
  { cat "$work/openssl.log" >&2; fatal "no certificate"; }

FENDRAKO_SIGN_PKCS12=$work/cert.p12 FENDRAKO_SIGN_PASSWORD_FILE=$work/password \
  bash "$sign" "${copies[@]}" >/dev/null || fail "$sign failed"
for copy in "${copies[@]}"; do
  name=$(basename "$copy")
  if ! osslsigncode verify -CAfile "$work/cert.pem" -in "$copy" >"$work/verify" 2>&1; then
    fail "$name: $(tail -n 3 "$work/verify")"
    continue
  fi
  grep -q "Signature verification: ok" "$work/verify" || fail "$name: signature not verified"
  grep -q "Subject: /CN=$subject" "$work/verify" || fail "$name: not signed by the test certificate"
  grep -Eq "Message digest algorithm *: SHA256" "$work/verify" || fail "$name: not SHA-256"
done

finish "signed and verified: ${copies[*]##*/}"
