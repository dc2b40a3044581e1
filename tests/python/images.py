"""Binary PPM (P6) and PAM (P7) files for the Python tests, and running the
velbrook program (its path in the environment variable VELBROOK) on them."""

import os
import subprocess

import numpy as np


_TUPLTYPES = {1: b"GRAYSCALE", 2: b"GRAYSCALE_ALPHA", 3: b"RGB", 4: b"RGB_ALPHA"}


def write_pnm(path, array):
    """(h, w, 3) as P6; (h, w) gray and (h, w, 2 or 4) with alpha as PAM."""
    if array.ndim == 2:
        array = array[:, :, None]
    height, width, depth = array.shape
    if depth == 3:
        header = b"P6\n%d %d\n255\n" % (width, height)
    else:
        header = b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n" % (
            width, height, depth, _TUPLTYPES[depth])
    with open(path, "wb") as file:
        file.write(header + np.ascontiguousarray(array, dtype=np.uint8).tobytes())


def _pam_header(data):
    fields = {}
    end = data.index(b"ENDHDR\n")
    for line in data[3:end].decode().splitlines():
        if line and not line.startswith("#"):
            key, value = line.split(None, 1)
            fields[key] = value
    return int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"]), end + 7


def read_pnm(path):
    with open(path, "rb") as file:
        data = file.read()
    if data.startswith(b"P7"):
        width, height, depth, start = _pam_header(data)
    else:
        assert data.startswith(b"P6"), data[:2]
        tokens, start = [], 2
        while len(tokens) < 3:  # width, height, maxval; one blank after maxval
            while data[start:start + 1].isspace():
                start += 1
            end = start
            while not data[end:end + 1].isspace():
                end += 1
            tokens.append(int(data[start:end]))
            start = end
        start += 1
        width, height, depth = tokens[0], tokens[1], 3
        assert tokens[2] == 255
    pixels = np.frombuffer(data, np.uint8, width * height * depth, start)
    return pixels.reshape(height, width, depth)


def velbrook(*args):
    subprocess.run([os.environ["VELBROOK"], *args], check=True, stdout=subprocess.DEVNULL)


def random_image(seed, height, width, depth=3):
    return np.random.default_rng(seed).integers(0, 256, (height, width, depth), np.uint8)
