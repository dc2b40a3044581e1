#!/usr/bin/python3
"""Times one peer's resize inside its own process, excluding file I/O.

    inproc.py pillow|opencv|magick SRC.ppm WIDTH HEIGHT RUNS [THREADS]

The source is decoded once; then each run times only the resize call, from a
decoded image in memory to a resized image in memory. Prints one JSON object:
wall and CPU seconds of each run (CPU is the whole process's, all threads),
the process's peak RSS, and the largest growth of resident memory during one
resize over what was resident just before it (the destination plus the
peer's working memory).

Threads: OpenCV takes THREADS through cv2.setNumThreads; ImageMagick reads
MAGICK_THREAD_LIMIT from the environment (the caller sets it); Pillow's
resize is single-threaded. Without THREADS each keeps its default.
"""
import collections
import json
import sys
import time

import memwatch


def size_of(image):
    """(width, height) of a Pillow or Wand image or an OpenCV array."""
    if hasattr(image, "shape"):
        return image.shape[1], image.shape[0]
    return tuple(image.size)


# prepare() gives what one run resizes, before the timer starts; resize(that,
# width, height) is the timed call and returns the result.
Peer = collections.namedtuple("Peer", "prepare resize threads")


def pillow(src, threads):
    from PIL import Image
    lanczos = getattr(Image, "Resampling", Image).LANCZOS
    image = Image.open(src)
    image.load()
    return Peer(lambda: image, lambda im, w, h: im.resize((w, h), lanczos), 1)


def opencv(src, threads):
    import cv2
    if threads:
        cv2.setNumThreads(threads)
    image = cv2.imread(src, cv2.IMREAD_COLOR)
    lanczos4 = cv2.INTER_LANCZOS4
    return Peer(lambda: image,
                lambda im, w, h: cv2.resize(im, (w, h), interpolation=lanczos4),
                cv2.getNumThreads())


def magick(src, threads):
    from wand.image import Image
    from wand.resource import limits
    image = Image(filename=src)

    # Wand resizes in place, so each run resizes a fresh copy, made untimed.
    def resize(copy, w, h):
        copy.artifacts["filter:lobes"] = "3"
        copy.resize(w, h, filter="lanczos")
        return copy

    return Peer(image.clone, resize, int(limits["thread"]))


PEERS = {"pillow": pillow, "opencv": opencv, "magick": magick}


def main():
    tool, src, width, height, runs = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:6])
    threads = int(sys.argv[6]) if len(sys.argv) > 6 else 0
    peer = PEERS[tool](src, threads)
    walls, cpus, extra = [], [], 0
    for _ in range(runs):
        subject = peer.prepare()
        watch = memwatch.start()
        c0, t0 = time.process_time(), time.perf_counter()
        out = peer.resize(subject, width, height)
        t1, c1 = time.perf_counter(), time.process_time()
        extra = max(extra, watch.growth())
        if size_of(out) != (width, height):
            sys.exit(f"inproc.py: {tool} made {size_of(out)}, not {(width, height)}")
        walls.append(t1 - t0)
        cpus.append(c1 - c0)
        if hasattr(out, "close"):
            out.close()
        del out, subject
    print(json.dumps({
        "wall": walls, "cpu": cpus, "threads": peer.threads,
        "peak_rss": memwatch.process_peak(),
        "resize_growth": extra,
    }))


if __name__ == "__main__":
    main()
