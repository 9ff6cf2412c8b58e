#!/usr/bin/env bash
# The Debian packages kelv and kelvora-emulator: a distribution build tree is configured
# under BUILD_DIR/distro (-DKELV_DISTRO_BUILD=ON; kelv and the emulator with their pages and
# scripts, no tests or benchmarks), packaged with cpack, checked by lintian (any error or
# warning fails), their control fields read, both unpacked into a scratch root and their
# files listed, and the unpacked programs run.
# Usage: debianPackage_test.sh BUILD_DIR SOURCE_DIR. Exit 77: skipped.
# KELV_PACKAGE_TEST_JOBS (default 4) sets the jobs of the distribution build.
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
for tool in cmake cpack dpkg-deb dpkg-shlibdeps lintian readelf; do
  command -v "$tool" >/dev/null || fail "$tool is missing: bash scripts/install-deps"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelv-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The distribution build, kept under the build tree so that a second run only rebuilds what
# changed. A build tree that is one already is packaged as it is (building it here would
# relink kelv under the feet of the tests running beside this one).
if grep -q '^KELV_DISTRO_BUILD:BOOL=ON$' "$build/CMakeCache.txt"; then
  distro=$build
else
  distro=$build/distro
  cmake -S "$source" -B "$distro" -DCMAKE_BUILD_TYPE=Release -DKELV_DISTRO_BUILD=ON \
    -DKELV_TESTS=OFF -DKELV_BENCH=OFF >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; fail "configuring the distribution build failed"; }
  cmake --build "$distro" -j "${KELV_PACKAGE_TEST_JOBS:-4}" --target kelv kelvora-emulator \
    kelv_man kelv_completion kelv_changelog >"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log" >&2; fail "building the distribution build failed"; }
fi

version=$(HOME=/nonexistent "$distro/kelv" version | sed -n 's/^Version: //p')
[ -n "$version" ] || fail "the distribution build's kelv printed no version"
arch=$(dpkg --print-architecture)

