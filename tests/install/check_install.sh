#!/usr/bin/env bash
# The library as a packager installs it and as another project uses it.
# Each build folder given is installed with DESTDIR into a staging folder of
# its own; every install must hold the same files. The first install is then
# checked with all the given build folders moved out of reach: its files, the
# names, links and search paths of its libraries (the search path the build
# chose: $ORIGIN, the packager's CMAKE_INSTALL_RPATH or none), no file
# naming a build folder, the examples built against it (all through
# find_package in tests/install/CMakeLists.txt, two with pkg-config and
# plain g++ from the installed tree moved to another folder) giving the
# output their own checks expect, without LD_LIBRARY_PATH unless the search
# path is the packager's, and every function and variable that the
# installed headers declare without defining it exported by libvarn.so.1.
# Then the library alone is built from the sources as a packager builds it,
# once with a search path of the packager's and once with none, and the
# sources are built into another project with add_subdirectory, whose
# examples link the same varn::varn.
#
#   tests/install/check_install.sh BUILD_DIR [BUILD_DIR ...]
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [BUILD_DIR ...]" >&2
  exit 2
fi
unset LD_LIBRARY_PATH
# As many jobs as the presets build with.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-8}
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
# changed: libvarn.so.1 finds librederor.so.1 beside it, unless the build
# was given a search path of the packager's or none.
dynamic() {
  readelf -d "$1" | grep -E '\((SONAME|NEEDED|RUNPATH|RPATH)\)' | sed 's/^ *0x[0-9a-f]* *//'
}
echo "readelf -d $prefix/lib/libvarn.so.1:"
dynamic "$lib/libvarn.so.1"
dynamic_has() {
  dynamic "$1" | grep -x "$2" >/dev/null || fail "$3"
}
dynamic_has "$lib/libvarn.so.1" '(SONAME) *Library soname: \[libvarn.so.1\]' \
  "libvarn.so.1 has another soname"
dynamic_has "$lib/libvarn.so.1" '(NEEDED) *Shared library: \[librederor.so.1\]' \
  "libvarn.so.1 does not need librederor.so.1"
# A value of a build's cache; nothing when it has none.
cache_value() {
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}
# CMake's words for true.
is_on() {
  case ${1^^} in
    1 | ON | YES | Y | TRUE) return 0 ;;
  esac
  return 1
}
# The RUNPATH that a build gives the installed libvarn.so.1, empty for none.
chosen_search() {
  if is_on "$(cache_value "$1" CMAKE_SKIP_INSTALL_RPATH)" || is_on "$(cache_value "$1" CMAKE_SKIP_RPATH)"; then
    echo ""
  elif grep -q '^CMAKE_INSTALL_RPATH:' "$1/CMakeCache.txt"; then
    cache_value "$1" CMAKE_INSTALL_RPATH | tr ';' ':'
  else
    # shellcheck disable=SC2016
    echo '$ORIGIN'
  fi
}
# Fails unless the library $1 searches exactly the folders $2 (none when
# empty), as a RUNPATH.
check_search() {
  local found
  found=$(dynamic "$1" | grep -E '^\((RUNPATH|RPATH)\)' | sed 's/^(\([A-Z]*\)).*\[\(.*\)\]$/\1 \2/' || true)
  if [ -z "$2" ]; then
    [ -z "$found" ] || fail "$1 searches $found, where its build asks for no search path"
  else
    [ "$found" = "RUNPATH $2" ] || fail "$1 searches ${found:-no folder}, where its build asks for RUNPATH $2"
  fi
}
# librederor.so.1 needs none of its own, but the packager's applies to
# every library.
rederor_search() {
  # shellcheck disable=SC2016
  [ "$1" = '$ORIGIN' ] || echo "$1"
}
search=$(chosen_search "${builds[0]}")
check_search "$lib/libvarn.so.1" "$search"
dynamic_has "$lib/librederor.so.1" '(SONAME) *Library soname: \[librederor.so.1\]' \
  "librederor.so.1 has another soname"
check_search "$lib/librederor.so.1" "$(rederor_search "$search")"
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

# A libvarn.so.1 that does not search its own folder finds librederor.so.1
# there through the loader's path, as on a system whose loader searches the
# packager's folder.
# shellcheck disable=SC2016
if [ "$search" != '$ORIGIN' ]; then
  say "LD_LIBRARY_PATH=$lib, for a libvarn.so.1 whose RUNPATH is ${search:-none}"
  export LD_LIBRARY_PATH=$lib
