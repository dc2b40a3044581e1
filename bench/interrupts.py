#!/usr/bin/python3
"""How soon `velbrook` ends after SIGINT during each format's decode and
encode, on a large image. Each case runs on a terminal (a pty, so that the
progress line names the steps): once untouched, to time its steps, then
with SIGINT sent 20, 40, 60 and 80 % into the step measured, of which the
slowest answer is reported. Each signalled run must end with 130, leave the
existing output as it was and nothing beside it.
Usage: interrupts.py VELBROOK [WORKDIR] [WIDTH HEIGHT]"""
import os
import pty
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import time
from pathlib import Path

PHASES = ("decode", "capture", "render", "encode", "write")
OLD = b"old output\n"


def small_ppm(width, height):
    """Gradients with noise, so that the image compresses as a photograph."""
    rnd = random.Random(19)
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            n = rnd.randrange(24)
            rows += bytes(((x * 255 // width + n) & 255, (y * 255 // height + n) & 255,
                           ((x + y) * 127 // (width + height) + n) & 255))
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(rows)


def gif_frame_lzw(pixels):
    """8-bit indices as GIF's LZW without compression: a clear code before
    each 254 literals keeps the code width at 9 bits."""
    clear, end = 256, 257
    codes = []
    for i, p in enumerate(pixels):
        if i % 254 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    bits = 0
    count = 0
    out = bytearray()
    for code in codes:
        bits |= code << count
        count += 9
        while count >= 8:
            out.append(bits & 255)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 255)
    blocks = bytearray([8])
    for at in range(0, len(out), 255):
        piece = out[at:at + 255]
        blocks += bytes([len(piece)]) + piece
    return bytes(blocks + b"\0")


def animated_gif(width, height, frames):
    palette = b"".join(bytes((i, (i * 3) & 255, 255 - i)) for i in range(256))
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + palette)
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\0"
    for f in range(frames):
        data += b"\x21\xF9\x04\x00" + struct.pack("<H", 10) + b"\0\0"
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        data += gif_frame_lzw([(x + y * 2 + f * 16) & 255 for y in range(height) for x in range(width)])
    return bytes(data + b"\x3B")


# name, file, how it is made from big.ppm (or anim.gif), extra words
FORMATS = [
    ("PNG", "big.png", []),
    ("JPEG", "big.jpg", []),
    ("WebP lossy", "big.webp", []),
    ("WebP lossless", "lossless.webp", ["--lossless"]),
    ("TIFF", "big.tif", []),
    ("PNM (PPM)", "big.ppm", None),
    ("BMP", "big.bmp", []),
    ("GIF", "big.gif", []),
    ("HEIC", "big.heic", []),
    ("AVIF", "big.avif", []),
    ("JPEG XL", "big.jxl", []),
    ("GIF, animated", "anim-big.gif", "anim"),
    ("WebP, animated", "anim-big.webp", "anim"),
]


def run(command, cwd, interrupt_in=None, after=0.0):
    """Runs `command` with stderr on a pty; returns the seconds from start
    at which each step was first named, the exit code, the seconds from
    the signal to the end (or None) and the total seconds."""
    master, slave = pty.openpty()
    start = time.monotonic()
    # A job started in the background of a script has SIGINT ignored, and
    # velbrook keeps an ignored signal ignored: the child gets it back.
    child = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=slave,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    os.close(slave)
    seen = {}
    text = b""
    sent = None
    while True:
        now = time.monotonic()
        wait = 0.01
        if interrupt_in in seen and sent is None:
            due = seen[interrupt_in] + after
            if now - start >= due:
                child.send_signal(signal.SIGINT)
                sent = time.monotonic()
            else:
                wait = min(wait, due - (now - start))
        ready, _, _ = select.select([master], [], [], max(wait, 0.0))
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                chunk = b""
            text += chunk
            for phase in PHASES:
                if phase not in seen and phase.encode() in text:
                    seen[phase] = time.monotonic() - start
        code = child.poll()
        if code is not None:
            ended = time.monotonic()
            break
    os.close(master)
    message = text.decode(errors="replace").replace("\r", "\n").strip().splitlines()
    return seen, code, (ended - sent) if sent else None, ended - start, message[-1] if message else ""


def window(seen, total, start_phase, end_phase):
    start = seen.get(start_phase)
    if start is None:
        return None
    end = seen.get(end_phase, total) if end_phase else total
    return start, max(end - start, 0.0)


# Where in the step the signal goes, as fractions of its untouched length:
# a library's hooks may come often in one stage and seldom in the next.
FRACTIONS = (0.2, 0.4, 0.6, 0.8)


def interrupted(work, command, phase, after):
    """One run signalled `after` seconds into `phase`: the seconds to its
    end, its exit code, whether the old output is as it was with nothing
    beside it, and its last line."""
    shutil.rmtree(work / "out", ignore_errors=True)
    (work / "out").mkdir()
    target = work / "out" / command_output(command)
    target.write_bytes(OLD)
    _, code, after_signal, _, last = run(with_output(command, target), work, phase, after)
    untouched = target.read_bytes() == OLD and [p.name for p in (work / "out").iterdir()] == [target.name]
    return after_signal, code, untouched, last


def measure(work, label, command, phase_choice):
    seen, code, _, total, _ = run(command, work)
    if code != 0:
        return f"| {label} | failed untouched: exit {code} | | | | |"
    phase, span = phase_choice(seen, total)
    if span is None:
        return f"| {label} | step not seen | | | | |"
    runs = [interrupted(work, command, phase, span[1] * f) for f in FRACTIONS]
    # A signal that comes once the output is committed finds the work done:
    # the program ends with 0 and the new file, rightly.
    late = [r for r in runs if r[0] is not None and r[1] == 0]
    sent = [r for r in runs if r[0] is not None and r[1] != 0]
    if not sent:
        return f"| {label} | {phase} {span[1]:.2f} | not sent | | | |"
    worst = max(sent, key=lambda r: r[0])
    codes = sorted({r[1] for r in sent})
    untouched = all(r[2] for r in sent)
    counted = f"{len(sent)} runs" + (f", {len(late)} after the commit" if late else "")
    return (f"| {label} | {phase} {span[1]:.2f} | {worst[0]:.3f} ({counted}) | "
            f"{', '.join(map(str, codes))} | {'yes' if untouched else 'NO'} | {worst[3].strip()[:70]} |")


def command_output(command):
    return "out" + Path(command[3]).suffix


def with_output(command, target):
    return command[:3] + [str(target)] + command[4:]


def decode_step(seen, total):
    # Whole-image readers decode while "decode" is shown; the streamed ones
    # go on through the module's capture.
    got = window(seen, total, "decode", "render")
    return "decode", got


def encode_step(seen, total):
    got = window(seen, total, "encode", None)
    if got and got[1] >= 0.2:
        return "encode", got
    # Streamed writers encode each band as the render makes it.
    return "render", window(seen, total, "render", None)


def main():
    velbrook = os.path.realpath(sys.argv[1])
    work = Path(sys.argv[2] if len(sys.argv) > 2 else "/tmp/velbrook-interrupts")
    width, height = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) > 4 else (8000, 6000)
    work.mkdir(parents=True, exist_ok=True)
    if not (work / "big.ppm").exists():
        (work / "small.ppm").write_bytes(small_ppm(width // 10, height // 10))
        subprocess.run([velbrook, "resample", "small.ppm", "big.ppm", "--width", str(width),
                        "--height", str(height)], cwd=work, check=True)
    if not (work / "anim.gif").exists():
        (work / "anim.gif").write_bytes(animated_gif(width // 20, height // 20, 6))
    for label, name, extra in FORMATS:
        if (work / name).exists() or extra is None:
            continue
        source = "anim.gif" if extra == "anim" else "big.ppm"
        words = ["--scale", "2000"] if extra == "anim" else ["--scale", "100"]
        made = time.monotonic()
        subprocess.run([velbrook, "resize", source, name, "-q"] + words +
                       ([] if extra == "anim" else extra), cwd=work, check=True)
        print(f"made {name} in {time.monotonic() - made:.1f} s", file=sys.stderr)
    print(f"{width} x {height} (animations: 6 frames of {width // 20 * 20} x {height // 20 * 20})")
    print()
    print("| case | step, s untouched | s from SIGINT to exit, slowest | exit | output untouched | last line |")
    print("|---|---|---|---|---|---|")
    for label, name, extra in FORMATS:
        decode = [velbrook, "resize", name, "out.ppm", "--scale", "10"]
        if extra == "anim":
            decode = [velbrook, "resize", name, "out" + Path(name).suffix, "--scale", "10"]
        print(measure(work, f"{label} decode", decode, decode_step), flush=True)
    for label, name, extra in FORMATS:
        source = "anim.gif" if extra == "anim" else "big.ppm"
        words = ["--scale", "2000"] if extra == "anim" else ["--scale", "100"]
        encode = [velbrook, "resize", source, "out" + Path(name).suffix] + words
        encode += [] if extra in (None, "anim") else extra
        print(measure(work, f"{label} encode", encode, encode_step), flush=True)


if __name__ == "__main__":
    main()
