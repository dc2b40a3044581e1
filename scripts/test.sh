#!/usr/bin/env bash
# The project's test command: installs what is missing, then builds and runs
# every test suite (default, sanitizer and thread-sanitizer builds), then the
# bounded fuzz runs.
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
# Last: each fuzz target runs for a fixed number of inputs (tests/fuzz).
SECONDS=0
run_preset fuzz
echo "fuzz stage: ${SECONDS} s"
