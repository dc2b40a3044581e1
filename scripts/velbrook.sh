#!/usr/bin/env bash
# Runs the velbrook command line, building it first when needed:
#   scripts/velbrook.sh resize IN OUT --scale 50
# Installs missing Debian packages on first use. File names are taken from
# the folder it is run in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
(
  cd "$root"
  cmake --preset release >/dev/null
  cmake --build build/release -j "$(nproc)" --target velbrook >/dev/null
)
exec "$root/build/release/cli/velbrook" "$@"
