#!/usr/bin/env bash
# Installs the Debian packages that are missing from the lists:
#   scripts/setup.sh [--command-line] [--list] [LIST ...]
# By default scripts/packages-velbrook.txt (the command line) and
# scripts/packages.txt (the tests), and any further lists given;
# --command-line takes the first alone. --list prints the packages of the
# chosen lists, one per line, and installs nothing.
# Runs apt-get directly as root, through sudo otherwise; does nothing when all
# are present, so it is cheap to call before every build. When a list holds
# the Windows cross-compiler, it also fetches Debian's Boost source for the
# Windows build once (cmake/fetch-boost-thread.sh), so that configuring that
# build never needs the network.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

lists=("$here/packages-velbrook.txt" "$here/packages.txt")
print=false
while [[ $# -gt 0 ]]; do
  case $1 in
    --command-line) lists=("$here/packages-velbrook.txt") ;;
    --list) print=true ;;
    *) lists+=("$1") ;;
  esac
  shift
done

missing=()
for list in "${lists[@]}"; do
while read -r pkg cmd; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if $print; then
    echo "$pkg"
    continue
  fi
  if [[ -n "${cmd:-}" ]]; then
    command -v "$cmd" >/dev/null 2>&1 && continue
  elif dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    continue
  fi
  missing+=("$pkg")
done < "$list"
done
$print && exit 0
windows=$(cat "${lists[@]}" | grep -c '^g++-mingw-w64' || true)

if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
if [[ $windows -gt 0 ]]; then
  "$here/../cmake/fetch-boost-thread.sh"
fi
