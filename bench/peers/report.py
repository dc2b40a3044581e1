"""Turns run.py's measurements into the Markdown tables of bench/README.md,
with the verdict on each target computed from the same figures."""
import re
import statistics

MB = 1e6
# Whole-process memory target: the capture buffer (width x height x 3 bytes
# of the source) plus this much.
MEMORY_ALLOWANCE = 40 * MB
# At 25 % OpenCV's Lanczos-4 is not widened, so it does a quarter of the
# multiply-adds; the target there is to come within this factor of it.
QUARTER_ALLOWANCE = 1.5
# The whole process's peak at 50 % PPM to PPM when the targets were set:
# no job may take more than it did then, and this is the one measured.
PEAK_BEFORE = {("PPM", "reduce to 50 %"): 77 * MB}


def _mp(size):
    return size[0] * size[1] / 1e6


def _median(values):
    return statistics.median(values)


def _find(rows, **match):
    for row in rows:
        if all(row.get(k) == v for k, v in match.items()):
            return row
    return None


def _ratio(value, reference):
    return f"{value / reference:.2f}" if reference else "n/a"


def _spread(values):
    return f"{min(values):.3f}–{max(values):.3f}"


def _resize_table(rows, job):
    lines = ["| resampler | threads | resize s | min–max s | ÷ Velbrook | CPU s | peak RSS MB "
             "| growth MB |",
             "|---|---|---:|---|---:|---:|---:|---:|"]
    for row in (r for r in rows if r["job"] == job):
        base = _median(_find(rows, job=job, tool="Velbrook", threads=row["threads"])["wall"])
        wall = _median(row["wall"])
        lines.append(f"| {row['tool']} | {row['threads']} | {wall:.3f} | {_spread(row['wall'])} "
                     f"| {_ratio(wall, base)} | {_median(row['cpu']):.3f} "
                     f"| {max(row['peak_rss']) / MB:.0f} | {max(row['resize_growth']) / MB:.0f} |")
    return lines


def _command_table(rows, fmt, job):
    lines = ["| command | threads | wall s | min–max s | ÷ velbrook resize | CPU s | peak RSS MB "
             "| output MB |",
             "|---|---|---:|---|---:|---:|---:|---:|"]
    for row in (r for r in rows if r["format"] == fmt and r["job"] == job):
        base = _median(_find(rows, format=fmt, job=job, tool="velbrook resize",
                             threads=row["threads"])["wall"])
        wall = _median(row["wall"])
        lines.append(f"| {row['tool']} | {row['threads']} | {wall:.3f} | {_spread(row['wall'])} "
                     f"| {_ratio(wall, base)} | {_median(row['cpu']):.3f} "
                     f"| {max(row['peak_rss']) / MB:.0f} | {max(row['output_bytes']) / MB:.1f} |")
    return lines


def _steps_table(rows):
    """Where Velbrook's in-process time goes: capture, the host, render."""
    lines = ["| job | total s | Stp1 (capture) s | document resized s | Stp2 (render) s |",
             "|---|---:|---:|---:|---:|"]
    for row in (r for r in rows if r["tool"] == "Velbrook" and r["threads"] == "2"
                and "render_wall" in r):
        between = [w - c - r for w, c, r in zip(row["wall"], row["capture_wall"], row["render_wall"])]
        lines.append(f"| {row['job']} | {_median(row['wall']):.3f} | {_median(row['capture_wall']):.3f} "
                     f"| {_median(between):.3f} | {_median(row['render_wall']):.3f} |")
    return lines


def _scaling_table(rows):
    sources = list(dict.fromkeys(tuple(r["source"]) for r in rows))
    tools = [("command", "velbrook resize"), ("command", "vips resize"), ("resize", "Velbrook"),
             ("resize", "libvips")]
    head = ["whole process, velbrook resize", "whole process, vips resize", "in process, Velbrook",
            "in process, libvips"]
    lines = ["| source | output MP | " + " | ".join(f"{h} s (s/MP)" for h in head) + " | velbrook peak RSS MB |",
             "|---|---:|" + "---:|" * len(head) + "---:|"]
    for source in sources:
        cells = []
        size = None
        for kind, tool in tools:
            row = next((r for r in rows if tuple(r["source"]) == source and r["kind"] == kind
                        and r["tool"] == tool), None)
            if row is None:
                cells.append("n/a")
                continue
            size = row["size"]
            wall = _median(row["wall"])
            cells.append(f"{wall:.3f} ({wall / _mp(size):.4f})")
        mine = next((r for r in rows if tuple(r["source"]) == source and r["tool"] == "velbrook resize"),
                    None)
        rss = f"{max(mine['peak_rss']) / MB:.0f}" if mine else "n/a"
        lines.append(f"| {source[0]} x {source[1]} | {_mp(size):.2f} | " + " | ".join(cells) + f" | {rss} |")
    return lines


def _verdict(met, by):
    return ("met" if met else "missed") + f", {by}"


def _speed_target(mine, peer):
    """Velbrook must be faster: the verdict and the ratio peer / Velbrook."""
    ratio = peer / mine
    if ratio > 1:
        return _verdict(True, f"Velbrook {ratio:.2f}x faster")
    return _verdict(False, f"Velbrook {1 / ratio:.2f}x slower")


