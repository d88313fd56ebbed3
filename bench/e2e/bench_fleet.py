"""The fleet's figures, side by side with the Python references, in one sitting:

- CPU and memory of `quelt fleet` with N scales in continuous mode over TCP (`--listen`, paced at
  the line and, where the program has it, with `--pace none`), each with one reader, against one asyncio process serving the same N streams (asyncio_fleet.py): 100 scales
  at 10 Hz and 1000 at 1 Hz, three rounds interleaved. CPU is utime + stime of /proc/PID/stat over
  the measured seconds (all readers connected, 2 s settled first); memory is VmRSS at the end. The
  readers are a process of their own, not counted.
- Memory per added scale: the fleet's VmRSS with 1000 scales less with 100, both at 1 Hz, over 900.
- The reply over the network: a SICS `S` to `quelt scale --listen` (with each --pace the program
  has) and to a 10-line Python socket responder, from the write of the command to the read of the
  reply's last byte, 300 times 20 ms apart; p50 and p99.

    bench_fleet.py --binary build-release/quelt [--rounds 3] [--seconds 30] [--quick]
"""

import argparse
import json
import os
import re
import select
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = sys.executable
TICK = os.sysconf("SC_CLK_TCK")
STARTED = re.compile(r"^quelt fleet: s\d+: .*listening on 127\.0\.0\.1:(\d+)", re.M)
SICS_REPLY = b"S S      12.34 lb\r\n"

READER = r"""
import selectors, socket, sys
sel = selectors.DefaultSelector()
for port in sys.argv[1:]:
    s = socket.create_connection(("127.0.0.1", int(port)))
    s.setblocking(False)
    sel.register(s, selectors.EVENT_READ)
print("connected", flush=True)
while True:
    for key, _ in sel.select():
        if not key.fileobj.recv(65536):
            sel.unregister(key.fileobj)
"""

RESPONDER = r"""
import socket, sys
server = socket.create_server(("127.0.0.1", 0))
print(server.getsockname()[1], flush=True)
conn, _ = server.accept()
conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
while data := conn.recv(64):
    if data.endswith(b"\r\n"):
        conn.sendall(b"S S      12.34 lb\r\n")
"""


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def end(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def start_fleet(binary, tmp, n, rate, extra):
    path = os.path.join(tmp, f"bench{n}.fleet")
    with open(path, "w") as f:
        for i in range(n):
            f.write(f"s{i} --protocol toledo --mode continuous --rate {rate:g} --listen 0 {extra}\n")
    # The program's standard error is read through a file description of its own: a seek on the
    # one it writes to would move its writes too.
    err_path = os.path.join(tmp, f"fleet{n}.err")
    with open(err_path, "w") as err:
        proc = subprocess.Popen([binary, "fleet", path], stderr=err, stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while True:
        with open(err_path) as err:
            text = err.read()
        ports = STARTED.findall(text)
        if len(ports) == n:
            return proc, ports
        if proc.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError(f"the fleet did not start: {text[-2000:]}")
        time.sleep(0.05)


def start_asyncio(n, rate):
    proc = subprocess.Popen([PYTHON, os.path.join(HERE, "asyncio_fleet.py"), str(n), str(rate)],
                            stdout=subprocess.PIPE, text=True)
    ports = []
    for line in proc.stdout:
        if line.strip() == "ready":
            return proc, ports
        ports.append(line.strip())
    raise RuntimeError("the asyncio sender did not start")


def measure(proc, ports, seconds):
    """CPU as % of a core over `seconds` and VmRSS in MiB at the end, with a reader on every port."""
    reader = subprocess.Popen([PYTHON, "-c", READER, *ports], stdout=subprocess.PIPE, text=True)
    try:
        assert reader.stdout.readline().strip() == "connected"
        time.sleep(2)
        t0, c0 = time.monotonic(), cpu_ticks(proc.pid)
        time.sleep(seconds)
        t1, c1 = time.monotonic(), cpu_ticks(proc.pid)
        return 100.0 * (c1 - c0) / TICK / (t1 - t0), rss_kib(proc.pid) / 1024
    finally:
        end(reader)


def fleet_figures(binary, tmp, n, rate, seconds, extra=""):
    proc, ports = start_fleet(binary, tmp, n, rate, extra)
    try:
        return measure(proc, ports, seconds)
    finally:
        end(proc)


def asyncio_figures(n, rate, seconds):
    proc, ports = start_asyncio(n, rate)
    try:
        return measure(proc, ports, seconds)
    finally:
        end(proc)


def reply_times(port, requests):
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    times = []
    try:
        for _ in range(requests):
            data = b""
            t0 = time.perf_counter()
            s.sendall(b"S\r\n")
            while len(data) < len(SICS_REPLY):
                select.select([s], [], [], 5)
                data += s.recv(64)
            times.append((time.perf_counter() - t0) * 1000)
            assert data == SICS_REPLY, data
            time.sleep(0.02)
    finally:
        s.close()
    return times


def scale_reply(binary, tmp, requests, pace):
    args = [binary, "scale", "--protocol", "sics", "--weight", "12.34", "--listen", "0"]
    if pace:
        args += ["--pace", pace]
    err_path = os.path.join(tmp, "scale.err")
    with open(err_path, "w") as err:
        proc = subprocess.Popen(args, stderr=err)
    try:
        deadline = time.monotonic() + 10
        while True:
            with open(err_path) as err:
                m = re.search(r"listening on 127\.0\.0\.1:(\d+)", err.read())
            if m:
                break
            if time.monotonic() > deadline:
                raise RuntimeError("the scale did not start")
            time.sleep(0.02)
        return reply_times(int(m.group(1)), requests)
    finally:
        end(proc)


def python_reply(requests):
    proc = subprocess.Popen([PYTHON, "-c", RESPONDER], stdout=subprocess.PIPE, text=True)
    try:
        return reply_times(int(proc.stdout.readline()), requests)
    finally:
        end(proc)


def paces(binary):
    """The --pace values the program takes (none before it had the option)."""
    out = subprocess.run([binary, "scale", "--help"], capture_output=True, text=True).stdout
    return ["line", "none"] if "--pace" in out else [None]


def pct(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))]


