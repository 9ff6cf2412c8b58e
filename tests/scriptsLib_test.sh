#!/usr/bin/env bash
# startEmulator of scripts/lib.sh with the built emulator and with stand-ins that fail: the
# address of one that listens; a clear end, with the emulator's own words, for one that dies
# before it listens or never says where it listens; and on the script's exit only the
# process it started is stopped, and its work directory removed.
#
#   bash tests/scriptsLib_test.sh BUILD_DIR
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kelv-scripts-lib-test.XXXXXX")
# A process of the test's own, which no script's cleanup may touch.
sleep 300 &
bystander=$!
trap 'kill "$bystander" 2>/dev/null; wait "$bystander" 2>/dev/null; rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL ($case): $*" >&2
  failures=$((failures + 1))
}

# Stand-ins for the emulator: one that dies first, one that runs but never says where it
# listens (it leaves its process id), one that says so and ends at once.
cat >"$tmp/dies" <<'SH'
#!/bin/sh
echo "cannot listen on 127.0.0.1: address in use" >&2
exit 3
SH
cat >"$tmp/silent" <<SH
#!/bin/sh
echo \$\$ >"$tmp/silent.pid"
exec sleep 300
SH
cat >"$tmp/brief" <<'SH'
#!/bin/sh
echo "kelvora-emulator listening on http://127.0.0.1:9"
SH
chmod +x "$tmp/dies" "$tmp/silent" "$tmp/brief"

# runLib EMULATOR [ARGS...]: a script that starts EMULATOR with startEmulator and prints
# "ADDRESS PID"; its status in `status`, its outputs in $tmp/out and $tmp/err.
runLib() {
  TMPDIR="$tmp" emulatorTries=5 bash -c '
    set -euo pipefail
    source "$1/scripts/lib.sh"
    shift
    startWork libtest
    startEmulator libtest "$@"
    echo "$address $emulatorPid"' _ "$repo" "$@" >"$tmp/out" 2>"$tmp/err"
  status=$?
}

# checkAfter PID: the script's emulator and its work directory are gone, the bystander not.
checkAfter() {
  if [ -n "$1" ] && kill -0 "$1" 2>/dev/null; then fail "the emulator $1 still runs"; fi
  kill -0 "$bystander" 2>/dev/null || fail "the bystander was stopped"
  if compgen -G "$tmp/kelv-libtest.*" >/dev/null; then fail "the work directory is left"; fi
}

case="listens"
runLib "$build/kelvora-emulator" --demo
read -r address pid <"$tmp/out"
[ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/err")"
[[ "$address" =~ ^http://127\.0\.0\.1:[0-9]+$ ]] || fail "address '$address'"
checkAfter "$pid"

case="dies before it listens"
runLib "$tmp/dies"
[ "$status" -eq 1 ] || fail "status $status"
expected=$'libtest: the emulator did not start:\ncannot listen on 127.0.0.1: address in use'
[ "$(cat "$tmp/err")" = "$expected" ] || fail "stderr: $(cat "$tmp/err")"
[ ! -s "$tmp/out" ] || fail "stdout: $(cat "$tmp/out")"
checkAfter ""

case="never says where it listens"
runLib "$tmp/silent"
[ "$status" -eq 1 ] || fail "status $status"
[ "$(cat "$tmp/err")" = "libtest: the emulator printed no address" ] ||
  fail "stderr: $(cat "$tmp/err")"
checkAfter "$(cat "$tmp/silent.pid" 2>/dev/null)"

case="says where it listens and ends"
runLib "$tmp/brief"
[ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/err")"
[ "$(cut -d' ' -f1 "$tmp/out")" = "http://127.0.0.1:9" ] || fail "stdout: $(cat "$tmp/out")"
checkAfter ""

if [ "$failures" -ne 0 ]; then
  echo "scriptsLib_test.sh: $failures failures" >&2
  exit 1
fi
echo "scriptsLib_test.sh: every case passed"