fi

# From here on the build folders are out of reach.
for b in "${builds[@]}"; do
  mv "$b" "$b.away"
  moved+=("$b")
done

generator=()
if command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
# Configures (cmake arguments $3...), builds and checks the examples of the
# project of tests/install in $1 ($2 says how it reaches the library).
build_examples() {
  local dir=$1 how=$2
  shift 2
  say "cmake -S tests/install -B $dir ${generator[*]} $* -DVARN_EXAMPLES=$src/examples"
  cmake -S "$src/tests/install" -B "$dir" "${generator[@]}" "$@" -DVARN_EXAMPLES="$src/examples" \
    >"$work/configure.log" 2>&1 || {
    cat "$work/configure.log"
    fail "the examples do not configure $how"
  }
  say "cmake --build $dir"
  cmake --build "$dir" >"$work/build.log" 2>&1 || {
    cat "$work/build.log"
    fail "the examples do not build $how"
  }
  check_examples "$dir" "$how"
}
# Runs the examples' checks in $1 (ctest arguments $3...); $2 says how they
# were built.
check_examples() {
  local dir=$1 how=$2
  shift 2
  (cd "$dir" && ctest --output-on-failure --no-tests=error "$@" >"$work/ctest.log") || {
    cat "$work/ctest.log"
    fail "an example built $how fails"
  }
  grep "tests passed" "$work/ctest.log"
}
# Fails unless the example $1 loads libvarn.so.1 from the folder $2 and
# librederor.so.1 from $3.
check_loads() {
  local loads
  loads=$(ldd "$1")
  grep -qF "libvarn.so.1 => $2/libvarn.so.1 " <<<"$loads" ||
    fail "$1 does not load the libvarn.so.1 of $2:" "$loads"
  grep -qF "librederor.so.1 => $3/librederor.so.1 " <<<"$loads" ||
    fail "$1 does not load the librederor.so.1 of $3:" "$loads"
}

# The examples through the package, checked by their own tests.
build_examples "$work/user" "through find_package(varn)" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$root"
check_loads "$work/user/hello" "$lib" "$lib"

# Every function and variable that the installed headers declare without
# defining it, as the compiler read them, is a C name that libvarn.so.1
# exports: a program that takes the address of each one links against the
# installed library and runs.
(cd "$root/include/varn" && printf '#include "%s"\n' *.h) >"$work/headers.cpp"
g++ -std=c++17 -fsyntax-only -fdump-lang-raw="$work/headers.raw" -I"$root/include/varn" \
  "$work/headers.cpp" || fail "the installed headers do not compile on their own"
awk -v headers="$(cd "$root/include/varn" && echo *.h)" -f "$src/tests/install/declarations.awk" \
  "$work/headers.raw" | sort -k3 >"$work/declared.txt"
grep -q '^function C __f90_sslw ' "$work/declared.txt" ||
  fail "the compiler's dump of the installed headers does not show __f90_sslw"
cxx=$(grep -v '^[a-z]* C ' "$work/declared.txt" || true)
[ -z "$cxx" ] ||
  fail "the installed headers declare what libvarn.so.1, which exports C names only, does not:" \
    "$(echo "$cxx" | awk '{print $4 ": " $3}')"
{
  cat "$work/headers.cpp"
  echo "const void* const declared[] = {"
  awk '{print "    reinterpret_cast<const void*>(&" $3 "),"}' "$work/declared.txt"
  echo "};"
  echo "int main() { return declared[0] == nullptr; }"
} >"$work/declared.cpp"
g++ -std=c++17 -o "$work/declared" "$work/declared.cpp" -I"$root/include/varn" -L"$lib" -lvarn \
  -Wl,-rpath,"$lib" 2>"$work/declared.log" || {
  grep -o "undefined reference to \`[^']*'" "$work/declared.log" | sort -u || cat "$work/declared.log"
  fail "the installed headers declare what the installed libvarn.so.1 does not export"
}
LD_BIND_NOW=1 "$work/declared" || fail "a program using every declaration does not run"
echo "the installed headers declare $(grep -c '^function' "$work/declared.txt") functions and" \
  "$(grep -c '^variable' "$work/declared.txt") variables without defining them, all exported by libvarn.so.1"

