"""Turns run.py's measurements into the Markdown tables of bench/README.md."""
import re
import statistics

MB = 1e6

# Peers that return a copy when the size does not change, without filtering
# (the result equals the source for every tool here, as the sinc is zero at
# every other whole pixel, but only ImageMagick and Velbrook compute it).
COPY_AT_SAME_SIZE = ("libvips", "Pillow", "OpenCV")


def _mp(size):
    return size[0] * size[1] / 1e6


def _median(values):
    return statistics.median(values)


def _velbrook_median(rows, job, tool):
    for row in rows:
        if row["job"] == job and row["tool"] == tool:
            return _median(row["wall"])
    return None


def _ratio(value, reference):
    return f"{value / reference:.2f}" if reference else "n/a"


def _resize_table(rows, job):
    base = _velbrook_median(rows, job, "Velbrook")
    lines = ["| resampler | threads | resize s | peer ÷ Velbrook | CPU s / output MP "
             "| peak RSS MB | growth MB |",
             "|---|---|---:|---:|---:|---:|---:|"]
    for row in (r for r in rows if r["job"] == job):
        wall, cpu = _median(row["wall"]), _median(row["cpu"])
        threads = row["threads"]
        if threads == "default":
            threads += f" ({row['threads_used']})"
        lines.append(f"| {row['tool']} | {threads} | {wall:.3f} | {_ratio(wall, base)} "
                     f"| {cpu / _mp(row['size']):.4f} | {row['peak_rss'] / MB:.0f} "
                     f"| {row['resize_growth'] / MB:.0f} |")
    return lines


def _command_table(rows, job):
    base = _velbrook_median(rows, job, "velbrook resize")
    lines = ["| command | threads | wall s | ÷ velbrook resize | CPU s / output MP "
             "| peak RSS MB |",
             "|---|---|---:|---:|---:|---:|"]
    for row in (r for r in rows if r["job"] == job):
        wall, cpu = _median(row["wall"]), _median(row["cpu"])
        lines.append(f"| {row['tool']} | {row['threads']} | {wall:.3f} | {_ratio(wall, base)} "
                     f"| {cpu / _mp(row['size']):.4f} | {row['peak_rss'] / MB:.0f} |")
    return lines


def _target_row(job, mine, peers):
    two = [r for r in peers if r["threads"] in ("1", "2")]
    default = [r for r in peers if r["threads"] in ("1", "default")]
    if not two or not default:
        return None
    fastest = min(two, key=lambda r: _median(r["wall"]))
    frugal = min(default, key=lambda r: _median(r["cpu"]))
    mp = _mp(mine["size"])
    speedup = _median(fastest["wall"]) / _median(mine["wall"])
    return (f"| {job} | {fastest['tool']} | {_median(fastest['wall']):.3f} "
            f"| {_median(mine['wall']):.3f} | {speedup:.2f}x "
            f"| {frugal['tool']} {_median(frugal['cpu']) / mp:.4f} "
            f"| {_median(mine['cpu']) / mp:.4f} "
            f"| {mine.get('render_growth', 0) / MB:.1f} |")


def _targets(rows, jobs):
    lines = ["| job | fastest peer at 2 threads | its s | Velbrook s | Velbrook faster by "
             "| lowest peer CPU s/MP at default | Velbrook CPU s/MP | Velbrook render-step "
             "growth MB |",
             "|---|---|---:|---:|---:|---:|---:|---:|"]
    for job in jobs:
        mine = [r for r in rows if r["job"] == job and r["tool"] == "Velbrook"]
        peers = [r for r in rows if r["job"] == job and r["tool"] != "Velbrook"]
        if not mine:
            continue
        line = _target_row(job, mine[0], peers)
        if line:
            lines.append(line)
        if mine[0].get("percent") == 100:
            filtering = [r for r in peers if r["tool"] not in COPY_AT_SAME_SIZE]
            line = _target_row(job + ", peers that filter", mine[0], filtering)
            if line:
                lines.append(line)
    return lines


