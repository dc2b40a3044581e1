#!/bin/sh
# Every real image of Debian's mate-backgrounds resized to 50 % by
# `velbrook resize`, and each of the formats velbrook reads made from a few
# of them (HEIC, AVIF, JPEG XL, BMP, TIFF and WebP by velbrook's own writers
# at 100 %, GIF by libvips), each resized too: every run must succeed and
# give the size vipsthumbnail gives for the same width. Not run by CTest: it
# needs the packages mate-backgrounds and libvips-tools.
# Usage: bench/mate_backgrounds.sh VELBROOK [WORKDIR]
set -eu
velbrook=$(realpath "$1")
work=${2:-/tmp/velbrook-mate}
backgrounds=/usr/share/backgrounds/mate
for tool in vipsthumbnail vipsheader vips; do
  if ! command -v "$tool" > /dev/null; then
    echo "needs $tool: apt-get install -y -o DPkg::Lock::Timeout=900 libvips-tools" >&2
    exit 2
  fi
done
if [ ! -d "$backgrounds" ]; then
  echo "needs $backgrounds: apt-get install -y -o DPkg::Lock::Timeout=900 mate-backgrounds" >&2
  exit 2
fi
rm -rf "$work"
mkdir -p "$work/made" "$work/out" "$work/vips"

passed=0
failed=0
# check FILE: velbrook's 50 % against vipsthumbnail at the width it made
check() {
  name=$(basename "$1")
  out="$work/out/$name.png"
  if ! "$velbrook" resize "$1" "$out" --scale 50 --quiet 2> "$work/err.txt"; then
    echo "FAIL $1: $(cat "$work/err.txt")"
    failed=$((failed + 1))
    return
  fi
  ours=$(vipsheader -f width "$out")x$(vipsheader -f height "$out")
  vipsthumbnail "$1" --size "$(vipsheader -f width "$out")x" -o "$work/vips/$name.png" 2> "$work/err.txt"
  theirs=$(vipsheader -f width "$work/vips/$name.png")x$(vipsheader -f height "$work/vips/$name.png")
  if [ "$ours" = "$theirs" ]; then
    passed=$((passed + 1))
  else
    echo "FAIL $1: velbrook $ours, vipsthumbnail $theirs"
    failed=$((failed + 1))
  fi
}

images=$(find "$backgrounds" -type f \( -name '*.jpg' -o -name '*.jpeg' -o -name '*.png' \) | sort)
for image in $images; do check "$image"; done
echo "mate-backgrounds: $passed of $(echo "$images" | wc -l) images resized to vipsthumbnail's size"

# A photograph, an image with alpha and the largest picture, in each format.
sources="$(echo "$images" | grep -m1 '\.jpg$') $(echo "$images" | grep -m1 'Transparent') \
$(ls -S $images | head -n 1)"
made=0
for source in $sources; do
  stem=$(basename "$source" | sed 's/\.[^.]*$//')
  for extension in heic avif jxl bmp tif webp; do
    if "$velbrook" resize "$source" "$work/made/$stem.$extension" --scale 100 --quiet 2> "$work/err.txt"; then
      made=$((made + 1))
    else
      echo "FAIL making $stem.$extension: $(cat "$work/err.txt")"
      failed=$((failed + 1))
    fi
  done
  vips gifsave "$source" "$work/made/$stem.gif" && made=$((made + 1))
done
before=$passed
for file in "$work"/made/*; do check "$file"; done
echo "new formats: $((passed - before)) of $made files resized to vipsthumbnail's size"
echo "failed: $failed"
[ "$failed" -eq 0 ]
