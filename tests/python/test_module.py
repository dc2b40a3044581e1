"""velbrook.resize and velbrook.resample against the velbrook program on the
same pixels, arrays of every origin and layout against their C-contiguous
copy, and what the module refuses, before it spends memory."""

import array
import ast
import ctypes
import errno
import multiprocessing
import os
import pathlib
import pickle
import pydoc
import subprocess
import sys
import tempfile
import threading
import unittest

import numpy as np

import velbrook
from images import random_image, read_pnm, velbrook as run, write_pnm


class AgainstTheProgram(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def program(self, command, source, *options):
        src = os.path.join(self.dir.name, "in.ppm")
        out = os.path.join(self.dir.name, "out.ppm")
        write_pnm(src, source)
        run(command, src, out, *options)
        return read_pnm(out)

    def test_resize_equals_velbrook_resize(self):
        # (source h, w), (new w, h), sharpness: reductions, enlargements,
        # the width percent at 100 with the height doubled, 45 rows (bands
        # of 20, 20, 5), a single pixel, a single row.
        cases = [
            ((23, 37), (10, 7), "normal"),
            ((15, 20), (61, 44), "smoother"),
            ((48, 64), (64, 96), "sharper"),
            ((30, 1000), (1009, 45), "normal"),
            ((1, 1), (5, 3), "normal"),
            ((1, 101), (100, 9), "sharper"),
        ]
        for seed, ((h, w), (nw, nh), sharpness) in enumerate(cases):
            with self.subTest(source=(w, h), to=(nw, nh), sharpness=sharpness):
                source = random_image(seed, h, w)
                expected = self.program("resize", source, "--width", str(nw), "--height",
                                        str(nh), "--sharpness", sharpness)
                got = velbrook.resize(source, nw, nh, sharpness=sharpness)
                self.assertEqual(got.dtype, np.uint8)
                self.assertEqual(got.shape, (nh, nw, 3))
                np.testing.assert_array_equal(got, expected)

    def test_resample_equals_velbrook_resample(self):
        cases = [("kaiser", 4, 10.0), ("lanczos", 3, 0.0), ("blackman", 2, 0.0),
                 ("blackman-harris", 6, 0.0), ("kaiser", 6, 5.0)]
        source = random_image(7, 29, 41)
        for kernel, radius, beta in cases:
            with self.subTest(kernel=kernel, radius=radius):
                options = ["--width", "17", "--height", "53", "--kernel", kernel,
                           "--radius", str(radius)]
                if kernel == "kaiser":
                    options += ["--beta", str(beta)]
                expected = self.program("resample", source, *options)
                got = velbrook.resample(source, 17, 53, kernel=kernel, radius=radius, beta=beta)
                np.testing.assert_array_equal(got, expected)

    def program_pam(self, command, source, *options):
        src = os.path.join(self.dir.name, "in.pam")
        out = os.path.join(self.dir.name, "out.pam")
        write_pnm(src, source)
        run(command, src, out, *options)
        return read_pnm(out)

    def test_gray_and_alpha_as_the_program_takes_them(self):
        # Gray through the module as R = G = B, written as one channel; alpha
        # resized premultiplied beside the colour; an alpha opaque
        # everywhere left out (the program writes RGB, the array keeps an
        # opaque alpha).
        rgb = random_image(30, 21, 34)
        gray = rgb[:, :, 0]
        alpha = random_image(31, 21, 34, 1)[:, :, 0]
        alpha[:5] = 0
        opaque = np.full_like(alpha, 255)
        kinds = {
            "gray": gray,
            "gray and alpha": np.dstack([gray, alpha]),
            "rgba": np.dstack([rgb, alpha]),
            "opaque rgba": np.dstack([rgb, opaque]),
        }
        calls = {
            "resize": (lambda a: velbrook.resize(a, 13, 40, sharpness="smoother"),
                       ["--width", "13", "--height", "40", "--sharpness", "smoother"]),
            "resample": (lambda a: velbrook.resample(a, 13, 40, kernel="lanczos", radius=3),
                         ["--width", "13", "--height", "40", "--kernel", "lanczos",
                          "--radius", "3"]),
        }
        for kind, source in kinds.items():
            for command, (call, options) in calls.items():
                with self.subTest(kind=kind, command=command):
                    got = call(source)
                    self.assertEqual(got.shape[:2], (40, 13))
                    self.assertEqual(got.shape[2:], source.shape[2:])
                    expected = self.program_pam(command, source, *options)
                    if kind == "opaque rgba":
                        self.assertTrue((got[:, :, 3] == 255).all())
                        got = got[:, :, :3]
                    if got.ndim == 2:
                        got = got[:, :, None]
                    np.testing.assert_array_equal(got, expected)

    def test_resize_file_writes_what_velbrook_resize_writes(self):
        rgba = random_image(3, 40, 30, 4)
        rgba[:9, :, 3] = 0
        sources = {"50%": rgba[:, :, :3], "17x9!": rgba, "x31": rgba[:, :, 0]}
        for size, pixels in sources.items():
            src = os.path.join(self.dir.name, "in.pam")
            write_pnm(src, pixels)
            with self.subTest(size=size, channels=pixels.shape[2:]):
                ours = os.path.join(self.dir.name, "ours.png")
                theirs = os.path.join(self.dir.name, "theirs.png")
                velbrook.resize_file(src, ours, size, sharpness="sharper")
                run("resize", src, theirs, "--size", size, "--sharpness", "sharper")
                with open(ours, "rb") as a, open(theirs, "rb") as b:
                    self.assertEqual(a.read(), b.read())

    def test_file_errors_raise_by_their_kind(self):
        src = os.path.join(self.dir.name, "in.ppm")
        write_pnm(src, random_image(4, 12, 10, 3))
        with open(src, "rb") as whole:
            data = whole.read()
        files = {"cut.ppm": data[:-5], "text.png": b"hi\n",
                 "five.pam": b"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n12345"}
        kinds = {"cut.ppm": "damaged", "text.png": "unsupported", "five.pam": "unsupported"}
        for name, contents in files.items():
            path = os.path.join(self.dir.name, name)
            with open(path, "wb") as file:
                file.write(contents)
            with self.subTest(name=name):
                with self.assertRaises(velbrook.ImageError) as raised:
                    velbrook.resize_file(path, os.path.join(self.dir.name, "o.png"), "50%")
                self.assertEqual(raised.exception.kind, kinds[name])
                self.assertTrue(str(raised.exception).startswith(path + ": "))
        with self.assertRaises(OSError) as raised:
            velbrook.resize_file(src, "/dev/full", "50%", format="ppm")
        self.assertIn("/dev/full: cannot write the output file", str(raised.exception))
        self.assertNotIsInstance(raised.exception, ValueError)

    def test_an_output_in_a_missing_folder_is_the_oserror_open_raises(self):
        src = os.path.join(self.dir.name, "in.ppm")
        write_pnm(src, random_image(7, 4, 4, 3))
        out = os.path.join(self.dir.name, "missing", "p.png")
        with self.assertRaises(FileNotFoundError) as raised:
            velbrook.resize_file(src, out, "50%")
        self.assertEqual(raised.exception.errno, errno.ENOENT)
        self.assertNotIsInstance(raised.exception, ValueError)
        self.assertIn(out + ": cannot create the output file", str(raised.exception))

    def test_arguments_it_cannot_take_raise_usage_error(self):
        src = os.path.join(self.dir.name, "in.ppm")
        write_pnm(src, random_image(8, 4, 4, 3))
        out = os.path.join(self.dir.name, "o.png")
        cases = [
            ({"size": "half"}, "half"),
            ({"size": "50%", "format": "foo"}, "unknown format 'foo'"),
            ({"size": "50%", "quality": 0}, "quality must be 1 to 100"),
            ({"size": "50%", "quality": 101}, "quality must be 1 to 100"),
            ({"size": "50%", "sharpness": "blunt"}, "sharpness must be"),
            ({"size": "50%", "output": os.path.join(self.dir.name, "o.svg")},
             "cannot tell the output format"),
        ]
        for arguments, words in cases:
            with self.subTest(arguments=arguments):
                given = dict(arguments)
                target = given.pop("output", out)
                with self.assertRaisesRegex(velbrook.UsageError, words):
                    velbrook.resize_file(src, target, **given)
                self.assertFalse(os.path.exists(target))

    def test_sides_above_the_modules_are_refused_naming_the_input(self):
        src = os.path.join(self.dir.name, "in.ppm")
        write_pnm(src, random_image(6, 2, 3, 3))
        out = os.path.join(self.dir.name, "o.png")
        with self.assertRaises(velbrook.UsageError) as raised:
            velbrook.resize_file(src, out, "32768x2!")
        self.assertTrue(str(raised.exception).startswith(src + ": the new size would be 32768 x 2"),
                        str(raised.exception))
        self.assertFalse(os.path.exists(out))

    def test_formats_are_the_programs(self):
        self.assertEqual(velbrook.formats, {"png": ".png", "jpeg": ".jpg", "webp": ".webp",
                                            "tiff": ".tif", "heic": ".heic", "avif": ".avif",
                                            "jxl": ".jxl", "gif": ".gif", "bmp": ".bmp",
                                            "ppm": ".ppm",
                                            "pam": ".pam"})
        src = os.path.join(self.dir.name, "in.ppm")
        write_pnm(src, random_image(5, 12, 10, 3))
        for keyword, extension in velbrook.formats.items():
            with self.subTest(format=keyword):
                out = os.path.join(self.dir.name, "out" + extension)
                velbrook.resize_file(src, out, "50%")
                theirs = os.path.join(self.dir.name, "theirs")
                run("resize", src, theirs, "--scale", "50", "--format", keyword)
                with open(out, "rb") as a, open(theirs, "rb") as b:
                    self.assertEqual(a.read(), b.read())


class Arrays(unittest.TestCase):
    def test_gray_goes_through_as_equal_channels(self):
        gray = random_image(11, 19, 23, 1)[:, :, 0]
        got = velbrook.resize(gray, 40, 9)
        self.assertEqual(got.shape, (9, 40))
        np.testing.assert_array_equal(got, velbrook.resize(np.dstack([gray] * 3), 40, 9)[:, :, 0])

    def test_any_strides_give_the_bytes_of_the_packed_copy(self):
        source = random_image(12, 60, 90)
        view = source[::2, ::-3]
        np.testing.assert_array_equal(velbrook.resize(view, 11, 13),
                                      velbrook.resize(np.ascontiguousarray(view), 11, 13))

    def test_the_input_is_left_as_it_was(self):
        source = random_image(13, 20, 20)
        before = source.copy()
        velbrook.resize(source, 7, 7)
        np.testing.assert_array_equal(source, before)

    def test_threads_at_once_get_their_own_results(self):
        sources = [random_image(20 + i, 50 + i, 70 - i) for i in range(6)]
        expected = [velbrook.resize(s, 33, 21 + i) for i, s in enumerate(sources)]
        results = [None] * len(sources)

        def work(i):
            results[i] = velbrook.resize(sources[i], 33, 21 + i)

        threads = [threading.Thread(target=work, args=(i,)) for i in range(len(sources))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for got, want in zip(results, expected):
            np.testing.assert_array_equal(got, want)

    def test_refusals(self):
        rgb = random_image(1, 8, 8)
        cases = [
            (lambda: velbrook.resize(rgb.astype(np.float32), 4, 4), "dtype"),
            (lambda: velbrook.resize(rgb.astype(np.uint16), 4, 4), "dtype"),
            (lambda: velbrook.resize(rgb[:, :, :1], 4, 4), "shape"),
            (lambda: velbrook.resize(np.zeros((4, 4, 5), np.uint8), 4, 4), "shape"),
            (lambda: velbrook.resize(np.zeros(16, np.uint8), 4, 4), "shape"),
            (lambda: velbrook.resize(np.zeros((0, 4, 3), np.uint8), 4, 4), "height"),
            (lambda: velbrook.resize(rgb.tolist(), 4, 4), "numpy array"),
            (lambda: velbrook.resize(rgb, 0, 4), "width"),
            (lambda: velbrook.resize(rgb, 4, 32768), "height"),
            (lambda: velbrook.resize(rgb, 4, 4, sharpness="soft"), "sharpness"),
            (lambda: velbrook.resample(rgb, 4, 4, kernel="box"), "kernel"),
            (lambda: velbrook.resample(rgb, 4, 4, radius=0), "radius"),
            (lambda: velbrook.resample(rgb, 4, 4, beta=float("nan")), "beta"),
            (lambda: velbrook.resize_file("/nonexistent/in.png", "/tmp/out.png", "50%"),
             "/nonexistent/in.png"),
            (lambda: velbrook.resize_file("/nonexistent/in.png", "/tmp/out.png", "half"),
             "half"),
        ]
        for call, word in cases:
            with self.subTest(word=word):
                with self.assertRaisesRegex(ValueError, word):
                    call()

    def test_version_is_the_projects(self):
        self.assertEqual(velbrook.__version__, os.environ["VELBROOK_VERSION"])


def _made_here(seed, height, width):
    return random_image(seed, height, width)


def _resized_here(image):
    return velbrook.resize(image, 17, 12, sharpness="sharper")


class ArraysOfAnyOrigin(unittest.TestCase):
    """Each way a user can hold uint8 pixels gives the bytes of its
    C-contiguous copy."""

    def check(self, image, packed):
        for call in (lambda a: velbrook.resize(a, 17, 12, sharpness="sharper"),
                     lambda a: velbrook.resample(a, 9, 23, kernel="lanczos", radius=3)):
            got = call(image)
            want = call(packed)
            self.assertEqual((got.dtype, got.shape), (np.dtype(np.uint8), want.shape))
            np.testing.assert_array_equal(got, want)

    def test_layouts_and_buffers(self):
        rgb = random_image(70, 21, 30)
        gray = np.ascontiguousarray(rgb[:, :, 1])
        rgba = random_image(71, 21, 30, 4)
        rgba[:6, :, 3] = 0
        read_only = rgb.copy()
        read_only.flags.writeable = False
        c_bytes = (ctypes.c_uint8 * 3 * 30 * 21).from_buffer_copy(rgb.tobytes())
        cases = {
            "pickled": (pickle.loads(pickle.dumps(rgb)), rgb),
            "pickled, protocol 5": (pickle.loads(pickle.dumps(rgb, protocol=5)), rgb),
            "big-endian dtype": (rgb.astype(">u1"), rgb),
            "dtype by name": (rgb.view(np.dtype("uint8")), rgb),
            "Fortran order": (np.asfortranarray(rgb), rgb),
            "Fortran gray": (np.asfortranarray(gray), gray),
            "rows and columns skipped and reversed": (rgb[::2, ::-3], rgb[::2, ::-3].copy()),
            "channels reversed": (rgb[:, :, ::-1], rgb[:, :, ::-1].copy()),
            "gray strided": (gray[1::2, ::2], gray[1::2, ::2].copy()),
            "rgba transposed": (rgba.transpose(1, 0, 2), rgba.transpose(1, 0, 2).copy()),
            "read-only": (read_only, rgb),
            "broadcast": (np.broadcast_to(rgb[3], (21, 30, 3)), np.tile(rgb[3], (21, 1, 1))),
            "memoryview": (memoryview(rgb), rgb),
            "memoryview of bytes": (memoryview(rgb.tobytes()).cast("B", rgb.shape), rgb),
            "bytearray": (memoryview(bytearray(rgba.tobytes())).cast("B", rgba.shape), rgba),
            "array.array": (memoryview(array.array("B", gray.tobytes())).cast("B", gray.shape),
                            gray),
            "ctypes, format <B": (c_bytes, rgb),
        }
        self.assertEqual(memoryview(c_bytes).format, "<B")
        for name, (image, packed) in cases.items():
            with self.subTest(name):
                self.check(image, packed)

    def test_the_caller_keeps_its_array(self):
        # The result owns its samples; the input is neither changed nor
        # held on to.
        source = random_image(72, 20, 20)
        before = source.copy()
        result = velbrook.resize(source, 7, 7)
        np.testing.assert_array_equal(source, before)
        self.assertTrue(result.flags.writeable)
        result[:] = 0
        np.testing.assert_array_equal(source, before)

    def test_from_and_in_other_processes(self):
        # Through a pool of spawned processes every array is pickled: made
        # there and resized here, made here and resized there.
        sizes = [(80 + i, 15 + i, 26 - i) for i in range(4)]
        with multiprocessing.get_context("spawn").Pool(2) as pool:
            made_there = pool.starmap(_made_here, sizes)
            resized_there = pool.map(_resized_here, [random_image(*s) for s in sizes])
        for size, there, resized in zip(sizes, made_there, resized_there):
            with self.subTest(size=size):
                here = random_image(*size)
                np.testing.assert_array_equal(velbrook.resize(there, 17, 12, "sharper"),
                                              _resized_here(here))
                np.testing.assert_array_equal(resized, _resized_here(here))


# Run in a process of its own, whose peak memory the test reads: every
# refusal must come before the pixels are copied or converted. A broadcast
# view costs nothing to make; its copy would be 1.2 to 3.2 GB.
_REFUSALS_BEFORE_A_COPY = """
import numpy as np, velbrook
huge = np.broadcast_to(np.zeros(3, np.uint8), (32767, 32767, 3))
large = np.broadcast_to(np.zeros(3, np.uint8), (20000, 20000, 3))
calls = [
    lambda: velbrook.resize(huge, 5, 5),
    lambda: velbrook.resample(huge, 5, 5),
    lambda: velbrook.resize(np.broadcast_to(np.zeros(1, np.float32), (20000, 20000, 3)), 5, 5),
    lambda: velbrook.resize(np.broadcast_to(np.zeros(1, np.uint8), (20000, 20000, 5)), 5, 5),
    lambda: velbrook.resize(large, 0, 5),
    lambda: velbrook.resize(large, 5, 32768),
    lambda: velbrook.resize(large, 5, 5, sharpness="soft"),
    lambda: velbrook.resample(large, 5, 5, kernel="box"),
    lambda: velbrook.resample(large, 5, 5, radius=51),
]
for i, call in enumerate(calls):
    try:
        call()
    except ValueError:
        continue
    raise SystemExit("case %d was not refused" % i)
"""


# The Exif block of a JPEG's APP1 segment whose one tag is Orientation 6
# (turned a quarter clockwise to display): "Exif", two zeros, a
# little-endian TIFF header, one IFD entry (tag 0x0112, SHORT, count 1).
_EXIF_ORIENTATION_6 = (b"Exif\0\0" + b"II*\0" + (8).to_bytes(4, "little") + (1).to_bytes(2, "little")
                       + (0x0112).to_bytes(2, "little") + (3).to_bytes(2, "little")
                       + (1).to_bytes(4, "little") + (6).to_bytes(2, "little") + b"\0\0"
                       + (0).to_bytes(4, "little"))


def _with_app1(jpeg, payload):
    """The JPEG with an APP1 segment of `payload` right after its SOI."""
    return jpeg[:2] + b"\xff\xe1" + (len(payload) + 2).to_bytes(2, "big") + payload + jpeg[2:]


# Run by a fresh interpreter that holds little: a child's peak as wait4
# reports it starts from what its parent held when it forked.
_PEAK_OF_CHILD = """
import os, subprocess, sys
child = subprocess.Popen(sys.argv[1:], stderr=subprocess.PIPE)
stderr = child.stderr.read()
child.stderr.close()
_, status, usage = os.wait4(child.pid, 0)  # its own peak, not its siblings'
child.returncode = os.waitstatus_to_exitcode(status)
if child.returncode != 0:
    raise SystemExit(stderr.decode())
print(usage.ru_maxrss * 1024)
"""


def _peak_bytes(command):
    """The peak resident memory of `command`, from wait4 in a small parent."""
    measured = subprocess.run([sys.executable, "-c", _PEAK_OF_CHILD, *command],
                              capture_output=True, text=True)
    if measured.returncode != 0:
        raise AssertionError(measured.stderr)
    return int(measured.stdout)


# 4000 x 3000: the module's capture alone is 36 MB, a whole gray copy
# 12 MB, a whole RGB one 36 MB.
_MAKE_LARGE_FILES = """
import os, sys
from images import random_image, write_pnm
rgba = random_image(7, 3000, 4000, 4)
rgba[:1000, :, 3] = 0
for name, pixels in [("gray.pam", rgba[:, :, 0]), ("gray-alpha.pam", rgba[:, :, [0, 3]]),
                     ("rgba.pam", rgba), ("rgb.ppm", rgba[:, :, :3])]:
    write_pnm(os.path.join(sys.argv[1], name), pixels)
"""

_RESIZE_FILE = "import sys, velbrook; velbrook.resize_file(sys.argv[1], sys.argv[2], sys.argv[3])"


class FilesAsTheProgramStreamsThem(unittest.TestCase):
    """resize_file streams gray, alpha and turned images as the command line
    does: the same bytes, and no more memory than the program's beside what
    Python and the module's import take."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_same_bytes_and_memory_as_the_program(self):
        # Made in a child, so that this process, whose memory each child
        # measured here starts from, never holds them.
        subprocess.run([sys.executable, "-c", _MAKE_LARGE_FILES, self.dir.name], check=True)
        run("resize", self.path("rgb.ppm"), self.path("plain.jpg"), "--scale", "100")
        with open(self.path("plain.jpg"), "rb") as file:
            jpeg = file.read()
        with open(self.path("turned.jpg"), "wb") as file:
            file.write(_with_app1(jpeg, _EXIF_ORIENTATION_6))
        python = [sys.executable, "-c", _RESIZE_FILE]
        python_alone = _peak_bytes([sys.executable, "-c", "import velbrook"])
        for name in ["gray.pam", "gray-alpha.pam", "rgba.pam", "turned.jpg"]:
            with self.subTest(name=name):
                ours, theirs = self.path("ours.png"), self.path("theirs.png")
                python_peak = _peak_bytes(python + [self.path(name), ours, "50%"])
                program_peak = _peak_bytes([os.environ["VELBROOK"], "resize", self.path(name),
                                            theirs, "--size", "50%"])
                with open(ours, "rb") as a, open(theirs, "rb") as b:
                    self.assertEqual(a.read(), b.read())
                # A whole prepared copy beside the capture would cost 12 to
                # 36 MB more, and did.
                self.assertLess(python_peak, python_alone + program_peak + (8 << 20),
                                (python_peak, python_alone, program_peak))


class TheHostsStandardError(unittest.TestCase):
    """The module leaves the process's standard error to it: other threads
    write there, and a script may have closed it, so that the next file
    opened takes its number."""

    def test_decodes_that_quiet_the_programs_leave_it_alone(self):
        with tempfile.TemporaryDirectory() as folder:
            src = os.path.join(folder, "in.ppm")
            write_pnm(src, random_image(9, 60, 80, 3))
            for name in ["in.avif", "in.jxl"]:
                with self.subTest(name=name):
                    encoded = os.path.join(folder, name)
                    ours, theirs = os.path.join(folder, "ours.png"), os.path.join(folder, "theirs.png")
                    run("resize", src, encoded, "--scale", "100")
                    run("resize", encoded, theirs, "--scale", "50")
                    closed = subprocess.run([sys.executable, "-c", "import os; os.close(2)\n" +
                                             _RESIZE_FILE, encoded, ours, "50%"])
                    self.assertEqual(closed.returncode, 0)
                    with open(ours, "rb") as a, open(theirs, "rb") as b:
                        self.assertEqual(a.read(), b.read())


class Refusals(unittest.TestCase):
    def test_refused_before_memory_is_spent(self):
        # Python with numpy and the module: well under 1 GB; any copy of the
        # smallest view above would be 1.2 GB.
        self.assertLess(_peak_bytes([sys.executable, "-c", _REFUSALS_BEFORE_A_COPY]), 300 << 20)

    def test_paths_as_python_takes_them(self):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "in.ppm")
            write_pnm(source, random_image(90, 12, 14))
            reference = os.path.join(folder, "reference.png")
            velbrook.resize_file(source, reference, "50%")
            with open(reference, "rb") as file:
                expected = file.read()

            class Named:  # any os.PathLike
                def __init__(self, path):
                    self.path = path

                def __fspath__(self):
                    return self.path

            forms = {
                "str": (source, os.path.join(folder, "str.png")),
                "bytes": (os.fsencode(source), os.fsencode(os.path.join(folder, "bytes.png"))),
                "pathlib": (pathlib.Path(source), pathlib.Path(folder) / "pathlib.png"),
                "os.PathLike of bytes": (Named(os.fsencode(source)),
                                         Named(os.fsencode(os.path.join(folder, "like.png")))),
                "undecodable name": (source, os.path.join(os.fsencode(folder), b"\xff.png")),
            }
            for name, (input, output) in forms.items():
                with self.subTest(name):
                    velbrook.resize_file(input, output, "50%")
                    with open(output, "rb") as file:
                        self.assertEqual(file.read(), expected)

            # "-" is a file here, not standard output.
            cwd = os.getcwd()
            os.chdir(folder)
            try:
                velbrook.resize_file(source, "-", "50%", format="png")
            finally:
                os.chdir(cwd)
            with open(os.path.join(folder, "-"), "rb") as file:
                self.assertEqual(file.read(), expected)

            before = sorted(os.listdir(folder))
            refused = [(source, os.path.join(folder, "out\0.png")),
                       (source, os.fsencode(os.path.join(folder, "out\0.png"))),
                       (source + "\0.ppm", os.path.join(folder, "out.png"))]
            for input, output in refused:
                with self.subTest(refused=output):
                    with self.assertRaisesRegex(ValueError, "null byte"):
                        velbrook.resize_file(input, output, "50%")
            with self.assertRaises(TypeError):
                velbrook.resize_file(source, 5, "50%")
            self.assertEqual(sorted(os.listdir(folder)), before)


def Parameters(args):
    """Names and defaults of a parsed function's parameters."""
    defaults = [None] * (len(args.args) - len(args.defaults)) + [
        ast.literal_eval(value) for value in args.defaults]
    return [(arg.arg, default) for arg, default in zip(args.args, defaults)]


class Documentation(unittest.TestCase):
    def test_the_stub_gives_the_signatures_the_module_has(self):
        # pybind11 writes each function's signature as its docstring's first
        # line; __init__.pyi must name the same parameters and defaults, and
        # help() must say what the function does.
        stub = os.path.join(os.path.dirname(velbrook.__file__), "__init__.pyi")
        with open(stub) as file:
            tree = ast.parse(file.read())
        stubbed = {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}
        functions = [name for name in velbrook.__all__ if callable(getattr(velbrook, name))
                     and not isinstance(getattr(velbrook, name), type)]
        self.assertEqual(sorted(stubbed), sorted(functions))
        for name in functions:
            with self.subTest(name):
                doc = getattr(velbrook, name).__doc__
                runtime = ast.parse("def " + doc.splitlines()[0] + ": pass").body[0].args
                self.assertEqual(Parameters(stubbed[name].args), Parameters(runtime))
                help_text = pydoc.render_doc(getattr(velbrook, name), renderer=pydoc.plaintext)
                described = doc.split("\n\n", 1)[1].strip()
                self.assertIn(described.splitlines()[0], help_text)


if __name__ == "__main__":
    unittest.main()
