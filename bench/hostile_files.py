#!/usr/bin/env python3
"""Small files that claim large images, written from the formats' own
definitions (TIFF directories, RIFF chunks, PNG chunks), and small PNGs whose
Exif Orientation tag has no value (a count of 0) in each of Exif's types,
for the memory benchmark (memory.sh). Usage: hostile_files.py DIR"""
import struct
import sys
import zlib
from pathlib import Path


def tiff(width, height, samples, bits, rows_per_strip, photometric, data=b"\0" * 16):
    """A classic little-endian TIFF, one strip of `data`, claiming the size."""
    entries = []
    extra = bytearray()
    base = 8 + 2 + 12 * 12 + 4  # header, directory of at most 12 entries

    def offset_of(blob):
        at = base + len(extra)
        extra.extend(blob)
        if len(extra) % 2:
            extra.append(0)
        return at

    def short_array(tag, values):
        if len(values) <= 2:
            packed = struct.pack("<%dH" % len(values), *values).ljust(4, b"\0")
            entries.append(struct.pack("<HHI", tag, 3, len(values)) + packed)
        else:
            at = offset_of(struct.pack("<%dH" % len(values), *values))
            entries.append(struct.pack("<HHII", tag, 3, len(values), at))

    def long(tag, value):
        entries.append(struct.pack("<HHII", tag, 4, 1, value))

    long(256, width)
    long(257, height)
    short_array(258, [bits] * samples)
    short_array(259, [1])
    short_array(262, [photometric])
    strip = offset_of(data)
    long(273, strip)
    short_array(277, [samples])
    long(278, rows_per_strip)
    long(279, len(data))
    colour = 3 if photometric == 2 else 1
    if samples > colour:
        short_array(338, [0] * (samples - colour))
    directory = struct.pack("<H", len(entries)) + b"".join(entries) + b"\0\0\0\0"
    directory = directory.ljust(base - 8, b"\0")
    return b"II*\0" + struct.pack("<I", 8) + directory + bytes(extra)


def riff(chunks):
    body = b"WEBP" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def chunk(fourcc, payload):
    return fourcc + struct.pack("<I", len(payload)) + payload + (b"\0" if len(payload) % 2 else b"")


def vp8l(width, height, tail=b"\0" * 8):
    """A lossless bitstream header claiming the size, then a few bytes."""
    bits = (width - 1) | ((height - 1) << 14)  # alpha 0, version 0
    return chunk(b"VP8L", b"\x2f" + struct.pack("<I", bits) + tail)


def animated_webp(canvas_width, canvas_height):
    """VP8X with the animation flag, ANIM, one 1 x 1 frame (ANMF)."""
    vp8x = struct.pack("<B3x", 0x02) + struct.pack("<I", canvas_width - 1)[:3] + \
        struct.pack("<I", canvas_height - 1)[:3]
    anim = struct.pack("<IH", 0, 0)
    frame = b"\0" * 6 + b"\0\0\0" + b"\0\0\0" + b"\x64\0\0" + b"\0"
    frame += vp8l(1, 1)
    return riff([chunk(b"VP8X", vp8x), chunk(b"ANIM", anim), chunk(b"ANMF", frame)])


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def small_png(width, height):
    raw = b"".join(b"\0" + bytes((x * 7 + y) & 255 for x in range(width * 3)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


# Exif's field types, 1 to 13 (TIFF 6.0 and the IFD type of its supplements).
EXIF_TYPES = ["byte", "ascii", "short", "long", "rational", "sbyte", "undefined", "sshort",
              "slong", "srational", "float", "double", "ifd"]


def exif_empty_orientation(kind):
    """A little-endian TIFF header and IFD0 with one tag, Orientation, of
    type `kind` and count 0, as PNG's eXIf chunk holds it."""
    entry = struct.pack("<HHII", 0x0112, kind, 0, 0)
    return b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 1) + entry + b"\0\0\0\0"


def png_with_exif(width, height, exif):
    png = small_png(width, height)
    at = 8 + 25  # the signature and IHDR; eXIf goes before the pixels
    return png[:at] + png_chunk(b"eXIf", exif) + png[at:]


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    files = {
        "tiff-rgb-one-strip.tif": tiff(30000, 23000, 3, 8, 23000, 2),
        "tiff-rgb-row-strips.tif": tiff(30000, 23000, 3, 8, 1, 2),
        "tiff-1bit.tif": tiff(32767, 21845, 1, 1, 21845, 1),
        "tiff-16-samples.tif": tiff(16000, 11000, 16, 8, 11000, 1),
        "webp-lossless.webp": riff([vp8l(16383, 16383)]),
        "webp-animated.webp": animated_webp(32767, 21845),
        "png-55x36.png": small_png(55, 36),
    }
    for kind, type_name in enumerate(EXIF_TYPES, 1):
        files[f"exif-orientation-count0-{type_name}.png"] = png_with_exif(
            8, 6, exif_empty_orientation(kind))
    for name, data in files.items():
        (out / name).write_bytes(data)
        print(name, len(data))


if __name__ == "__main__":
    main()