cpack -G DEB --config "$distro/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
shopt -s nullglob
debs=("$work"/out/*.deb)
names=$(for deb in "${debs[@]}"; do basename "$deb"; done | LC_ALL=C sort | tr '\n' ' ')
[ "$names" = "kelv_${version}_${arch}.deb kelvora-emulator_${version}_${arch}.deb " ] ||
  fail "packages made: ${names:-none}"
kelvDeb=$work/out/kelv_${version}_${arch}.deb
emulatorDeb=$work/out/kelvora-emulator_${version}_${arch}.deb

# lintian: no tag at all (its tags go to standard output), and a status of 0. (Run as
# root, it notes on standard error that it would rather not be.)
status=0
lintian --fail-on error,warning "$kelvDeb" "$emulatorDeb" >"$work/lintian.log" \
  2>"$work/lintian.err" || status=$?
[ "$status" -eq 0 ] && [ ! -s "$work/lintian.log" ] ||
  fail "lintian (status $status):
$(cat "$work/lintian.log" "$work/lintian.err")"

# Control fields.
cache() { sed -n "s/^$1:STRING=//p" "$distro/CMakeCache.txt"; }
for deb in "$kelvDeb" "$emulatorDeb"; do
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Version)" = "$version" ] || fail "$deb: Version: $(field Version)"
  [ "$(field Architecture)" = "$arch" ] || fail "$deb: Architecture: $(field Architecture)"
  [ "$(field Maintainer)" = "$(cache KELV_PACKAGE_MAINTAINER)" ] ||
    fail "$deb: Maintainer: $(field Maintainer)"
  [ "$(field Homepage)" = "$(cache KELV_PACKAGE_HOMEPAGE)" ] || fail "$deb: Homepage: $(field Homepage)"
done
[ "$(dpkg-deb -f "$kelvDeb" Package)" = kelv ] || fail "Package: $(dpkg-deb -f "$kelvDeb" Package)"
[ "$(dpkg-deb -f "$emulatorDeb" Package)" = kelvora-emulator ] ||
  fail "Package: $(dpkg-deb -f "$emulatorDeb" Package)"
# Each package depends on the shared libraries its own programs link: kelv on the
# distribution's OpenSSL, libyaml and glog, and not on the emulator's HTTP server.
has() { grep -Eq "(^|, )$2( |,|$)" <<<"$1"; }
kelvDepends=$(dpkg-deb -f "$kelvDeb" Depends)
for dep in libc6 libssl3 libyaml-0-2 'libgoogle-glog[0-9a-z]*'; do
  has "$kelvDepends" "$dep" || fail "kelv's Depends lacks $dep: $kelvDepends"
done
! has "$kelvDepends" 'libcpp-httplib[0-9a-z.]*' || fail "kelv depends on cpp-httplib: $kelvDepends"
emulatorDepends=$(dpkg-deb -f "$emulatorDeb" Depends)
# The emulator serves over Beast and OpenSSL; the HTTP library of the tests is no dependency.
for dep in libc6 libssl3 libyaml-0-2; do
  has "$emulatorDepends" "$dep" || fail "kelvora-emulator's Depends lacks $dep: $emulatorDepends"
done
! has "$emulatorDepends" 'libcpp-httplib[0-9a-z.]*' ||
  fail "kelvora-emulator depends on cpp-httplib: $emulatorDepends"

# Both unpacked into a scratch root: their files, exactly.
root=$work/root
dpkg-deb -x "$kelvDeb" "$root"
dpkg-deb -x "$emulatorDeb" "$root"
expected=(
  usr/bin/kelv
  usr/bin/kelvora-emulator
  usr/share/doc/kelv/README.md
  usr/share/doc/kelv/copyright
  usr/share/doc/kelv/changelog.gz
  usr/share/doc/kelvora-emulator/README.md
  usr/share/doc/kelvora-emulator/copyright
  usr/share/doc/kelvora-emulator/changelog.gz
  usr/share/man/man1/kelvora-emulator.1.gz
)
for sample in "$source"/emulator/samples/*; do
  expected+=("usr/share/doc/kelvora-emulator/samples/$(basename "$sample")")
done
for page in "$distro"/man/kelv*.1.gz; do
  expected+=("usr/share/man/man1/$(basename "$page")")
done
if "$distro/kelv" completion bash >/dev/null 2>&1; then
  expected+=(
    usr/share/bash-completion/completions/kelv
    usr/share/fish/vendor_completions.d/kelv.fish
    usr/share/zsh/vendor-completions/_kelv
  )
fi
actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
[ "$actual" = "$wanted" ] || fail "files differ:
$(diff <(echo "$wanted") <(echo "$actual") || true)"
cmp -s "$root/usr/share/doc/kelv/README.md" "$source/README.md" ||
  fail "README.md differs from the source tree's"
cmp -s "$root/usr/share/doc/kelvora-emulator/README.md" "$source/emulator/README.md" ||
  fail "the emulator's README.md differs from the source tree's"

# The packaged kelv: position-independent, bound at start-up with read-only relocations,
# stripped, linked to the shared OpenSSL and libyaml; it runs and is the distribution build.
kelv=$root/usr/bin/kelv
readelf -h "$kelv" | grep -q 'Type:.*DYN' || fail "the packaged kelv is not position-independent"
readelf -d "$kelv" | grep -q 'BIND_NOW' || fail "the packaged kelv is not linked with -z now"
readelf -lW "$kelv" | grep -q 'GNU_RELRO' || fail "the packaged kelv is not linked with -z relro"
! readelf -S "$kelv" | grep -q '\.symtab' || fail "the packaged kelv is not stripped"
needed=$(readelf -d "$kelv" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
for library in libssl.so libcrypto.so libyaml-0.so libglog.so; do
  grep -q "$library" <<<"$needed" || fail "the packaged kelv does not load $library: $needed"
done
out=$(HOME="$work" "$kelv" version) || fail "kelv version: status $?"
[ "$out" = "$(HOME="$work" "$distro/kelv" version)" ] || fail "unpacked kelv version printed: $out"
HOME="$work" "$root/usr/bin/kelvora-emulator" --help >/dev/null 2>&1 ||
  fail "the unpacked kelvora-emulator --help failed"
echo "ok: $(basename "$kelvDeb") (Depends: $kelvDepends), $(basename "$emulatorDeb")"
echo "kelv version from the scratch root:"
echo "$out"
