#!/usr/bin/env bash
# Unpacks the Boost.Thread sources of a Debian boost source package into DEST,
# with those of Debian's patches that touch them applied. Only that part of
# the tree is unpacked: the whole of Boost is large and not needed.
#
# Usage: unpack-boost-thread.sh PACKAGE VERSION DEST
set -euo pipefail
package=$1 version=$2 dest=$3
here=$(cd "$(dirname "$0")" && pwd)

"$here/fetch-debian-source.sh" "$package" "$version" "$dest/download"
cd "$dest"
upstream=${version%-*}
tar -xf "download/${package}_${upstream}.orig.tar."* --wildcards 'boost/libs/thread/src/*'
tar -xf "download/${package}_${version}.debian.tar."* debian/patches
rm -f download/*.orig.tar.*  # only the thread sources are kept

# Debian's patch series, as dpkg-source applies it, for the files unpacked.
while read -r patch _; do
  [[ -z "$patch" || "$patch" == \#* ]] && continue
  if grep -q '^+++ [^ ]*libs/thread/src/' "debian/patches/$patch"; then
    patch -d boost -p1 -s < "debian/patches/$patch"
  fi
done < debian/patches/series
