#!/usr/bin/env bash
# How kelv reports a platform that fails: starts kelvora-emulator with the demo seed and four
# fault rules on a free loopback port, runs one kelv command against each (a 500, a 429, a
# connection dropped before the request is carried out, one dropped after it, which the
# listing then shows), prints what kelv printed and its exit status, then the emulator's
# request log, and stops the emulator.
#
#   bash emulator/samples/faults.sh [BUILD_DIR]      (default: build)
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
work=$(mktemp -d)
trap 'kill "$emulator" 2>/dev/null; wait "$emulator" 2>/dev/null; rm -rf "$work"' EXIT

"$build/kelvora-emulator" --demo \
  --fail 'GET /environments/api/environments=500' \
  --fail 'GET /cluster/*=429' \
  --fail 'GET /config/api/cloudProviders=drop' \
  --fail 'POST /catalog/api/catalogs=drop-after' \
  >"$work/out" 2>"$work/log" &
emulator=$!
until grep -q 'listening on' "$work/out"; do sleep 0.05; done

export HOME="$work" KELVORA_URL=${KELVORA_URL:-$(sed -n 's/.* listening on //p' "$work/out")}
export KELVORA_TOKEN=demo-key-0123456789abcdef
for command in "environments get" "clusters get" "raw config cloudProviders" \
  "catalogs create made-anyway" "catalogs get"; do
  echo "\$ kelv $command"
  # shellcheck disable=SC2086  # the command's words are split on purpose
  "$build/kelv" $command
  status=$?
  echo
  echo "[exit status $status]"
  echo
done
echo "The emulator's log:"
cat "$work/log"
