#!/usr/bin/env bash
# Times `kelv catalogs get` over a list of 100,000 catalogs served from loopback against a
# curl | jq pipeline that prints the same four columns, and prints both medians, the ratio
# kelv/pipeline (the target is a ratio of at most 0.5; it is printed, not enforced) and
# kelv's throughput.
#
#   bash bench/catalogs_bench.sh [BUILD_DIR]      (default: build)
#
# The list (about 300 bytes of JSON per catalog) is made with python3 and served by
# python3's http.server on 127.0.0.1; hyperfine runs each command 5 times after 1 warm-up
# run and writes its figures to BUILD_DIR/bench/catalogs.json. Environment: CATALOGS
# (default 100000) is the length of the list, RUNS (default 5) the number of timed runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
kelv="$build/kelv"
count=${CATALOGS:-100000}
runs=${RUNS:-5}
for tool in python3 hyperfine curl jq; do
  if ! command -v "$tool" >/dev/null; then
    echo "catalogs_bench.sh: $tool is missing (bash scripts/install-deps)" >&2
    exit 1
  fi
done
if [ ! -x "$kelv" ]; then
  echo "catalogs_bench.sh: $kelv is missing; build first (cmake --build $build)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kelv-catalogs-bench.XXXXXX")
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The runs must not see the developer's configuration.
mkdir -p "$work/home"
export HOME="$work/home"
unset KELVORA_URL KELVORA_TOKEN URL TOKEN KELVORA_INSECURE_CONNECTION KELVORA_TOKEN_SEALING_KEY

# 1. The list, laid out as the platform's path catalog/api/catalogs. Each catalog holds
# 0 to 2 definitions (1 on average); the uuids come from a fixed seed so that every run
# serves the same bytes.
mkdir -p "$work/www/catalog/api"
list="$work/www/catalog/api/catalogs"
python3 - "$count" "$list" <<'EOF'
import json, random, sys, uuid

count, path = int(sys.argv[1]), sys.argv[2]
rng = random.Random(7)
def uid():
    return str(uuid.UUID(int=rng.getrandbits(128), version=4))
catalogs = []
for i in range(count):
    apps = [{"id": uid(), "modelIndex": "Application", "service": "catalog"}
            for _ in range((1, 2, 0, 1)[i % 4])]
    created = 1700000000000 + i * 61000
    catalogs.append({
        "id": uid(), "modelIndex": "Catalog", "service": "catalog",
        "name": "catalog-%06d" % i, "applications": apps,
        "createdBy": "user%03d@example.com" % (i % 500),
        "createdOn": created, "modifiedOn": created + rng.randrange(86400000),
    })
with open(path, "w") as out:
    json.dump(catalogs, out, separators=(",", ":"))
EOF
bytes=$(stat -c %s "$list")

# 2. Serve it on a free loopback port and wait until it answers.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 "$port" --directory "$work/www" \
  >"$work/server.log" 2>&1 &
server_pid=$!
address="http://127.0.0.1:$port"
url="$address/catalog/api/catalogs"
for _ in $(seq 1 100); do
  curl -sf -o /dev/null "$url" && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "catalogs_bench.sh: the server did not start:" >&2
    cat "$work/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
curl -sf -o /dev/null "$url" || { echo "catalogs_bench.sh: $url does not answer" >&2; exit 1; }

# 3. Both commands must print one line per catalog before their times mean anything.
kelv_cmd="$kelv catalogs get --url $address --token T"
pipeline="curl -s $url | jq -r '.[] | [.name, (.applications|length), .createdBy, .modifiedOn] | @tsv'"
kelv_lines=$($kelv_cmd | wc -l)
pipeline_lines=$(bash -c "$pipeline" | wc -l)
if [ "$kelv_lines" -ne $((count + 3)) ] || [ "$pipeline_lines" -ne "$count" ]; then
  echo "catalogs_bench.sh: unexpected output: kelv $kelv_lines lines, pipeline $pipeline_lines" >&2
  exit 1
fi

mkdir -p "$build/bench"
json="$build/bench/catalogs.json"
hyperfine --runs "$runs" --warmup 1 --style basic --export-json "$json" \
  -n kelv "$kelv_cmd > /dev/null" -n pipeline "$pipeline > /dev/null" >/dev/null
median() { jq -r --arg n "$1" '.results[] | select(.command == $n) | .median' "$json"; }
kelv_median=$(median kelv)
pipeline_median=$(median pipeline)

echo "hyperfine: $runs runs each after 1 warm-up, figures in $json"
awk -v n="$count" -v b="$bytes" 'BEGIN {
  printf "list: %d catalogs, %d bytes (%.0f bytes per catalog)\n", n, b, b / n }'
printf 'kelv catalogs get median: %.1f ms\n' "$(awk -v s="$kelv_median" 'BEGIN { print s * 1000 }')"
printf 'curl | jq median: %.1f ms\n' "$(awk -v s="$pipeline_median" 'BEGIN { print s * 1000 }')"
awk -v k="$kelv_median" -v p="$pipeline_median" -v b="$bytes" 'BEGIN {
  printf "ratio kelv/pipeline: %.2f (target at most 0.5)\n", k / p
  printf "kelv throughput: %.1f MB/s (10^6 bytes of JSON per second)\n", b / k / 1e6 }'
