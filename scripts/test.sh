#!/usr/bin/env bash
# The project's test command: installs what is missing, then builds and runs
# every test suite (default, sanitizer and thread-sanitizer builds, the
# Windows cross-build under Wine), then the bounded fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
run_preset() {
  local preset=$1
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
}

run_preset default
run_preset asan
run_preset tsan
# The Windows module, cross-built with mingw-w64 and tested under Wine, and
# its file checked from Linux; its results are compared with the default
# build's command line, so it comes after that.
SECONDS=0
run_preset mingw
echo "mingw stage: ${SECONDS} s"
# Last: each fuzz target runs for a fixed number of inputs (tests/fuzz).
SECONDS=0
run_preset fuzz
echo "fuzz stage: ${SECONDS} s"
