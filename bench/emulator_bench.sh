#!/usr/bin/env bash
# Loads kelvora-emulator as a user's scripts would, beside a trivial reference server
# (bench/refserver.cpp: one thread, epoll, a fixed answer) in the same run, and prints:
#   - requests/s, p50 and p99 latency and failed requests at 1, 8, 64, 256 and 1,000
#     kept-alive clients (ab -k), for each server;
#   - the latency of ordinary requests (one client, kept alive) while 500 slow connections
#     are open, each sending a header line every 2 s and never finishing it (bench/slowloris);
#   - with --state: the time one write of the state takes with a few thousand objects
#     (PUTs timed with and without --state).
#
#   bash bench/emulator_bench.sh [BUILD_DIR]      (default: build)
#
# Environment: EMULATOR (the emulator binary; default BUILD_DIR/kelvora-emulator, e.g. an
# older build to compare with), REQUESTS (per level; default 100000, 20000 with
# BENCH_QUICK=1), OBJECTS (catalogs in the state; default 3000). Every request goes to
# 127.0.0.1; each ab run stops after at most 30 s, the slow clients after 40 s. With
# BENCH_FIGURES set, the figures for scripts/bench are appended to it.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
build=${1:-build}
emulator=${EMULATOR:-$build/kelvora-emulator}
refserver=$build/bench/refserver
slowloris=$build/bench/slowloris
requests=${REQUESTS:-$([ "${BENCH_QUICK:-0}" = 1 ] && echo 20000 || echo 100000)}
objects=${OBJECTS:-3000}
token="${KELVORA_EMULATOR_DEMO_KEY:-demo-key-0123456789abcdef}"
requireBuilt emulator_bench.sh "$emulator" "$refserver" "$slowloris"
# ab and wrk are the benchmark's alone: installed here, not by scripts/install-deps.
if ! command -v ab >/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    apache2-utils >/dev/null
fi
requireTools emulator_bench.sh ab curl jq
# A thousand clients and the server's thousand connections, in one process group.
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# start NAME COMMAND...: runs a server in the background and sets `url` from the
# "... listening on URL" line it prints, and `pid`.
start() {
  local name=$1
  shift
  "$@" >"$work/$name.out" 2>/dev/null &
  pid=$!
  pids+=("$pid")
  url=
  for _ in $(seq 200); do
    url=$(sed -n 's/^.* listening on //p' "$work/$name.out" | head -n 1)
    [ -n "$url" ] && return
    sleep 0.05
  done
  echo "emulator_bench.sh: $name did not start" >&2
  exit 1
}

stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# load URL CLIENTS: one ab run; prints "rps p50 p99 failed complete".
load() {
  local n=$requests
  [ "$n" -lt "$2" ] && n=$2
  rm -f "$work/percentiles.csv"
  ab -k -r -q -s 10 -t 30 -n "$n" -c "$2" -e "$work/percentiles.csv" \
    -H "Authorization: KELVORA-API $token" \
    "$1/catalog/api/catalogs?fields=name" >"$work/ab.txt" 2>&1 || true
  touch "$work/percentiles.csv"
  # ab's own table rounds to whole milliseconds; its CSV has fractions.
  awk -F , '
    FNR == NR { if ($1 == "50") p50 = $2; if ($1 == "99") p99 = $2; if ($1 == "100") max = $2
                next }
    /^Requests per second:/ { split($0, f, " +"); rps = f[4] }
    /^Failed requests:/ { split($0, f, " +"); failed = f[3] }
    /^Non-2xx responses:/ { split($0, f, " +"); failed += f[3] }
    /^Complete requests:/ { split($0, f, " +"); complete = f[3] }
    END { printf "%s %s %s %s %s %s\n", rps != "" ? rps : "-",
                  p50 != "" ? sprintf("%.2f", p50) : "-", p99 != "" ? sprintf("%.2f", p99) : "-",
                  failed == "" ? "-" : failed, complete != "" ? complete : 0,
                  max != "" ? sprintf("%.2f", max) : "-" }
  ' "$work/percentiles.csv" "$work/ab.txt"
}

