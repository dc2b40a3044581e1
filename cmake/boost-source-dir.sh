#!/usr/bin/env bash
# Where the Windows build finds Boost.Thread's sources: Debian's source
# package of the installed Boost headers (the same version), unpacked once
# by scripts/setup.sh into the user's cache, outside any build tree, so
# that a new build folder needs no download. Prints "PACKAGE VERSION DIR".
# VELBROOK_CACHE overrides the cache folder (default ~/.cache/velbrook).
set -euo pipefail
owner=$(dpkg-query -S /usr/include/boost/version.hpp)
read -r package version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' "${owner%%:*}")
cache=${VELBROOK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velbrook}
echo "$package $version $cache/$package-$version"
