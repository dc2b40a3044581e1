#!/usr/bin/env bash
# The benchmark against the peer resamplers, in one command:
#   scripts/bench.sh [--rounds N] [--smoke] [--build DIR]
# Installs what is missing (scripts/packages.txt and bench/peers/packages.txt),
# builds the release preset (with the in-process timers), makes the test
# photographs (6000 x 4000, and 1500 x 1000 to 12000 x 8000 for the size
# scaling), runs every job (PPM, JPEG and PNG; 50, 25 and 33 %, a fit to
# 1920 wide, 200 %) on Velbrook and on libvips (vips and vipsthumbnail),
# OpenImageIO (oiiotool), OpenCV, Pillow and ImageMagick, at two threads and
# at each tool's default, in N alternating rounds (5 by default), and writes
# the tables to build/bench/results.md (and the raw figures to
# results.json). --smoke runs the whole harness once on small images, in a
# few minutes, to check that it works. --build puts every build and result
# under DIR instead of build/. A full run takes hours, most of them
# ImageMagick's and oiiotool's enlargements; --rounds 1 gives a first look.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

rounds=5
smoke=0
build=$root/build
while [[ $# -gt 0 ]]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --smoke) smoke=1; shift ;;
    --build) build=$(mkdir -p "$2" && cd "$2" && pwd); shift 2 ;;
    *) echo "bench.sh: unknown option $1 (use --rounds N, --smoke, --build DIR)" >&2
       exit 2 ;;
  esac
done
cd "$root"

scripts/setup.sh bench/peers/packages.txt

# The machine may be shared: never more than four compilers at once.
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
echo "=== building (release) ===" >&2
# The benchmark needs no tests; leaving them out saves most of the build.
cmake --preset release -B "$build/release" -DVELBROOK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build/release" -j "$jobs" >/dev/null
timers=$build/release/bench/peers

out=$build/bench
sizes="1500x1000 3000x2000 6000x4000 12000x8000"
main_size=6000x4000
if [[ $smoke -eq 1 ]]; then
  out=$build/bench/smoke rounds=1 sizes="300x200 600x400" main_size=600x400
fi
mkdir -p "$out"
scaling=()
for size in $sizes; do
  image=$out/source-$size.ppm
  if [[ ! -f "$image" || bench/peers/make_image.py -nt "$image" ]]; then
    echo "=== making the ${size/x/ x } test photograph ===" >&2
    /usr/bin/python3 bench/peers/make_image.py "$image" --width "${size%x*}" --height "${size#*x}"
  fi
  scaling+=("$image")
done

echo "=== $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) cores ===" >&2
/usr/bin/python3 bench/peers/run.py --image "$out/source-$main_size.ppm" \
  --velbrook-inproc "$timers/velbrook_inproc" \
  --vips-inproc "$timers/vips_inproc" --velbrook-cli "$build/release/cli/velbrook" \
  --engine-bench "$build/release/bench/engine_bench" --engine-memory "$timers/engine_memory" \
  --scaling "${scaling[@]}" --rounds "$rounds" --out "$out"
echo "Tables written to $out/results.md" >&2
