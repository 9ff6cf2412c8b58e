#!/usr/bin/env bash
# Times `kelv catalogs get` over lists of 100,000 and 1,000,000 catalogs served from loopback
# against a curl | jq pipeline that prints the same four columns, and prints for each list
# both medians, the ratio kelv/pipeline (the targets: at most 0.2 at 100,000, 0.08 at
# 1,000,000), kelv's throughput and its peak memory as a multiple of the response's size (the
# targets: at most 3 at 100,000, 0.5 at 1,000,000); then whether kelv's time grows linearly:
# its time per catalog on the longest list over that on the shortest (1 is linear; the target
# is at most 1.1). The targets are printed, not enforced.
#
#   bash bench/catalogs_bench.sh [BUILD_DIR]      (default: build)
#
# Each list (about 300 bytes of JSON per catalog) is made with python3 and served by
# python3's http.server on 127.0.0.1; hyperfine runs each command RUNS times (default 5, 2
# with BENCH_QUICK=1) after 1 warm-up run, kelv and the pipeline taking turns, and writes its
# figures to BUILD_DIR/bench/catalogs-COUNT.json. The peak is the maximum resident set size
# that GNU time reports for one run. Environment: CATALOGS (default "100000 1000000") is the
# lengths of the lists. With BENCH_FIGURES set, the figures are appended to that file as
# "catalogs.COUNT.ratio", "catalogs.COUNT.memory" and "catalogs.linearity" lines.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
build=${1:-build}
kelv="$build/kelv"
read -r -a counts <<<"${CATALOGS:-100000 1000000}"
runs=$(runsDefault 5 2)
requireTools catalogs_bench.sh python3 hyperfine curl jq /usr/bin/time
requireBuilt catalogs_bench.sh "$kelv"

startWork catalogs-bench
# The runs must not see the developer's configuration.
isolateHome

# makeList COUNT PATH: the list, laid out as the platform's path catalog/api/catalogs. Each
# catalog holds 0 to 2 definitions (1 on average); the uuids come from a fixed seed so that
# every run serves the same bytes.
makeList() {
  python3 - "$1" "$2" <<'PY'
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
        "name": "catalog-%07d" % i, "applications": apps,
        "createdBy": "user%03d@example.com" % (i % 500),
        "createdOn": created, "modifiedOn": created + rng.randrange(86400000),
    })
with open(path, "w") as out:
    json.dump(catalogs, out, separators=(",", ":"))
PY
}

# serve DIRECTORY: serves it on a free loopback port, waits until PATH answers, sets `address`.
serve() {
  local port
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 -m http.server --bind 127.0.0.1 "$port" --directory "$1" >>"$work/server.log" 2>&1 &
  workPids+=($!)
  address="http://127.0.0.1:$port"
  for _ in $(seq 1 100); do
    curl -sf -o /dev/null "$address/catalog/api/catalogs" && return
    sleep 0.1
  done
  echo "catalogs_bench.sh: $address/catalog/api/catalogs does not answer:" >&2
  cat "$work/server.log" >&2
  exit 1
}

# benchList COUNT: times both commands over a list of COUNT catalogs and sets `perCatalog`
# (kelv's median in microseconds per catalog).
benchList() {
  local count=$1 www="$work/www-$1"
  mkdir -p "$www/catalog/api"
  makeList "$count" "$www/catalog/api/catalogs"
  local bytes url
  bytes=$(stat -c %s "$www/catalog/api/catalogs")
  serve "$www"
  url="$address/catalog/api/catalogs"

  # Both commands must print one line per catalog before their times mean anything.
  local kelvCommand="$kelv catalogs get --url $address --token T"
  local pipeline="curl -s $url | jq -r '.[] | [.name, (.applications|length), .createdBy, .modifiedOn] | @tsv'"
  local kelvLines pipelineLines
  kelvLines=$($kelvCommand | wc -l)
  pipelineLines=$(bash -c "$pipeline" | wc -l)
  if [ "$kelvLines" -ne $((count + 3)) ] || [ "$pipelineLines" -ne "$count" ]; then
    echo "catalogs_bench.sh: unexpected output: kelv $kelvLines lines, pipeline $pipelineLines" >&2
    exit 1
  fi

  useShell=1 warmup=1 timeCommands "$runs" \
    "$build/bench/catalogs-$count.json" \
    kelv "$kelvCommand > /dev/null" pipeline "$pipeline > /dev/null"
  local peak
  peak=$(peakKiB $kelvCommand)

  echo "== $count catalogs, $bytes bytes ($((bytes / count)) bytes per catalog)"
  echo "$timingMethod"
  printf 'kelv catalogs get median: %.1f ms\n' "${medians[0]}"
  printf 'curl | jq median: %.1f ms\n' "${medians[1]}"
  awk -v k="${medians[0]}" -v p="${medians[1]}" -v b="$bytes" -v peak="$peak" -v n="$count" 'BEGIN {
    printf "ratio kelv/pipeline: %.2f (target at most %s)\n", k / p, (n >= 1000000 ? "0.08" : "0.2")
    printf "kelv throughput: %.1f MB/s (10^6 bytes of JSON per second)\n", b / k / 1e3
    printf "kelv peak memory: %.1f MiB, %.2fx the response (target at most %s)\n",
      peak / 1024, peak * 1024 / b, (n >= 1000000 ? "0.5" : "3") }'
  figure "catalogs.$count.ratio" "$(ratio "${medians[0]}" "${medians[1]}")"
  figure "catalogs.$count.memory" "$(ratio "$((peak * 1024))" "$bytes")"
  perCatalog=$(awk -v k="${medians[0]}" -v n="$count" 'BEGIN { printf "%.6f", k * 1000 / n }')
  printf 'kelv time per catalog: %.3f us\n' "$perCatalog"
}

perCatalogs=()
for count in "${counts[@]}"; do
  benchList "$count"
  perCatalogs+=("$perCatalog")
done
if [ "${#counts[@]}" -gt 1 ]; then
  last=$((${#counts[@]} - 1))
  linearity=$(ratio "${perCatalogs[$last]}" "${perCatalogs[0]}")
  printf 'time per catalog at %s over that at %s: %.2f (1 is linear; target at most 1.1)\n' \
    "${counts[$last]}" "${counts[0]}" "$linearity"
  figure catalogs.linearity "$linearity"
fi