# The installed tree moved to another folder: varn.pc, which names no
# folder of its own, gives the new ones. Two examples with pkg-config and
# plain g++, in place of the ones built through the package, pass the same
# checks.
elsewhere=$work/elsewhere/varn
mkdir -p "$work/elsewhere"
say "mv $root $elsewhere"
mv "$root" "$elsewhere"
root=$elsewhere
lib=$root/lib
[ -z "${LD_LIBRARY_PATH:-}" ] || export LD_LIBRARY_PATH=$lib
export PKG_CONFIG_LIBDIR=$lib/pkgconfig
flags=$(pkg-config --cflags --libs varn)
say "pkg-config --cflags --libs varn: $flags"
resolved=()
for f in $flags; do
  case $f in
    -I* | -L*) resolved+=("${f:0:2}$(realpath -m "${f:2}")") ;;
    *) resolved+=("$f") ;;
  esac
done
[ "${resolved[*]}" = "-I$root/include/varn -L$lib -lvarn" ] ||
  fail "varn.pc of the moved tree gives $flags"
for name in hello formatted_write; do
  say "g++ -o $work/user/$name examples/$name.cpp $flags -Wl,-rpath,$lib"
  rm "$work/user/$name"
  # shellcheck disable=SC2086
  g++ -o "$work/user/$name" "$src/examples/$name.cpp" $flags -Wl,-rpath,"$lib"
done
check_loads "$work/user/hello" "$lib" "$lib"
check_examples "$work/user" "with pkg-config and g++" -R '^example\.(hello|formatted_write)$'
unset LD_LIBRARY_PATH PKG_CONFIG_LIBDIR
echo "check_install: the install of ${builds[0]} works"

# The library alone as a packager builds it: installed with a search path of
# the packager's, then, from the same tree reconfigured (a relink at most),
# with none; the examples run on the second with its folder on the
# loader's path.
packager=$work/packager
packager_rpath=/opt/varn/lib
for choice in rpath none; do
  case $choice in
    rpath) args=(-DCMAKE_INSTALL_RPATH="$packager_rpath") want=$packager_rpath ;;
    none) args=(-UCMAKE_INSTALL_RPATH -DCMAKE_SKIP_INSTALL_RPATH=ON) want="" ;;
  esac
  say "cmake -S . -B $packager ${generator[*]} -DVARN_BUILD_TESTS=OFF -DVARN_BUILD_EXAMPLES=OFF" \
    "${args[*]}"
  cmake -S "$src" -B "$packager" "${generator[@]}" -DVARN_BUILD_TESTS=OFF -DVARN_BUILD_EXAMPLES=OFF \
    "${args[@]}" >"$work/configure.log" 2>&1 || {
    cat "$work/configure.log"
    fail "the library does not configure with ${args[*]}"
  }
  say "cmake --build $packager --target varn rederor"
  cmake --build "$packager" --target varn rederor >"$work/build.log" 2>&1 || {
    cat "$work/build.log"
    fail "the library does not build with ${args[*]}"
  }
  DESTDIR=$work/packaged-$choice cmake --install "$packager" --prefix "$prefix" >/dev/null
  staged=$work/packaged-$choice$prefix
  [ "$(chosen_search "$packager")" = "$want" ] ||
    fail "the cache of a build with ${args[*]} reads as RUNPATH $(chosen_search "$packager")"
  check_search "$staged/lib/libvarn.so.1" "$want"
  check_search "$staged/lib/librederor.so.1" "$want"
  echo "readelf -d, with ${args[*]}: $(dynamic "$staged/lib/libvarn.so.1" |
    grep -E '^\((RUNPATH|RPATH)\)' || echo "no RUNPATH")"
done
staged=$work/packaged-none$prefix
export LD_LIBRARY_PATH=$staged/lib
build_examples "$work/user-none" "on a libvarn.so.1 without RUNPATH, LD_LIBRARY_PATH=$LD_LIBRARY_PATH" \
  -DCMAKE_PREFIX_PATH="$staged"
check_loads "$work/user-none/hello" "$LD_LIBRARY_PATH" "$LD_LIBRARY_PATH"
unset LD_LIBRARY_PATH

# The sources in another project's tree, added with add_subdirectory: the
# library and the examples built there, linked to varn::varn as through the
# package.
build_examples "$work/embedded" "with add_subdirectory" -DVARN_SOURCE="$src"
check_loads "$work/embedded/hello" "$work/embedded/varn" "$work/embedded/varn/platform"
echo "check_install: the packager's search paths and add_subdirectory work"
