#!/usr/bin/env bash
# Runs the velbrook command line, building it first when needed:
#   scripts/velbrook.sh resize IN OUT --scale 50
# The first call installs the Debian packages the command line needs
# (scripts/packages-velbrook.txt: nothing the tests alone need) and builds
# the program and the module (preset "program"). Later calls build again
# only when a source is newer than the program, so a repeated call costs
# the resize and no more. File names are taken from the folder it is run in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$root/build/program/cli/velbrook

# A source newer than the program, if any: what the build reads, outside
# the build tree and the parts the program does not build from.
changed_source() {
  find "$root" \( -path "$root/build" -o -path "$root/.git" -o -path "$root/tests" \
                  -o -path "$root/bench" -o -path "$root/samples" \) -prune -o \
       -newer "$program" \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.rc' \
                            -o -name '*.r' -o -name CMakeLists.txt -o -name '*.cmake' \
                            -o -name CMakePresets.json -o -name 'packages-velbrook.txt' \) \
       -print -quit
}

if [[ ! -x $program || -n $(changed_source) ]]; then
  "$root/scripts/setup.sh" --command-line
  log=$root/build/program-build.log
  mkdir -p "$root/build"
  echo "velbrook.sh: building the command line and the module (log: $log)" >&2
  if ! (cd "$root" && cmake --preset program && cmake --build --preset program -j "$(nproc)") \
       >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "velbrook.sh: the build failed; the whole log is in $log" >&2
    exit 1
  fi
  # A build with nothing to do leaves the program's time as it was.
  touch "$program"
fi
exec "$program" "$@"
