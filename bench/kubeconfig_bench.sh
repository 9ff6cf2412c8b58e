#!/usr/bin/env bash
# Times `kelv kubeconfig get` on kubeconfig files of 200 and of 10,000 contexts (each with
# its own cluster and token user) against `kubectl config get-contexts` on the same file and
# against a static process that does nothing, and prints the medians, the ratios kelv/noop
# (200 contexts; target at most 3) and kelv/kubectl (targets at most 0.03 for 200 contexts,
# 0.05 for 10,000), and kelv's peak memory on the large file as a multiple of the file's
# size (target at most 3); they are printed, not enforced.
#
#   bash bench/kubeconfig_bench.sh [BUILD_DIR]      (default: build)
#
# Without kubectl on PATH only kelv and noop are timed ("skipped: kubectl not found"). With
# hyperfine: 20 warm-up runs and 200 timed runs of each command on the small file (60 with
# BENCH_QUICK=1, RUNS when set), a tenth of that on the large one (at least 5), interleaved
# in rounds, without a shell, output discarded; the full figures go to
# BUILD_DIR/bench/kubeconfig.N.json. Without it: 30 batches of 10 runs each, timed with
# date; the median of the batch means is printed. Environment: CONTEXTS (default "200
# 10000"), the sizes. With BENCH_FIGURES set, the figures are appended to that file as
# "kubeconfig.noop" and "kubeconfig.kubectl" (200 contexts), "kubeconfig.N.kubectl" and
# "kubeconfig.N.memory" (every other size N) lines.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
build=${1:-build}
kelv="$build/kelv"
noop="$build/bench/noop"
runs=$(runsDefault 200 60)
requireBuilt kubeconfig_bench.sh "$kelv" "$noop"

# The runs must not see the developer's configuration or kubeconfig.
startWork kubeconfig-bench
isolateHome
unset KUBECONFIG

# 200 clusters (server and certificate data), 200 token users, 200 contexts with namespaces.
measure() {
local contexts=$1 runs=$2
local file="$work/kubeconfig.$contexts"
awk -v n="$contexts" 'BEGIN {
  ca = "LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0tCk1JSUJrVENDQVRlZ0F3SUJBZ0lJYkVuY2hNYXJr"
  print "apiVersion: v1\nkind: Config\ncurrent-context: ctx-" n / 2 "\nclusters:"
  for (i = 1; i <= n; i++) {
    printf "- name: cluster-%d\n  cluster:\n", i
    printf "    server: https://10.0.%d.%d:6443\n", i / 250, i % 250
    printf "    certificate-authority-data: %s\n", ca
  }
  print "contexts:"
  for (i = 1; i <= n; i++) {
    printf "- name: ctx-%d\n  context:\n    cluster: cluster-%d\n", i, i
    printf "    user: user-%d\n    namespace: team-%d\n", i, i
  }
  print "users:"
  for (i = 1; i <= n; i++)
    printf "- name: user-%d\n  user:\n    token: token-%08d-abcdefghijklmnopqrstuvwxyz\n", i, i
}' >"$file"

local kelvCommand="$kelv kubeconfig get --file $file"
local rows
rows=$($kelvCommand | grep -c 'ctx-') || true
if [ "$rows" -ne "$contexts" ]; then
  echo "kubeconfig_bench.sh: '$kelvCommand' listed $rows contexts, not $contexts" >&2
  exit 1
fi
local names=("noop" "kelv kubeconfig get")
local commands=("$noop" "$kelvCommand")
if command -v kubectl >/dev/null; then
  local kubectlCommand="kubectl --kubeconfig $file config get-contexts"
  rows=$($kubectlCommand | grep -c 'ctx-') || true
  if [ "$rows" -ne "$contexts" ]; then
    echo "kubeconfig_bench.sh: '$kubectlCommand' listed $rows contexts, not $contexts" >&2
    exit 1
  fi
  names+=("kubectl config get-contexts")
  commands+=("$kubectlCommand")
fi

local args=() i
for i in "${!names[@]}"; do args+=("${names[$i]}" "${commands[$i]}"); done
timeCommands "$runs" "$build/bench/kubeconfig.$contexts.json" "${args[@]}"
echo "$timingMethod (a file of $contexts contexts, $(wc -c <"$file") bytes)"

for i in "${!names[@]}"; do
  printf '%s median: %.2f ms\n' "${names[$i]}" "${medians[$i]}"
done
local key=kubeconfig target=0.03
if [ "$contexts" -ne 200 ]; then key=kubeconfig.$contexts target=0.05; fi
if [ "$contexts" -eq 200 ]; then
  awk -v k="${medians[1]}" -v n="${medians[0]}" \
    'BEGIN { printf "ratio kelv/noop: %.2f (target at most 3)\n", k / n }'
  figure kubeconfig.noop "$(ratio "${medians[1]}" "${medians[0]}")"
else
  local peak size
  peak=$(peakKiB $kelvCommand)
  size=$(wc -c <"$file")
  awk -v p="$peak" -v s="$size" 'BEGIN { printf "kelv peak memory: %d KiB, %.2fx the file (target at most 3)\n", p, p * 1024 / s }'
  figure "$key.memory" "$(awk -v p="$peak" -v s="$size" 'BEGIN { printf "%.4f", p * 1024 / s }')"
fi
if [ "${#names[@]}" -eq 3 ]; then
  awk -v k="${medians[1]}" -v c="${medians[2]}" -v t="$target" \
    'BEGIN { printf "ratio kelv/kubectl: %.3f (target at most %s)\n", k / c, t }'
  figure "$key.kubectl" "$(ratio "${medians[1]}" "${medians[2]}")"
else
  echo "skipped: kubectl not found (the kubectl comparison is left out)"
  figure "$key.kubectl" "skipped: kubectl not found"
fi
}

for size in ${CONTEXTS:-200 10000}; do
  if [ "$size" -eq 200 ]; then
    measure "$size" "$runs"
  else
    measure "$size" $((runs / 10 > 5 ? runs / 10 : 5))
  fi
done
