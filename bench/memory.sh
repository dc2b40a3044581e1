#!/bin/sh
# Peak memory of `velbrook resize` on every reader's path: small files that
# claim huge images and endless pipes (hostile_files.py), then 6000 x 6000
# images in each format and layout made with libvips (`vips`, from Debian's
# libvips-tools). Each figure is the child's peak RSS from /usr/bin/time.
# Usage: bench/memory.sh VELBROOK [WORKDIR] [SIDE]
set -eu
velbrook=$(realpath "$1")
work=${2:-/tmp/velbrook-memory}
side=${3:-6000}
here=$(dirname "$(realpath "$0")")
mkdir -p "$work"
cd "$work"
python3 "$here/hostile_files.py" hostile > /dev/null

# peak LABEL COMMAND...: the peak RSS in MB and the seconds of one run
peak() {
  label=$1
  shift
  /usr/bin/time -f "%M %e" -o time.txt "$@" > /dev/null 2> err.txt || true
  kb=$(tail -n 1 time.txt | cut -d' ' -f1)
  seconds=$(tail -n 1 time.txt | cut -d' ' -f2)
  printf '| %s | %d | %s | %s |\n' "$label" $((kb / 1024)) "$seconds" "$(head -c 90 err.txt | tr '\n' ' ')"
}
piped() {  # piped LABEL PRODUCER: the producer's bytes on standard input
  sh -c "$2" | peak "$1" "$velbrook" resize - out.pam --scale 50
}

echo "| input | peak MB | s | message |"
echo "|---|---|---|---|"
for file in hostile/*; do
  peak "$(basename "$file")" "$velbrook" resize "$file" out.pam --scale 50
  piped "$(basename "$file"), piped" "cat $file"
done
# Each format's signature, then zeros without end: refused after a bounded
# read (timeout only guards the benchmark against a reader that never stops).
endless() {  # endless LABEL SIGNATURE (printf's escapes)
  sh -c "(printf '$2'; cat /dev/zero)" | peak "$1, then endless zeros" timeout 60 "$velbrook" resize - out.pam --scale 50
}
endless "PNG signature" '\211PNG\r\n\032\n'
endless "JPEG signature" '\377\330\377'
endless "TIFF header" 'II*\000\010\000\000\000'
endless "WebP header" 'RIFF\360\377\377\377WEBPVP8L'
endless "GIF signature" 'GIF89a'
endless "BMP signature" 'BM'
endless "PPM signature" 'P6\n'
endless "PAM signature" 'P7\n'
endless "HEIC file type box" '\000\000\000\030ftypheic\000\000\000\000mif1heic'
endless "AVIF file type box" '\000\000\000\030ftypavif\000\000\000\000mif1avif'
endless "JPEG XL codestream signature" '\377\012'
endless "JPEG XL container signature" '\000\000\000\014JXL \015\012\207\012'
piped "55 x 36 PNG, 1.5 GB of zeros" "(cat hostile/png-55x36.png; head -c 1500000000 /dev/zero)"

# Real images: smooth gradients with noise, so that they compress as photographs do.
if [ ! -f rgb.v ]; then
  vips xyz xy.v "$side" "$side"
  vips extract_band xy.v x.v 0
  vips gaussnoise noise.v "$side" "$side" --mean 0 --sigma 12
  vips linear x.v gx.v "$(echo "255 / $side" | bc -l)" 0
  vips add gx.v noise.v g1.v
  vips cast g1.v gray.v uchar
  vips rot gray.v gray90.v d90
  vips bandjoin "gray.v gray90.v gray.v" rgb.v
  vips bandjoin "rgb.v gray90.v" rgba.v
  vips cast rgb.v rgb16.v ushort --shift
  vips pngsave rgb.v rgb.png
  vips pngsave gray.v gray.png
  vips pngsave rgba.v rgba.png
  vips bandjoin "gray.v gray90.v" graya.v
  vips pngsave graya.v graya.png
  vips pngsave rgb16.v rgb16.png --bitdepth 16
  vips pngsave rgb.v interlaced.png --interlace
  vips jpegsave rgb.v rgb.jpg --Q 92
  vips jpegsave rgb.v progressive.jpg --Q 92 --interlace
  vips jpegsave rgb.v progressive420.jpg --Q 92 --interlace --subsample-mode on
  vips tiffsave rgb.v rgb.tif --compression deflate
  vips tiffsave rgb.v tiled.tif --compression deflate --tile
  vips tiffsave rgb16.v rgb16.tif --compression deflate
  vips webpsave rgb.v rgb.webp --Q 90
  vips webpsave rgb.v lossless.webp --lossless
fi
if [ ! -f runs.bmp ]; then
  # A bottom-up 24-bit BMP from our writer; the same top-down (the height
  # negated, the rows reversed); an RLE8 one of runs of 250 pixels.
  "$velbrook" resize rgb.png rgb.bmp --scale 100 --quiet
  python3 - "$side" <<'PY'
import struct, sys
side = int(sys.argv[1])
bmp = open("rgb.bmp", "rb").read()
offset = struct.unpack_from("<I", bmp, 10)[0]
stride = (side * 3 + 3) // 4 * 4
rows = [bmp[offset + r * stride: offset + (r + 1) * stride] for r in range(side)]
header = bytearray(bmp[:offset])
struct.pack_into("<i", header, 22, -side)
open("topdown.bmp", "wb").write(bytes(header) + b"".join(reversed(rows)))
palette = b"".join(bytes((i * 7 % 256, 255 - i, i, 0)) for i in range(256))
data = bytearray()
for y in range(side):
    for x in range(0, side, 250):
        data += bytes((min(250, side - x), (x // 250 + y) % 256))
    data += b"\0\0"
data += b"\0\1"
info = struct.pack("<IiiHHIIiiII", 40, side, side, 1, 8, 1, len(data), 2835, 2835, 256, 0)
start = 14 + len(info) + len(palette)
open("runs.bmp", "wb").write(b"BM" + struct.pack("<IHHI", start + len(data), 0, 0, start) + info + palette + bytes(data))
PY
fi
C=$((side * side * 3 / 1000000))
echo
echo "C = $side x $side x 3 = $C MB"
echo
echo "| input | peak MB | s | message |"
echo "|---|---|---|---|"
for file in rgb.png gray.png rgba.png graya.png rgb16.png interlaced.png rgb.jpg \
            progressive.jpg progressive420.jpg rgb.tif tiled.tif rgb16.tif rgb.webp \
            lossless.webp; do
  peak "$file to PAM, 50 %" "$velbrook" resize "$file" out.pam --scale 50
done
piped "rgb.png piped to PAM, 50 %" "cat rgb.png"
piped "rgb.tif piped to PAM, 50 %" "cat rgb.tif"
for file in rgb.bmp topdown.bmp runs.bmp; do
  peak "$file to PAM, 50 %" "$velbrook" resize "$file" out.pam --scale 50
  piped "$file piped to PAM, 50 %" "cat $file"
done
piped "lossless.webp piped to PAM, 50 %" "cat lossless.webp"
peak "rgba.png to PAM, 150 %" "$velbrook" resize rgba.png out.pam --scale 150
peak "rgb.tif to TIFF, 150 %" "$velbrook" resize rgb.tif out.tif --scale 150
peak "rgb.webp to WebP, 150 %" "$velbrook" resize rgb.webp out.webp --scale 150
