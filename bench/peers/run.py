#!/usr/bin/python3
"""Runs every resize job on Velbrook and on the peer resamplers and prints the
comparison as Markdown (scripts/bench.sh is the one command that sets it up).

    run.py --image SRC.ppm --velbrook-inproc PROG [--vips-inproc PROG]
           [--engine-bench PROG] [--engine-memory PROG] [--velbrook-cli PROG] [--runs 5] [--cli-runs 3]
           [--out DIR]

Two kinds of figure:
- "resize": each tool timed inside its own process around the resize call
  alone, from a decoded image in memory to the resized image in memory
  (inproc.py, vips_inproc.c, VelbrookInproc.cpp). Median of --runs runs in
  one process; CPU time is the process's over all its threads.
- "command": the whole command line, wall time from /usr/bin/time,
  including process start, reading the PPM and writing the result.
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

# (name, scale in percent): the source is 6000 x 4000 unless --image says else.
JOBS = [("reduce to 50 %", 50), ("reduce to 25 %", 25), ("enlarge to 200 %", 200),
        ("1:1 resize", 100)]

# Variables that set a peer's thread count; each configuration starts from an
# environment without them, then sets its own.
THREAD_VARS = ("MAGICK_THREAD_LIMIT", "VIPS_CONCURRENCY", "OMP_NUM_THREADS")


def peer_env(extra):
    env = {k: v for k, v in os.environ.items() if k not in THREAD_VARS}
    # Debian's ImageMagick policy caps its pixel cache at 256 MiB of memory,
    # so the enlargement's 768 MB result would go to a disk cache; our policy
    # lifts the caps so the figure is of the resize, not of the disk.
    env["MAGICK_CONFIGURE_PATH"] = str(HERE / "magick")
    env.update(extra)
    return env


def configurations(args):
    """(label, threads label, program and tool, trailing arguments,
    environment) per resampler: each timer takes SRC WIDTH HEIGHT RUNS
    between the program and the trailing arguments."""
    inproc = [PYTHON, str(HERE / "inproc.py")]
    configs = [("Velbrook", "2", [args.velbrook_inproc], [], {})]
    if args.vips_inproc:
        configs += [("libvips", "2", [args.vips_inproc], [], {"VIPS_CONCURRENCY": "2"}),
                    ("libvips", "default", [args.vips_inproc], [], {})]
    configs += [
        ("ImageMagick", "2", inproc + ["magick"], [], {"MAGICK_THREAD_LIMIT": "2"}),
        ("ImageMagick", "default", inproc + ["magick"], [], {}),
        ("Pillow", "1", inproc + ["pillow"], [], {}),
        ("OpenCV", "2", inproc + ["opencv"], ["2"], {}),
        ("OpenCV", "default", inproc + ["opencv"], [], {}),
    ]
    return configs


def run_inproc(prefix, suffix, env, image, size, runs):
    cmd = prefix + [str(image), str(size[0]), str(size[1]), str(runs)] + suffix
    done = subprocess.run(cmd, env=peer_env(env), capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(" ".join(cmd) + " failed:\n" + done.stderr)
    return json.loads(done.stdout)


def timed_command(cmd, env):
    """Wall, user + system seconds and max RSS bytes of one command."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as stats:
        done = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", stats.name] + cmd,
                              env=peer_env(env), capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(" ".join(cmd) + " failed:\n" + done.stderr)
        wall, user, system, rss_kib = stats.read().split()[-4:]
    return float(wall), float(user) + float(system), int(rss_kib) * 1024


def command_lines(args, image, size, out):
    """(label, threads label, command, environment) of each command line."""
    w, h = size
    src_w, src_h = image_size(image)
    convert = ["convert", str(image), "-filter", "Lanczos", "-define", "filter:lobes=3",
               "-resize", f"{w}x{h}!", str(out)]
    vips = ["vips", "resize", str(image), str(out), repr(w / src_w), "--vscale", repr(h / src_h),
            "--kernel", "lanczos3", "--gap", "0"]
    lines = []
    if args.velbrook_cli:
        lines.append(("velbrook resize", "2",
                      [args.velbrook_cli, "resize", str(image), str(out), "--width", str(w),
                       "--height", str(h)], {}))
    lines += [("vips resize", "2", vips, {"VIPS_CONCURRENCY": "2"}),
              ("vips resize", "default", vips, {}),
              ("convert", "2", convert, {"MAGICK_THREAD_LIMIT": "2"}),
              ("convert", "default", convert, {})]
    return lines


