#!/usr/bin/env bash
# Signing as scripts/package.sh does it. Authenticode: without a certificate
# the files stay as built; with a throw-away self-signed one, each file
# carries a SHA-256 signature by that certificate that osslsigncode verifies.
# No time stamp, so no network. OpenPGP, for SHA256SUMS over the files:
# without a key there is no SHA256SUMS.asc; a throw-away key (in a GNUPGHOME
# of its own, its passphrase in a file) that packaging/signing-keys.txt does
# not publish signs nothing; published, gpg verifies the detached signature
# by that key, and refuses it once SHA256SUMS has changed.
# Usage: signing.sh SIGN_SCRIPT FILE...
set -uo pipefail
source "$(dirname "$0")/lib/harness.sh"
source "$(dirname "$0")/lib/signer.sh"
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
make_certificate "$work" "$subject"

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
# A key the repository does not publish signs nothing; one it does, in a
# copy of the script beside a list of its own, signs.
sign_sums() {
  FENDRAKO_SIGN_GPG_KEY=signer@fendrako.example.org FENDRAKO_SIGN_GPG_PASSPHRASE_FILE=$work/passphrase \
    bash "$1" "$work/SHA256SUMS" 2>"$work/sign.log" >/dev/null
}
sign_sums "$sign" && fail "$sign signed with a key that packaging/signing-keys.txt does not list"
grep -q 'publish its fingerprint there first' "$work/sign.log" || fail "refused without saying why: $(cat "$work/sign.log")"
[ ! -e "$work/SHA256SUMS.asc" ] || fail "SHA256SUMS signed by a key not published"
mkdir -p "$work/tree/scripts" "$work/tree/packaging"
cp "$sign" "$work/tree/scripts/"
gpg --batch --with-colons --fingerprint signer@fendrako.example.org |
  awk -F: '$1 == "fpr" { print $10; exit }' >"$work/tree/packaging/signing-keys.txt"
sign_sums "$work/tree/scripts/$(basename "$sign")" || fail "$sign SHA256SUMS failed: $(cat "$work/sign.log")"
verify() { gpg --batch --status-fd 1 --verify "$work/SHA256SUMS.asc" "$work/SHA256SUMS" 2>/dev/null; }
verify | grep -q "^\[GNUPG:\] GOODSIG [0-9A-F]* $signer\$" ||
  fail "SHA256SUMS.asc is no good signature by $signer: $(verify)"
grep -q -- '-----BEGIN PGP SIGNATURE-----' "$work/SHA256SUMS.asc" || fail "SHA256SUMS.asc is not armoured"
echo "0000  forged.exe" >>"$work/SHA256SUMS"
verify >/dev/null && fail "the signature still verifies a changed SHA256SUMS"

finish "signed and verified: ${copies[*]##*/} SHA256SUMS"
