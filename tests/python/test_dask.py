"""velbrook.dask on a scheduler and two worker processes started as a user
starts them (`dask scheduler`, `dask worker`) on the loopback interface:
arrays against velbrook.resize in this process, files against `velbrook
resize`, a few dozen with one broken among them, a second run that redoes
nothing, and the batches it refuses."""

import os
import tempfile
import unittest

import dask
import dask.bag
import numpy as np

import velbrook
import velbrook.dask
from cluster import ProcessCluster
from images import random_image, velbrook as run, write_pnm

SIZE = "60%"


def read(path):
    with open(path, "rb") as file:
        return file.read()


class OnAClusterOfProcesses(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cluster = ProcessCluster(workers=2, threads=2)
        cls.client = cls.cluster.start()

    @classmethod
    def tearDownClass(cls):
        cls.cluster.stop()
        if cls.cluster.leftovers():
            raise AssertionError("cluster processes left running: %s" % cls.cluster.leftovers())

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.inputs = os.path.join(self.dir.name, "in")
        self.target = os.path.join(self.dir.name, "out")
        os.mkdir(self.inputs)
        self.paths = []
        for i in range(36):
            path = os.path.join(self.inputs, "image%02d.ppm" % i)
            write_pnm(path, random_image(i, 10 + i, 40 - i // 2))
            self.paths.append(path)
        self.broken = self.paths[17]
        with open(self.broken, "r+b") as file:
            file.truncate(40)

    def expected(self, path, *options):
        out = os.path.join(self.dir.name, "expected.png")
        run("resize", path, out, "--size", SIZE, "--sharpness", "smoother", *options)
        return read(out)

    def check_outputs(self, records, *options):
        for record in records:
            if record["status"] != "failed":
                self.assertEqual(read(record["output"]),
                                 self.expected(record["input"], *options), record["input"])

    def resize(self, paths=None, target=None, format="png"):
        return velbrook.dask.resize_files(self.paths if paths is None else paths,
                                          target or self.target, SIZE, sharpness="smoother",
                                          format=format, client=self.client)

    def test_every_file_once_and_a_rerun_skips_what_is_done(self):
        records = self.resize()
        self.assertEqual([r["input"] for r in records], self.paths)
        statuses = {r["input"]: r["status"] for r in records}
        self.assertEqual(statuses.pop(self.broken), "failed")
        self.assertEqual(set(statuses.values()), {"done"})
        failed = next(r for r in records if r["input"] == self.broken)
        self.assertIn("image17.ppm", failed["message"])
        self.assertFalse(os.path.exists(failed["output"]))
        self.assertEqual(sorted(os.listdir(self.target)),
                         sorted("image%02d.png" % i for i in range(36) if i != 17))
        self.check_outputs(records)
        # Both workers are still there after the broken file.
        self.assertEqual(len(self.client.scheduler_info()["workers"]), 2)

        # Again: the outputs are current, so nothing is redone; the broken
        # file fails again. A changed input is done again.
        again = self.resize()
        statuses = {r["input"]: r["status"] for r in again}
        self.assertEqual(statuses.pop(self.broken), "failed")
        self.assertEqual(set(statuses.values()), {"skipped"})
        changed = self.paths[3]
        write_pnm(changed, random_image(99, 21, 23))
        later = os.stat(again[3]["output"]).st_mtime_ns + 1_000_000_000
        os.utime(changed, ns=(later, later))
        third = self.resize()
        self.assertEqual(third[3]["status"], "done")
        self.assertEqual(sum(r["status"] == "skipped" for r in third), 34)
        self.check_outputs(third)

    def test_a_bag_of_paths(self):
        bag = dask.bag.from_sequence(self.paths[:6], npartitions=3)
        records = velbrook.dask.resize_bag(bag, self.target, SIZE, sharpness="smoother",
                                           format="png").compute()
        self.assertEqual([r["status"] for r in records], ["done"] * 6)
        self.check_outputs(records)

    def test_every_format_the_command_line_writes(self):
        # The formats `velbrook resize` writes, each file as it writes it.
        self.assertEqual(set(velbrook.formats), {"png", "jpeg", "webp", "tiff", "heic", "avif",
                                                 "jxl", "gif", "bmp", "ppm", "pam"})
        for format, extension in velbrook.formats.items():
            with self.subTest(format=format):
                target = os.path.join(self.dir.name, format)
                records = self.resize(self.paths[:3], target, format)
                self.assertEqual([r["status"] for r in records], ["done"] * 3)
                self.assertEqual(sorted(os.listdir(target)),
                                 ["image%02d%s" % (i, extension) for i in range(3)])
                self.check_outputs(records, "--format", format)

    def test_inputs_with_one_output_all_fail_from_a_list_or_a_bag(self):
        other = os.path.join(self.dir.name, "other")
        os.mkdir(other)
        twin = os.path.join(other, "image02.ppm")
        write_pnm(twin, random_image(5, 9, 9))
        # Two names for one file, one name twice, two files with one name.
        link = os.path.join(self.dir.name, "link")
        os.symlink(self.inputs, link)
        paths = [self.paths[2], twin, self.paths[4], self.paths[4],
                 self.paths[6], os.path.join(link, "image06.ppm")] + self.paths[20:31]
        runs = {
            "list": lambda: self.resize(paths),
            # More partitions than one step of the bag's tree reduction joins.
            "bag": lambda: velbrook.dask.resize_bag(
                dask.bag.from_sequence(paths, npartitions=len(paths)), self.target, SIZE,
                sharpness="smoother", format="png").compute(),
        }
        for kind, resize in runs.items():
            with self.subTest(kind):
                records = resize()
                self.assertEqual([r["input"] for r in records], paths)
                self.assertEqual([r["status"] for r in records], ["failed"] * 6 + ["done"] * 11)
                self.assertIn("same output name", records[0]["message"])
                written = ["image%02d.png" % i for i in range(20, 31)]
                self.assertEqual(sorted(os.listdir(self.target)), written)
                for name in written:
                    os.remove(os.path.join(self.target, name))

    def test_an_output_that_is_its_input_is_refused(self):
        # Into the inputs' own folder under the same name: refused, each
        # input left as it was. With another extension: written beside.
        paths = self.paths[:3]
        before = {path: read(path) for path in paths}
        runs = {
            "list": lambda: self.resize(paths, self.inputs, None),
            "bag": lambda: velbrook.dask.resize_bag(
                dask.bag.from_sequence(paths, npartitions=2), self.inputs, SIZE).compute(),
        }
        for kind, resize in runs.items():
            with self.subTest(kind):
                records = resize()
                self.assertEqual([r["status"] for r in records], ["failed"] * 3)
                self.assertIn("replace the input itself", records[0]["message"])
                for path, data in before.items():
                    self.assertEqual(read(path), data)
        records = self.resize(self.paths[:3], self.inputs, "png")
        self.assertEqual([r["status"] for r in records], ["done"] * 3)
        self.check_outputs(records)

    def arrays(self):
        rgba = random_image(41, 30, 20, 4)
        rgba[:7, :, 3] = 0
        return [random_image(40, 23, 31), random_image(42, 17, 19, 1)[:, :, 0], rgba,
                np.asfortranarray(random_image(43, 25, 26)), random_image(44, 40, 60)[::2, ::-3]]

    def test_arrays_equal_the_resize_in_this_process(self):
        arrays = self.arrays()
        expected = [velbrook.resize(np.ascontiguousarray(a), 15, 11, "sharper") for a in arrays]
        made_later = [dask.delayed(random_image)(50 + i, 12 + i, 30) for i in range(3)]
        expected += [velbrook.resize(random_image(50 + i, 12 + i, 30), 15, 11, "sharper")
                     for i in range(3)]
        runs = {
            "list": lambda: velbrook.dask.resize_arrays(arrays + made_later, 15, 11, "sharper",
                                                        client=self.client),
            "bag": lambda: velbrook.dask.resize_array_bag(
                dask.bag.from_sequence(arrays, npartitions=2), 15, 11, "sharper").compute(),
            # The arrays pickled into the tasks themselves.
            "client.map": lambda: self.client.gather(self.client.map(
                lambda a: velbrook.resize(a, 15, 11, "sharper"), arrays, pure=False)),
        }
        for kind, resize in runs.items():
            with self.subTest(kind):
                results = resize()
                self.assertEqual(len(results), len(expected) if kind == "list" else len(arrays))
                for got, want in zip(results, expected):
                    np.testing.assert_array_equal(got, want)

    def test_arrays_made_on_a_worker_resize_here(self):
        futures = [self.client.submit(random_image, 60 + i, 20, 24 + i, pure=False)
                   for i in range(4)]
        for i, array in enumerate(self.client.gather(futures)):
            with self.subTest(i):
                local = random_image(60 + i, 20, 24 + i)
                np.testing.assert_array_equal(velbrook.resize(array, 9, 31),
                                              velbrook.resize(local, 9, 31))

    def test_a_refused_array_raises_its_value_error(self):
        with self.assertRaisesRegex(ValueError, "dtype uint8"):
            velbrook.dask.resize_arrays([np.zeros((4, 4, 3), np.float32)], 2, 2,
                                        client=self.client)

    def test_every_format_of_the_program(self):
        bag = dask.bag.from_sequence(self.paths[:1], npartitions=1)
        for keyword, extension in velbrook.formats.items():
            with self.subTest(format=keyword):
                target = os.path.join(self.target, keyword)
                [record] = velbrook.dask.resize_bag(bag, target, SIZE, format=keyword).compute()
                self.assertEqual(record["status"], "done", record["message"])
                self.assertEqual(record["output"],
                                 os.path.join(target, "image00" + extension))
        with self.assertRaisesRegex(ValueError, "png, jpeg, webp, tiff, heic, avif, jxl, gif, bmp, ppm, pam"):
            velbrook.dask.output_path(self.paths[0], self.target, "svg")


if __name__ == "__main__":
    unittest.main()
