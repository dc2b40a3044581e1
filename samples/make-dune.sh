#!/usr/bin/env bash
# Remakes samples/dune.png from the photograph in Debian's mate-backgrounds
# package: libjpeg decodes it at a quarter of its size (DCT scaling), and an
# equal-size `velbrook resample`, which copies the pixels as they are,
# writes the PNG. Needs djpeg (Debian package libjpeg-turbo-progs).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v djpeg >/dev/null || {
  echo "make-dune.sh: needs djpeg; install the Debian package libjpeg-turbo-progs" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && apt-get download mate-backgrounds >/dev/null 2>&1)
dpkg-deb -x "$work"/mate-backgrounds_*.deb "$work/package"
djpeg -scale 1/4 -dct int -ppm \
  "$work/package/usr/share/backgrounds/mate/nature/Dune.jpg" >"$work/dune.ppm"
"$here/../scripts/velbrook.sh" resample "$work/dune.ppm" "$here/dune.png" \
  --width 420 --height 263