def image_size(image):
    with open(image, "rb") as f:
        fields = f.read(64).split()
    return int(fields[1]), int(fields[2])


def job_size(image, percent):
    src_w, src_h = image_size(image)
    return max(1, round(src_w * percent / 100)), max(1, round(src_h * percent / 100))


def measure_resize(args, image):
    rows = []
    for job, percent in JOBS:
        size = job_size(image, percent)
        for label, threads, prefix, suffix, env in configurations(args):
            print(f"  {job}: {label}, threads {threads}", file=sys.stderr, flush=True)
            result = run_inproc(prefix, suffix, env, image, size, args.runs)
            # "threads" is the configuration; "threads_used" what the tool reports.
            result["threads_used"] = result.pop("threads")
            rows.append({"job": job, "percent": percent, "size": size, "tool": label,
                         "threads": threads, **result})
    return rows


def measure_commands(args, image, scratch):
    rows = []
    for job, percent in JOBS:
        size = job_size(image, percent)
        out = scratch / "out.ppm"
        for label, threads, cmd, env in command_lines(args, image, size, out):
            print(f"  {job}: {label}, threads {threads}", file=sys.stderr, flush=True)
            samples = [timed_command(cmd, env) for _ in range(args.cli_runs)]
            out.unlink(missing_ok=True)
            rows.append({"job": job, "size": size, "tool": label, "threads": threads,
                         "wall": [s[0] for s in samples], "cpu": [s[1] for s in samples],
                         "peak_rss": max(s[2] for s in samples)})
    return rows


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
    notes = [name for name in ("avx2", "avx512f") if name in flags]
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
        w, h = job_size(image, percent)
        radius = 6 if percent > 100 else 4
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
    }
    probe = "import PIL, cv2; print(PIL.__version__, cv2.__version__)"
    pil, cv = subprocess.run([PYTHON, "-c", probe], capture_output=True, text=True).stdout.split()
    versions["Pillow"], versions["OpenCV"] = pil, cv
    git = ["git", "-C", str(HERE)]
    commit = subprocess.run(git + ["rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip()
    # The timers build from the working tree: say whether the module's
    # sources differ from that commit.
    changed = subprocess.run(git + ["status", "--porcelain", "--", "../../engine",
                                    "../../pipeline", "../../plugin", "../../host"],
                             capture_output=True, text=True).stdout.strip()
    return {**processor(), "kernel": platform.release(), "versions": versions,
            "load_before": os.getloadavg()[0],
            "velbrook_commit": commit, "velbrook_sources_changed": bool(changed),
            "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--image", required=True, type=Path)
    ap.add_argument("--velbrook-inproc", required=True)
    ap.add_argument("--vips-inproc")
    ap.add_argument("--velbrook-cli")
    ap.add_argument("--engine-bench")
    ap.add_argument("--engine-memory")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cli-runs", type=int, default=3)
    ap.add_argument("--out", type=Path, default=Path("."))
    args = ap.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)

    results = {"machine": machine(), "runs": args.runs, "cli_runs": args.cli_runs}
    print("Resize alone, in process:", file=sys.stderr)
    results["resize"] = measure_resize(args, args.image)
    if args.engine_memory:
        print("The engine's memory:", file=sys.stderr)
        results["engine_memory"] = engine_memory(args.engine_memory, args.image)
    if args.engine_bench:
        print("The engine's own benchmark:", file=sys.stderr)
        results["engine"] = engine_benchmarks(args.engine_bench)
    if args.cli_runs > 0:
        print("Whole command lines:", file=sys.stderr)
        results["commands"] = measure_commands(args, args.image, args.out)
    # Other work on the machine skews the figures, the defaults' most.
    results["machine"]["load_after"] = os.getloadavg()[0]
    (args.out / "results.json").write_text(json.dumps(results, indent=1))
    text = report.markdown(results)
    (args.out / "results.md").write_text(text)
    print(text)


if __name__ == "__main__":
    main()
