#!/usr/bin/env bash
# Times one `kelv raw` GET as a whole process against `curl -s` of the same URL with the same
# Authorization header, and prints the two medians and the ratio kelv/curl (the target is a
# ratio of at most 0.5; it is printed, not enforced).
#
#   bash bench/raw_bench.sh [BUILD_DIR]      (default: build)
#
# The server is the built kelvora-emulator with its demo seed on a free loopback port, or,
# when the emulator is not built, python3's http.server on 127.0.0.1 serving one file at
# the same path. With hyperfine: 20 warm-up runs and 200 timed runs of each command (60 with
# BENCH_QUICK=1, RUNS when set), interleaved in rounds, without a shell, output discarded; the
# figures go to BUILD_DIR/bench/raw.json. Without it: 30 batches of 10 runs each, timed with
# date; the median of the batch means is printed. With BENCH_FIGURES set, the ratio is
# appended to that file as "raw.curl RATIO".
#
# Then the same over https: a self-signed certificate for 127.0.0.1 made with openssl, the body
# served by python3's http.server behind TLS on a free loopback port; kelv verifies the
# certificate (SSL_CERT_FILE names it), curl runs with -k. The ratio is appended as
# "raw.https RATIO" (the target is at most 0.5).
#
# That the requests of one kelv run share one connection is shown by the client's benchmark
# (pkg/client/client_bench.cpp, its "connections" counter), which this script does not repeat.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
build=${1:-build}
kelv="$build/kelv"
emulator="$build/kelvora-emulator"
runs=$(runsDefault 200 60)
requireBuilt raw_bench.sh "$kelv"
requireTools raw_bench.sh curl

startWork raw-bench
# The runs must not see the developer's configuration.
isolateHome

# Waits until the emulator's first line of output names its URL (startEmulator ends the
# script when the emulator ends first) or the port answers (http.server).
if [ -x "$emulator" ]; then
  server="kelvora-emulator --demo"
  # The API key of the demo seed's user, which the emulator also takes from this variable.
  token="${KELVORA_EMULATOR_DEMO_KEY:-demo-key-0123456789abcdef}"
  startEmulator raw_bench.sh "$emulator" --demo
  url=$address
else
  server="python3 http.server"
  token="T"
  mkdir -p "$work/www/catalog/api"
  printf '[{"id":"c1","modelIndex":"Catalog","service":"catalog","name":"c1"}]' \
    >"$work/www/catalog/api/catalogs"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 -m http.server --bind 127.0.0.1 --directory "$work/www" "$port" >/dev/null 2>&1 &
  workPids+=($!)
  url="http://127.0.0.1:$port"
  for _ in $(seq 100); do
    curl -s -o /dev/null "$url/" && break
    sleep 0.05
  done
fi
if [ -z "${url:-}" ]; then
  echo "raw_bench.sh: the server ($server) did not start" >&2
  exit 1
fi

kelvCommand="$kelv raw catalogs catalogs --url $url --token $token"
curlCommand="curl -s -H 'Authorization: KELVORA-API $token' $url/catalog/api/catalogs"
# Both must succeed and fetch the same body before they are timed.
kelvBody=$($kelvCommand) || { echo "raw_bench.sh: '$kelvCommand' fails" >&2; exit 1; }
curlBody=$(curl -sf -H "Authorization: KELVORA-API $token" "$url/catalog/api/catalogs") ||
  { echo "raw_bench.sh: curl of $url/catalog/api/catalogs fails" >&2; exit 1; }
if [ "$kelvBody" != "$curlBody" ]; then
  echo "raw_bench.sh: kelv and curl fetched different bodies" >&2
  exit 1
fi

names=("kelv raw" "curl")
timeCommands "$runs" "$build/bench/raw.json" "${names[0]}" "$kelvCommand" "${names[1]}" "$curlCommand"
echo "$timingMethod (server: $server)"

for i in "${!names[@]}"; do
  printf '%s median: %.2f ms\n' "${names[$i]}" "${medians[$i]}"
done
awk -v k="${medians[0]}" -v c="${medians[1]}" \
  'BEGIN { printf "ratio kelv/curl: %.2f (target at most 0.5)\n", k / c }'
figure raw.curl "$(ratio "${medians[0]}" "${medians[1]}")"

# The https row.
requireTools raw_bench.sh openssl python3
mkdir -p "$work/tls/catalog/api"
printf '%s' "$curlBody" >"$work/tls/catalog/api/catalogs"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
tlsPort=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 - "$work/tls" "$tlsPort" "$work/cert.pem" "$work/key.pem" >/dev/null 2>&1 <<'PY' &
import functools, http.server, ssl, sys
root, port, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=root)
server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
PY
tlsPid=$!
trap 'kill "$tlsPid" 2>/dev/null || true; cleanup' EXIT
tlsURL="https://127.0.0.1:$tlsPort"
for _ in $(seq 100); do
  curl -sk -o /dev/null "$tlsURL/catalog/api/catalogs" && break
  sleep 0.05
done
kelvTLS="$kelv raw catalogs catalogs --url $tlsURL --token T"
curlTLS="curl -sk -H 'Authorization: KELVORA-API T' $tlsURL/catalog/api/catalogs"
tlsBody=$(SSL_CERT_FILE="$work/cert.pem" $kelvTLS) ||
  { echo "raw_bench.sh: '$kelvTLS' fails" >&2; exit 1; }
if [ "$tlsBody" != "$curlBody" ]; then
  echo "raw_bench.sh: kelv fetched another body over https" >&2
  exit 1
fi
export SSL_CERT_FILE="$work/cert.pem"
timeCommands "$runs" "$build/bench/raw-https.json" \
  "kelv raw https" "$kelvTLS" "curl -k" "$curlTLS"
unset SSL_CERT_FILE
echo "$timingMethod (server: python3 http.server over TLS)"
printf 'kelv raw https median: %.2f ms\n' "${medians[0]}"
printf 'curl -k median: %.2f ms\n' "${medians[1]}"
awk -v k="${medians[0]}" -v c="${medians[1]}" \
  'BEGIN { printf "ratio kelv/curl -k over https: %.2f (target at most 0.5)\n", k / c }'
figure raw.https "$(ratio "${medians[0]}" "${medians[1]}")"
