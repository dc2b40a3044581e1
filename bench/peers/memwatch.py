"""Peak resident memory of one stretch of work, from the kernel's counters.

Writing 5 to /proc/self/clear_refs resets the process's high-water mark
(VmHWM) to its current RSS, so the mark read afterwards is the peak of that
stretch alone, not of the image decoding before it. The reset also clears
what getrusage and /usr/bin/time would report as the process's peak, so the
marks seen before each reset are kept here and process_peak() combines them.
"""

_earlier_peak_kib = 0


def _status_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(field + " missing from /proc/self/status")


class _Watch:
    def __init__(self):
        global _earlier_peak_kib
        _earlier_peak_kib = max(_earlier_peak_kib, _status_kib("VmHWM"))
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        self.before = _status_kib("VmRSS")

    def growth(self):
        """Bytes by which the peak RSS since start() exceeds RSS at start()."""
        return (_status_kib("VmHWM") - self.before) * 1024


def start():
    return _Watch()


def process_peak():
    """The process's peak RSS in bytes over its whole life so far."""
    return max(_earlier_peak_kib, _status_kib("VmHWM")) * 1024