levels=(1 8 64 256 1000)
declare -A result
servers=(emulator reference)
echo "emulator: $emulator ($("$emulator" --version 2>/dev/null || echo 'no --version'))"
echo "requests per level: $requests (ab -k, at most 30 s each), all to 127.0.0.1"
echo
printf '%-10s %8s %12s %8s %8s %8s %10s\n' server clients requests/s "p50 ms" "p99 ms" failed complete
for server in "${servers[@]}"; do
  if [ "$server" = emulator ]; then
    start emulator "$emulator" --demo --port 0
  else
    start reference "$refserver" 600
  fi
  serverPid=$pid
  for clients in "${levels[@]}"; do
    read -r rps p50 p99 failed complete max <<<"$(load "$url" "$clients")"
    result[$server.$clients]="$rps $p50 $p99 $failed"
    printf '%-10s %8s %12s %8s %8s %8s %10s\n' "$server" "$clients" "$rps" "$p50" "$p99" \
      "$failed" "$complete"
  done
  stop "$serverPid"
done

echo
echo "ordinary requests (1 client, kept alive) while 500 slow connections are open:"
printf '%-10s %8s %8s %8s %8s %10s\n' server "p50 ms" "p99 ms" "max ms" failed complete
for server in "${servers[@]}"; do
  if [ "$server" = emulator ]; then
    start emulator "$emulator" --demo --port 0
  else
    start reference "$refserver" 600
  fi
  serverPid=$pid
  port=${url##*:}
  "$slowloris" "$port" 500 2000 40 >"$work/slow.out" 2>&1 &
  slowPid=$!
  pids+=("$slowPid")
  for _ in $(seq 200); do
    grep -q 'connections open' "$work/slow.out" && break
    sleep 0.05
  done
  saved=$requests
  requests=2000
  read -r rps p50 p99 failed complete max <<<"$(load "$url" 1)"
  requests=$saved
  result[$server.slow]="$p50 $p99 $max $failed $complete"
  printf '%-10s %8s %8s %8s %8s %10s\n' "$server" "$p50" "$p99" "$max" "$failed" "$complete"
  stop "$slowPid"
  stop "$serverPid"
done

# The state: a PUT that changes one catalog, timed with and without --state, with $objects
# catalogs in the store; the difference is the write.
stateWrite=-
if "$emulator" --help 2>/dev/null | grep -q -- '--state'; then
  jq -n --argjson n "$objects" '{users: [{email: "load@example.com", name: "Load",
      apiKey: "load-key"}], objects: [range($n) | {service: "catalog", modelIndex: "Catalog",
      name: "c\(.)", description: "a catalog of the state benchmark"}]}' >"$work/seed.json"
  printf '{"description": "changed"}' >"$work/put.json"
  declare -A perPut
  for mode in plain state; do
    rm -f "$work/state.json"
    if [ "$mode" = state ]; then
      start emulator "$emulator" --seed "$work/seed.json" --state "$work/state.json" --port 0
    else
      start emulator "$emulator" --seed "$work/seed.json" --port 0
    fi
    serverPid=$pid
    id=$(curl -s -H 'Authorization: KELVORA-API load-key' \
      "$url/catalog/api/catalogs?fields=id&query=%7B%22name%22%3A%22c0%22%7D" | jq -r '.[0].id')
    ab -k -q -n 300 -c 1 -u "$work/put.json" -T application/json \
      -H 'Authorization: KELVORA-API load-key' "$url/catalog/api/Catalog/$id" >"$work/put.txt" 2>&1 || true
    perPut[$mode]=$(awk '/^Time per request:/ && /\(mean\)/ { print $4; exit }' "$work/put.txt")
    [ "$mode" = state ] && stateSize=$(stat -c %s "$work/state.json")
    stop "$serverPid"
  done
  stateWrite=$(awk -v a="${perPut[state]}" -v b="${perPut[plain]}" 'BEGIN { printf "%.2f", a - b }')
  echo
  echo "state: $objects catalogs, a file of $stateSize bytes; a PUT takes ${perPut[plain]} ms" \
    "without --state and ${perPut[state]} ms with it: one write of the state takes about" \
    "$stateWrite ms"
fi

read -r rps8 _ _ _ <<<"${result[emulator.8]}"
read -r rps1000 _ _ failed1000 <<<"${result[emulator.1000]}"
read -r _ _ p99at64 _ <<<"${result[emulator.64]}"
read -r _ slowP99 slowMax _ _ <<<"${result[emulator.slow]}"
share=-
[ "$rps8" != - ] && [ "$rps1000" != - ] && share=$(ratio "$rps1000" "$rps8")
echo
echo "emulator at 1,000 clients: $share of its 8-client throughput, $failed1000 failed;" \
  "p99 at 64 clients $p99at64 ms; beside 500 slow connections p99 $slowP99 ms, max $slowMax ms"
figure emulator.share1000 "$share"
figure emulator.failed1000 "$failed1000"
figure emulator.p99at64 "$p99at64"
figure emulator.slowloris "$slowP99"
figure emulator.statewrite "$stateWrite"
