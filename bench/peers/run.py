#!/usr/bin/python3
"""Runs every resize job on Velbrook and on the peer resamplers, side by side
in alternating rounds, and prints the comparison as Markdown
(scripts/bench.sh is the one command that sets it up).

    run.py --image SRC.ppm --velbrook-inproc PROG --velbrook-cli PROG
           [--vips-inproc PROG] [--engine-bench PROG] [--engine-memory PROG]
           [--scaling IMG.ppm ...] [--rounds 5] [--out DIR]

Two kinds of figure, each at two threads and at the tool's default:
- "resize": each tool timed inside its own process around the resize call
  alone, from a decoded image in memory to the resized image in memory
  (inproc.py, vips_inproc.c, VelbrookInproc.cpp).
- "command": the whole command line, wall time and peak RSS from
  /usr/bin/time, including process start, reading and decoding the file,
  encoding and writing the result; PPM to PPM, JPEG to JPEG (quality 92)
  and PNG to PNG (each tool's default compression).
At two threads every process is also pinned to the same two processors
(taskset), so that the threads a tool starts beside its setting (our host's
reader, writer and PNG deflaters, a peer's I/O threads) are counted in the
same two; at the default nothing is set or pinned.

Rounds alternate: each round runs every tool once on every job, one after
another, with a fresh process each time and the order of the tools rotated
from round to round, so a change in the machine's load weighs on all of
them alike. A figure is the median over the rounds. --scaling adds the
reduction to 50 % of each image given, whole process and in process, for
Velbrook and libvips.
"""
import argparse
import json
import os
import platform
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import report

HERE = Path(__file__).resolve().parent
PYTHON = "/usr/bin/python3"  # Debian's, which has the peers' modules
JPEG_QUALITY = 92

# (name, scale in percent, or None for a fit to FIT_WIDTH wide) of the
# 6000 x 4000 source's jobs.
FIT_WIDTH = 1920
JOBS = [("reduce to 50 %", 50), ("reduce to 25 %", 25), ("reduce to 33 %", 33),
        ("fit to 1920 wide", None), ("enlarge to 200 %", 200)]
FORMATS = (("PPM", ".ppm"), ("JPEG", ".jpg"), ("PNG", ".png"))
# The two thread configurations: the processors a "2" run is pinned to.
PINNED = "0,1"
SCALING_PERCENT = 50

# Variables that set a peer's thread count; each configuration starts from an
# environment without them, then sets its own.
THREAD_VARS = ("MAGICK_THREAD_LIMIT", "VIPS_CONCURRENCY", "OMP_NUM_THREADS")


def configured(threads, cmd, env):
    """The command and environment of one thread configuration: at "2",
    pinned with the tool's setting; at "default", neither."""
    if threads == "default":
        return cmd, {}
    return ["taskset", "-c", PINNED] + cmd, env


def peer_env(extra):
    env = {k: v for k, v in os.environ.items() if k not in THREAD_VARS}
    # Debian's ImageMagick policy caps its pixel cache at 256 MiB of memory,
    # so the enlargement's 768 MB result would go to a disk cache; our policy
    # lifts the caps so the figure is of the resize, not of the disk.
    env["MAGICK_CONFIGURE_PATH"] = str(HERE / "magick")
    env.update(extra)
    return env


def inproc_configs(args):
    """(tool, threads, program, trailing arguments, environment) per
    resampler and thread configuration: each timer takes SRC WIDTH HEIGHT
    RUNS between the program and the trailing arguments."""
    inproc = [PYTHON, str(HERE / "inproc.py")]
    configs = []
    for threads in ("2", "default"):
        two = threads == "2"
        tools = [("Velbrook", [args.velbrook_inproc], [], {})]
        if args.vips_inproc:
            tools.append(("libvips", [args.vips_inproc], [], {"VIPS_CONCURRENCY": "2"}))
        tools += [
            ("OpenCV", inproc + ["opencv"], ["2"] if two else [], {}),
            ("Pillow", inproc + ["pillow"], [], {}),
            ("ImageMagick", inproc + ["magick"], [], {"MAGICK_THREAD_LIMIT": "2"}),
        ]
        for tool, prefix, suffix, env in tools:
            prefix, env = configured(threads, prefix, env)
            configs.append((tool, threads, prefix, suffix, env))
    return configs


