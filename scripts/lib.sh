# shellcheck shell=bash
# Shared by the scripts that run kelv against a local server (scripts/demo and the
# whole-process benchmarks, through bench/lib.sh): a work directory removed on exit with the
# processes the script started, a HOME without the developer's kelv settings, and the
# emulator started on a free loopback port.
#
# startWork NAME
#   Makes the temporary directory `work` (kelv-NAME.XXXXXX under TMPDIR or /tmp) and sets
#   the traps: on exit every process recorded in `workPids` is stopped (by its id) and
#   waited for, and `work` removed; an interrupt or a termination exits with status 130.
#   A script records a process it starts in the background with `workPids+=($!)`.
startWork() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/kelv-$1.XXXXXX")
  workPids=()
  trap stopWork EXIT
  trap 'exit 130' INT TERM
}

stopWork() {
  local pid
  for pid in "${workPids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}

# isolateHome: HOME is `work`/home, and none of the variables that would bring the
# developer's address, token or sealing key into a run is set.
isolateHome() {
  mkdir -p "$work/home"
  export HOME="$work/home"
  unset KELVORA_URL KELVORA_TOKEN URL TOKEN KELVORA_INSECURE_CONNECTION KELVORA_TOKEN_SEALING_KEY
}

# startEmulator SCRIPT EMULATOR [ARGS...]
#   Starts EMULATOR on 127.0.0.1 and a free port with ARGS, its standard output in
#   `work`/emulator.out and its log in `work`/emulator.log, records it in `workPids`, and
#   waits for its line "kelvora-emulator listening on ADDRESS", looking every 0.1 s,
#   `emulatorTries` times (default 100, so 10 s). Sets `address` and
#   `emulatorPid`. When the emulator ends before that line, the script ends with
#   "SCRIPT: the emulator did not start:" and the emulator's log; when the line never comes,
#   with "SCRIPT: the emulator printed no address" (the emulator is stopped on exit).
startEmulator() {
  local script=$1 binary=$2
  shift 2
  "$binary" --address 127.0.0.1 --port 0 "$@" >"$work/emulator.out" 2>"$work/emulator.log" &
  emulatorPid=$!
  workPids+=("$emulatorPid")
  address=""
  local alive
  for _ in $(seq 1 "${emulatorTries:-100}"); do
    alive=1
    kill -0 "$emulatorPid" 2>/dev/null || alive=0
    # Read after the check, so that a line printed just before the end still counts.
    address=$(sed -n 's/^kelvora-emulator listening on //p' "$work/emulator.out")
    [ -n "$address" ] && return 0
    if [ "$alive" = 0 ]; then
      echo "$script: the emulator did not start:" >&2
      cat "$work/emulator.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "$script: the emulator printed no address" >&2
  exit 1
}
