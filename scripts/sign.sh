#!/usr/bin/env bash
# Signs Windows programs and installers in place with Authenticode (SHA-256)
# when a certificate is given, as SmartScreen and publisher rules expect;
# without one it leaves them unsigned.
#   FENDRAKO_SIGN_PKCS12          the certificate with its key, a PKCS#12 file
#   FENDRAKO_SIGN_PASSWORD_FILE   a file holding that file's password
#   FENDRAKO_SIGN_TIMESTAMP_URL   optional: an RFC 3161 time-stamp server, so
#                                 that the signatures stay valid after the
#                                 certificate has expired
# Usage: sign.sh FILE...
set -euo pipefail

if [ -z "${FENDRAKO_SIGN_PKCS12:-}" ]; then
  echo "not signed: FENDRAKO_SIGN_PKCS12 is not set"
  exit 0
fi
: "${FENDRAKO_SIGN_PASSWORD_FILE:?must name the password file of $FENDRAKO_SIGN_PKCS12}"
timestamp=()
if [ -n "${FENDRAKO_SIGN_TIMESTAMP_URL:-}" ]; then
  timestamp=(-ts "$FENDRAKO_SIGN_TIMESTAMP_URL")
fi

for file in "$@"; do
  rm -f "$file.signed"
  osslsigncode sign -pkcs12 "$FENDRAKO_SIGN_PKCS12" -readpass "$FENDRAKO_SIGN_PASSWORD_FILE" \
    -h sha256 -n fendrako -i https://fendrako.example.org/ "${timestamp[@]}" \
    -in "$file" -out "$file.signed" >/dev/null
  mv "$file.signed" "$file"
  echo "signed $file"
done