def command_configs(args, src, dst, src_size, size):
    """(tool, threads, command, environment) of each whole command line,
    at each thread configuration."""
    w, h = size
    jpeg = dst.suffix == ".jpg"
    quality = ["--quality", str(JPEG_QUALITY)] if jpeg else []
    vips_out = f"{dst}[Q={JPEG_QUALITY}]" if jpeg else str(dst)
    vips = ["vips", "resize", str(src), vips_out, repr(w / src_size[0]),
            "--vscale", repr(h / src_size[1]), "--kernel", "lanczos3", "--gap", "0"]
    # vipsthumbnail as users run it: it shrinks while decoding a JPEG.
    thumbnail = ["vipsthumbnail", str(src), "--size", f"{w}x{h}!", "-o", vips_out]
    convert = ["convert", str(src), "-filter", "Lanczos", "-define", "filter:lobes=3",
               "-resize", f"{w}x{h}!"] + (["-quality", str(JPEG_QUALITY)] if jpeg else []) + [str(dst)]
    peer = [PYTHON, str(HERE / "peer_cli.py")]
    configs = []
    for threads in ("2", "default"):
        two = threads == "2"
        oiio = ["oiiotool", "--threads", "2" if two else "0", str(src), "--resize", f"{w}x{h}"]
        oiio += (["--compression", f"jpeg:{JPEG_QUALITY}"] if jpeg else []) + ["-o", str(dst)]
        tools = [
            ("velbrook resize", [args.velbrook_cli, "resize", str(src), str(dst), "--width", str(w),
                                 "--height", str(h)] + quality, {}),
            ("vips resize", vips, {"VIPS_CONCURRENCY": "2"}),
            ("vipsthumbnail", thumbnail, {"VIPS_CONCURRENCY": "2"}),
            ("oiiotool", oiio, {}),
            ("OpenCV", peer + ["opencv", str(src), str(dst), str(w), str(h)] + (["2"] if two else []),
             {}),
            ("Pillow", peer + ["pillow", str(src), str(dst), str(w), str(h)], {}),
            ("convert", convert, {"MAGICK_THREAD_LIMIT": "2"}),
        ]
        for tool, cmd, env in tools:
            cmd, env = configured(threads, cmd, env)
            configs.append((tool, threads, cmd, env))
    return configs


