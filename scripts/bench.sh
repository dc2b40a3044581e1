#!/usr/bin/env bash
# The benchmark against the peer resamplers, in one command:
#   scripts/bench.sh [--runs N] [--cli-runs N] [--smoke] [--build DIR]
# Installs what is missing (scripts/packages.txt and bench/peers/packages.txt),
# builds the release preset (with the in-process timers), makes the 6000 x 4000
# test photograph, runs every job on Velbrook and on ImageMagick, libvips,
# Pillow and OpenCV, and writes the tables to build/bench/results.md (and the
# raw figures to results.json). --smoke runs the whole harness once on a
# small image, in under a minute, to check that it works. --build puts every build
# and result under DIR instead of build/. Takes 8 to 12 minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

runs=5
cli_runs=3
smoke=0
build=$root/build
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --cli-runs) cli_runs=$2; shift 2 ;;
    --smoke) smoke=1; shift ;;
    --build) build=$(mkdir -p "$2" && cd "$2" && pwd); shift 2 ;;
    *) echo "bench.sh: unknown option $1 (use --runs N, --cli-runs N, --smoke, --build DIR)" >&2
       exit 2 ;;
  esac
done
cd "$root"

scripts/setup.sh bench/peers/packages.txt

jobs=$(nproc)
echo "=== building (release) ===" >&2
# The benchmark needs no tests; leaving them out saves most of the build.
cmake --preset release -B "$build/release" -DVELBROOK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build/release" -j "$jobs" >/dev/null
timers=$build/release/bench/peers

out=$build/bench
mkdir -p "$out"
if [[ $smoke -eq 1 ]]; then
  width=600 height=400 runs=1 cli_runs=1 out=$build/bench/smoke
  mkdir -p "$out"
else
  width=6000 height=4000
fi
image=$out/source-${width}x${height}.ppm
if [[ ! -f "$image" || bench/peers/make_image.py -nt "$image" ]]; then
  echo "=== making the ${width} x ${height} test photograph ===" >&2
  /usr/bin/python3 bench/peers/make_image.py "$image" --width "$width" --height "$height"
fi

echo "=== $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) cores ===" >&2
/usr/bin/python3 bench/peers/run.py --image "$image" \
  --velbrook-inproc "$timers/velbrook_inproc" \
  --vips-inproc "$timers/vips_inproc" --velbrook-cli "$build/release/cli/velbrook" \
  --engine-bench "$build/release/bench/engine_bench" --engine-memory "$timers/engine_memory" \
  --runs "$runs" --cli-runs "$cli_runs" --out "$out"
echo "Tables written to $out/results.md" >&2
