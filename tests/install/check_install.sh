#!/usr/bin/env bash
# The library as a packager installs it and as another project uses it.
# Each build folder given is installed with DESTDIR into a staging folder of
# its own; every install must hold the same files. The first install is then
# checked with all the given build folders moved out of reach: its files, the
# names, links and search paths of its libraries, no file naming a build
# folder, and the examples built against it (two with pkg-config and plain
# g++, all through find_package in tests/install/CMakeLists.txt) giving the
# output their own checks expect, without LD_LIBRARY_PATH.
#
#   tests/install/check_install.sh BUILD_DIR [BUILD_DIR ...]
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [BUILD_DIR ...]" >&2
  exit 2
fi
unset LD_LIBRARY_PATH
prefix=/usr/local
work=$(mktemp -d)
builds=()
for b in "$@"; do
  builds+=("$(cd "$b" && pwd)")
done
moved=()
restore() {
  for b in "${moved[@]}"; do
    mv "$b.away" "$b"
  done
  rm -rf "$work"
}
trap restore EXIT
fail() {
  echo "check_install: $*" >&2
  exit 1
}
say() {
  echo "+ $*"
}

# Install every build; the same files, and the same headers, package files
# and pkg-config file, whichever preset built it.
i=0
for b in "${builds[@]}"; do
  say "DESTDIR=$work/stage$i cmake --install $b --prefix $prefix"
  DESTDIR="$work/stage$i" cmake --install "$b" --prefix "$prefix" >/dev/null
  (cd "$work/stage$i" && find . \( -type f -o -type l \) | sort) >"$work/files$i"
  if [ $i -gt 0 ]; then
    diff "$work/files0" "$work/files$i" ||
      fail "$b installs other files than ${builds[0]}"
    while read -r f; do
      case $f in
        *.so | *.so.1) ;;
        *) cmp -s "$work/stage0/$f" "$work/stage$i/$f" ||
             fail "$f differs between the installs of ${builds[0]} and $b" ;;
      esac
    done <"$work/files$i"
  fi
  i=$((i + 1))
done

stage=$work/stage0
root=$stage$prefix
lib=$root/lib
echo "installed files:"
sed "s|^\.||" "$work/files0"

# Only the libraries, the headers and the package files; nothing of the
# tests, benchmarks or examples.
allowed="lib/(libvarn|librederor)\.so(\.1)?|lib/pkgconfig/varn\.pc"
allowed+="|lib/cmake/varn/varn(Config|ConfigVersion|Targets|Targets-[a-z]+)\.cmake"
allowed+="|include/varn/[a-z_]+\.h"
others=$(grep -Ev "^\.$prefix/($allowed)\$" "$work/files0" || true)
[ -z "$others" ] || fail "installed beyond the library: $others"
for f in lib/libvarn.so.1 lib/librederor.so.1 lib/pkgconfig/varn.pc include/varn/io.h \
  lib/cmake/varn/varnConfig.cmake lib/cmake/varn/varnConfigVersion.cmake; do
  [ -f "$root/$f" ] || fail "$prefix/$f is not installed"
done
# The headers are those the examples include and those they include, no
# more: none of the library's own.
headers=$(grep -ho '^#include "[^"]*"' "$src"/examples/*.cpp | cut -d'"' -f2 | sort -u)
while :; do
  # shellcheck disable=SC2086
  more=$( (printf '%s\n' $headers; cd "$src/include" && grep -ho '^#include "[^"]*"' $headers |
    cut -d'"' -f2) | sort -u)
  [ "$more" != "$headers" ] || break
  headers=$more
done
installed=$(cd "$root/include/varn" && printf '%s\n' * | sort)
[ "$installed" = "$headers" ] ||
  fail "include/varn holds other headers than the examples include:" \
    "$(diff <(echo "$installed") <(echo "$headers") || true)"
[ "$(readlink "$lib/libvarn.so")" = libvarn.so.1 ] ||
  fail "libvarn.so does not link to libvarn.so.1"
[ "$(readlink "$lib/librederor.so")" = librederor.so.1 ] ||
  fail "librederor.so does not link to librederor.so.1"

# The installed libraries are the built ones, with only the search path
# changed: libvarn.so.1 finds librederor.so.1 beside it.
dynamic() {
  readelf -d "$1" | grep -E '\((SONAME|NEEDED|RUNPATH|RPATH)\)' | sed 's/^ *0x[0-9a-f]* *//'
}
echo "readelf -d $prefix/lib/libvarn.so.1:"
dynamic "$lib/libvarn.so.1"
dynamic_has() {
  dynamic "$1" | grep -qx "$2" || fail "$3"
}
dynamic_has "$lib/libvarn.so.1" '(SONAME) *Library soname: \[libvarn.so.1\]' \
  "libvarn.so.1 has another soname"
