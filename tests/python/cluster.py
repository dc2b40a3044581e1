"""A Dask scheduler and worker processes on the loopback interface, started
with the `dask scheduler` and `dask worker` commands as a user starts them,
and always stopped: each in a session of its own whose every process is
killed at the end, each told to die with this process (PR_SET_PDEATHSIG),
and the workers leave by themselves when the scheduler is gone."""

import ctypes
import os
import signal
import subprocess
import tempfile
import time

from distributed import Client

_PR_SET_PDEATHSIG = 1
_START_SECONDS = 60


def _die_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def _has_ended(process):
    """Whether `process` has ended; one not yet reaped is left so."""
    if process.returncode is not None:
        return True
    return os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None


class ProcessCluster:
    """`with ProcessCluster(workers=2) as client:` a Client of a new cluster."""

    def __init__(self, workers=2, threads=2):
        self.workers = workers
        self.threads = threads
        self.processes = []
        self.sessions = []
        self.dir = None
        self.client = None

    def _start(self, *arguments):
        log = open(os.path.join(self.dir.name, "%d.log" % len(self.processes)), "wb")
        process = subprocess.Popen([self.dask, *arguments], stdin=subprocess.DEVNULL,
                                   stdout=log, stderr=subprocess.STDOUT, cwd=self.dir.name,
                                   start_new_session=True, preexec_fn=_die_with_parent)
        log.close()
        self.processes.append(process)

    def _wait_for(self, path):
        deadline = time.monotonic() + _START_SECONDS
        while not os.path.exists(path):
            if time.monotonic() > deadline or _has_ended(self.processes[0]):
                raise RuntimeError("the scheduler did not start:\n" + self.logs())
            time.sleep(0.1)

    def logs(self):
        texts = []
        for name in sorted(os.listdir(self.dir.name)):
            if name.endswith(".log"):
                with open(os.path.join(self.dir.name, name), errors="replace") as file:
                    texts.append(name + ":\n" + file.read()[-4000:])
        return "\n".join(texts)

    def start(self):
        self.dask = os.environ["VELBROOK_DASK"]
        self.dir = tempfile.TemporaryDirectory()
        address_file = os.path.join(self.dir.name, "scheduler.json")
        try:
            # Port 0: the system picks free ports; the address comes back in
            # the scheduler file. Idle for two minutes, it leaves by itself.
            self._start("scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                        "--scheduler-file", address_file, "--idle-timeout", "120s")
            self._wait_for(address_file)
            for i in range(self.workers):
                self._start("worker", "--scheduler-file", address_file, "--host", "127.0.0.1",
                            "--no-nanny", "--nthreads", str(self.threads), "--no-dashboard",
                            "--name", "worker-%d" % i, "--death-timeout", "30s",
                            "--local-directory", os.path.join(self.dir.name, "worker-%d" % i))
            self.client = Client(scheduler_file=address_file, timeout=_START_SECONDS)
            self.client.wait_for_workers(self.workers, timeout=_START_SECONDS)
        except BaseException:
            self.stop()
            raise
        return self.client

    def stop(self):
        if self.client is not None:
            self.client.close()
            self.client = None
        for process in self.processes:
            if not _has_ended(process):
                os.killpg(process.pid, signal.SIGTERM)
        deadline = time.monotonic() + 10
        for process in self.processes:
            # Until it is reaped, a leader's id cannot be reused, so its
            # group is still its own to kill: that takes what the session
            # still holds, a worker's children too.
            while not _has_ended(process) and time.monotonic() < deadline:
                time.sleep(0.05)
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
        self.sessions = [process.pid for process in self.processes]
        self.processes = []
        if self.dir is not None:
            self.dir.cleanup()
            self.dir = None

    def leftovers(self):
        """Processes of the cluster's sessions still alive after stop()."""
        alive = []
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/stat" % entry) as file:
                    fields = file.read().rsplit(")", 1)[1].split()
            except (OSError, IndexError):
                continue  # not a process, or gone meanwhile
            if int(fields[3]) in self.sessions:  # the session id, after state, ppid, pgrp
                alive.append(int(entry))
        return alive

    def __enter__(self):
        return self.start()

    def __exit__(self, *exception):
        self.stop()
