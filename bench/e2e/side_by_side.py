"""The timing table: every figure of it for this program and, where the machine has them, for
`cat` and for what a user would write with pyserial instead, measured side by side in one sitting,
the contenders of each figure interleaved, round after round, on pseudo-terminals. Each cell gives
the range over the rounds and the median.

    bench_e2e.py --binary build-release/quelt --only table [--rounds 3] [--before OLD/quelt] [--quick]

--before adds a column for another build of the program (the one before a change), run the same way
in the same rounds.
"""

import fcntl
import glob
import os
import select
import shutil
import signal
import statistics
import subprocess
import tempfile
import termios
import threading
import time
import tty

from quelt_e2e import streams
from quelt_e2e.harness import Quelt, holds_open, wait_for

MiB = 1 << 20
STREAM = b"\x02123456\r\n"  # the Basic stream of the weight 123456
# Debian's python3, which has python3-serial; -I keeps the user's site packages (and a pyenv) out.
SYSTEM_PYTHON = "/usr/bin/python3"


# ---- helpers -------------------------------------------------------------------------------------

def pct(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))]


def headless_env():
    return {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}


def has_pyserial():
    try:
        return subprocess.run([SYSTEM_PYTHON, "-I", "-c", "import serial"], capture_output=True).returncode == 0
    except OSError:
        return False


def cpu_seconds(pid):
    """CPU time of every thread of `pid`, to the nanosecond (the scheduler's own account)."""
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def wakes(pid):
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            with open(path) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


class Pty:
    """A pseudo-terminal pair made here: `path` (the slave, raw) for the program under test, `master`
    the far end. No relay in between, so what is measured is the kernel's pty and the program."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


def open_raw(path, timeout=10):
    def attempt():
        try:
            return os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        except OSError:
            return None

    fd = wait_for(attempt, timeout, f"{path} to open")
    tty.setraw(fd, termios.TCSANOW)
    return fd


def input_waiting(fd):
    return int.from_bytes(fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"), "little")


class Reader(threading.Thread):
    """Reads `fd` as it becomes readable, keeping (time, bytes) of every read, until stopped or the
    line goes away."""

    def __init__(self, fd):
        super().__init__(daemon=True)
        self.fd, self.chunks, self.done = fd, [], threading.Event()
        self.start()

    def run(self):
        while not self.done.is_set():
            if not select.select([self.fd], [], [], 0.05)[0]:
                continue
            try:
                chunk = os.read(self.fd, 65536)
            except BlockingIOError:
                continue
            except OSError:
                return
            if not chunk:
                return
            self.chunks.append((time.monotonic(), chunk))

    def stop(self):
        self.done.set()
        self.join(5)

    @property
    def data(self):
        return b"".join(c for _, c in self.chunks)


class Process:
    """A program started here, its standard error kept with the time of each line."""

    def __init__(self, args, cwd=None, env=None):
        self.started = time.monotonic()
        self.proc = subprocess.Popen(args, cwd=cwd, env=env or headless_env(), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, start_new_session=True)
        self.lines = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stderr:
            self.lines.append((time.monotonic(), line.decode(errors="replace").rstrip("\n")))

    def wait_line(self, timeout=10):
        wait_for(lambda: self.lines or self.proc.poll() is not None, timeout, "the start line")
        if not self.lines:
            raise RuntimeError(f"{self.proc.args[0]} ended with {self.proc.returncode} before its start line")
        return self.lines[0]

    def wait(self, timeout=60):
        # A blocking wait: Popen.wait with a timeout polls, and would see the end up to 50 ms late.
        watchdog = threading.Timer(timeout, self.stop)
        watchdog.start()
        try:
            self.proc.wait()
        finally:
            watchdog.cancel()
        self.ended = time.monotonic()
        self._reader.join(5)
        return self.proc.returncode

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
                self.proc.wait(5)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)


def wait_holds(pid, path, timeout=10):
    wait_for(lambda: holds_open(pid, path), timeout, f"{path} to be opened")


# ---- what a user would write instead ------------------------------------------------------------

PYSERIAL_RESPONDER = """
import serial, sys
port = serial.Serial(sys.argv[1], 115200)
while True:
    command = port.read_until(b"\\r\\n")
    if command.strip() == b"S":
        port.write(b"S S      12.34 kg\\r\\n")
