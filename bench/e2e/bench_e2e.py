#!/usr/bin/env python3
"""Figures of the real program on virtual serial pairs under Xvfb: receive throughput and memory,
send timing, a line slower than the interval, CPU while little happens, start-up, how soon
`quelt scale` answers a demand, and how closely a replayed capture keeps its gaps. Prints one line per figure with its goal.

    bench_e2e.py --binary build-release/quelt [--quick] [--only receive,send,slow,cpu,startup,scale,replay,table]

--only table prints the timing table (bench/e2e/side_by_side.py): each of its figures for this
program, `cat` and a pyserial program side by side, over --rounds interleaved rounds.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))

from quelt_e2e import streams, xwin  # noqa: E402
from quelt_e2e.harness import Quelt, SerialPair, Peer, tty_input_waiting, wait_for  # noqa: E402
from quelt_e2e.scale_host import Scale  # noqa: E402

import side_by_side  # noqa: E402

MiB = 1 << 20
results = {}


def report(key, value, unit, goal=""):
    results[key] = value
    shown = f"{value:.4g}" if isinstance(value, float) else str(value)
    print(f"  {key:<44} {shown:>12} {unit:<10} {goal}", flush=True)


def pct(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))]


# ---- receive ------------------------------------------------------------------------------------

def cat_rate(tmp, data):
    """The physical limit here: `cat` of the same kind of pty pair into a file."""
    pair = SerialPair(tmp, 9)
    peer = Peer(pair.peer)
    out = os.path.join(tmp, "cat.out")
    with open(out, "wb") as f:
        cat = subprocess.Popen(["cat", pair.com], stdout=f)
    try:
        wait_for(lambda: any(os.readlink(f"/proc/{cat.pid}/fd/{n}") == pair.device
                             for n in os.listdir(f"/proc/{cat.pid}/fd")), 10, "cat to open the pty")
        t0 = time.monotonic()
        peer.write_all(data, timeout=120)
        wait_for(lambda: os.path.getsize(out) >= len(data), 120, "cat to take every byte", period=0.001)
        elapsed = time.monotonic() - t0
    finally:
        cat.kill()
        cat.wait()
        peer.close()
        pair.close()
    with open(out, "rb") as f:
        assert f.read() == data, "cat lost bytes"
    os.unlink(out)
    return len(data) / elapsed


def main_thread_cpu_seconds(pid):
    """CPU time of the program's main thread, where every handler runs, to the nanosecond (the
    scheduler's own account; /proc/PID/stat counts in 10 ms clock ticks)."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def wait_idle(q, window=0.005, quiet_share=0.2, timeout=300):
    """Time at which the main thread's CPU use fell below `quiet_share` for two windows in a row."""
    cpu = lambda: main_thread_cpu_seconds(q.proc.pid)
    last, quiet_since, quiet = cpu(), None, 0
    deadline = time.monotonic() + timeout
    while quiet < 2:
        if time.monotonic() > deadline:
            raise TimeoutError("the program stayed busy")
        t = time.monotonic()
        time.sleep(window)
        now = cpu()
        if now - last < window * quiet_share:
            quiet_since = t if quiet == 0 else quiet_since
            quiet += 1
        else:
            quiet = 0
        last = now
    return quiet_since


def log_ends_closed(path):
    """The log's last line is the closing time: the block is complete (read from the end only)."""
    with open(path, "rb") as f:
        f.seek(max(0, os.path.getsize(path) - 21))
        return f.read().startswith(b"Closed  ")


