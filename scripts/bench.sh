#!/usr/bin/env bash
# The benchmark against the peer resamplers, in one command:
#   scripts/bench.sh [--runs N] [--cli-runs N] [--smoke]
# Installs what is missing (scripts/packages.txt and bench/peers/packages.txt),
# builds the release preset and the in-process timers, makes the 6000 x 4000
# test photograph, runs every job on Velbrook and on ImageMagick, libvips,
# Pillow and OpenCV, and writes the tables to build/bench/results.md (and the
# raw figures to results.json). --smoke runs the whole harness once on a
# small image, in seconds, to check that it works. Takes about ten minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

runs=5
cli_runs=3
smoke=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --cli-runs) cli_runs=$2; shift 2 ;;
    --smoke) smoke=1; shift ;;
    *) echo "bench.sh: unknown option $1 (use --runs N, --cli-runs N, --smoke)" >&2; exit 2 ;;
  esac
done

install_missing() {
  local missing=() pkg cmd
  while read -r pkg cmd; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    if [[ -n "${cmd:-}" ]]; then
      command -v "$cmd" >/dev/null 2>&1 && continue
    elif dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      continue
    fi
    missing+=("$pkg")
  done < "$1"
  [[ ${#missing[@]} -eq 0 ]] && return 0
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
}

scripts/setup.sh
install_missing bench/peers/packages.txt

jobs=$(nproc)
echo "=== building (release) ===" >&2
# The benchmark needs no tests; leaving them out saves most of the build.
cmake --preset release -DVELBROOK_BUILD_TESTS=OFF >/dev/null
cmake --build --preset release -j "$jobs" >/dev/null
# The timers build the module and our host from the same sources with the
# same Release flags, in a project of their own (bench/peers/CMakeLists.txt).
cmake -S bench/peers -B build/bench-peers -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench-peers -j "$jobs" --target velbrook_inproc vips_inproc >/dev/null

out=build/bench
mkdir -p "$out"
if [[ $smoke -eq 1 ]]; then
  width=600 height=400 runs=1 cli_runs=1 out=build/bench/smoke
  mkdir -p "$out"
else
  width=6000 height=4000
fi
image=$out/source-${width}x${height}.ppm
if [[ ! -f "$image" || bench/peers/make_image.py -nt "$image" ]]; then
  echo "=== making the ${width} x ${height} test photograph ===" >&2
  /usr/bin/python3 bench/peers/make_image.py "$image" --width "$width" --height "$height"
fi

# The command line takes part once it can resize (it resizes a tiny image).
cli=(--velbrook-cli "$root/build/release/cli/velbrook")
probe=$out/probe
/usr/bin/python3 bench/peers/make_image.py "$probe-in.ppm" --width 60 --height 40
if ! build/release/cli/velbrook resize "$probe-in.ppm" "$probe-out.ppm" --scale 50 >/dev/null 2>&1; then
  echo "note: velbrook resize is not available; the command-line table leaves it out" >&2
  cli=()
fi
rm -f "$probe-in.ppm" "$probe-out.ppm"

echo "=== $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) cores ===" >&2
/usr/bin/python3 bench/peers/run.py --image "$image" \
  --velbrook-inproc build/bench-peers/velbrook_inproc \
  --module build/bench-peers/velbrook/plugin/Velbrook64.so \
  --vips-inproc build/bench-peers/vips_inproc "${cli[@]}" \
  --runs "$runs" --cli-runs "$cli_runs" --out "$out"
echo "Tables written to $out/results.md" >&2
