#!/usr/bin/env bash
# Fetches and unpacks Boost.Thread's sources for the Windows build into the
# folder cmake/boost-source-dir.sh names, unless they are there already.
# Unpacked beside it first and moved into place whole, so an interrupted or
# concurrent run never leaves a half-filled folder behind.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
read -r package version dir < <("$here/boost-source-dir.sh")
[[ -f "$dir/unpacked" ]] && exit 0

echo "Fetching Debian's $package $version source (Boost.Thread for the Windows build)" >&2
mkdir -p "$(dirname "$dir")"
partial=$(mktemp -d "$dir.partial.XXXXXX")
trap 'rm -rf "$partial"' EXIT
"$here/unpack-boost-thread.sh" "$package" "$version" "$partial"
touch "$partial/unpacked"
rm -rf "$dir"  # an earlier folder without its "unpacked" mark
mv -T "$partial" "$dir"
trap - EXIT