"""

PYSERIAL_SENDER = """
import serial, sys, time
port = serial.Serial(sys.argv[1], int(sys.argv[4]))
frame, interval, end = sys.argv[2].encode("latin-1"), float(sys.argv[3]), time.monotonic() + float(sys.argv[5])
while time.monotonic() < end:
    port.write(frame)
    time.sleep(interval)
"""


def python_script(tmp, name, text):
    path = os.path.join(tmp, name)
    with open(path, "w") as f:
        f.write(text)
    return path


# ---- the figures ---------------------------------------------------------------------------------

def sics_times(fd, requests):
    """From the write of "S" CR LF to the read that completes the reply, `requests` times."""
    times = []
    for _ in range(requests):
        os.write(fd, b"S\r\n")
        sent = time.monotonic()
        got = b""
        while not got.endswith(b"\r\n"):
            if not select.select([fd], [], [], 2)[0]:
                raise RuntimeError(f"no reply to S, got {got!r}")
            try:
                got += os.read(fd, 256)
            except BlockingIOError:
                pass
        times.append(time.monotonic() - sent)
        if got != b"S S      12.34 kg\r\n":
            raise RuntimeError(f"unexpected reply {got!r}")
        time.sleep(0.02)
    return times


def sics_ours(binary, tmp, requests):
    link = os.path.join(tmp, "sics")
    p = Process([binary, "scale", "--protocol", "sics", f"--virtual={link}", "--baud", "115200", "--weight",
                 "12.34", "--unit", "kg"], cwd=tmp)
    try:
        p.wait_line()
        fd = open_raw(link)
        try:
            return sics_times(fd, requests)
        finally:
            os.close(fd)
    finally:
        p.stop()


def sics_pyserial(tmp, requests):
    pty = Pty()
    p = Process([SYSTEM_PYTHON, "-I", python_script(tmp, "responder.py", PYSERIAL_RESPONDER), pty.path])
    try:
        wait_holds(p.proc.pid, pty.path)
        time.sleep(0.2)
        return sics_times(pty.master, requests)
    finally:
        p.stop()
        pty.close()


def send_figures(chunks, interval, seconds, start_line, ended):
    data = b"".join(c for _, c in chunks)
    count = data.count(STREAM)
    gaps = streams.gaps(chunks, data.find(STREAM), len(STREAM)) if count > 1 else [0.0]
    out = {"streams": count, "intact": data == STREAM * count, "p99": pct(gaps, 99) * 1000,
           "p50": statistics.median(gaps) * 1000}
    if start_line is not None and ended is not None:
        out["end"] = (ended - start_line - seconds) * 1000
    return out


def send_ours(binary, tmp, interval, seconds, virtual):
    args = [binary, "send", "--baud", "115200", "--interval", f"{interval:g}", "--duration", f"{seconds:g}"]
    pty = None
    if virtual:
        link = os.path.join(tmp, f"send-{time.monotonic_ns()}")
        p = Process(args + [f"--virtual={link}"], cwd=tmp)
        start_line = p.wait_line()[0]
        fd = open_raw(link)
    else:
        pty = Pty()
        p = Process(args + ["--port", pty.path], cwd=tmp)
        start_line = p.wait_line()[0]
        fd = pty.master
    reader = Reader(fd)
    try:
        p.wait(seconds + 30)
        time.sleep(0.1)
    finally:
        reader.stop()
        p.stop()
        if pty:
            pty.close()
        else:
            os.close(fd)
    return send_figures(reader.chunks, interval, seconds, start_line, p.ended)


def send_pyserial(tmp, interval, seconds):
    pty = Pty()
    reader = Reader(pty.master)
    p = Process([SYSTEM_PYTHON, "-I", python_script(tmp, "sender.py", PYSERIAL_SENDER), pty.path,
                 STREAM.decode("latin-1"), f"{interval:g}", "115200", f"{seconds:g}"])
    try:
        p.wait(seconds + 30)
        time.sleep(0.1)
    finally:
        reader.stop()
        p.stop()
        pty.close()
    return send_figures(reader.chunks, interval, seconds, None, None)


def cpu_share(pid, seconds):
    c0, w0, t0 = cpu_seconds(pid), wakes(pid), time.monotonic()
    time.sleep(seconds)
    c1, w1, t1 = cpu_seconds(pid), wakes(pid), time.monotonic()
    return {"cpu": 100 * (c1 - c0) / (t1 - t0), "wakes": (w1 - w0) / (t1 - t0)}


def idle_headless(binary, tmp, seconds, virtual):
    pty = None
    if virtual:
        p = Process([binary, "receive", "--virtual", "--log", "idle.log"], cwd=tmp)
    else:
        pty = Pty()
        p = Process([binary, "receive", "--port", pty.path, "--log", "idle.log"], cwd=tmp)
    try:
        p.wait_line()
        time.sleep(1)
        return cpu_share(p.proc.pid, seconds)
    finally:
        p.stop()
        if pty:
            pty.close()


def window_receiving(q, pty):
    """The window `q` in Receive on COM 1, the pty `pty`, holding the device."""
    q.wait_first_tick()
    q.press("cmd_Receive")
    wait_holds(q.proc.pid, pty.path)


def idle_window(binary, seconds):
    pty = Pty()
    try:
        with Quelt(binary, ports=0, extra_args=["--com1", pty.path]) as q:
            window_receiving(q, pty)
            time.sleep(1)
            return cpu_share(q.proc.pid, seconds)
    finally:
        pty.close()


def idle_cat(seconds):
    pty = Pty()
    p = Process(["cat", pty.path])
    try:
        wait_holds(p.proc.pid, pty.path)
        return cpu_share(p.proc.pid, seconds)
    finally:
        p.stop()
        pty.close()


def scale_continuous(binary, tmp, seconds):
    link = os.path.join(tmp, f"toledo-{time.monotonic_ns()}")
    p = Process([binary, "scale", "--protocol", "toledo", f"--virtual={link}", "--mode", "continuous"], cwd=tmp)
    fd = None
    try:
        p.wait_line()
        fd = open_raw(link)
        reader = Reader(fd)
        time.sleep(3)  # the quick looks after the open are over
        out = cpu_share(p.proc.pid, seconds)
        reader.stop()
        out["frames"] = reader.data.count(b"\r")
        return out
    finally:
        p.stop()
        if fd is not None:
            os.close(fd)


def scale_pyserial(tmp, seconds):
    """A frame of Toledo's length every 0.1 s at 9600 baud, as a user's loop writes it."""
    pty = Pty()
    reader = Reader(pty.master)
    p = Process([SYSTEM_PYTHON, "-I", python_script(tmp, "sender.py", PYSERIAL_SENDER), pty.path,
                 "\x02,  000000000000\r", "0.1", "9600", f"{seconds + 5:g}"])
    try:
        wait_holds(p.proc.pid, pty.path)
        time.sleep(1)
        return cpu_share(p.proc.pid, seconds)
    finally:
        reader.stop()
        p.stop()
        pty.close()


def feed(pty, path):
    """Writes the file into the pty's master at the speed of `cat`; returns the time the reader had
    taken all of it (the writer done and nothing left in the kernel for the reader)."""
    t0 = time.monotonic()
    writer = subprocess.Popen(["cat", path], stdout=pty.master)
    writer.wait()  # blocking: with a timeout it polls, and sees the end up to 50 ms late
    while input_waiting(pty.slave) > 0:
        time.sleep(0.0002)
    return time.monotonic() - t0


def receive_cat(tmp, path, size):
    pty = Pty()
    out = os.path.join(tmp, "cat.out")
    with open(out, "wb") as f:
        p = subprocess.Popen(["cat", pty.path], stdout=f)
    try:
        wait_holds(p.pid, pty.path)
        seconds = feed(pty, path)
        wait_for(lambda: os.path.getsize(out) >= size, 60, "cat to write every byte", period=0.001)
    finally:
        p.kill()
        p.wait()
        pty.close()
    os.unlink(out)
    return {"rate": size / seconds / 1e6}


def log_ends_closed(path):
    """The log's last line is the closing time: the block is complete (read from the end only)."""
    try:
        with open(path, "rb") as f:
            f.seek(max(0, os.path.getsize(path) - 21))
            return f.read().startswith(b"Closed  ")
    except OSError:
        return False


