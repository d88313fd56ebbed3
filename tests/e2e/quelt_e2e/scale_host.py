"""`quelt scale` on a virtual port with a link, and a host on the far end of it: the host opens the
link raw with termios, as a driver opens a serial port, writes commands and keeps every byte it
reads with the time it read it. Every process started here is ended by `close()`.
"""

import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import tty

from .harness import Timeout, wait_for, _start, _end


class Host:
    """The host's end of the line. `gone` turns true when the scale hangs up under it."""

    def __init__(self, path, timeout=10):
        self.path = path
        self.fd = None
        self.chunks = []  # (monotonic time, bytes)
        self.gone = False
        self.open(timeout)

    def open(self, timeout=10):
        def attempt():
            try:
                return os.open(self.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            except (FileNotFoundError, OSError):
                return None

        self.fd = wait_for(attempt, timeout, f"{self.path} to open")
        # TCSANOW: what the scale sent before the host opened stays readable.
        tty.setraw(self.fd, termios.TCSANOW)
        attrs = termios.tcgetattr(self.fd)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.gone = False

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    @property
    def data(self):
        return b"".join(c for _, c in self.chunks)

    def write(self, data):
        os.write(self.fd, data)

    def pump(self, seconds):
        """Reads for up to `seconds`; returns early only when the line hangs up."""
        deadline = time.monotonic() + seconds
        while not self.gone:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            if select.select([self.fd], [], [], left)[0]:
                try:
                    chunk = os.read(self.fd, 65536)
                except BlockingIOError:
                    continue
                except OSError:  # EIO: the far end of the pseudo-terminal is gone
                    self.gone = True
                    return
                if not chunk:
                    self.gone = True
                    return
                self.chunks.append((time.monotonic(), chunk))

    def read_until(self, pred, timeout, what):
        deadline = time.monotonic() + timeout
        while not pred(self.data):
            left = deadline - time.monotonic()
            if left <= 0 or self.gone:
                raise Timeout(f"{what}: none within {timeout:g} s (gone={self.gone}); got {self.data[-200:]!r}")
            self.pump(min(left, 0.02))
        return self.data

    def ask(self, command, reply_end, timeout=2.0):
        """Writes `command` and returns (seconds until the reply was complete, the reply), or
        (None, b"") when nothing ended with `reply_end` within `timeout`."""
        start_len = len(self.data)
        sent = time.monotonic()
        self.write(command)
        deadline = sent + timeout
        while time.monotonic() < deadline and not self.gone:
            self.pump(min(0.01, deadline - time.monotonic()))
            got = self.data[start_len:]
            if reply_end in got:
                end = got.index(reply_end) + len(reply_end)
                return self.chunks[-1][0] - sent, got[:end]
        return None, self.data[start_len:]


class Scale:
    """One `quelt scale` process on `--virtual=LINK`, with its standard error kept in a file and
    its standard input a pipe for --control lines (or `stdin`). `line` (options such as
    ["--listen", "127.0.0.1:4001"]) puts it on another line, ready once its start line holds
    `started`; it then opens no host."""

    def __init__(self, *args, script=None, open_host=True, link=True, stdin=subprocess.PIPE, line=None,
                 started="the host opens"):
        self.binary = os.environ["QUELT_BINARY"]
        self.tmp = tempfile.mkdtemp(prefix="quelt-scale-")
        self.link = os.path.join(self.tmp, "scale")
        self.host = None
        self.proc = None
        self._started = started
        virtual = line is None
        if virtual:
            line = [f"--virtual={self.link}" if link else "--virtual"]
        argv = [self.binary, "scale", *line, *args]
        if script is not None:
            self.script = os.path.join(self.tmp, "steps.txt")
            with open(self.script, "w") as f:
                f.write(script)
            argv += ["--script", self.script]
        self._err = open(os.path.join(self.tmp, "stderr.txt"), "wb")
        try:
            self.proc = _start(argv, cwd=self.tmp, stdin=stdin, stdout=subprocess.DEVNULL,
                               stderr=self._err)
            self.start_line = wait_for(self._start_line, 10, "the start line")
            if virtual and not link:
                self.link = self.start_line.rsplit(" ", 1)[1]
            self.started = time.monotonic()
            if virtual and open_host:
                self.host = Host(self.link)
        except BaseException:
            self.close()
            raise

    def _start_line(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"quelt scale exited with {self.proc.returncode}: {self.stderr()}")
        for line in self.stderr().splitlines():
            if self._started in line:
                return line
        return None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def stderr(self):
        self._err.flush()
        with open(os.path.join(self.tmp, "stderr.txt"), "rb") as f:
            return f.read().decode(errors="replace")

    def control(self, line):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()

    def signal(self, signo):
        self.proc.send_signal(signo)

    def wait(self, timeout=10):
        return self.proc.wait(timeout)

    def close(self):
        if self.host:
            self.host.close()
        _end(self.proc)
        if self.proc and self.proc.stdin:
            try:
                self.proc.stdin.close()
            except BrokenPipeError:
                pass
        self._err.close()
        if not os.environ.get("QUELT_E2E_KEEP"):
            shutil.rmtree(self.tmp, ignore_errors=True)


def run_scale(*args, timeout=10):
    """Runs `quelt scale ARGS` to its end; returns (exit status, standard error)."""
    proc = subprocess.run([os.environ["QUELT_BINARY"], "scale", *args], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout)
    return proc.returncode, proc.stderr.decode(errors="replace"), proc.stdout.decode(errors="replace")


# Replies as the host parses them.

SMA = re.compile(rb"\n([ ZOUET])1([GNT])([ M]) ([ \-0-9.]{10})(lb |kg |g  |oz )\r")
SICS = re.compile(rb"S ([SD]) +(-?[0-9.]+) (lb|kg|g|oz)\r\n")
NCI = re.compile(rb"\n([0-9.]+)(lb|kg|g|oz)\r\n([\x30-\x7f]{3})\r\x03")
TOLEDO = re.compile(rb"\x02([\x20-\x7f])([\x20-\x7f])([\x20-\x7f])([0-9]{6})([0-9]{6})\r([\x00-\x7f])", re.S)


def toledo_checksum(frame_without_checksum):
    return (-sum(b & 0x7F for b in frame_without_checksum)) & 0x7F