def bench_receive(binary, size):
    data = os.urandom(size)
    label = f"{size // MiB} MiB"
    with Quelt(binary) as q:
        limit = cat_rate(q.tmp, data)
        q.wait_first_tick()
        q.press("cmd_Receive")
        q.wait_port_open()
        time.sleep(0.6)  # the Idle interval ends; ticks now come every 1 ms
        rss_before = q.memory()["VmRSS"]
        with xwin.PingMonitor(q.xserver.display, q.window, period=0.005) as pings:
            t0 = time.monotonic()
            q.peers[0].write_all(data, timeout=600)
            t_written = time.monotonic()
            wait_for(lambda: tty_input_waiting(q.pairs[0].device) == 0, 600, "the program to read the pty")
            t_read = time.monotonic()
            t_done = wait_idle(q)
        # Close Port at once: the log then shows whether everything was in stream by t_done.
        hwm_run = q.memory()["VmHWM"]
        with xwin.PingMonitor(q.xserver.display, q.window, period=0.005) as close_pings:
            t_press = time.monotonic()
            q.press("cmd_Close")  # returns when the window answers again
            close_ms = (time.monotonic() - t_press) * 1000
            q.wait_port_closed(timeout=120)
            wait_for(lambda: log_ends_closed(q.log_path()), 120, "the trailer", period=0.005)
            t_closed = time.monotonic()
        hwm_all = q.memory()["VmHWM"]
        log = q.log()
        head = b"The original Stream: \r\n\r\n"
        start = log.index(head) + len(head)
        complete = log[start:start + size + 2] == data + b"\r\n"
    rate = size / (t_done - t0)
    trips = [rt for _, rt in pings.samples if rt is not None]
    lost = sum(1 for _, rt in pings.samples if rt is None)
    print(f"receive {label}: written in {t_written - t0:.2f} s, read from the pty by {t_read - t0:.2f} s, "
          f"idle (all taken) at {t_done - t0:.2f} s")
    report(f"receive {label}: chars/s into stream", rate / 1e6, "MB/s", "goal >= 3 MB/s (10 MiB)")
    report(f"receive {label}: cat of the same pty pair", limit / 1e6, "MB/s", "the physical limit here")
    report(f"receive {label}: ratio to cat", rate / limit, "", "")
    report(f"receive {label}: slowest event-loop answer", max(trips) * 1000 if trips else -1.0, "ms",
           "goal: slowest tick < 50 ms (ping, see docs)")
    report(f"receive {label}: p99 event-loop answer", pct(trips, 99) * 1000 if trips else -1.0, "ms", "")
    report(f"receive {label}: pings unanswered within 2 s", lost, "", "")
    report(f"receive {label}: Close Port, window blocked for", close_ms, "ms", "click to the next answered ping")
    close_trips = [rt for _, rt in close_pings.samples if rt is not None]
    report(f"receive {label}: Close Port to the complete block", (t_closed - t_press) * 1000, "ms", "")
    report(f"receive {label}: slowest event-loop answer meanwhile", max(close_trips) * 1000 if close_trips else -1.0,
           "ms", "goal < 100 ms")
    report(f"receive {label}: peak RSS growth per byte (run)", (hwm_run - rss_before) * 1024 / size, "B/B",
           "goal < 12 B/B")
    report(f"receive {label}: peak RSS growth per byte (with close)", (hwm_all - rss_before) * 1024 / size,
           "B/B", "goal < 12 B/B")
    report(f"receive {label}: peak RSS", hwm_all / 1024, "MiB", "")
    report(f"receive {label}: log holds every byte", "yes" if complete else "NO", "", "goal: yes")


# ---- send timing --------------------------------------------------------------------------------