def stream_in_log(path, data):
    """The block's raw stream is `data` byte for byte, read from the file without loading its views."""
    head = b"The original Stream: \r\n\r\n"
    with open(path, "rb") as f:
        start = f.read(4096).index(head) + len(head)
        f.seek(start)
        return f.read(len(data) + 2) == data + b"\r\n"


def log_behind(path, size, timeout=5):
    """Looked at the moment the program has read the last byte from the pty: the share of the
    stream the log holds then, and how long until it holds all `size` bytes (ms)."""
    head = b"The original Stream: \r\n\r\n"
    t0 = time.monotonic()
    held = os.path.getsize(path)
    with open(path, "rb") as f:
        start = f.read(4096).index(head) + len(head)
    share = (held - start) / size
    while os.path.getsize(path) - start < size and time.monotonic() - t0 < timeout:
        time.sleep(0.0002)
    return share, (time.monotonic() - t0) * 1000


def receive_headless(binary, tmp, path, size, data):
    pty = Pty()
    log = os.path.join(tmp, "r.log")
    if os.path.exists(log):
        os.unlink(log)
    p = Process([binary, "receive", "--port", pty.path, "--log", log, "--bytes", str(size)], cwd=tmp)
    try:
        p.wait_line()
        wait_holds(p.proc.pid, pty.path)
        time.sleep(0.3)
        rss = status_kib(p.proc.pid, "VmRSS")
        hwm = [rss]
        stop = threading.Event()

        def watch():
            while not stop.is_set():
                try:
                    hwm.append(status_kib(p.proc.pid, "VmHWM"))
                except OSError:
                    return
                time.sleep(0.005)

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        t0 = time.monotonic()
        seconds = feed(pty, path)
        share, behind = log_behind(log, size)
        status = p.wait(600)
        stop.set()
        watcher.join(5)
        out = {"rate": size / seconds / 1e6, "exit": (p.ended - t0), "bpb": (max(hwm) - rss) * 1024 / size,
               "log_share": share, "log_behind": behind}
    finally:
        p.stop()
        pty.close()
    out["complete"] = status == 0 and stream_in_log(log, data)
    os.unlink(log)
    return out


