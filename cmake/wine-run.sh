#!/usr/bin/env bash
# Runs a Windows console program under Wine, headless: the emulator through
# which CTest runs the cross-build's tests.
#
# Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
# PREFIX is the Wine prefix (created on first use); the program's exit code
# is passed on unchanged.
set -uo pipefail
prefix=$1
shift

wine=${VELBROOK_WINE:-/usr/lib/wine/wine64}
if [[ ! -x "$wine" ]]; then
  echo "wine-run.sh: no Wine at $wine; install the Debian package wine64." >&2
  exit 127
fi

export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko: a console program needs neither, and without them Wine
# does not try to offer their installation.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# Creating the prefix takes a few seconds and prints a lot; it happens once,
# and tests started in parallel wait for it.
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [[ ! -f "$prefix/system.reg" ]]; then
    "$wine" wineboot -i >>"$prefix.log" 2>&1
  fi
) 9>"$prefix.lock"

# Wine's console ends lines with CRLF; the tools reading them expect LF.
# The program's stderr is passed on once it has ended, so that none of it
# can arrive after this script's exit.
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
"$wine" "$@" 2>"$errors" | sed 's/\r$//'
status=${PIPESTATUS[0]}
sed 's/\r$//' "$errors" >&2
exit "$status"
