#!/usr/bin/env bash
# Times the start-up of the built kelv against a process that does nothing and prints the
# medians and the ratios kelv/noop (the target is a ratio of at most 3; it is printed, not
# enforced).
#
#   bash bench/startup.sh [BUILD_DIR]      (default: build)
#
# With hyperfine: 20 warm-up runs and 300 timed runs of each command, without a shell,
# output discarded; the full figures go to BUILD_DIR/bench/startup.json. Without it: 30
# batches of 10 runs each, timed with date; the median of the batch means is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
kelv="$build/kelv"
noop="$build/bench/noop"
for binary in "$kelv" "$noop"; do
  if [ ! -x "$binary" ]; then
    echo "startup.sh: $binary is missing; build first (cmake --build $build)" >&2
    exit 1
  fi
done
"$kelv" version >/dev/null || { echo "startup.sh: '$kelv version' fails" >&2; exit 1; }

# The runs must not see the developer's configuration.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
unset KELVORA_URL KELVORA_TOKEN URL TOKEN KELVORA_INSECURE_CONNECTION KELVORA_TOKEN_SEALING_KEY

names=("noop" "kelv version" "kelv --help")
commands=("$noop" "$kelv version" "$kelv --help")
medians=()

if command -v hyperfine >/dev/null; then
  json="$build/bench/startup.json"
  args=()
  for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]}"); done
  # `kelv --help` ahead of the command word ends with status 2 by design.
  hyperfine -N --ignore-failure --warmup 20 --runs 300 --style basic \
    --export-json "$json" "${args[@]}" >/dev/null
  for name in "${names[@]}"; do
    medians+=("$(jq -r --arg n "$name" '.results[] | select(.command == $n) | .median * 1000' "$json")")
  done
  echo "hyperfine: 300 runs each, figures in $json"
else
  # Median over batches of the mean time of one run, in milliseconds.
  batchMedian() {
    local means=() start end batch run
    for ((batch = 0; batch < 30; batch++)); do
      start=$(date +%s%N)
      for ((run = 0; run < 10; run++)); do $1 >/dev/null 2>&1 || true; done
      end=$(date +%s%N)
      means+=("$(( (end - start) / 10 ))")
    done
    printf '%s\n' "${means[@]}" | sort -n | sed -n 15p | awk '{ printf "%.6f", $1 / 1e6 }'
  }
  for command in "${commands[@]}"; do medians+=("$(batchMedian "$command")"); done
  echo "hyperfine not found: 30 batches of 10 runs each, timed with date"
fi

for i in "${!names[@]}"; do
  printf '%s median: %.2f ms\n' "${names[$i]}" "${medians[$i]}"
done
for i in 1 2; do
  label=${names[$i]#kelv }
  label=${label#--}
  awk -v label="$label" -v k="${medians[$i]}" -v n="${medians[0]}" \
    'BEGIN { printf "ratio %s/noop: %.2f (target at most 3)\n", label, k / n }'
done
