# Shared by the whole-process benchmarks: times commands and leaves their medians.
#
# timeCommands RUNS JSON NAME COMMAND [NAME COMMAND ...]
#   Sets `medians` (milliseconds, in the order given) and `timingMethod` (one line saying how
#   they were taken). With hyperfine: 20 warm-up runs and RUNS timed runs of each command,
#   without a shell, output discarded, the full figures in JSON. Without it: 30 batches of 10
#   runs each, timed with date; the median of the batch means. Commands that end with a
#   non-zero status by design are timed when `ignoreFailure=1` is set.
timeCommands() {
  local runs=$1 json=$2
  shift 2
  local names=() commands=() args=()
  while [ $# -gt 0 ]; do
    names+=("$1")
    commands+=("$2")
    args+=(-n "$1" "$2")
    shift 2
  done
  medians=()
  if command -v hyperfine >/dev/null; then
    local ignore=()
    [ "${ignoreFailure:-0}" = 1 ] && ignore=(--ignore-failure)
    mkdir -p "$(dirname "$json")"
    hyperfine -N "${ignore[@]}" --warmup 20 --runs "$runs" --style basic \
      --export-json "$json" "${args[@]}" >/dev/null
    local name
    for name in "${names[@]}"; do
      medians+=("$(jq -r --arg n "$name" '.results[] | select(.command == $n) | .median * 1000' "$json")")
    done
    timingMethod="hyperfine: $runs runs each, figures in $json"
  else
    local command
    for command in "${commands[@]}"; do medians+=("$(batchMedian "$command")"); done
    timingMethod="hyperfine not found: 30 batches of 10 runs each, timed with date"
  fi
}

# The median over 30 batches of the mean time of one run of the command, in milliseconds.
batchMedian() {
  local means=() start end batch run
  for ((batch = 0; batch < 30; batch++)); do
    start=$(date +%s%N)
    for ((run = 0; run < 10; run++)); do eval "$1" >/dev/null 2>&1 || true; done
    end=$(date +%s%N)
    means+=("$(((end - start) / 10))")
  done
  printf '%s\n' "${means[@]}" | sort -n | sed -n 15p | awk '{ printf "%.6f", $1 / 1e6 }'
}

# requireBuilt SCRIPT BINARY...: ends the script with a message naming SCRIPT when one of the
# binaries is not built (in $build, the build directory).
requireBuilt() {
  local script=$1 binary
  shift
  for binary in "$@"; do
    if [ ! -x "$binary" ]; then
      echo "$script: $binary is missing; build first (cmake --build ${build:-build})" >&2
      exit 1
    fi
  done
}