def receive_window(binary, path, size, data):
    pty = Pty()
    try:
        with Quelt(binary, ports=0, extra_args=["--com1", pty.path]) as q:
            window_receiving(q, pty)
            time.sleep(0.3)
            rss = q.memory()["VmRSS"]
            seconds = feed(pty, path)
            share, behind = log_behind(q.log_path(), size)
            q.settle(timeout=120)
            q.press("cmd_Close")
            wait_for(lambda: not holds_open(q.proc.pid, pty.path), 120, "Close Port")
            wait_for(lambda: log_ends_closed(q.log_path()), 120, "the trailer", period=0.01)
            q.settle(timeout=120)  # the block's sync, beside the event loop, has ended too
            hwm = q.memory()["VmHWM"]
            complete = stream_in_log(q.log_path(), data)
    finally:
        pty.close()
    return {"rate": size / seconds / 1e6, "bpb": (hwm - rss) * 1024 / size, "complete": complete,
            "log_share": share, "log_behind": behind}


# ---- the table -----------------------------------------------------------------------------------

class Table:
    def __init__(self):
        self.rows = []  # (figure, goal, {contender: [values]}, unit)
        self._index = {}

    def add(self, figure, contender, value, unit="", goal=""):
        if figure not in self._index:
            self._index[figure] = len(self.rows)
            self.rows.append((figure, goal, {}, unit))
        self.rows[self._index[figure]][2].setdefault(contender, []).append(value)

    def print(self, contenders):
        # Each column as wide as its widest cell, so that no cell runs into the next.
        texts = [[cell(cells.get(c), unit) for c in contenders] for _, _, cells, unit in self.rows]
        first = 2 + max([len("figure")] + [len(figure) for figure, _, _, _ in self.rows])
        widths = [2 + max([len(c)] + [len(row[i]) for row in texts]) for i, c in enumerate(contenders)]
        print("\n" + "figure".ljust(first) + "".join(c.ljust(w) for c, w in zip(contenders, widths)) + "goal")
        for (figure, goal, _, _), row in zip(self.rows, texts):
            line = figure.ljust(first) + "".join(t.ljust(w) for t, w in zip(row, widths))
            print(line + goal, flush=True)

    def json(self):
        return {figure: cells for figure, _, cells, _ in self.rows}


