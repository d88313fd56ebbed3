"""Runs `quelt send` and `quelt receive` as a test rig would: no X server and no display variable
at all, a socat pair (or the program's own virtual port) for the line, standard output and
standard error kept apart, and the process ended by `close()` whatever happened before."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from .harness import Peer, SerialPair, _end, holds_open, wait_for

# Every variable that could give the toolkit a display is left out.
_DISPLAY_VARS = ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME")


# The end of a send run's summary when ticks came later than the next stream's deadline: on a busy
# machine, at a 1 ms interval, a few streams are missed.
MISSED = r"(, missed \d+ \(the program was held up past their time\))?"


def headless_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in _DISPLAY_VARS}
    env.update(extra)
    return env


def run_quelt(args, cwd=None, timeout=30):
    """Runs the program to its end; returns (exit status, stdout bytes, stderr text)."""
    done = subprocess.run([os.environ["QUELT_BINARY"], *args], cwd=cwd, env=headless_env(), capture_output=True,
                          timeout=timeout)
    return done.returncode, done.stdout, done.stderr.decode(errors="replace")


class Rig:
    """A temporary directory with a socat pair: `pair.com` for the program, `peer` the far end."""

    def __init__(self, pair=True):
        self.tmp = tempfile.mkdtemp(prefix="quelt-headless-")
        self.pair = SerialPair(self.tmp, 1) if pair else None
        self.peer = Peer(self.pair.peer) if pair else None
        self.procs = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        for p in self.procs:
            p.end()
        if self.peer:
            self.peer.close()
        if self.pair:
            self.pair.close()
        if not os.environ.get("QUELT_E2E_KEEP"):
            shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def read(self, name):
        try:
            with open(self.path(name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def start(self, *args):
        """Starts `quelt ARGS...` in the rig's directory; returns a Proc."""
        p = Proc(self, list(args))
        self.procs.append(p)
        return p


class Proc:
    def __init__(self, rig, args):
        self.rig = rig
        n = len(rig.procs)
        self._out_path = rig.path(f"stdout{n}")
        self._err_path = rig.path(f"stderr{n}")
        with open(self._out_path, "wb") as out, open(self._err_path, "wb") as err:
            self.proc = subprocess.Popen([os.environ["QUELT_BINARY"], *args], cwd=rig.tmp, env=headless_env(),
                                         stdout=out, stderr=err, start_new_session=True)
        self.started = time.monotonic()

    def stdout(self):
        with open(self._out_path, "rb") as f:
            return f.read()

    def stderr(self):
        with open(self._err_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stderr_lines(self):
        return self.stderr().splitlines()

    def wait_started(self, timeout=10):
        """Waits for the start line; returns it."""
        def line():
            if self.proc.poll() is not None:
                raise AssertionError(f"quelt ended with {self.proc.returncode} before starting: {self.stderr()}")
            lines = self.stderr_lines()
            return lines[0] if lines else None
        return wait_for(line, timeout, "the start line on standard error")

    def far_end_path(self, timeout=10):
        m = re.search(r"the far end opens (\S+)", self.wait_started(timeout))
        if not m:
            raise AssertionError(f"no far-end path in {self.stderr()!r}")
        return m.group(1)

    def port_open(self, device):
        return holds_open(self.proc.pid, device)

    def signal(self, signo):
        self.proc.send_signal(signo)

    def wait(self, timeout=15):
        return self.proc.wait(timeout)

    def end(self):
        _end(self.proc)
