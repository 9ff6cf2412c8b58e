#!/usr/bin/env bash
# The Debian package of a build tree: made with cpack into a temporary directory, its
# control fields read, its files unpacked with dpkg-deb -x and listed, and the unpacked kelv
# run. Usage: debianPackage_test.sh BUILD_DIR SOURCE_DIR. Exit 77: skipped.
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
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || fail "$tool is missing: bash scripts/install-deps"
done

# The package's version is the one that the built kelv says it is.
version=$(HOME=/nonexistent "$build/kelv" version | sed -n 's/^Version: //p')
[ -n "$version" ] || fail "the built kelv printed no version"

work=$(mktemp -d "${TMPDIR:-/tmp}/kelv-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
shopt -s nullglob
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one .deb, found: ${debs[*]:-none}"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "kelv_${version}_${arch}.deb" ] || fail "file name $(basename "$deb")"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kelv ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
# libc6 from dpkg-shlibdeps, and each package that cmake/Package.cmake names itself (none
# at present).
named=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_DEPENDS "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
named=$(sed 's/([^)]*)//g' <<<"$named")  # the names without their versions
for dep in libc6 ${named//,/ }; do
  # A whole name in the comma-separated list, with or without a version.
  grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
# kelv links its HTTP client and TLS statically: no libcurl to pull in.
! grep -Eq "(^|, )libcurl" <<<"$depends" || fail "Depends names libcurl: $depends"

# The files, exactly; completion scripts when this kelv can print them.
dpkg-deb -x "$deb" "$work/root"
# Where the package puts its files (the generator's prefix), relative to the root it is
# unpacked into: the directory above the one that holds kelv.
program=$(cd "$work/root" && find . -path '*/bin/kelv' | head -n 1)
[ -n "$program" ] || fail "no bin/kelv in the package"
prefix=$(dirname "$(dirname "${program#./}")")
# A distribution package installs into the distribution's own prefix.
[ "$prefix" = usr ] || fail "the package installs under $prefix, not usr"
expected=(
  "$prefix/bin/kelv"
  "$prefix/bin/kelvora-emulator"
  "$prefix/share/doc/kelv/README.md"
)
if "$build/kelv" completion bash >/dev/null 2>&1; then
  expected+=(
    "$prefix/share/bash-completion/completions/kelv"
    "$prefix/share/fish/vendor_completions.d/kelv.fish"
    "$prefix/share/zsh/vendor-completions/_kelv"
  )
else
  echo "note: this kelv has no completion command; no completion scripts expected" >&2
fi
actual=$(cd "$work/root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
[ "$actual" = "$wanted" ] || fail "files differ:
$(diff <(echo "$wanted") <(echo "$actual") || true)"
for program in kelv kelvora-emulator; do
  [ -x "$work/root/$prefix/bin/$program" ] || fail "$prefix/bin/$program is not executable"
done
cmp -s "$work/root/$prefix/share/doc/kelv/README.md" "$source/README.md" ||
  fail "README.md differs from the source tree's"

# The unpacked kelv runs, knows its version, and prints the packaged bash script.
kelv=$work/root/$prefix/bin/kelv
out=$(HOME="$work" "$kelv" version) || fail "kelv version: status $?"
# The same build: every line, the time and the commit too.
[ "$out" = "$(HOME="$work" "$build/kelv" version)" ] || fail "unpacked kelv version printed: $out"
if [ -e "$work/root/$prefix/share/bash-completion/completions/kelv" ]; then
  HOME="$work" "$kelv" completion bash >"$work/bash" || fail "kelv completion bash: status $?"
  cmp -s "$work/bash" "$work/root/$prefix/share/bash-completion/completions/kelv" ||
    fail "the packaged bash script is not what the unpacked kelv prints"
  [ -s "$work/bash" ] || fail "empty bash completion script"
fi
echo "ok: $(basename "$deb"), Depends: $depends"
