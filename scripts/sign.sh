#!/usr/bin/env bash
# Signs release files when a key is given, and leaves them unsigned without
# one:
# - Windows programs and installers (.exe, .msi) in place with Authenticode
#   (SHA-256), as SmartScreen and publisher rules expect:
#     FENDRAKO_SIGN_PKCS12          the certificate with its key, a PKCS#12 file
#     FENDRAKO_SIGN_PASSWORD_FILE   a file holding that file's password
#     FENDRAKO_SIGN_TIMESTAMP_URL   optional: an RFC 3161 time-stamp server, so
#                                   that the signatures stay valid after the
#                                   certificate has expired
# - any other file (SHA256SUMS) with a detached, ASCII-armoured OpenPGP
#   signature beside it, FILE.asc, as apt and dnf users check a download:
#     FENDRAKO_SIGN_GPG_KEY         the key's fingerprint, ID or mail address,
#                                   in gpg's keyring (GNUPGHOME, if set); its
#                                   fingerprint must be published in
#                                   packaging/signing-keys.txt, where those
#                                   who check a download look it up
#     FENDRAKO_SIGN_GPG_PASSPHRASE_FILE
#                                   optional: a file holding its passphrase
# Usage: sign.sh FILE...
set -euo pipefail

timestamp=()
if [ -n "${FENDRAKO_SIGN_TIMESTAMP_URL:-}" ]; then
  timestamp=(-ts "$FENDRAKO_SIGN_TIMESTAMP_URL")
fi
passphrase=()
if [ -n "${FENDRAKO_SIGN_GPG_PASSPHRASE_FILE:-}" ]; then
  passphrase=(--pinentry-mode loopback --passphrase-file "$FENDRAKO_SIGN_GPG_PASSPHRASE_FILE")
fi

for file in "$@"; do
  case "$file" in
  *.exe | *.msi)
    if [ -z "${FENDRAKO_SIGN_PKCS12:-}" ]; then
      echo "not signed: $file (FENDRAKO_SIGN_PKCS12 is not set)"
      continue
    fi
    : "${FENDRAKO_SIGN_PASSWORD_FILE:?must name the password file of $FENDRAKO_SIGN_PKCS12}"
    rm -f "$file.signed"
    osslsigncode sign -pkcs12 "$FENDRAKO_SIGN_PKCS12" -readpass "$FENDRAKO_SIGN_PASSWORD_FILE" \
      -h sha256 -n fendrako -i https://fendrako.example.org/ "${timestamp[@]}" \
      -in "$file" -out "$file.signed" >/dev/null
    mv "$file.signed" "$file"
    ;;
  *)
    if [ -z "${FENDRAKO_SIGN_GPG_KEY:-}" ]; then
      echo "not signed: $file (FENDRAKO_SIGN_GPG_KEY is not set)"
      continue
    fi
    published=$(dirname "$0")/../packaging/signing-keys.txt
    fingerprint=$(gpg --batch --with-colons --fingerprint "$FENDRAKO_SIGN_GPG_KEY" 2>/dev/null |
      awk -F: '$1 == "fpr" { print $10; exit }')
    if [ -z "$fingerprint" ] || ! grep -qx "$fingerprint" "$published"; then
      echo "not signing $file: the key ${fingerprint:-$FENDRAKO_SIGN_GPG_KEY} is not in $published;" \
        "publish its fingerprint there first" >&2
      exit 1
    fi
    gpg --batch --yes --quiet "${passphrase[@]}" --local-user "$FENDRAKO_SIGN_GPG_KEY" \
      --armor --detach-sign --output "$file.asc" "$file"
    ;;
  esac
  echo "signed $file"
done
