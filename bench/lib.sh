# Shared by the whole-process benchmarks: times commands side by side and leaves their medians,
# measures peak memory, and hands figures to scripts/bench. The work directory, the isolated
# HOME and the emulator's start come from scripts/lib.sh, sourced here.
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
#
# timeCommands RUNS JSON NAME COMMAND [NAME COMMAND ...]
#   Sets `medians` (milliseconds, in the order given), `cpuMeans` (the mean user plus system
#   time of a run, milliseconds; with hyperfine only) and `timingMethod` (one line saying how
#   they were taken). With hyperfine the runs are interleaved: `rounds` rounds (default RUNS,
#   at most RUNS) each run every command RUNS/rounds times, in the given order and then in the
#   reverse one, so that a burst of load from elsewhere on the machine falls on all commands
#   alike; the median is taken over the runs of every round. The first round starts with
#   `warmup` runs of each command (default 20), the later ones with `roundWarmup` (default 0).
#   Commands run without a shell unless `useShell=1` is set (for pipelines and redirections).
#   The merged figures go to JSON. Without hyperfine: 30 batches of 10 runs each, timed with
#   date; the median of the batch means. Commands that end with a non-zero status by design
#   are timed when `ignoreFailure=1` is set.
timeCommands() {
  local runs=$1 json=$2
  shift 2
  local names=() commands=()
  while [ $# -gt 0 ]; do
    names+=("$1")
    commands+=("$2")
    shift 2
  done
  medians=()
  cpuMeans=()
  if ! command -v hyperfine >/dev/null; then
    local command
    for command in "${commands[@]}"; do medians+=("$(batchMedian "$command")"); done
    timingMethod="hyperfine not found: 30 batches of 10 runs each, timed with date"
    return
  fi
  local total=${rounds:-$runs}
  [ "$total" -gt "$runs" ] && total=$runs
  local perRound=$(((runs + total - 1) / total))
  local options=(--style basic)
  [ "${useShell:-0}" = 1 ] || options+=(-N)
  [ "${ignoreFailure:-0}" = 1 ] && options+=(--ignore-failure)
  mkdir -p "$(dirname "$json")"
  local round i args parts=()
  for ((round = 0; round < total; round++)); do
    args=()
    for i in "${!names[@]}"; do
      ((round % 2 == 1)) && i=$((${#names[@]} - 1 - i))
      args+=(-n "${names[$i]}" "${commands[$i]}")
    done
    local warm=${roundWarmup:-0}
    ((round == 0)) && warm=${warmup:-20}
    hyperfine "${options[@]}" --warmup "$warm" --runs "$perRound" \
      --export-json "$json.$round" "${args[@]}" >/dev/null 2>&1 || {
      echo "timeCommands: hyperfine failed; its messages:" >&2
      hyperfine "${options[@]}" --runs 1 "${args[@]}" >&2 || true
      return 1
    }
    parts+=("$json.$round")
  done
  jq -s '[.[].results[]] | group_by(.command)
    | map({command: .[0].command, times: [.[].times[]] | sort,
           cpu: ([.[] | .user + .system] | add / length)})
    | map(. + {median: (.times | if length % 2 == 1 then .[length / 2 | floor]
                        else (.[length / 2 - 1] + .[length / 2]) / 2 end)})
    | {results: .}' "${parts[@]}" >"$json"
  rm -f "${parts[@]}"
  local name
  for name in "${names[@]}"; do
    medians+=("$(jq -r --arg n "$name" '.results[] | select(.command == $n) | .median * 1000' "$json")")
    cpuMeans+=("$(jq -r --arg n "$name" '.results[] | select(.command == $n) | .cpu * 1000' "$json")")
  done
  timingMethod="hyperfine: $((total * perRound)) runs each, interleaved in $total rounds, figures in $json"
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

# peakKiB COMMAND [ARGS...]: the maximum resident set size of one run, in KiB, as GNU time
# reports it; the command's output is discarded.
peakKiB() {
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}

# runsDefault FULL QUICK: RUNS when set, else QUICK under BENCH_QUICK=1, else FULL.
runsDefault() {
  if [ -n "${RUNS:-}" ]; then
    echo "$RUNS"
  elif [ "${BENCH_QUICK:-0}" = 1 ]; then
    echo "$2"
  else
    echo "$1"
  fi
}

# figure NAME VALUE...: one line "NAME VALUE..." for scripts/bench, appended to the file
# named by BENCH_FIGURES; nothing when it is unset (a script run alone).
figure() {
  if [ -n "${BENCH_FIGURES:-}" ]; then echo "$*" >>"$BENCH_FIGURES"; fi
}

# ratio A B: A / B with four decimals.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'
}

# requireTools SCRIPT TOOL...: ends the script with a message naming SCRIPT and the first
# missing tool.
requireTools() {
  local script=$1 tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "$script: $tool is missing (bash scripts/install-deps)" >&2
      exit 1
    fi
  done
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
