"""velbrook.resize and velbrook.resample against the velbrook program on the
same pixels, and what the module refuses."""

import os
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

    def test_formats_are_the_programs(self):
        self.assertEqual(velbrook.formats, {"png": ".png", "jpeg": ".jpg", "webp": ".webp",
                                            "tiff": ".tif", "ppm": ".ppm", "pam": ".pam"})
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


if __name__ == "__main__":
    unittest.main()