def _steps_table(rows, jobs):
    """Where Velbrook's time goes: capture, the host's resize, render."""
    lines = ["| job | total s | Stp1 (capture) s | document resized s | Stp2 (render) s |",
             "|---|---:|---:|---:|---:|"]
    for row in (r for r in rows if r["tool"] == "Velbrook" and "render_wall" in r):
        total, capture, render = (_median(row[k]) for k in ("wall", "capture_wall",
                                                             "render_wall"))
        between = _median([w - c - r for w, c, r in zip(row["wall"], row["capture_wall"],
                                                        row["render_wall"])])
        lines.append(f"| {row['job']} | {total:.3f} | {capture:.3f} "
                     f"| {between:.3f} | {render:.3f} |")
    return lines


def _engine_memory_table(rows):
    lines = ["| job | evaluation | engine MB | weight tables MB | two row caches MB "
             "| rest MB | rise while rows run MB |",
             "|---|---|---:|---:|---:|---:|---:|"]
    for r in rows:
        rest = r["engine_growth"] - r["plan_tables"] - r["row_caches"]
        lines.append(f"| {r['job']} | {r['order']}, {r['taps_y']} taps down "
                     f"| {r['engine_growth'] / MB:.2f} | {r['plan_tables'] / MB:.2f} "
                     f"| {r['row_caches'] / MB:.2f} | {rest / MB:.2f} "
                     f"| {(r['engine_growth'] - r['planned_growth']) / MB:.2f} |")
    return lines


def _engine_table(benchmarks):
    """Literal against fast ComputeRow rates, from engine_bench's JSON."""
    rates = {}
    for bench in benchmarks:
        found = re.search(r"percent:(\d+)/radius:(\d+)/literal:([01])", bench["name"])
        if found and "Mpixels" in bench:
            percent, radius, literal = found.groups()
            rates.setdefault((int(percent), radius), {})[literal] = bench["Mpixels"]
    lines = ["| job | base radius | literal Mpixel/s | fast Mpixel/s | fast ÷ literal |",
             "|---|---:|---:|---:|---:|"]
    for (percent, radius), rate in sorted(rates.items()):
        if "0" in rate and "1" in rate:
            lines.append(f"| {percent} % | {radius} | {rate['1']:.2f} | {rate['0']:.2f} "
                         f"| {rate['0'] / rate['1']:.1f} |")
    return lines


def markdown(results):
    m = results["machine"]
    versions = ", ".join(f"{k} {v}" for k, v in m["versions"].items())
    cpu = f"{m['processor']}, {m['cores']} logical CPUs, {m['threads_per_core']} per core"
    if m["notes"]:
        cpu += " (" + ", ".join(m["notes"]) + ")"
    source = m["velbrook_commit"]
    if m["velbrook_sources_changed"]:
        source += " with uncommitted changes to engine/, pipeline/, plugin/ or host/"
    load = ""
    if "load_before" in m:
        load = (f" Load average {m['load_before']:.1f} before the run, "
                f"{m.get('load_after', 0):.1f} after.")
    out = [f"Machine: {cpu}; Linux {m['kernel']}. Run {m['date']}.{load}",
           f"Velbrook: commit {source}. Peers: {versions}.", ""]
    rows = results["resize"]
    jobs = list(dict.fromkeys(r["job"] for r in rows))
    out += [f"### Resize alone, in process (median of {results['runs']} runs)", ""]
    for job in jobs:
        size = next(r["size"] for r in rows if r["job"] == job)
        out += [f"**{job}** (to {size[0]} x {size[1]})", ""] + _resize_table(rows, job) + [""]
    out += ["### Against the targets", ""] + _targets(rows, jobs) + [""]
    out += ["### Velbrook's resize by step (medians)", ""] + _steps_table(rows, jobs) + [""]
    memory = results.get("engine_memory")
    if memory:
        out += ["### The engine's memory beyond source and destination (engine_memory)", ""]
        out += _engine_memory_table(memory) + [""]
    engine = results.get("engine")
    if engine:
        out += ["### The engine's ComputeRow alone (engine_bench: one thread, one scratch set, "
                "3000 x 2000 source)", ""] + _engine_table(engine) + [""]
    commands = results.get("commands")
    if commands:
        out += [f"### Whole command lines, PPM in and out (median of {results['cli_runs']} runs)",
                ""]
        for job in jobs:
            out += [f"**{job}**", ""] + _command_table(commands, job) + [""]
    return "\n".join(out)
