#!/usr/bin/env bash
# Times `kelv environments get dev` (the report on one environment: the lookup by name, then
# the record and its alarm summary) against kelvora-emulator's demo seed with a fixed delay
# before every answer (20 ms, a distant platform), once with the reads one after the other
# and once with KELVORA_MAX_PARALLEL_REQUESTS=8, and prints each median beside its ideal:
# one after the other, three delays; at once, two rounds (the lookup, then the record and
# the alarm summary together), two delays. The target (printed, not enforced): the parallel
# run within 1.15x of its two delays. Both runs must print the same bytes, to stdout and to
# stderr, with the same status, before their times mean anything.
#
#   bash bench/environment_get_bench.sh [BUILD_DIR]      (default: build)
#
# Environment: DELAY_MS (default 20), PARALLEL (default 8), RUNS (default 20, 6 with
# BENCH_QUICK=1: the timed runs after 2 warm-ups, the two commands taking turns). Needs
# hyperfine and jq. With BENCH_FIGURES set, the figures are appended to that file as
# "environment_get.parallel" (parallel median / two delays) and "environment_get.sequential"
# (sequential median / three delays) lines.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
case "$build" in /*) ;; *) build="$(pwd)/$build" ;; esac
source bench/lib.sh
kelv="$build/kelv"
emulator="$build/kelvora-emulator"
delay=${DELAY_MS:-20}
parallel=${PARALLEL:-8}
runs=$(runsDefault 20 6)
requireTools environment_get_bench.sh hyperfine jq
requireBuilt environment_get_bench.sh "$kelv" "$emulator"

work=$(mktemp -d "${TMPDIR:-/tmp}/kelv-environment-get-bench.XXXXXX")
emulator_pid=""
cleanup() {
  if [ -n "$emulator_pid" ]; then
    kill "$emulator_pid" 2>/dev/null || true
    wait "$emulator_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The runs must not see the developer's configuration.
mkdir -p "$work/home"
export HOME="$work/home" TZ=UTC
unset KELVORA_URL KELVORA_TOKEN URL TOKEN KELVORA_INSECURE_CONNECTION KELVORA_TOKEN_SEALING_KEY
unset KELVORA_MAX_PARALLEL_REQUESTS http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY

# 1. The emulator with its demo seed (the environment dev) on a free loopback port.
"$emulator" --demo --address 127.0.0.1 --port 0 --delay "$delay" \
  >"$work/emulator.out" 2>"$work/emulator.log" &
emulator_pid=$!
address=""
for _ in $(seq 1 100); do
  address=$(sed -n 's/^kelvora-emulator listening on //p' "$work/emulator.out")
  [ -n "$address" ] && break
  if ! kill -0 "$emulator_pid" 2>/dev/null; then
    echo "environment_get_bench.sh: the emulator did not start:" >&2
    cat "$work/emulator.log" >&2
    exit 1
  fi
  sleep 0.1
done
[ -n "$address" ] || { echo "environment_get_bench.sh: the emulator printed no address" >&2; exit 1; }
export KELVORA_URL="$address" KELVORA_TOKEN=demo-key-0123456789abcdef

# 2. The same report, byte for byte, both ways.
status=0
"$kelv" environments get dev >"$work/sequential.out" 2>"$work/sequential.err" || status=$?
pstatus=0
KELVORA_MAX_PARALLEL_REQUESTS=$parallel "$kelv" environments get dev \
  >"$work/parallel.out" 2>"$work/parallel.err" || pstatus=$?
if [ "$status" -ne 0 ] || [ "$pstatus" -ne 0 ] || ! cmp -s "$work/sequential.out" "$work/parallel.out" ||
  ! cmp -s "$work/sequential.err" "$work/parallel.err" || ! grep -q '^Alarms:' "$work/sequential.out"; then
  echo "environment_get_bench.sh: the runs differ or failed (status $status and $pstatus):" >&2
  diff "$work/sequential.out" "$work/parallel.out" | head -20 >&2 || true
  cat "$work/sequential.err" "$work/parallel.err" >&2
  exit 1
fi

# 3. The times.
mkdir -p "$build/bench"
json="$build/bench/environment_get.json"
warmup=2 timeCommands "$runs" "$json" \
  sequential "$kelv environments get dev" \
  parallel "env KELVORA_MAX_PARALLEL_REQUESTS=$parallel $kelv environments get dev"
sequential=${medians[0]}
parallel_ms=${medians[1]}

echo "$timingMethod"
echo "environments get dev: 3 requests a run, $delay ms before every answer; outputs equal (cmp)"
awk -v s="$sequential" -v p="$parallel_ms" -v d="$delay" -v n="$parallel" '
  BEGIN {
    printf "%-40s %10s %10s %8s\n", "run", "median ms", "ideal ms", "x ideal"
    printf "%-40s %10.1f %10.1f %8.2f\n", "one after the other", s, 3 * d, s / (3 * d)
    printf "%-40s %10.1f %10.1f %8.2f\n", "KELVORA_MAX_PARALLEL_REQUESTS=" n, p, 2 * d, p / (2 * d)
    printf "at once within %.2fx of two rounds (target at most 1.15); %.2fx faster than one after the other\n",
      p / (2 * d), s / p
  }'
figure environment_get.parallel "$(ratio "$parallel_ms" "$((2 * delay))")"
figure environment_get.sequential "$(ratio "$sequential" "$((3 * delay))")"
