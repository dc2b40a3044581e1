#!/usr/bin/env bash
# The quick start installs what the command line needs and nothing the
# tests alone need: scripts/setup.sh --command-line (what
# scripts/velbrook.sh runs) lists the compiler, CMake and the command line's
# libraries, and no Wine, mingw-w64, Node, clang, GoogleTest or benchmark
# library; the full set (what scripts/test.sh runs) has those too.
set -euo pipefail
setup="$1/scripts/setup.sh"
quick=$("$setup" --list --command-line)
full=$("$setup" --list)
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

for needed in cmake g++ make libboost-thread-dev libcli11-dev libpng-dev libjpeg62-turbo-dev; do
  grep -qx "$needed" <<<"$quick" || fail "the quick start lacks $needed"
done
for pattern in wine mingw nodejs clang libgtest libgmock libbenchmark pefile; do
  if grep -q "$pattern" <<<"$quick"; then fail "the quick start installs $(grep "$pattern" <<<"$quick")"; fi
  grep -q "$pattern" <<<"$full" || fail "the full set lacks $pattern"
done
while read -r pkg; do
  grep -qx "$pkg" <<<"$full" || fail "the full set lacks the quick start's $pkg"
done <<<"$quick"
duplicates=$(sort <<<"$full" | uniq -d)
[[ -z $duplicates ]] || fail "listed twice: $duplicates"
exit $status
