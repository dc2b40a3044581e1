#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt, and in any
# further lists given as arguments, that are missing:
#   scripts/setup.sh [LIST ...]
# Runs apt-get directly as root, through sudo otherwise; does nothing when all
# are present, so it is cheap to call before every build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

missing=()
for list in "$here/packages.txt" "$@"; do
while read -r pkg cmd; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if [[ -n "${cmd:-}" ]]; then
    command -v "$cmd" >/dev/null 2>&1 && continue
  elif dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    continue
  fi
  missing+=("$pkg")
done < "$list"
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
