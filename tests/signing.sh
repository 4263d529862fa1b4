#!/usr/bin/env bash
# Signing as scripts/package.sh does it. Authenticode: without a certificate
# the files stay as built; with a throw-away self-signed one, each file
# carries a SHA-256 signature by that certificate that osslsigncode verifies.
# No time stamp, so no network. OpenPGP, for SHA256SUMS over the files:
# without a key there is no SHA256SUMS.asc; with a throw-away key (in a
# GNUPGHOME of its own, its passphrase in a file) gpg verifies the detached
# signature by that key, and refuses it once SHA256SUMS has changed.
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

(cd "$work" && sha256sum -- "${copies[@]##*/}" >SHA256SUMS)
env -u FENDRAKO_SIGN_GPG_KEY bash "$sign" "$work/SHA256SUMS" >/dev/null || fail "$sign without a key failed"
[ ! -e "$work/SHA256SUMS.asc" ] || fail "SHA256SUMS signed without a key"
export GNUPGHOME=$work/gnupg
mkdir -m 0700 "$GNUPGHOME"
at_exit 'gpgconf --kill gpg-agent 2>/dev/null'
signer="fendrako test signer <signer@fendrako.example.org>"
echo "throw-away $RANDOM" >"$work/passphrase"
gpg --batch --pinentry-mode loopback --passphrase-file "$work/passphrase" \
  --quick-gen-key "$signer" ed25519 sign 1d 2>"$work/gpg.log" ||
  { cat "$work/gpg.log" >&2; fatal "no OpenPGP key"; }
FENDRAKO_SIGN_GPG_KEY=signer@fendrako.example.org FENDRAKO_SIGN_GPG_PASSPHRASE_FILE=$work/passphrase \
  bash "$sign" "$work/SHA256SUMS" >/dev/null || fail "$sign SHA256SUMS failed"
verify() { gpg --batch --status-fd 1 --verify "$work/SHA256SUMS.asc" "$work/SHA256SUMS" 2>/dev/null; }
verify | grep -q "^\[GNUPG:\] GOODSIG [0-9A-F]* $signer\$" ||
  fail "SHA256SUMS.asc is no good signature by $signer: $(verify)"
grep -q -- '-----BEGIN PGP SIGNATURE-----' "$work/SHA256SUMS.asc" || fail "SHA256SUMS.asc is not armoured"
echo "0000  forged.exe" >>"$work/SHA256SUMS"
verify >/dev/null && fail "the signature still verifies a changed SHA256SUMS"

finish "signed and verified: ${copies[*]##*/} SHA256SUMS"
