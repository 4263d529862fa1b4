# shellcheck shell=bash
# A throw-away code-signing certificate, sourced after harness.sh:
#   make_certificate DIR SUBJECT
#                       writes DIR/cert.pem, DIR/key.pem, and DIR/cert.p12
#                       with its password in DIR/password, a self-signed
#                       certificate for code signing valid for two days, as
#                       scripts/sign.sh takes it (FENDRAKO_SIGN_PKCS12,
#                       FENDRAKO_SIGN_PASSWORD_FILE); fatal where openssl
#                       fails
make_certificate() {
  local dir=$1 subject=$2
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/key.pem" -out "$dir/cert.pem" -days 2 \
    -subj "/CN=$subject" -addext extendedKeyUsage=codeSigning 2>"$dir/openssl.log" &&
    echo "throw-away $RANDOM" >"$dir/password" &&
    openssl pkcs12 -export -inkey "$dir/key.pem" -in "$dir/cert.pem" -out "$dir/cert.p12" \
      -passout "file:$dir/password" 2>>"$dir/openssl.log" ||
    { cat "$dir/openssl.log" >&2; fatal "no certificate"; }
}