dynamic_has "$lib/libvarn.so.1" '(NEEDED) *Shared library: \[librederor.so.1\]' \
  "libvarn.so.1 does not need librederor.so.1"
search=$(dynamic "$lib/libvarn.so.1" | grep -E '^\((RUNPATH|RPATH)\)' |
  sed 's/^(\([A-Z]*\)).*\[\(.*\)\]$/\1 \2/' || true)
# shellcheck disable=SC2016
[ "$search" = 'RUNPATH $ORIGIN' ] ||
  fail "libvarn.so.1 searches other folders than its own: $search"
dynamic_has "$lib/librederor.so.1" '(SONAME) *Library soname: \[librederor.so.1\]' \
  "librederor.so.1 has another soname"
! dynamic "$lib/librederor.so.1" | grep -qE '^\((RUNPATH|RPATH)\)' ||
  fail "librederor.so.1 has a search path"
built_lib=$(find "${builds[0]}" -maxdepth 1 -name libvarn.so.1)
[ -n "$built_lib" ] || fail "${builds[0]} has no libvarn.so.1"
for view in "nm -D --defined-only" "readelf --version-info"; do
  cmp -s <($view "$built_lib" | sed -n '/Version needs/q;p') \
    <($view "$lib/libvarn.so.1" | sed -n '/Version needs/q;p') ||
    fail "$view of the installed libvarn.so.1 differs from the built one"
done

for b in "${builds[@]}"; do
  named=$(grep -rlF "$b" "$stage" || true)
  [ -z "$named" ] || fail "installed files name the build folder $b: $named"
done

# From here on the build folders are out of reach.
for b in "${builds[@]}"; do
  mv "$b" "$b.away"
  moved+=("$b")
done

# The examples through the package: configured, built and checked by their
# own tests.
generator=()
if command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
say "cmake -S tests/install -B $work/user ${generator[*]} -DCMAKE_PREFIX_PATH=$root" \
  "-DVARN_EXAMPLES=$src/examples"
cmake -S "$src/tests/install" -B "$work/user" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$root" -DVARN_EXAMPLES="$src/examples" >/dev/null
say "cmake --build $work/user"
cmake --build "$work/user" >"$work/build.log" 2>&1 || {
  cat "$work/build.log"
  fail "the examples do not build through find_package(varn)"
}
ldd "$work/user/hello" | grep -qF "libvarn.so.1 => $lib/libvarn.so.1" ||
  fail "the examples do not load the installed libvarn.so.1"
ldd "$work/user/hello" | grep -qF "librederor.so.1 => $lib/librederor.so.1" ||
  fail "the installed libvarn.so.1 does not load the librederor.so.1 beside it"
# Runs the examples' checks (ctest arguments $2...); $1 says how they were built.
check_examples() {
  local how=$1
  shift
  (cd "$work/user" && ctest --output-on-failure --no-tests=error "$@" >"$work/ctest.log") || {
    cat "$work/ctest.log"
    fail "an example built $how fails"
  }
  grep "tests passed" "$work/ctest.log"
}
check_examples "through find_package(varn)"

# Two examples with pkg-config and plain g++, in place of the ones just
# built, through the same checks.
export PKG_CONFIG_LIBDIR=$lib/pkgconfig PKG_CONFIG_SYSROOT_DIR=$stage
flags=$(pkg-config --cflags --libs varn)
say "pkg-config --cflags --libs varn: $flags"
for name in hello formatted_write; do
  say "g++ -o $work/user/$name examples/$name.cpp $flags -Wl,-rpath,$lib"
  rm "$work/user/$name"
  # shellcheck disable=SC2086
  g++ -o "$work/user/$name" "$src/examples/$name.cpp" $flags -Wl,-rpath,"$lib"
done
check_examples "with pkg-config and g++" -R '^example\.(hello|formatted_write)$'
echo "check_install: the install of ${builds[0]} works"