def cell(values, unit):
    if not values:
        return "-"
    if isinstance(values[0], bool):
        return "yes" if all(values) else f"NO ({values.count(False)} of {len(values)})"
    lo, hi, med = min(values), max(values), statistics.median(values)
    fmt = (lambda v: f"{v:.0f}") if max(abs(lo), abs(hi)) >= 100 else (lambda v: f"{v:.3g}")
    if lo == hi:
        return f"{fmt(lo)} {unit}".strip()
    return f"{fmt(lo)}-{fmt(hi)} ({fmt(med)}) {unit}".strip()


def receive_rows(table, programs, tmp, data_path, size, data):
    """Receive `size` bytes through a pty, each run between two runs of `cat` on the same kind of
    pty: the rate, and how far the log is behind the line when the program has read the last byte."""
    cat = receive_cat(tmp, data_path, size)["rate"]
    for name, b in programs:
        for kind in ("window", "quelt receive"):
            got = (receive_window(b, data_path, size, data) if kind == "window"
                   else receive_headless(b, tmp, data_path, size, data))
            after = receive_cat(tmp, data_path, size)["rate"]
            figure = f"receive 10 MiB through a pty: {kind}"
            table.add(figure, name, got["rate"], "MB/s")
            table.add(figure, "cat", cat, "MB/s")
            table.add(f"receive 10 MiB: {kind}, ratio to cat", name, got["rate"] / ((cat + after) / 2), "",
                      ">= 0.9")
            table.add(f"receive 10 MiB: {kind}, every byte in the log", name, got["complete"])
            table.add(f"receive 10 MiB: {kind}, share in the log when the last byte is read", name,
                      got["log_share"])
            table.add(f"receive 10 MiB: {kind}, the log holds all of it after", name, got["log_behind"], "ms")
            cat = after


def run_receive(binary, before=None, rounds=3):
    """The table's receive rows alone, round after round."""
    programs = [("ours", binary)] + ([("before", before)] if before else [])
    table = Table()
    size = 10 * MiB
    tmp = tempfile.mkdtemp(prefix="quelt-table-")
    data = os.urandom(size)
    data_path = os.path.join(tmp, "data.bin")
    with open(data_path, "wb") as f:
        f.write(data)
    for r in range(1, rounds + 1):
        print(f"round {r} of {rounds}", flush=True)
        receive_rows(table, programs, tmp, data_path, size, data)
    table.print([name for name, _ in programs] + ["cat"])
    shutil.rmtree(tmp, ignore_errors=True)
    return table.json()


