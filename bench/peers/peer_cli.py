#!/usr/bin/python3
"""A whole resize from file to file with Pillow or OpenCV, as a command line
of its own, so that the benchmark times these two the way it times
`velbrook resize`, `vips resize` and `convert`: process start, reading and
decoding, the resize, encoding and writing.

    peer_cli.py pillow|opencv IN OUT WIDTH HEIGHT [THREADS]

The output format follows OUT's extension; JPEG is written at quality 92,
as every other command of the benchmark writes it. OpenCV takes THREADS
through cv2.setNumThreads; Pillow's resize is single-threaded.
"""
import sys

JPEG_QUALITY = 92


def is_jpeg(path):
    return path.lower().endswith((".jpg", ".jpeg"))


def pillow(src, dst, width, height, threads):
    from PIL import Image
    lanczos = getattr(Image, "Resampling", Image).LANCZOS
    with Image.open(src) as image:
        out = image.resize((width, height), lanczos)
    options = {"quality": JPEG_QUALITY} if is_jpeg(dst) else {}
    out.save(dst, **options)


def opencv(src, dst, width, height, threads):
    import cv2
    if threads:
        cv2.setNumThreads(threads)
    image = cv2.imread(src, cv2.IMREAD_COLOR)
    if image is None:
        sys.exit(f"peer_cli.py: OpenCV cannot read {src}")
    out = cv2.resize(image, (width, height), interpolation=cv2.INTER_LANCZOS4)
    params = [cv2.IMWRITE_JPEG_QUALITY, JPEG_QUALITY] if is_jpeg(dst) else []
    if not cv2.imwrite(dst, out, params):
        sys.exit(f"peer_cli.py: OpenCV cannot write {dst}")


PEERS = {"pillow": pillow, "opencv": opencv}


def main():
    if len(sys.argv) not in (6, 7) or sys.argv[1] not in PEERS:
        sys.exit(__doc__)
    tool, src, dst = sys.argv[1:4]
    width, height = int(sys.argv[4]), int(sys.argv[5])
    threads = int(sys.argv[6]) if len(sys.argv) == 7 else 0
    PEERS[tool](src, dst, width, height, threads)


if __name__ == "__main__":
    main()