def cell(values, unit, digits=2):
    if len(values) == 1:
        return f"{values[0]:.{digits}f}{unit}"
    return (f"{min(values):.{digits}f} – {max(values):.{digits}f} "
            f"({statistics.median(values):.{digits}f}){unit}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--quick", action="store_true", help="one round of 5 s")
    ap.add_argument("--json")
    a = ap.parse_args()
    if a.quick:
        a.rounds, a.seconds = 1, 5
    tmp = tempfile.mkdtemp(prefix="quelt-bench-fleet-")
    figures = {}

    def keep(key, value):
        figures.setdefault(key, []).append(value)

    for r in range(a.rounds):
        for n, rate in ((100, 10), (1000, 1)):
            cpu, rss = fleet_figures(a.binary, tmp, n, rate, a.seconds)
            keep(f"fleet {n} at {rate} Hz", (cpu, rss))
            if None not in paces(a.binary):
                cpu, rss = fleet_figures(a.binary, tmp, n, rate, a.seconds, "--pace none")
                keep(f"fleet {n} at {rate} Hz, --pace none", (cpu, rss))
            cpu, rss = asyncio_figures(n, rate, a.seconds)
            keep(f"asyncio {n} at {rate} Hz", (cpu, rss))
        # Memory per added scale, at one rate.
        _, small = fleet_figures(a.binary, tmp, 100, 1, 3)
        _, large = fleet_figures(a.binary, tmp, 1000, 1, 3)
        keep("fleet kB per added scale", ((large - small) * 1024 / 900, 0))
        for pace in paces(a.binary):
            t = scale_reply(a.binary, tmp, 300, pace)
            keep(f"reply quelt scale --pace {pace or 'line'}", (pct(t, 50), pct(t, 99)))
        t = python_reply(300)
        keep("reply python responder", (pct(t, 50), pct(t, 99)))
        print(f"round {r + 1}: " + json.dumps({k: v[-1] for k, v in figures.items()}), flush=True)

    print("\n| Figure | CPU, % of a core | VmRSS |\n|---|---|---|")
    for key, values in figures.items():
        if key.startswith(("fleet ", "asyncio ")) and "per added" not in key:
            print(f"| {key} | {cell([v[0] for v in values], ' %')} | {cell([v[1] for v in values], ' MiB', 1)} |")
    print(f"| fleet, memory per added scale (1000 − 100 at 1 Hz) | — | "
          f"{cell([v[0] for v in figures['fleet kB per added scale']], ' kB', 1)} |")
    print("\n| SICS S over TCP | p50 | p99 |\n|---|---|---|")
    for key, values in figures.items():
        if key.startswith("reply "):
            print(f"| {key[6:]} | {cell([v[0] for v in values], ' ms')} | {cell([v[1] for v in values], ' ms')} |")
    if a.json:
        with open(a.json, "w") as f:
            json.dump(figures, f, indent=1)


if __name__ == "__main__":
    main()