def run(binary, before=None, rounds=3, quick=False):
    programs = [("ours", binary)] + ([("before", before)] if before else [])
    pyserial = has_pyserial()
    table = Table()
    requests = 60 if quick else 300
    send_seconds = 2 if quick else 10
    idle_seconds = 5 if quick else 20
    size = 10 * MiB
    big = 20 * MiB if quick else 100 * MiB
    tmp = tempfile.mkdtemp(prefix="quelt-table-")
    data = os.urandom(size)
    data_path = os.path.join(tmp, "data.bin")
    with open(data_path, "wb") as f:
        f.write(data)
    big_data = os.urandom(big)
    big_path = os.path.join(tmp, "big.bin")
    with open(big_path, "wb") as f:
        f.write(big_data)
    print(f"timing table: {rounds} rounds, pyserial {'found' if pyserial else 'missing'}; "
          f"send runs {send_seconds} s, CPU windows {idle_seconds} s", flush=True)

    for r in range(1, rounds + 1):
        print(f"round {r} of {rounds}", flush=True)
        # SICS S at 115200 on --virtual.
        line_ms = 19 * 10 / 115200 * 1000
        goal = f"p99 <= {line_ms + 1:.2f} ms (line time + 1 ms)"
        for name, b in programs:
            t = sics_ours(b, tmp, requests)
            table.add("SICS S at 115200 (--virtual): p50", name, pct(t, 50) * 1000, "ms")
            table.add("SICS S at 115200 (--virtual): p99", name, pct(t, 99) * 1000, "ms", goal)
        if pyserial:
            t = sics_pyserial(tmp, requests)
            table.add("SICS S at 115200 (--virtual): p50", "pyserial", pct(t, 50) * 1000, "ms")
            table.add("SICS S at 115200 (--virtual): p99", "pyserial", pct(t, 99) * 1000, "ms", goal)

        # Streams at 0.01 s and 0.001 s, 115200 baud, --duration.
        for interval in (0.01, 0.001):
            label = f"send --interval {interval:g} --duration {send_seconds}"
            expected = round(send_seconds / interval)
            for name, b in programs:
                f = send_ours(b, tmp, interval, send_seconds, True)
                table.add(f"{label} (--virtual): gap p99", name, f["p99"], "ms",
                          "p99 <= 10.5 ms" if interval >= 0.01 else "p99 <= 1.5 ms")
                table.add(f"{label} (--virtual): streams", name, f["streams"], f"of {expected}",
                          f">= {0.995 * expected:.0f}" if interval < 0.01 else f"{expected} +- 1")
                table.add(f"{label} (--virtual): ended after S", name, f["end"], "ms", "<= 50 ms")
                table.add(f"{label} (--virtual): streams intact", name, f["intact"])
                if interval >= 0.01:
                    g = send_ours(b, tmp, interval, send_seconds, False)
                    table.add(f"{label} (--port): gap p99", name, g["p99"], "ms")
            if pyserial:
                f = send_pyserial(tmp, interval, send_seconds)
                table.add(f"{label} (--virtual): gap p99", "pyserial", f["p99"], "ms")
                table.add(f"{label} (--virtual): streams", "pyserial", f["streams"], f"of {expected}")

        # CPU while receiving with nothing arriving, and the scale at 10 Hz.
        for name, b in programs:
            table.add("CPU, Receive, nothing arriving: window", name, idle_window(b, idle_seconds)["cpu"], "%",
                      "<= 0.05 %")
            table.add("CPU, Receive, nothing arriving: quelt receive --port", name,
                      idle_headless(b, tmp, idle_seconds, False)["cpu"], "%", "<= 0.01 %")
            table.add("CPU, Receive, nothing arriving: quelt receive --virtual", name,
                      idle_headless(b, tmp, idle_seconds, True)["cpu"], "%", "<= 0.01 %")
            s = scale_continuous(b, tmp, idle_seconds)
            table.add("CPU, quelt scale continuous at 10 Hz (toledo, 9600)", name, s["cpu"], "%", "<= 0.1 %")
            table.add("  wakes a second meanwhile", name, s["wakes"], "/s")
        table.add("CPU, Receive, nothing arriving: quelt receive --port", "cat", idle_cat(idle_seconds)["cpu"], "%")
        if pyserial:
            s = scale_pyserial(tmp, idle_seconds)
            table.add("CPU, quelt scale continuous at 10 Hz (toledo, 9600)", "pyserial", s["cpu"], "%")
            table.add("  wakes a second meanwhile", "pyserial", s["wakes"], "/s")

        # Receive 10 MiB, and memory after a long run with Close Port.
        receive_rows(table, programs, tmp, data_path, size, data)
        for name, b in programs:
            w = receive_window(b, big_path, big, big_data)
            h = receive_headless(b, tmp, big_path, big, big_data)
            table.add(f"peak memory, {big // MiB} MiB with Close Port: window", name, w["bpb"], "B/B", "<= 1.5")
            table.add(f"peak memory, {big // MiB} MiB with Close Port: quelt receive", name, h["bpb"], "B/B",
                      "<= 1.5")
            table.add(f"receive {big // MiB} MiB: every byte in the log, window and quelt receive", name,
                      w["complete"] and h["complete"])

    contenders = [name for name, _ in programs] + ["cat"] + (["pyserial"] if pyserial else [])
    table.print(contenders)
    return table.json()
