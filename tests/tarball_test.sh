#!/usr/bin/env bash
# The tarball of a build tree (cpack -G TGZ): its name, its files exactly, the unpacked kelv
# run, stripped, loading the same libraries as the built one.
# Usage: tarball_test.sh BUILD_DIR SOURCE_DIR. Exit 77: skipped.
set -euo pipefail

build=$1
source=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if grep -q '^KELV_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt"; then
  # Its binaries need the sanitizer runtimes: not a package anyone installs.
  echo "skipped: a sanitizer build is not packaged" >&2
  exit 77
fi
for tool in cpack readelf; do
  command -v "$tool" >/dev/null || fail "$tool is missing: bash scripts/install-deps"
done

version=$(HOME=/nonexistent "$build/kelv" version | sed -n 's/^Version: //p')
[ -n "$version" ] || fail "the built kelv printed no version"
case "$(uname -m)" in
  x86_64) arch=amd64 ;;
  aarch64) arch=arm64 ;;
  *) arch=$(uname -m) ;;
esac
name=kelv-$version-linux-$arch

work=$(mktemp -d "${TMPDIR:-/tmp}/kelv-tgz.XXXXXX")
trap 'rm -rf "$work"' EXIT

cpack -G TGZ --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G TGZ failed"; }
[ -f "$work/out/$name.tar.gz" ] || fail "no $name.tar.gz: $(ls "$work/out")"

mkdir "$work/root"
tar -xzf "$work/out/$name.tar.gz" -C "$work/root"
# The unpacked kelv and README, as the tarball lays them out under its top directory.
packagedKelv=$name/bin/kelv
packagedReadme=$name/share/doc/kelv/README.md
expected=(
  "$packagedKelv"
  "$packagedReadme"
  "$name/share/doc/kelv/copyright"
  "$name/share/doc/kelv/changelog.gz"
)
for page in "$build"/man/kelv*.1.gz; do
  expected+=("$name/share/man/man1/$(basename "$page")")
done
[ ${#expected[@]} -gt 30 ] || fail "the build wrote only $((${#expected[@]} - 4)) manual pages"
if "$build/kelv" completion bash >/dev/null 2>&1; then
  expected+=(
    "$name/share/bash-completion/completions/kelv"
    "$name/share/fish/vendor_completions.d/kelv.fish"
    "$name/share/zsh/site-functions/_kelv"
  )
fi
actual=$(cd "$work/root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
[ "$actual" = "$wanted" ] || fail "files differ:
$(diff <(echo "$wanted") <(echo "$actual") || true)"
cmp -s "$work/root/$packagedReadme" "$source/README.md" ||
  fail "README.md differs from the source tree's"

kelv=$work/root/$packagedKelv
out=$(HOME="$work" "$kelv" version) || fail "kelv version: status $?"
[ "$out" = "$(HOME="$work" "$build/kelv" version)" ] || fail "unpacked kelv version printed: $out"
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort; }
[ "$(needed "$kelv")" = "$(needed "$build/kelv")" ] ||
  fail "the unpacked kelv loads $(needed "$kelv"), the built one $(needed "$build/kelv")"
! readelf -S "$kelv" | grep -q '\.symtab' || fail "the packaged kelv is not stripped"
echo "ok: $name.tar.gz, kelv loads: $(needed "$kelv" | tr '\n' ' ')"
