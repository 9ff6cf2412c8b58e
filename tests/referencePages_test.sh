#!/usr/bin/env bash
# The manual pages and docs/ of a build tree: every command that the built kelv's help lists
# (walked through `kelv help ...`, not through the generator) has its manual page and its
# Markdown page; docs/ is what the command tree gives now; every page renders with man -l
# without a warning and has a NAME line that whatis can read.
# Usage: referencePages_test.sh BUILD_DIR SOURCE_DIR. Exit 77: skipped.
set -euo pipefail

build=$1
source=$2
regenerate="cmake --build $build --target docs, then commit docs/"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in man lexgrog; do
  command -v "$tool" >/dev/null || fail "$tool is missing: bash scripts/install-deps"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelv-pages.XXXXXX")
trap 'rm -rf "$work"' EXIT

# docs/ against what the generator writes now. A build with another default address shows
# that address in the pages, so only a build with the stock settings can compare.
if grep -q '^KELV_DEFAULT_URL:STRING=https://api.kelvora.io$' "$build/CMakeCache.txt"; then
  "$build/docgen/kelv-docgen" markdown 0 "$work/docs" || fail "kelv-docgen markdown failed"
  mkdir -p "$work/committed"
  cp "$source"/docs/kelv*.md "$work/committed/" 2>/dev/null || true
  diff -ru "$work/committed" "$work/docs" >"$work/docs.diff" ||
    { head -n 60 "$work/docs.diff" >&2; fail "docs/ is not what the command tree gives: run $regenerate"; }
else
  echo "note: KELV_DEFAULT_URL is not the stock one; docs/ not compared" >&2
fi

# The command paths, from the help of the built kelv.
paths=()
walk() {
  paths+=("$*")
  local help
  help=$(HOME="$work" "$build/kelv" help "$@" 2>"$work/help.err") ||
    fail "kelv help $*: status $?: $(cat "$work/help.err")"
  local word
  for word in $(sed -n '/^Available Commands:/,/^$/p' <<<"$help" | sed '1d' | awk '{print $1}'); do
    [ "$word" = help ] || walk "$@" "$word"
  done
}
walk
[ ${#paths[@]} -gt 30 ] || fail "only ${#paths[@]} commands found in the help: ${paths[*]}"
# The hidden command that users run has its page too.
paths+=("completion")

for path in "${paths[@]}"; do
  name=kelv${path:+-${path// /-}}
  [ -f "$source/docs/$name.md" ] || fail "no docs/$name.md for 'kelv $path': run $regenerate"
  page=$build/man/$name.1.gz
  [ -f "$page" ] || fail "no manual page $name.1.gz for 'kelv $path'"
  # The whole command path as typed, in the synopsis.
  zcat "$page" | grep -q "^kelv${path:+ $path} " || fail "$name.1: no synopsis line for 'kelv $path'"
done
pages=("$build"/man/*.1.gz "$build"/man/emulator/*.1.gz)
[ ${#pages[@]} -eq $((${#paths[@]} + 1)) ] ||
  fail "${#pages[@]} manual pages for ${#paths[@]} commands and the emulator: $(ls "$build/man")"

for page in "${pages[@]}"; do
  rendered=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>"$work/warnings") ||
    fail "man -l $page: status $?"
  [ ! -s "$work/warnings" ] || fail "man -l $page warned: $(cat "$work/warnings")"
  for heading in NAME SYNOPSIS DESCRIPTION; do
    grep -q "^$heading" <<<"$rendered" || fail "$page renders without $heading"
  done
  lexgrog "$page" >/dev/null || fail "whatis cannot read the NAME line of $page"
done
echo "ok: ${#pages[@]} manual pages; docs/ current"