def bench_send(binary, interval, seconds):
    stream = b"\x02123456\r\n"
    with Quelt(binary) as q:
        # Baud Rate: "&9600" and "1&9200" share the access key 9, so it moves between them; the
        # second press rests on 19200 and Return chooses it.
        q.key("alt+b", "9", "9", "Return")
        q.set_text("txt_Time", f"{interval:g}")
        time.sleep(0.6)  # an Idle tick reads the new interval
        peer = q.peers[0]
        q.press("cmd_Send")
        peer.read_for(seconds + 1)
        q.press("cmd_Close")
        q.wait_port_closed()
    # Streams sent while the click was still being confirmed wait in the pair and arrive together
    # at the first read, so the window starts with the first chunk read after that backlog.
    window = peer.chunks[1:]
    t_first = window[0][0]
    chunks = [(t, c) for t, c in window if t < t_first + seconds - interval / 2]
    data = b"".join(c for _, c in chunks)
    count = len(data) // len(stream)
    exact = len(data) % len(stream) == 0 and data == stream * (len(data) // len(stream))
    gaps = streams.gaps(chunks, 0, len(stream))
    expected = round(seconds / interval)
    label = f"send {interval:g} s for {seconds} s at 19200"
    report(f"{label}: streams", count, f"of {expected}", "goal: exact to +-1")
    report(f"{label}: streams intact", "yes" if exact else "NO", "", "")
    report(f"{label}: median gap", statistics.median(gaps) * 1000, "ms",
           f"goal within 1 ms of {interval * 1000:g}" if interval >= 0.1 else "")
    report(f"{label}: p99 gap", pct(gaps, 99) * 1000, "ms",
           f"goal within 5 ms of {interval * 1000:g}" if interval < 0.1 else "")
    report(f"{label}: mean gap", statistics.mean(gaps) * 1000, "ms", "")
    report(f"{label}: smallest, largest gap", f"{min(gaps) * 1000:.2f}, {max(gaps) * 1000:.2f}", "ms", "")


# ---- the runs with no window -------------------------------------------------------------------

def _headless_env():
    return {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}


def _status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def bench_headless_receive(binary, size):
    """quelt receive --bytes N: the far end writes N random bytes; rate and peak memory per byte."""
    import tempfile
    data = os.urandom(size)
    label = f"quelt receive {size // MiB} MiB"
    with tempfile.TemporaryDirectory() as tmp:
        pair = SerialPair(tmp, 1)
        peer = Peer(pair.peer)
        try:
            proc = subprocess.Popen([binary, "receive", "--port", pair.com, "--log", "r.log", "--bytes", str(size)],
                                    cwd=tmp, env=_headless_env(), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
            wait_for(lambda: os.path.exists(os.path.join(tmp, "r.log")), 10, "the run to start")
            time.sleep(0.6)
            rss_before = _status_kib(proc.pid, "VmRSS")
            t0 = time.monotonic()
            peer.write_all(data, timeout=600)
            hwm = rss_before
            while proc.poll() is None:
                hwm = max(hwm, _status_kib(proc.pid, "VmHWM"))
                time.sleep(0.01)
            t_done = time.monotonic()
            with open(os.path.join(tmp, "r.log"), "rb") as f:
                log = f.read()
        finally:
            peer.close()
            pair.close()
    head = b"The original Stream: \r\n\r\n"
    start = log.index(head) + len(head)
    complete = proc.returncode == 0 and log[start:start + size + 2] == data + b"\r\n"
    report(f"{label}: chars/s into stream", size / (t_done - t0) / 1e6, "MB/s", "beside the window's")
    report(f"{label}: peak RSS growth per byte (with close)", (hwm - rss_before) * 1024 / size, "B/B",
           "beside the window's")
    report(f"{label}: log holds every byte, exit 0", "yes" if complete else "NO", "", "goal: yes")


def bench_headless_send(binary, interval, seconds):
    """quelt send --interval I --duration S at 19200: streams counted at the far end."""
    import tempfile
    stream = b"\x02123456\r\n"
    with tempfile.TemporaryDirectory() as tmp:
        pair = SerialPair(tmp, 1)
        peer = Peer(pair.peer)
        try:
            proc = subprocess.Popen([binary, "send", "--port", pair.com, "--baud", "19200", "--interval",
                                     f"{interval:g}", "--duration", str(seconds)], cwd=tmp, env=_headless_env(),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            while proc.poll() is None:
                peer.read_for(0.1)
            peer.read_for(0.3)
            summary = proc.stderr.read().decode().strip().splitlines()[-1]
        finally:
            peer.close()
            pair.close()
    data = peer.data
    count = len(data) // len(stream)
    exact = data == stream * count
    label = f"quelt send {interval:g} s for {seconds} s at 19200"
    report(f"{label}: streams at the far end", count, f"of {round(seconds / interval)}", summary)
    report(f"{label}: streams intact", "yes" if exact else "NO", "", "")


# ---- a line slower than the interval -------------------------------------------------------------

def bench_slow_line(binary, seconds):
    """1200 baud, Toledo (17 bytes, 142 ms of line time) every 10 ms. A pty has no baud rate, so
    the far end reads at the line's pace, 120 bytes a second, and the backlog stays in the pair."""
    with Quelt(binary) as q:
        q.menu("b", "1")  # Baud Rate, &1200
        q.menu("s", "t")  # Stream, &Toledo
        q.set_text("txt_Time", ".01")
        time.sleep(0.6)
        peer = q.peers[0]
        q.press("cmd_Send")
        t0 = time.monotonic()
        rss, got = [], 0
        while time.monotonic() < t0 + seconds:
            time.sleep(0.1)
            try:
                got += len(os.read(peer.fd, 12))
            except BlockingIOError:
                pass
            if not rss or time.monotonic() - rss[-1][0] >= 1:
                rss.append((time.monotonic(), q.memory()["VmRSS"]))
        shot = os.path.join(os.environ.get("QUELT_BENCH_OUT", "/tmp"), "slow_line_status.png")
        subprocess.run(["import", "-window", str(q.window), shot],
                       env=dict(os.environ, DISPLAY=q.xserver.display), check=False)
        q.press("cmd_Close")
        q.wait_port_closed()
    first = statistics.mean(v for _, v in rss[1:6])
    last = statistics.mean(v for _, v in rss[-5:])
    label = "slow line (1200 baud, Toledo, 0.01 s)"
    report(f"{label}: VmRSS first 5 s", first / 1024, "MiB", "")
    report(f"{label}: VmRSS last 5 s", last / 1024, "MiB", "goal: flat")
    report(f"{label}: VmRSS max - min", (max(v for _, v in rss) - min(v for _, v in rss)) / 1024, "MiB", "")
    report(f"{label}: bytes at the far end /s", got / seconds, "B/s", "line rate 120 B/s")
    print(f"  (status bar with the skipped count: {shot})")


# ---- CPU while little happens ------------------------------------------------------------------

def proc_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_share(q, seconds, feed=None):
    """Shares of one core used by the program and by its X server over `seconds` of wall time;
    `feed(t)` is called every 10 ms meanwhile (to play a far end)."""
    xpid = q.xserver.proc.pid
    p0, x0, t0 = q.cpu_seconds(), proc_cpu_seconds(xpid), time.monotonic()
    while time.monotonic() < t0 + seconds:
        time.sleep(0.01)
        if feed:
            feed(time.monotonic() - t0)
    wall = time.monotonic() - t0
    return (q.cpu_seconds() - p0) / wall, (proc_cpu_seconds(xpid) - x0) / wall


def bench_cpu(binary, seconds):
    with Quelt(binary) as q:
        q.wait_first_tick()
        time.sleep(1)
        prog, _ = cpu_share(q, seconds)
        report(f"cpu: Idle (500 ms tick), {seconds} s", prog * 100, "% core", "goal < 0.2 %")

        q.press("cmd_Receive")
        q.wait_port_open()
        time.sleep(1)
        prog, _ = cpu_share(q, seconds)
        report(f"cpu: Receive, nothing arriving, {seconds} s", prog * 100, "% core", "goal < 2 %")

        # 19200 baud is 1920 characters a second: the harness feeds them in 10 ms slices.
        peer, sent = q.peers[0], [0]

        def feed(t):
            due = int(t * 1920) - sent[0]
            if due > 0:
                peer.write_all(b"w" * due, timeout=5)
                sent[0] += due

        prog, _ = cpu_share(q, seconds, feed)
        report(f"cpu: Receive at 1920 B/s, {seconds} s", prog * 100, "% core", "goal < 5 %")
        q.press("cmd_Close")
        q.wait_port_closed()

    with Quelt(binary) as q:
        # Streams skipped: 1200 baud, interval 0.001 s, and a far end that never reads.
        q.menu("b", "1")
        q.set_text("txt_Time", ".001")
        time.sleep(0.6)
        q.press("cmd_Send")
        time.sleep(1)
        prog, xserver = cpu_share(q, seconds)
        report(f"cpu: streams skipped (0.001 s, far end not reading), {seconds} s", prog * 100, "% core",
               "goal < 8 %")
        report(f"cpu: X server meanwhile", xserver * 100, "% core", "goal < 2 %")
        q.press("cmd_Close")
        q.wait_port_closed()


# ---- start-up -----------------------------------------------------------------------------------

def bench_startup(binary, runs):
    mapped, answered = [], []
    for _ in range(runs):
        with Quelt(binary, ports=4) as q:
            mapped.append(q.mapped - q.started)
            q.sync()
            answered.append(time.monotonic() - q.started)
    report("start-up, 4 ports: process start to window mapped (median)", statistics.median(mapped) * 1000, "ms",
           f"of {runs}; first tick follows 500 ms later by design")
    report("start-up, 4 ports: to first answered ping (median)", statistics.median(answered) * 1000, "ms", "")


# ---- quelt scale: the answer to a demand ---------------------------------------------------------

def scale_protocols(binary):
    """The protocols `quelt scale` speaks, as its usage line lists them from the protocol registry."""
    usage = subprocess.run([binary, "scale", "--help"], capture_output=True, text=True, check=True).stdout
    # The names may go on over lines of their own: "a|b|" then "c" under the first.
    names = usage.split("--protocol ", 1)[1].split("(", 1)[0]
    return "".join(names.split()).split("|")


def bench_scale_reply(binary, requests):
    """From the write of the command's last byte to the read of the reply's last byte, as a
    point-of-sale driver waits for it, on a virtual port paced at 9600 baud. The goal is 10 ms plus
    the time the reply takes on the line (10 bits a character at 9600,E,7,1 and 9600,N,8,1)."""
    import select
    import termios
    import tty
    os.environ["QUELT_BINARY"] = binary
    cases = [
        ("toledo8217", ("--unit", "kg", "--decimals", "3", "--weight", "1.250"), b"W", b"\x0201.250\r"),
        ("nci", ("--weight", "1.25"), b"W", b"\n001.25lb\r\n0p0\r\x03"),
        ("sma", ("--weight", "1.25"), b"\nW\r", b"\n 1G        1.25lb \r"),
        ("sics", ("--weight", "1.25"), b"SI\r\n", b"S S       1.25 lb\r\n"),
        ("toledo", ("--weight", "1.25"), b"P", None),
        ("prix", ("--unit", "kg", "--decimals", "3", "--weight", "1.250"), b"\x05", b"\x0201250\x03"),
        # At 9600 baud as the others (their own defaults are 4800 and 1200): the goal is the same.
        ("adam", ("--unit", "kg", "--decimals", "3", "--weight", "1.250", "--baud", "9600"), b"P\r\n",
         b"        1.250kg \r\n"),
        ("sbi", ("--unit", "kg", "--decimals", "3", "--weight", "1.250", "--baud", "9600"), b"\x1bP\r\n",
         b"G     +    1.250 kg \r\n"),
        # Modbus RTU: read the gross weight (holding registers 0-1); a known length ends the request
        # at once, without the silence.
        ("modbus", ("--weight", "1.25", "--baud", "9600"), bytes.fromhex("010300000002C40B"),
         bytes.fromhex("0103040000007D3A12")),
    ]
    # Every protocol the program speaks has its case: a new one is measured from its first day.
    missing = set(scale_protocols(binary)) - {case[0] for case in cases}
    if missing:
        raise RuntimeError(f"no reply case for --protocol {', '.join(sorted(missing))}")
    for protocol, options, command, expected in cases:
        with Scale("--protocol", protocol, *options, open_host=False) as s:
            fd = os.open(s.link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            try:
                tty.setraw(fd, termios.TCSANOW)
                times, size = [], 0
                for _ in range(requests):
                    os.write(fd, command)
                    sent = time.monotonic()
                    got = b""
                    while len(got) < (len(expected) if expected else 18):  # a Toledo frame is 18
                        if not select.select([fd], [], [], 2)[0]:
                            raise RuntimeError(f"{protocol}: no reply, got {got!r}")
                        got += os.read(fd, 256)
                    times.append(time.monotonic() - sent)
                    if expected is not None and got != expected:
                        raise RuntimeError(f"{protocol}: unexpected reply {got!r}")
                    size = len(got)
                    time.sleep(0.02)
            finally:
                os.close(fd)
        goal = 10 + size * 10 / 9600 * 1000
        report(f"scale {protocol}: {command!r} to the whole reply (median)", statistics.median(times) * 1000, "ms",
               f"goal <= {goal:.1f} ms (10 ms + {size} characters of line time)")
        report(f"scale {protocol}: the same, 99th percentile / slowest", pct(times, 99) * 1000, "ms",
               f"slowest {max(times) * 1000:.1f} ms of {requests}")


# ---- a capture replayed: the gaps --------------------------------------------------------------

def _capture_byte_times(data):
    """Each byte of a capture file with the time of its chunk, in microseconds."""
    out = []
    for line in data.split(b"\n"):
        parts = line.split()
        if parts and parts[0].isdigit():
            out.extend((int(parts[0]), int(h, 16)) for h in parts[1:])
    return out


def bench_replay(binary, seconds):
    """A Toledo scale in continuous mode (20 frames a second, 9600,E,7,1) captured by one receive,
    replayed by quelt send to a second receive that captures it too. Each byte's time from the
    first byte in the second capture against the same in the first: the replay's error, and that of
    each gap between two frames. The goal is 1 ms on an idle machine."""
    from quelt_e2e.headless import Rig
    os.environ["QUELT_BINARY"] = binary
    line = ["-b", "9600", "-p", "E", "-d", "7"]
    with Rig(pair=False) as rig:
        scale = rig.start("scale", "--protocol", "toledo", "--mode", "continuous", "--rate", "20", "--weight", "12.34",
                          f"--virtual={rig.path('scale')}")
        scale.wait_started()
        first = rig.start("receive", "--port", rig.path("scale"), *line, "--capture", "first.cap", "--log", "a.log",
                          "--duration", str(seconds))
        first.wait(seconds + 30)
        scale.end()
        second = rig.start("receive", f"--virtual={rig.path('again')}", *line, "--capture", "second.cap", "--log",
                           "b.log")
        second.wait_started()
        replay = rig.start("send", "--replay", "first.cap", "--port", rig.path("again"))
        replay.wait(seconds + 30)
        original = _capture_byte_times(rig.read("first.cap"))
        wait_for(lambda: len(_capture_byte_times(rig.read("second.cap"))) >= len(original), 10, "the replay")
        second.signal(15)
        second.wait()
        replayed = _capture_byte_times(rig.read("second.cap"))
    if [b for _, b in replayed] != [b for _, b in original]:
        raise RuntimeError("the replay's capture differs from the original's bytes")
    # A chunk's first byte is due at the chunk's time; the bytes after it follow at the line's pace
    # (a chunk that came whole, as at the start when bytes waited for the port, cannot arrive so).
    t1, t2 = original[0][0], replayed[0][0]
    firsts = [i for i in range(len(original)) if i == 0 or original[i][0] != original[i - 1][0]]
    errors = [abs((replayed[i][0] - t2) - (original[i][0] - t1)) / 1000 for i in firsts]
    starts = [i for i, (_, byte) in enumerate(original) if byte == 0x02]
    gaps = [abs((replayed[j][0] - replayed[i][0]) - (original[j][0] - original[i][0])) / 1000
            for i, j in zip(starts, starts[1:])]
    report("replay: each chunk's time against the capture (median)", statistics.median(errors), "ms",
           f"goal <= 1 ms; {len(errors)} chunks")
    report("replay: the same, 99th percentile / slowest", pct(errors, 99), "ms", f"slowest {max(errors):.3f} ms")
    report("replay: each gap between frames (median)", statistics.median(gaps), "ms", f"goal <= 1 ms; {len(gaps)} gaps")
    report("replay: the same, 99th percentile / slowest", pct(gaps, 99), "ms", f"slowest {max(gaps):.3f} ms")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--quick", action="store_true", help="shorter runs, for trying the bench itself")
    ap.add_argument("--only", default="receive,receive100,send,slow,cpu,startup,headless,scale,replay,table",
                    help="parts, comma-separated; tablereceive: the timing table's receive rows alone")
    ap.add_argument("--json", help="also write the figures to this file")
    ap.add_argument("--rounds", type=int, default=3, help="rounds of the timing table (--only table)")
    ap.add_argument("--before", help="another build of quelt, for a column of its own in the timing table")
    args = ap.parse_args()
    args.binary = os.path.abspath(args.binary)
    only = set(args.only.split(","))
    print(f"machine: {os.cpu_count()} CPUs, {cpu_model()}, {mem_total_gib():.1f} GiB")
    if "receive" in only:
        for size in ([MiB] if args.quick else [MiB, 10 * MiB]):
            bench_receive(args.binary, size)
    if "receive100" in only and not args.quick:
        bench_receive(args.binary, 100 * MiB)  # a long run: Close Port and memory
    if "send" in only:
        bench_send(args.binary, 0.5, 5 if args.quick else 30)
        bench_send(args.binary, 0.01, 5)
    if "slow" in only:
        bench_slow_line(args.binary, 8 if args.quick else 30)
    if "cpu" in only:
        bench_cpu(args.binary, 10 if args.quick else 60)
    if "startup" in only:
        bench_startup(args.binary, 3 if args.quick else 5)
    if "headless" in only:
        bench_headless_receive(args.binary, MiB if args.quick else 10 * MiB)
        bench_headless_send(args.binary, 0.001, 2 if args.quick else 10)
    if "scale" in only:
        bench_scale_reply(args.binary, 50 if args.quick else 300)
    if "replay" in only:
        bench_replay(args.binary, 3 if args.quick else 20)
    if "table" in only:
        results["table"] = side_by_side.run(args.binary, os.path.abspath(args.before) if args.before else None,
                                            args.rounds, args.quick)
    if "tablereceive" in only:
        results["table_receive"] = side_by_side.run_receive(
            args.binary, os.path.abspath(args.before) if args.before else None, args.rounds)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown CPU"


def mem_total_gib():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) / (1 << 20)
    return 0.0


if __name__ == "__main__":
    main()