def _targets(results):
    """Every target at two threads, the configuration the targets name."""
    resize = [r for r in results["resize"] if r["threads"] == "2"]
    commands = [r for r in results.get("commands", []) if r["threads"] == "2"]
    lines = ["| target | job | Velbrook | peer | verdict |", "|---|---|---:|---:|---|"]
    jobs = list(dict.fromkeys((r["job"], r["percent"]) for r in resize))
    for fmt in ("PPM", "JPEG", "PNG"):
        for job, _ in jobs:
            mine = _find(commands, format=fmt, job=job, tool="velbrook resize")
            for peer in ("vips resize", "vipsthumbnail"):
                theirs = _find(commands, format=fmt, job=job, tool=peer)
                if mine and theirs:
                    a, b = _median(mine["wall"]), _median(theirs["wall"])
                    lines.append(f"| whole process {fmt}, faster than {peer} | {job} | {a:.3f} s "
                                 f"| {b:.3f} s | {_speed_target(a, b)} |")
            vips = _find(commands, format=fmt, job=job, tool="vips resize")
            if fmt == "PNG" and mine and vips:
                a, b = max(mine["output_bytes"]), max(vips["output_bytes"])
                lines.append(f"| PNG output no larger than vips's | {job} | {a / MB:.2f} MB "
                             f"| {b / MB:.2f} MB | {_verdict(a <= b, f'{a / b:.2f} of its size')} |")
    for job, percent in jobs:
        mine = _median(_find(resize, job=job, tool="Velbrook")["wall"])
        for tool in ("libvips", "OpenCV"):
            peer = _find(resize, job=job, tool=tool)
            if not peer:
                continue
            theirs = _median(peer["wall"])
            if percent == 25 and tool == "OpenCV":
                bound = QUARTER_ALLOWANCE * theirs
                verdict = _verdict(mine <= bound, f"{mine / theirs:.2f}x OpenCV's time")
                lines.append(f"| in process, within {QUARTER_ALLOWANCE}x of OpenCV | {job} | {mine:.3f} s "
                             f"| {theirs:.3f} s | {verdict} |")
            elif percent in (50, 200):
                lines.append(f"| in process, faster than {tool} | {job} | {mine:.3f} s | {theirs:.3f} s "
                             f"| {_speed_target(mine, theirs)} |")
    source = results.get("source_size")
    for fmt in ("PPM", "JPEG", "PNG"):
        for job, _ in jobs:
            mine = _find(commands, format=fmt, job=job, tool="velbrook resize")
            vips = _find(commands, format=fmt, job=job, tool="vips resize")
            if not (mine and vips and source):
                continue
            bound = source[0] * source[1] * 3 + MEMORY_ALLOWANCE
            peak = max(mine["peak_rss"])
            by = f"{(peak - bound) / MB:+.0f} MB against the bound of {bound / MB:.0f} MB"
            lines.append(f"| whole process {fmt}, peak RSS at most capture + 40 MB | {job} "
                         f"| {peak / MB:.0f} MB | vips {max(vips['peak_rss']) / MB:.0f} MB "
                         f"| {_verdict(peak <= bound, by)} |")
            before = PEAK_BEFORE.get((fmt, job))
            if before:
                lines.append(f"| whole process {fmt}, peak RSS no higher than before | {job} "
                             f"| {peak / MB:.0f} MB | before {before / MB:.0f} MB "
                             f"| {_verdict(peak <= before, f'{(peak - before) / MB:+.0f} MB')} |")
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


def _header(results):
    m = results["machine"]
    versions = ", ".join(f"{k} {v}" for k, v in m["versions"].items())
    cpu = f"{m['processor']}, {m['cores']} logical CPUs, {m['threads_per_core']} per core"
    if m["notes"]:
        cpu += " (" + ", ".join(m["notes"]) + ")"
    source = m["velbrook_commit"]
    if m["velbrook_sources_changed"]:
        source += " with uncommitted changes to engine/, pipeline/, plugin/, host/, imageio/ or cli/"
    loads = ", ".join(f"{load:.1f}" for load in results["loads"])
    return [f"Machine: {cpu}; Linux {m['kernel']}. Run {m['date']}, "
            f"{results['rounds']} alternating rounds in {results['minutes']:.0f} minutes.",
            f"Load average at the start of each round and at the end: {loads}. "
            f"Command outputs written to {results.get('scratch_filesystem', 'the results folder')}.",
            f"Velbrook: commit {source}. Peers: {versions}.", ""]


def markdown(results):
    out = _header(results)
    rows = results["resize"]
    jobs = list(dict.fromkeys(r["job"] for r in rows))
    out += ["Threads: \"2\" is each tool at two threads, pinned to the same two processors "
            "with everything it starts; \"default\" is each tool as it comes, on the whole "
            "machine.", ""]
    out += ["#### Against the targets", ""] + _targets(results) + [""]
    out += [f"#### Resize alone, in process (median of {results['rounds']} rounds)", ""]
    for job in jobs:
        size = _find(rows, job=job)["size"]
        out += [f"**{job}** (to {size[0]} x {size[1]})", ""] + _resize_table(rows, job) + [""]
    out += ["#### Velbrook's resize in process, by step (medians)", ""] + _steps_table(rows) + [""]
    commands = results.get("commands")
    if commands:
        for fmt in ("PPM", "JPEG", "PNG"):
            out += [f"#### Whole command lines, {fmt} to {fmt} (median of {results['rounds']} rounds)", ""]
            for job in jobs:
                out += [f"**{job}**", ""] + _command_table(commands, fmt, job) + [""]
    scaling = results.get("scaling")
    if scaling:
        out += ["#### Size scaling, reduce to 50 % (medians)", ""] + _scaling_table(scaling) + [""]
    memory = results.get("engine_memory")
    if memory:
        out += ["#### The engine's memory beyond source and destination (engine_memory)", ""]
        out += _engine_memory_table(memory) + [""]
    engine = results.get("engine")
    if engine:
        out += ["#### The engine's ComputeRow alone (engine_bench: one thread, one scratch set, "
                "3000 x 2000 source)", ""] + _engine_table(engine) + [""]
    return "\n".join(out)
