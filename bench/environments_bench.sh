#!/usr/bin/env bash
# Times `kelv environments get` over a list of 50,000 environments served from loopback
# against a curl | jq pipeline that prints the same five columns (the date formatted as
# well), and prints both medians, the ratio kelv/pipeline (the target is a ratio of at most
# 0.3), and kelv's peak memory as a multiple of the response's size (the target is at most
# 3); the targets are printed, not enforced.
#
#   bash bench/environments_bench.sh [BUILD_DIR]      (default: build)
#
# The list (records shaped as the emulator answers them, about 900 bytes of JSON each) is
# made with python3 and served by python3's http.server on 127.0.0.1; hyperfine runs each
# command RUNS times (default 5, 2 with BENCH_QUICK=1) after 1 warm-up run, kelv and the
# pipeline taking turns, and writes its figures to BUILD_DIR/bench/environments.json. The peak is the maximum resident set size that GNU
# time reports for one run, beside that of a run over an empty list (the program's own
# floor). Environment: ENVIRONMENTS (default 50000) is the length of the list. With
# BENCH_FIGURES set, the ratio and the peak's multiple are appended to that file as
# "environments.ratio" and "environments.memory" lines.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
build=${1:-build}
kelv="$build/kelv"
count=${ENVIRONMENTS:-50000}
runs=$(runsDefault 5 2)
requireTools environments_bench.sh python3 hyperfine curl jq /usr/bin/time
requireBuilt environments_bench.sh "$kelv"

startWork environments-bench
# The runs must not see the developer's configuration.
isolateHome
export TZ=UTC

# 1. The list at the path environments/api/environments, and an empty one beside it. Each
# environment runs 0 to 3 applications; the uuids come from a fixed seed so that every run
# serves the same bytes.
mkdir -p "$work/www/environments/api" "$work/empty/environments/api"
list="$work/www/environments/api/environments"
echo '[]' >"$work/empty/environments/api/environments"
python3 - "$count" "$list" <<'EOF'
import json, random, sys, uuid

count, path = int(sys.argv[1]), sys.argv[2]
rng = random.Random(11)
def uid():
    return str(uuid.UUID(int=rng.getrandbits(128), version=4))
def ref(model, service):
    return {"id": uid(), "modelIndex": model, "service": service}
types = {"small": ("1", "2Gi", "2", "4Gi"), "medium": ("2", "4Gi", "4", "8Gi"),
         "large": ("8", "16Gi", "16", "32Gi")}
environments = []
for i in range(count):
    name = "env-%06d" % i
    kind = ("small", "medium", "large", "medium")[i % 4]
    rc, rm, lc, lm = types[kind]
    created = 1700000000000 + i * 61000
    environments.append({
        "id": uid(), "modelIndex": "Environment", "service": "environments",
        "name": name, "resourceType": kind, "namespaceName": name,
        "applications": [ref("Application", "environments") for _ in range(i % 4)],
        "cluster": ref("Cluster", "environments"), "hostCluster": ref("HostCluster", "cluster"),
        "isReady": True, "state": "Ready",
        "resourceQuota": [{"name": name + "-quota", "status": [{
            "hard": {"requests.cpu": rc, "requests.memory": rm, "limits.cpu": lc,
                     "limits.memory": lm},
            "used": {"requests.cpu": "0", "requests.memory": "0", "limits.cpu": "0",
                     "limits.memory": "0"}}]}],
        "createdBy": "user%03d@example.com" % (i % 500),
        "createdOn": created, "modifiedOn": created + rng.randrange(86400000),
    })
with open(path, "w") as out:
    json.dump(environments, out, separators=(",", ":"))
EOF
bytes=$(stat -c %s "$list")

# 2. Serve both lists on free loopback ports and wait until they answer.
serve() {  # serve DIRECTORY: starts a server on a free port and sets `port`
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 -m http.server --bind 127.0.0.1 "$port" --directory "$1" >>"$work/server.log" 2>&1 &
  workPids+=($!)
}
serve "$work/www"
address="http://127.0.0.1:$port"
serve "$work/empty"
empty_address="http://127.0.0.1:$port"
url="$address/environments/api/environments"
for _ in $(seq 1 100); do
  curl -sf -o /dev/null "$url" && curl -sf -o /dev/null "$empty_address/environments/api/environments" &&
    break
  sleep 0.1
done
if ! curl -sf -o /dev/null "$url"; then
  echo "environments_bench.sh: $url does not answer:" >&2
  cat "$work/server.log" >&2
  exit 1
fi

# 3. Both commands must print one line per environment before their times mean anything.
kelv_cmd="$kelv environments get --url $address --token T"
pipeline="curl -s $url | jq -r '.[] | [.name, .resourceType, (.applications | length), .createdBy, (.modifiedOn / 1000 | floor | strftime(\"%a %b %d %Y %H:%M:%S UTC\"))] | @tsv'"
kelv_lines=$($kelv_cmd | wc -l)
pipeline_lines=$(bash -c "$pipeline" | wc -l)
if [ "$kelv_lines" -ne $((count + 3)) ] || [ "$pipeline_lines" -ne "$count" ]; then
  echo "environments_bench.sh: unexpected output: kelv $kelv_lines lines, pipeline $pipeline_lines" >&2
  exit 1
fi

mkdir -p "$build/bench"
json="$build/bench/environments.json"
useShell=1 warmup=1 timeCommands "$runs" "$json" \
  kelv "$kelv_cmd > /dev/null" pipeline "$pipeline > /dev/null"
kelv_median=$(awk -v m="${medians[0]}" 'BEGIN { print m / 1000 }')
pipeline_median=$(awk -v m="${medians[1]}" 'BEGIN { print m / 1000 }')

# 4. Peak memory of one run over the list and of one over the empty list, in KiB.
kelv_peak=$(peakKiB $kelv_cmd)
floor_peak=$(peakKiB "$kelv" environments get --url "$empty_address" --token T)

echo "$timingMethod"
awk -v n="$count" -v b="$bytes" 'BEGIN {
  printf "list: %d environments, %d bytes (%.0f bytes per environment)\n", n, b, b / n }'
printf 'kelv environments get median: %.1f ms\n' "$(awk -v s="$kelv_median" 'BEGIN { print s * 1000 }')"
printf 'curl | jq median: %.1f ms\n' "$(awk -v s="$pipeline_median" 'BEGIN { print s * 1000 }')"
awk -v k="$kelv_median" -v p="$pipeline_median" -v b="$bytes" 'BEGIN {
  printf "ratio kelv/pipeline: %.2f (target at most 0.3)\n", k / p
  printf "kelv throughput: %.1f MB/s (10^6 bytes of JSON per second)\n", b / k / 1e6 }'
awk -v peak="$kelv_peak" -v floor="$floor_peak" -v b="$bytes" 'BEGIN {
  printf "kelv peak memory: %.1f MiB, %.2fx the response (target at most 3)\n",
    peak / 1024, peak * 1024 / b
  printf "kelv peak memory over an empty list: %.1f MiB; above it: %.2fx the response\n",
    floor / 1024, (peak - floor) * 1024 / b }'
figure environments.ratio "$(ratio "$kelv_median" "$pipeline_median")"
figure environments.memory "$(ratio "$((kelv_peak * 1024))" "$bytes")"