def run_inproc(prefix, suffix, env, image, size):
    """One timed resize in a fresh process: its figures as a dict."""
    cmd = prefix + [str(image), str(size[0]), str(size[1]), "1"] + suffix
    done = subprocess.run(cmd, env=peer_env(env), capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(" ".join(cmd) + " failed:\n" + done.stderr)
    figures = json.loads(done.stdout)
    figures.pop("threads")  # what the tool reports; the configuration says what was asked
    # Lists of one run each become plain numbers.
    return {k: (v[0] if isinstance(v, list) else v) for k, v in figures.items()}


def timed_command(cmd, env):
    """Wall and user + system seconds and peak RSS bytes of one command:
    /usr/bin/time gives CPU and memory, the wall time is taken here (time's
    own is in hundredths of a second)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as stats:
        t0 = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", stats.name] + cmd,
                              env=peer_env(env), capture_output=True, text=True)
        wall = time.perf_counter() - t0
        if done.returncode != 0:
            raise RuntimeError(" ".join(cmd) + " failed:\n" + done.stderr)
        user, system, rss_kib = stats.read().split()[-3:]
    return {"wall": wall, "cpu": float(user) + float(system), "peak_rss": int(rss_kib) * 1024}


def image_size(image):
    with open(image, "rb") as f:
        fields = f.read(64).split()
    return int(fields[1]), int(fields[2])


def scaled(size, percent):
    """The job's output size: the scale, or a fit to FIT_WIDTH wide with
    the height rounded as velbrook --width rounds it."""
    if percent is None:
        return FIT_WIDTH, max(1, round(size[1] * FIT_WIDTH / size[0]))
    return max(1, round(size[0] * percent / 100)), max(1, round(size[1] * percent / 100))


def make_source(ppm, out, suffix):
    """The JPEG (quality 92) or PNG (Pillow's default compression) source:
    the PPM converted once."""
    if suffix == ".ppm":
        return ppm
    made = out / (ppm.stem + suffix)
    if not made.exists() or made.stat().st_mtime < ppm.stat().st_mtime:
        from PIL import Image
        with Image.open(ppm) as image:
            image.save(made, **({"quality": JPEG_QUALITY} if suffix == ".jpg" else {}))
    return made


class Series:
    """Every round's figures of each measurement, by key, in first-seen order."""

    def __init__(self):
        self.rows = {}

    def add(self, key, fields, sample):
        row = self.rows.setdefault(key, {**fields, "samples": []})
        row["samples"].append(sample)

    def table(self):
        out = []
        for row in self.rows.values():
            merged = {k: v for k, v in row.items() if k != "samples"}
            for name in row["samples"][0]:
                merged[name] = [s[name] for s in row["samples"] if name in s]
            out.append(merged)
        return out


def rotated(items, by):
    by %= max(1, len(items))
    return items[by:] + items[:by]


def one_round(args, index, series, sources, scratch):
    ppm = sources["PPM"]
    src_size = image_size(ppm)
    for job, percent in JOBS:
        size = scaled(src_size, percent)
        for tool, threads, prefix, suffix, env in rotated(inproc_configs(args), index):
            print(f"  round {index + 1}, in process, {job}: {tool} ({threads} threads)",
                  file=sys.stderr, flush=True)
            series["resize"].add((job, tool, threads), {"job": job, "percent": percent, "size": size,
                                                        "tool": tool, "threads": threads},
                                 run_inproc(prefix, suffix, env, ppm, size))
    for fmt, src in sources.items():
        dst = scratch / ("out" + src.suffix)
        for job, percent in JOBS:
            size = scaled(src_size, percent)
            for tool, threads, cmd, env in rotated(command_configs(args, src, dst, src_size, size), index):
                print(f"  round {index + 1}, {fmt}, {job}: {tool} ({threads} threads)", file=sys.stderr,
                      flush=True)
                figures = timed_command(cmd, env)
                figures["output_bytes"] = dst.stat().st_size
                series["commands"].add((fmt, job, tool, threads),
                                       {"format": fmt, "job": job, "percent": percent, "size": size,
                                        "tool": tool, "threads": threads}, figures)
            dst.unlink(missing_ok=True)
    for image in args.scaling:
        scaling_round(args, index, series["scaling"], image, scratch)


def scaling_round(args, index, series, image, scratch):
    """50 % of one image: Velbrook and libvips, whole process and in process."""
    src_size = image_size(image)
    size = scaled(src_size, SCALING_PERCENT)
    fields = {"source": src_size, "size": size}
    dst = scratch / "scaled.ppm"
    commands = [c for c in command_configs(args, image, dst, src_size, size)
                if c[0] in ("velbrook resize", "vips resize") and c[1] == "2"]
    for tool, _, cmd, env in rotated(commands, index):
        print(f"  round {index + 1}, scaling {src_size[0]} x {src_size[1]}: {tool}", file=sys.stderr,
              flush=True)
        series.add((tuple(src_size), "command", tool), {**fields, "kind": "command", "tool": tool},
                   timed_command(cmd, env))
    dst.unlink(missing_ok=True)
    for tool, threads, prefix, suffix, env in inproc_configs(args):
        if tool in ("Velbrook", "libvips") and threads == "2":
            series.add((tuple(src_size), "resize", tool), {**fields, "kind": "resize", "tool": tool},
                       run_inproc(prefix, suffix, env, image, size))


def processor():
    """Model name, logical CPUs, threads per core and the flags that matter."""
    fields, count = {}, 0
    with open("/proc/cpuinfo") as f:
        for line in f:
            key, _, value = line.partition(":")
            key = key.strip()
            if key == "processor":
                count += 1
            fields.setdefault(key, value.strip())
    per_core = int(fields.get("siblings", 1)) // max(1, int(fields.get("cpu cores", 1)))
    flags = fields.get("flags", "").split()
    notes = [name for name in ("avx2", "avx512f", "avx512bw", "avx512_vnni", "avx_vnni") if name in flags]
    if "hypervisor" in flags:
        notes.append("virtual machine")
    return {"processor": fields.get("model name", "unknown"), "cores": count,
            "threads_per_core": per_core, "notes": notes}


def first_line(cmd):
    return subprocess.run(cmd, capture_output=True, text=True).stdout.splitlines()[0]


def engine_memory(program, image):
    """engine_memory's figures per job, with the render step's base radius
    for the "normal" sharpness: 4, or 6 when enlarging."""
    rows = []
    for job, percent in JOBS:
        w, h = scaled(image_size(image), percent)
        radius = 6 if percent is not None and percent > 100 else 4
        done = subprocess.run([program, str(image), str(w), str(h), str(radius)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(program + " failed:\n" + done.stderr)
        rows.append({"job": job, "radius": radius, **json.loads(done.stdout)})
    return rows


def engine_benchmarks(program):
    """engine_bench's figures (Google Benchmark, its JSON format)."""
    done = subprocess.run([program, "--benchmark_format=json"], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(program + " failed:\n" + done.stderr)
    return json.loads(done.stdout)["benchmarks"]


def machine():
    versions = {
        # "Version: ImageMagick 6.9.11-60 Q16 x86_64 ..." and "vips-8.14.1"
        "ImageMagick": " ".join(first_line(["convert", "-version"]).split()[2:4]),
        "libvips": first_line(["vips", "--version"]).removeprefix("vips-"),
        "OpenImageIO": first_line(["oiiotool", "--version"]).split()[-1],
    }
    probe = "import PIL, cv2; print(PIL.__version__, cv2.__version__)"
    pil, cv = subprocess.run([PYTHON, "-c", probe], capture_output=True, text=True).stdout.split()
    versions["Pillow"], versions["OpenCV"] = pil, cv
    git = ["git", "-C", str(HERE)]
    commit = subprocess.run(git + ["rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip()
    # The timers build from the working tree: say whether the sources of the
    # module and the command line differ from that commit.
    changed = subprocess.run(git + ["status", "--porcelain", "--", "../../engine", "../../pipeline",
                                    "../../plugin", "../../host", "../../imageio", "../../cli"],
                             capture_output=True, text=True).stdout.strip()
    return {**processor(), "kernel": platform.release(), "versions": versions,
            "velbrook_commit": commit, "velbrook_sources_changed": bool(changed),
            "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--image", required=True, type=Path)
    ap.add_argument("--velbrook-inproc", required=True)
    ap.add_argument("--velbrook-cli", required=True)
    ap.add_argument("--vips-inproc")
    ap.add_argument("--engine-bench")
    ap.add_argument("--engine-memory")
    ap.add_argument("--scaling", type=Path, nargs="*", default=[])
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--out", type=Path, default=Path("."))
    args = ap.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)

    results = {"machine": machine(), "rounds": args.rounds, "loads": [],
               "source_size": image_size(args.image)}
    sources = {fmt: make_source(args.image, args.out, suffix) for fmt, suffix in FORMATS}
    series = {"resize": Series(), "commands": Series(), "scaling": Series()}
    started = time.monotonic()
    # The commands write their results to a memory file system where there
    # is one, so that a figure is of the tool and not of the disk: on a disk,
    # velbrook resize's flush of its output before the rename would weigh on
    # it alone.
    shm = Path("/dev/shm")
    with tempfile.TemporaryDirectory(dir=shm if shm.is_dir() else args.out) as scratch:
        for index in range(args.rounds):
            # Other work on the machine skews the figures: its load at each round.
            results["loads"].append(os.getloadavg()[0])
            one_round(args, index, series, sources, Path(scratch))
        results["scratch_filesystem"] = str(shm if shm.is_dir() else args.out)
    results["loads"].append(os.getloadavg()[0])
    results["minutes"] = (time.monotonic() - started) / 60
    for name, values in series.items():
        results[name] = values.table()
    if args.engine_memory:
        print("The engine's memory:", file=sys.stderr)
        results["engine_memory"] = engine_memory(args.engine_memory, args.image)
    if args.engine_bench:
        print("The engine's own benchmark:", file=sys.stderr)
        results["engine"] = engine_benchmarks(args.engine_bench)
    (args.out / "results.json").write_text(json.dumps(results, indent=1))
    text = report.markdown(results)
    (args.out / "results.md").write_text(text)
    print(text)


if __name__ == "__main__":
    main()
