#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and builds a consumer program
# against it twice, with CMake's find_package and with pkg-config, on the
# shared and the static library, as the README shows; each program's
# resampled image must equal `velbrook resample`'s, and each must report the
# project's version. The prefix is one the dynamic loader does not search:
# the programs on the shared library start through their rpath alone (a
# program built without one must not start, or the rest proves nothing),
# from the consumer's build tree and from its own installation.
#   consumer-test.sh BUILD_DIR SCRATCH_DIR VERSION
set -euo pipefail
build=$1 scratch=$2 version=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$scratch"
mkdir -p "$scratch"
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

unset LD_LIBRARY_PATH
check() {  # check NAME PROGRAM
  local name=$1 program=$2 out
  out=$("$program" "$scratch/$name-source.ppm" "$scratch/$name-result.ppm")
  [[ "$out" == "$version" ]] || { echo "$name: reports '$out', not $version" >&2; exit 1; }
  "$prefix/bin/velbrook" resample "$scratch/$name-source.ppm" "$scratch/$name-expected.ppm" \
    --width 9 --height 31 --kernel kaiser --radius 4 --beta 10
  cmp "$scratch/$name-result.ppm" "$scratch/$name-expected.ppm"
}
needs() {  # needs PROGRAM yes|no: whether it must load libvelbrook.so.N
  if readelf -d "$1" | grep -q "NEEDED.*libvelbrook\.so\.${version%%.*}\]"; then
    [[ $2 == yes ]] || { echo "$1 links libvelbrook.so, should be static" >&2; exit 1; }
  else
    [[ $2 == no ]] || { echo "$1 does not load libvelbrook.so" >&2; exit 1; }
  fi
}

cmake -S "$here/consumer" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null
cmake --install "$scratch/cmake-build" --prefix "$scratch/app" >/dev/null
needs "$scratch/cmake-build/consumer_shared" yes
needs "$scratch/cmake-build/consumer_static" no
check cmake-shared "$scratch/cmake-build/consumer_shared"
check cmake-static "$scratch/cmake-build/consumer_static"
check cmake-shared-installed "$scratch/app/bin/consumer_shared"
check cmake-static-installed "$scratch/app/bin/consumer_static"

# The installed headers alone make the interface: each compiles by itself,
# and none gives a consumer the engine's plan (CResize stays incomplete).
for header in "$prefix"/include/velbrook/*.h; do
  echo "#include <velbrook/$(basename "$header")>" |
    c++ -std=c++17 -fsyntax-only -Wall -Werror -I"$prefix/include" -x c++ -
done
complete() {  # complete TYPE: whether the installed header defines velbrook::TYPE
  printf '#include <velbrook/Resampler.h>\nint main() { return sizeof(velbrook::%s) == 0; }\n' "$1" |
    c++ -std=c++17 -fsyntax-only -I"$prefix/include" -x c++ - 2>/dev/null
}
complete Resampler || { echo "the installed Resampler.h does not define Resampler" >&2; exit 1; }
if complete CResize; then
  echo "the installed headers expose CResize" >&2
  exit 1
fi

pc_dir=$(dirname "$(find "$prefix" -name velbrook.pc)")
export PKG_CONFIG_PATH="$pc_dir"
[[ $(pkg-config --modversion velbrook) == "$version" ]]
libdir=$(pkg-config --variable=libdir velbrook)
# shellcheck disable=SC2046
c++ -std=c++17 "$here/consumer/consumer.cpp" -o "$scratch/pc-shared" $(pkg-config --cflags --libs velbrook) \
  -Wl,-rpath,"$(pkg-config --variable=libdir velbrook)"
# shellcheck disable=SC2046
c++ -std=c++17 "$here/consumer/consumer.cpp" -o "$scratch/pc-bare" $(pkg-config --cflags --libs velbrook)
if "$scratch/pc-bare" "$scratch/bare-source.ppm" "$scratch/bare-result.ppm" 2>/dev/null; then
  echo "a program without the rpath found libvelbrook: the prefix is on the loader's path" >&2
  exit 1
fi
# shellcheck disable=SC2046
c++ -std=c++17 "$here/consumer/consumer.cpp" -o "$scratch/pc-static" $(pkg-config --cflags velbrook) \
  "$libdir/libvelbrook.a"
needs "$scratch/pc-shared" yes
needs "$scratch/pc-static" no
check pc-shared "$scratch/pc-shared"
check pc-static "$scratch/pc-static"
echo "consumer builds and starts with CMake (built and installed) and pkg-config, shared and static: $version"
