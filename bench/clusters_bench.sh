#!/usr/bin/env bash
# Times `kelv clusters get` over a fleet of 500 host clusters served by kelvora-emulator with
# a fixed delay before every answer (2 ms, a round trip of a nearby region), once with the
# relation reads one after the other and once with KELVORA_MAX_PARALLEL_REQUESTS=8, and
# prints each median beside its lower bound, requests per second and the TCP connections
# each run opens. The bounds: one after the other, the listing and the two reads of every
# cluster each wait one delay, 1,001 delays; eight at once, the listing and then 1,000/8
# rounds of reads, 1 + 125 delays. The targets (printed, not enforced): the sequential run
# within 1.2x its bound, the parallel one at least 5x faster than the sequential one. As the
# floor of the machine (the emulator's own time and the wake-ups around each delay), curl
# makes the same 1,001 requests one after the other and eight at once.
#
#   bash bench/clusters_bench.sh [BUILD_DIR]      (default: build)
#
# Environment: CLUSTERS (default 500), DELAY_MS (default 2), PARALLEL (default 8), RUNS
# (default 5, 2 with BENCH_QUICK=1: the timed runs after 1 warm-up, the four commands taking
# turns). Needs python3, hyperfine, jq, curl and strace (for counting the connections:
# connect(2) calls to the emulator's port in one extra run). The target for the connections:
# 1 one after the other, at most PARALLEL at once. With BENCH_FIGURES set, the figures are
# appended to that file as "clusters.connections", "clusters.parallel_connections",
# "clusters.bound" and "clusters.speedup" lines.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
case "$build" in /*) ;; *) build="$(pwd)/$build" ;; esac
source bench/lib.sh
kelv="$build/kelv"
emulator="$build/kelvora-emulator"
clusters=${CLUSTERS:-500}
delay=${DELAY_MS:-2}
parallel=${PARALLEL:-8}
runs=$(runsDefault 5 2)
requireTools clusters_bench.sh python3 hyperfine jq curl strace
requireBuilt clusters_bench.sh "$kelv" "$emulator"

startWork clusters-bench
# The runs must not see the developer's configuration.
isolateHome
unset KELVORA_MAX_PARALLEL_REQUESTS http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY

# 1. The fleet: every host cluster with a Kubernetes cluster, its figures and its version.
python3 - "$clusters" "$work/seed.json" <<'EOF'
import json, sys

count, path = int(sys.argv[1]), sys.argv[2]
def uid(kind, i):
    # The emulator takes only uuids as ids: the kind's number and the cluster's in the last part.
    return "00000000-0000-4000-8000-%04d%08d" % (kind, i)
def ref(model, uid):
    return {"id": uid, "modelIndex": model, "service": "cluster"}
objects = []
for i in range(count):
    n = "%04d" % i
    objects += [
        {"service": "cluster", "modelIndex": "ClusterStats", "id": uid(1, i), "name": "s-" + n,
         "availabilityPercentage": 90 + i % 10, "memoryUsagePercent": (i * 7) % 100,
         "cpuUsagePercent": (i * 13) % 100 + 0.5},
        {"service": "cluster", "modelIndex": "K8sClusterConfig", "id": uid(2, i), "name": "v-" + n,
         "version": "1.%d.%d" % (27 + i % 4, i % 12)},
        {"service": "cluster", "modelIndex": "KubernetesCluster", "id": uid(3, i), "name": "k-" + n,
         "clusterStats": ref("ClusterStats", uid(1, i)),
         "clusterConfig": ref("K8sClusterConfig", uid(2, i))},
        {"service": "cluster", "modelIndex": "HostCluster", "id": uid(4, i), "name": "cluster-" + n,
         "state": "Ready", "kubernetesCluster": [ref("KubernetesCluster", uid(3, i))]},
    ]
seed = {"users": [{"email": "bench@example.com", "name": "Bench", "apiKey": "bench-key"}],
        "objects": objects}
with open(path, "w") as out:
    json.dump(seed, out)
EOF

# 2. The emulator on a free loopback port, answering after the delay.
startEmulator clusters_bench.sh "$emulator" --seed "$work/seed.json" --delay "$delay"
port=${address##*:}
export KELVORA_URL="$address" KELVORA_TOKEN=bench-key

# 3. Both runs must print the same table of every cluster, with its figures, before their
# times mean anything; each makes the listing and two reads per cluster.
requests=$((1 + 2 * clusters))
before=$(grep -c '^GET ' "$work/emulator.log" || true)
"$kelv" clusters get >"$work/sequential.txt"
KELVORA_MAX_PARALLEL_REQUESTS=$parallel "$kelv" clusters get >"$work/parallel.txt"
after=$(grep -c '^GET ' "$work/emulator.log" || true)
if ! cmp -s "$work/sequential.txt" "$work/parallel.txt" ||
  [ "$(wc -l <"$work/sequential.txt")" -ne $((clusters + 3)) ] ||
  grep -q -E '^cluster-[0-9]+ .* -- ' "$work/sequential.txt" || [ $((after - before)) -ne $((2 * requests)) ]; then
  echo "clusters_bench.sh: the runs differ, lack figures or made $((after - before)) requests" \
    "instead of $((2 * requests)):" >&2
  diff "$work/sequential.txt" "$work/parallel.txt" | head -20 >&2 || true
  exit 1
fi

# 4. The TCP connections each run opens: its connect(2) calls to the emulator's port.
connections() {
  strace -f -qq -e trace=connect -o "$work/connect.trace" "$@" >/dev/null
  grep -c "htons($port)" "$work/connect.trace" || true
}
sequential_connections=$(connections "$kelv" clusters get)
parallel_connections=$(connections env KELVORA_MAX_PARALLEL_REQUESTS="$parallel" "$kelv" clusters get)

# 5. The same requests made by curl, for the floor of the machine.
python3 - "$address" "$clusters" "$work/curl.cfg" <<'EOF'
import sys

address, count, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
urls = [address + "/cluster/api/hostclusters"] + [
    "%s/cluster/api/KubernetesCluster/00000000-0000-4000-8000-0003%08d/%s" % (address, i, relation)
    for i in range(count) for relation in ("clusterStats", "clusterConfig")]
with open(path, "w") as out:
    out.write('header = "Authorization: KELVORA-API bench-key"\nsilent\nfail\n')
    for url in urls:
        out.write('url = "%s"\noutput = "/dev/null"\n' % url)
EOF
curl -K "$work/curl.cfg" || { echo "clusters_bench.sh: curl could not read the fleet" >&2; exit 1; }

# 6. The times.
mkdir -p "$build/bench"
json="$build/bench/clusters.json"
useShell=1 warmup=1 timeCommands "$runs" "$json" \
  sequential "$kelv clusters get > /dev/null" \
  parallel "KELVORA_MAX_PARALLEL_REQUESTS=$parallel $kelv clusters get > /dev/null" \
  curl "curl -K $work/curl.cfg" \
  curl-parallel "curl --parallel --parallel-max $parallel -K $work/curl.cfg"
sequential=${medians[0]}
parallel_ms=${medians[1]}
curl_ms=${medians[2]}
curl_parallel_ms=${medians[3]}

echo "$timingMethod"
echo "fleet: $clusters host clusters, $requests requests a run, $delay ms before every answer"
awk -v s="$sequential" -v p="$parallel_ms" -v d="$delay" -v n="$parallel" -v r="$requests" \
  -v c="$clusters" -v sc="$sequential_connections" -v pc="$parallel_connections" \
  -v cs="$curl_ms" -v cp="$curl_parallel_ms" '
  function row(name, ms, bound, connections) {
    printf "%-36s %10.1f %10.1f %8.2f %11.0f %12s\n", name, ms, bound, ms / bound,
      r / ms * 1000, connections
  }
  BEGIN {
    sb = r * d; pb = (1 + 2 * c / n) * d
    printf "%-36s %10s %10s %8s %11s %12s\n", "run", "median ms", "bound ms", "x bound",
      "requests/s", "connections"
    row("kelv, one after the other", s, sb, sc)
    row("kelv, KELVORA_MAX_PARALLEL_REQUESTS=" n, p, pb, pc)
    row("curl, one after the other", cs, sb, "-")
    row("curl --parallel-max " n, cp, pb, "-")
    printf "kelv sequential within %.2fx its bound (target at most 1.2; curl %.2fx);", s / sb, cs / sb
    printf " parallel %.1fx faster than sequential (target at least 5)\n", s / p
  }'
figure clusters.connections "$sequential_connections"
figure clusters.parallel_connections "$parallel_connections"
figure clusters.bound "$(ratio "$sequential" "$(awk -v r="$requests" -v d="$delay" 'BEGIN { print r * d }')")"
figure clusters.speedup "$(ratio "$sequential" "$parallel_ms")"
