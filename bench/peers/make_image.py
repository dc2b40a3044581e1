#!/usr/bin/python3
"""Writes the benchmark's test photograph: a deterministic 6000 x 4000 RGB
binary PPM with the mix of content a resampler meets in photographs.

A uniform or random image would flatter some resamplers (they skip nothing on
either, but caches and branch predictors behave differently), so the picture
has smooth sky-like gradients, rolling low-frequency shapes, hard-edged blocks
and discs like buildings and windows, a fine periodic texture like fabric
(which aliases visibly if a reduction filters badly), and film-grain noise.
Everything comes from one seeded generator, so every run makes the same file.

    make_image.py OUT.ppm [--width 6000 --height 4000]
"""
import argparse
import numpy as np

SEED = 20261218


def sky_and_land(rng, h, w):
    """Low-frequency base: vertical sky gradient plus rolling sinusoids."""
    y = np.linspace(0.0, 1.0, h, dtype=np.float32)[:, None]
    x = np.linspace(0.0, 1.0, w, dtype=np.float32)[None, :]
    base = np.empty((h, w, 3), dtype=np.float32)
    tops = np.array([90.0, 140.0, 220.0], dtype=np.float32)
    bottoms = np.array([200.0, 170.0, 120.0], dtype=np.float32)
    for c in range(3):
        plane = tops[c] + (bottoms[c] - tops[c]) * y
        for _ in range(6):
            fx, fy = rng.uniform(0.5, 6.0, size=2)
            phase = rng.uniform(0.0, 2.0 * np.pi)
            amp = rng.uniform(6.0, 18.0)
            plane = plane + amp * np.sin(2.0 * np.pi * (fx * x + fy * y) + phase)
        base[:, :, c] = plane
    return base


def blocks_and_discs(rng, img):
    """Hard edges: rectangles and discs, shaded by the light underneath."""
    h, w, _ = img.shape
    # Sizes scale with the picture so a small smoke-test image looks alike.
    unit = min(h, w) / 4000.0
    for _ in range(45):
        bw, bh = rng.integers(max(1, int(40 * unit)), max(2, int(700 * unit)), size=2)
        x0, y0 = rng.integers(0, w - bw), rng.integers(0, h - bh)
        region = img[y0:y0 + bh, x0:x0 + bw]
        region *= rng.uniform(0.2, 1.3, size=3).astype(np.float32)
    yy, xx = np.ogrid[0:h, 0:w]
    for _ in range(25):
        r = int(rng.integers(max(1, int(15 * unit)), max(2, int(300 * unit))))
        cx, cy = int(rng.integers(r, w - r)), int(rng.integers(r, h - r))
        ys, xs = slice(cy - r, cy + r), slice(cx - r, cx + r)
        inside = (yy[ys] - cy) ** 2 + (xx[:, xs] - cx) ** 2 < r * r
        disc = img[ys, xs]
        disc[inside] = disc[inside] * rng.uniform(0.2, 1.3, size=3).astype(np.float32)


def fabric(rng, img):
    """A fine grating over one region: periods of 2 to 5 pixels."""
    h, w, _ = img.shape
    y0, x0 = h // 2, w // 3
    yy, xx = np.mgrid[0:h // 3, 0:w // 3].astype(np.float32)
    period = rng.uniform(2.2, 5.0)
    wave = 40.0 * np.sin(2.0 * np.pi * (xx + 0.3 * yy) / period)
    img[y0:y0 + h // 3, x0:x0 + w // 3] += wave[:, :, None]


def grain(rng, img):
    """Film grain, sigma 4, one row block at a time to bound memory."""
    for r0 in range(0, img.shape[0], 500):
        block = img[r0:r0 + 500]
        block += rng.normal(0.0, 4.0, size=block.shape).astype(np.float32)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--width", type=int, default=6000)
    ap.add_argument("--height", type=int, default=4000)
    args = ap.parse_args()
    rng = np.random.default_rng(SEED)
    img = sky_and_land(rng, args.height, args.width)
    blocks_and_discs(rng, img)
    fabric(rng, img)
    grain(rng, img)
    pixels = np.clip(np.rint(img), 0, 255).astype(np.uint8)
    with open(args.out, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (args.width, args.height))
        f.write(pixels.tobytes())


if __name__ == "__main__":
    main()
