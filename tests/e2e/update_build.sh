#!/bin/sh
# Builds the shell a second time for the end-to-end update tests: configured for a loopback
# release server on 127.0.0.1:18443 with a test CA and a minisign key made here. The product
# trusts only what is compiled in, so these tests need a build of their own.
#   tests/e2e/update_build.sh [BUILD_DIR]     (default: build-update-e2e beside the sources)
set -eu
SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)
BUILD_DIR=${1:-$SOURCE_DIR/build-update-e2e}
KEYS=$BUILD_DIR/keys
PORT=18443
mkdir -p "$KEYS"

if [ ! -f "$KEYS/server.pem" ]; then
  cat > "$KEYS/ca.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Korvel Update E2E CA
[ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
CNF
  cat > "$KEYS/server.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = 127.0.0.1
[ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1
CNF
  openssl req -x509 -config "$KEYS/ca.cnf" -extensions ext -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
    -nodes -keyout "$KEYS/ca.key" -out "$KEYS/ca.pem" -days 3650 2>/dev/null
  openssl req -x509 -config "$KEYS/server.cnf" -extensions ext -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
    -nodes -keyout "$KEYS/server.key" -out "$KEYS/server.pem" -days 3650 \
    -CA "$KEYS/ca.pem" -CAkey "$KEYS/ca.key" 2>/dev/null
fi
if [ ! -f "$KEYS/minisign.pub" ]; then
  minisign -G -W -p "$KEYS/minisign.pub" -s "$KEYS/minisign.key" >/dev/null
fi
PUBKEY=$(base64 -w0 "$KEYS/minisign.pub")

cmake -S "$SOURCE_DIR" -B "$BUILD_DIR" \
  -DKORVEL_BUILD_TESTS=OFF \
  "-DKORVEL_UPDATE_ENDPOINT=https://127.0.0.1:$PORT/v1/releases/feed/erp/{{target}}-{{arch}}/{{current_version}}" \
  "-DKORVEL_UPDATE_CA_FILE=$KEYS/ca.pem" \
  "-DKORVEL_UPDATE_PUBKEY=$PUBKEY" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target korvel-desktop
