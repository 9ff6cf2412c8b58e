#!/usr/bin/env bash
# Times the start-up of the built kelv against a static process that does nothing
# (bench/noop.c) and prints the medians and the ratios kelv/noop (the target is a ratio of at
# most 1.5, and at most 70 page faults; they are printed, not enforced).
#
#   bash bench/startup.sh [BUILD_DIR]      (default: build)
#
# With hyperfine: 20 warm-up runs and 300 timed runs of each command (60 with BENCH_QUICK=1,
# RUNS when set), interleaved in rounds, without a shell, output discarded; the full figures
# go to BUILD_DIR/bench/startup.json. Without it: 30 batches of 10 runs each, timed with date;
# the median of the batch means is printed. The ratio of the mean CPU time (user plus system)
# is printed beside, as it moves less than the elapsed time when the machine is busy. With
# BENCH_FIGURES set, the ratios are appended to that file as "startup.version RATIO",
# "startup.help RATIO", "startup.version_cpu RATIO" and "startup.faults COUNT" (with perf).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
build=${1:-build}
kelv="$build/kelv"
noop="$build/bench/noop"
runs=$(runsDefault 300 60)
requireBuilt startup.sh "$kelv" "$noop"
"$kelv" version >/dev/null || { echo "startup.sh: '$kelv version' fails" >&2; exit 1; }

# The runs must not see the developer's configuration.
startWork startup-bench
isolateHome

names=("noop" "kelv version" "kelv --help")
# `kelv --help` ahead of the command word ends with status 2 by design.
ignoreFailure=1 timeCommands "$runs" "$build/bench/startup.json" \
  "${names[0]}" "$noop" "${names[1]}" "$kelv version" "${names[2]}" "$kelv --help"
echo "$timingMethod"

for i in "${!names[@]}"; do
  printf '%s median: %.2f ms\n' "${names[$i]}" "${medians[$i]}"
done
for i in 1 2; do
  label=${names[$i]#kelv }
  label=${label#--}
  awk -v label="$label" -v k="${medians[$i]}" -v n="${medians[0]}" \
    'BEGIN { printf "ratio %s/noop: %.2f (target at most 1.5)\n", label, k / n }'
  figure "startup.$label" "$(ratio "${medians[$i]}" "${medians[0]}")"
done
if [ "${#cpuMeans[@]}" -gt 0 ]; then
  awk -v k="${cpuMeans[1]}" -v n="${cpuMeans[0]}" 'BEGIN {
    printf "CPU time (user + system) of a run: noop %.2f ms, kelv version %.2f ms, ratio %.2f\n",
      n, k, k / n }'
  figure startup.version_cpu "$(ratio "${cpuMeans[1]}" "${cpuMeans[0]}")"
fi
# The page faults of one run (the mean of 50, as perf counts them), beside the no-op's.
if command -v perf >/dev/null && perf stat -e minor-faults true >/dev/null 2>&1; then
  faults() { perf stat -x, -r 50 -e minor-faults "$@" 2>&1 >/dev/null | awk -F, '/faults/ { printf "%d", $1 }'; }
  kelvFaults=$(faults "$kelv" version)
  noopFaults=$(faults "$noop")
  echo "page faults of a run: noop $noopFaults, kelv version $kelvFaults (target at most 70)"
  figure startup.faults "$kelvFaults"
else
  echo "skipped: perf cannot count page faults here"
  figure startup.faults "skipped: perf cannot count page faults"
fi
