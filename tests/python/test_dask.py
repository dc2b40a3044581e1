"""velbrook.dask on a local cluster of two worker processes: a few dozen
files with one broken among them, every output against `velbrook resize`,
and a second run that redoes nothing."""

import os
import tempfile
import unittest

import dask.bag
from distributed import Client, LocalCluster

import velbrook.dask
from images import random_image, velbrook as run, write_pnm

SIZE = "60%"


class OnALocalCluster(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cluster = LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                   dashboard_address=None)
        cls.client = Client(cls.cluster)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()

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

    def expected(self, path):
        out = os.path.join(self.dir.name, "expected.png")
        run("resize", path, out, "--size", SIZE, "--sharpness", "smoother")
        with open(out, "rb") as file:
            return file.read()

    def check_outputs(self, records):
        self.assertEqual([r["input"] for r in records], self.paths)
        for record in records:
            if record["input"] == self.broken:
                continue
            with open(record["output"], "rb") as file:
                self.assertEqual(file.read(), self.expected(record["input"]), record["input"])

    def resize(self):
        return velbrook.dask.resize_files(self.paths, self.target, SIZE, sharpness="smoother",
                                          format="png", client=self.client)

    def test_every_file_once_and_a_rerun_skips_what_is_done(self):
        records = self.resize()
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
        for record in records:
            with open(record["output"], "rb") as file:
                self.assertEqual(file.read(), self.expected(record["input"]))

    def test_inputs_with_one_output_name_all_fail(self):
        other = os.path.join(self.dir.name, "other")
        os.mkdir(other)
        twin = os.path.join(other, "image02.ppm")
        write_pnm(twin, random_image(5, 9, 9))
        records = velbrook.dask.resize_files([self.paths[2], twin, self.paths[4]], self.target,
                                             SIZE, client=self.client)
        self.assertEqual([r["status"] for r in records], ["failed", "failed", "done"])
        self.assertIn("same output name", records[0]["message"])
        self.assertEqual(os.listdir(self.target), ["image04.ppm"])

    def test_every_format_of_the_program(self):
        bag = dask.bag.from_sequence(self.paths[:1], npartitions=1)
        for keyword, extension in velbrook.formats.items():
            with self.subTest(format=keyword):
                target = os.path.join(self.target, keyword)
                [record] = velbrook.dask.resize_bag(bag, target, SIZE, format=keyword).compute()
                self.assertEqual(record["status"], "done", record["message"])
                self.assertEqual(record["output"],
                                 os.path.join(target, "image00" + extension))
        with self.assertRaisesRegex(ValueError, "png, jpeg, webp, tiff, ppm, pam"):
            velbrook.dask.output_path(self.paths[0], self.target, "gif")


if __name__ == "__main__":
    unittest.main()
