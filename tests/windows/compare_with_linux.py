#!/usr/bin/env python3
"""The Linux half of the comparison with Windows: resizes each source that
velbrook_resize_sweep wrote (under Wine, through the Windows module) with the
Linux module through `velbrook resize`, and compares the two results byte for
byte. Every differing case is listed with its sizes and sharpness; none is
forgiven.

Usage: compare_with_linux.py SWEEPDIR VELBROOK
"""
import concurrent.futures
import os
import pathlib
import subprocess
import sys
import tempfile


def read_ppm(path):
    """(width, height, pixels) of a binary PPM with maxval 255."""
    data = path.read_bytes()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at + 1:]
    if len(pixels) != width * height * 3:
        raise ValueError(f"{path}: {len(pixels)} bytes of pixels for {width} x {height}")
    return width, height, pixels


def describe(windows, linux, width):
    """How two results of the same size differ."""
    diffs = [i for i, (a, b) in enumerate(zip(windows, linux)) if a != b]
    first = diffs[0]
    pixel = first // 3
    largest = max(abs(windows[i] - linux[i]) for i in diffs)
    return (f"{len(diffs)} samples differ, by at most {largest}; first at "
            f"pixel ({pixel % width}, {pixel // width}) channel {first % 3}: "
            f"Windows {windows[first]}, Linux {linux[first]}")


def compare(case, sweep, velbrook, scratch):
    source, width, height, sharpness, windows_file = case
    linux_file = scratch / windows_file
    run = subprocess.run(
        [velbrook, "resize", str(sweep / source), str(linux_file),
         "--width", width, "--height", height, "--sharpness", sharpness],
        capture_output=True, text=True)
    label = f"{source} to {width} x {height}, {sharpness}"
    if run.returncode != 0:
        return f"{label}: velbrook resize failed ({run.returncode}): {run.stderr.strip()}"
    w_width, w_height, w_pixels = read_ppm(sweep / windows_file)
    l_width, l_height, l_pixels = read_ppm(linux_file)
    if (w_width, w_height) != (l_width, l_height):
        return (f"{label}: Windows made {w_width} x {w_height}, "
                f"Linux {l_width} x {l_height}")
    if w_pixels != l_pixels:
        return f"{label}: {describe(w_pixels, l_pixels, w_width)}"
    return None


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: compare_with_linux.py SWEEPDIR VELBROOK")
    sweep, velbrook = pathlib.Path(argv[1]), argv[2]
    if not os.access(velbrook, os.X_OK):
        sys.exit(f"no Linux build of velbrook at {velbrook}: build the default "
                 "preset first (or set VELBROOK_LINUX_CLI)")
    cases = [line.split() for line in
             (sweep / "cases.txt").read_text().splitlines() if line.strip()]
    if not cases:
        sys.exit(f"{sweep}/cases.txt lists no cases")
    with tempfile.TemporaryDirectory() as scratch, \
            concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        results = list(pool.map(
            lambda case: compare(case, sweep, velbrook, pathlib.Path(scratch)),
            cases))
    differences = [r for r in results if r is not None]
    for difference in differences:
        print(difference)
    print(f"{len(cases) - len(differences)} of {len(cases)} cases identical "
          "on Windows and Linux")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
