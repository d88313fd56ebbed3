"""`quelt fleet`: many scales from one fleet file in one process, seen from their hosts on
127.0.0.1 and on virtual ports. Each host is written from the protocols' documents (the frames of
docs/PROTOCOLS.md), asks as a driver asks, and takes a reply only when the whole of it matches.
Every listening port is one the system picked (port 0), read back from the scale's start line."""

import os
import re
import select
import signal
import socket
import subprocess
import termios
import threading
import time
import tty
import unittest

from quelt_e2e.harness import Timeout, wait_for
from quelt_e2e.headless import Rig, headless_env, run_quelt

STARTED = re.compile(r"^quelt fleet: ([\w.-]+): .*listening on 127\.0\.0\.1:(\d+)", re.M)
VIRTUAL = re.compile(r"^quelt fleet: ([\w.-]+): .*virtual port, the host opens (\S+)", re.M)


def sics_reply(weight):
    return re.compile(rb"S S (?=[ \-0-9.]{10} lb\r\n) *" + re.escape(b"%.2f" % weight) + rb" lb\r\n")


def nci_reply(weight):
    # <LF> weight, the unit, <CR><LF>, then the status bytes, <CR><ETX> (the weight 3+2 digits).
    return re.compile(rb"\n" + re.escape(b"%06.2f" % weight) + rb"lb\r\n[\x30-\x3f](?:[\x70-\x7f])*[\x30-\x3f]\r\x03")


def sma_reply(weight):
    return re.compile(rb"\n[ ZOUET]1[GNT][ M] (?=[ \-0-9.]{10}lb \r) *" + re.escape(b"%.2f" % weight) + rb"lb \r")


TOLEDO_FRAME = re.compile(rb"\x02([\x20-\x3f])([\x20-\x3f\x60-\x7f])([\x20-\x3f])(\d{6})(\d{6})\r([\x00-\x7f])")


# The protocols of the mixed fleet: the words of its line, the host's command, the reply's pattern.
ASKED = {
    "sics": (["--protocol", "sics"], b"S\r\n", sics_reply),
    "nci": (["--protocol", "nci"], b"W\r", nci_reply),
    "sma": (["--protocol", "sma"], b"\nW\r", sma_reply),
}


class Host:
    """A host on a plain socket: asks, and reads until the whole reply matches."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.data = b""

    def read_until(self, pattern, timeout=5):
        deadline = time.monotonic() + timeout
        while True:
            m = pattern.search(self.data)
            if m:
                self.data = self.data[m.end():]
                return m
            left = deadline - time.monotonic()
            if left <= 0:
                raise Timeout(f"waiting for {pattern.pattern!r}: got {self.data[-200:]!r}")
            if select.select([self.sock], [], [], left)[0]:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise Timeout(f"the scale closed the connection; got {self.data[-200:]!r}")
                self.data += chunk

    def ask(self, command, pattern, timeout=5):
        self.data = b""
        self.sock.sendall(command)
        return self.read_until(pattern, timeout)

    def closed(self, timeout=5):
        """True once the scale has closed the connection (what it sent before is dropped)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if select.select([self.sock], [], [], 0.05)[0]:
                try:
                    if not self.sock.recv(65536):
                        return True
                except ConnectionError:
                    return True
        return False

    def frame_weight(self, timeout=5):
        """The weight of the first continuous frame whose checksum holds."""
        m = self.read_until(TOLEDO_FRAME, timeout)
        while m.group(0)[-1] != -sum(b & 0x7F for b in m.group(0)[:-1]) & 0x7F:
            m = self.read_until(TOLEDO_FRAME, timeout)
        return int(m.group(4)) / 100

    def close(self):
        self.sock.close()


class FleetTest(unittest.TestCase):
    def setUp(self):
        self.rig = Rig(pair=False)
        self.addCleanup(self.rig.close)
        self.hosts = []
        self.addCleanup(lambda: [h.close() for h in self.hosts])

    def write(self, text, name="test.fleet"):
        with open(self.rig.path(name), "w") as f:
            f.write(text)
        return name

    def start(self, text, *options, count=None):
        """Starts the fleet of `text`; waits for every scale's start line; returns the process and
        the ports by name."""
        name = self.write(text)
        proc = self.rig.start("fleet", *options, name)
        expected = count if count is not None else sum(
            1 for line in text.splitlines() if line.strip() and not line.lstrip().startswith("#"))

        def ready():
            if proc.proc.poll() is not None:
                raise AssertionError(f"the fleet ended with {proc.proc.returncode}: {proc.stderr()}")
            err = proc.stderr()
            found = dict(STARTED.findall(err)) | dict(VIRTUAL.findall(err))
            return found if len(found) >= expected else None

        found = wait_for(ready, 20, "every scale's start line")
        return proc, {k: (int(v) if v.isdigit() else v) for k, v in found.items()}

    def host(self, port):
        h = Host(port)
        self.hosts.append(h)
        return h

    def stop(self, proc):
        proc.signal(signal.SIGTERM)
        return proc.wait(15)

    # ---- many protocols at once ------------------------------------------------------------------

    def test_a_hundred_scales_of_mixed_protocols_answer_their_hosts_at_once(self):
        kinds = ["sics", "nci", "sma", "toledo"]
        lines, weights = [], {}
        for i in range(100):
            kind = kinds[i % 4]
            name = f"{kind}{i}"
            weights[name] = round(1 + i * 1.25, 2)
            words = (["--protocol", "toledo", "--mode", "continuous"] if kind == "toledo" else ASKED[kind][0])
            lines.append(" ".join([name, *words, "--listen", "0", "--weight", "%.2f" % weights[name]]))
        # Two on virtual ports, one with a link beside the file (a relative path).
        lines.append("pty1 --protocol sics --virtual=links/pty1 --weight 77.5")
        lines.append("pty2 --protocol nci --virtual --weight 88.25")
        os.mkdir(self.rig.path("links"))
        proc, ports = self.start("# a mixed fleet\n" + "\n".join(lines) + "\n")
        self.assertEqual(len(ports), 102)
        self.assertEqual(ports["pty1"], "links/pty1")  # beside the file, which is in the fleet's folder

        hosts = {name: self.host(ports[name]) for name in weights}
        # Every host asks before any reads: the scales answer all of them at once.
        for name, h in hosts.items():
            kind = re.match(r"[a-z]+", name).group(0)
            if kind != "toledo":
                h.sock.sendall(ASKED[kind][1])
        for name, h in hosts.items():
            kind = re.match(r"[a-z]+", name).group(0)
            if kind == "toledo":
                # A whole continuous frame, checksum and all, with the scale's own weight.
                self.assertEqual(h.frame_weight(), weights[name], name)
            else:
                h.read_until(ASKED[kind][2](weights[name]))

        for name, command, pattern in (("pty1", b"S\r\n", sics_reply(77.5)), ("pty2", b"W\r", nci_reply(88.25))):
            fd = os.open(os.path.join(self.rig.tmp, ports[name]), os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            try:
                tty.setraw(fd, termios.TCSANOW)
                os.write(fd, command)
                data = b""
                deadline = time.monotonic() + 5
                while not pattern.search(data):
                    self.assertLess(time.monotonic(), deadline, f"{name}: {data!r}")
                    if select.select([fd], [], [], 0.1)[0]:
                        data += os.read(fd, 4096)
            finally:
                os.close(fd)

        self.assertEqual(self.stop(proc), 0)
        summaries = re.findall(r"^quelt fleet: ([\w.-]+): ended by SIGTERM after ", proc.stderr(), re.M)
        self.assertEqual(sorted(summaries), sorted(ports))

    def test_each_continuous_frame_leaves_whole_in_one_write_when_the_line_would_have_carried_it(self):
        # Ten scales at 20 Hz with one reader each: a frame reaches the host in one piece (one
        # write of the scale, one read here), every one of them whole, and at the rate.
        proc, ports = self.start("".join(f"c{i} --protocol toledo --mode continuous --rate 20 --listen 0\n"
                                         for i in range(10)))
        socks = [socket.create_connection(("127.0.0.1", ports[f"c{i}"])) for i in range(10)]
        self.addCleanup(lambda: [s.close() for s in socks])
        reads = {s: [] for s in socks}
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline:
            for s in select.select(socks, [], [], 0.05)[0]:
                reads[s].append(s.recv(4096))
        for s, chunks in reads.items():
            chunks = chunks[1:]  # the first may hold frames sent before the host was counted
            self.assertGreaterEqual(len(chunks), 20, chunks)
            for chunk in chunks:
                self.assertRegex(chunk, b"^" + TOLEDO_FRAME.pattern + b"$")
        self.assertEqual(self.stop(proc), 0)

    # ---- control lines ---------------------------------------------------------------------------

    def test_control_lines_address_one_scale_by_name_or_every_scale(self):
        text = "a --protocol sics --listen 0 --weight 1\nb --protocol sics --listen 0 --weight 2\n"
        name = self.write(text)
        r, w = os.pipe()  # the fleet's standard input
        err_path = self.rig.path("err")
        with open(err_path, "wb") as err:
            p = subprocess.Popen([os.environ["QUELT_BINARY"], "fleet", "--control", name], cwd=self.rig.tmp,
                                 env=headless_env(), stdin=r, stderr=err, stdout=subprocess.DEVNULL,
                                 start_new_session=True)
        os.close(r)
        self.addCleanup(lambda: (p.poll() is None and p.kill(), p.wait()))
        stderr = lambda: open(err_path, encoding="utf-8", errors="replace").read()
        found = wait_for(lambda: (lambda f: f if len(f) == 2 else None)(dict(STARTED.findall(stderr()))),
                         10, "the start lines")
        a, b = self.host(int(found["a"])), self.host(int(found["b"]))

        os.write(w, b"a weight 5\n")
        wait_for(lambda: a.ask(b"S\r\n", re.compile(rb"S S [ \d.]+ lb\r\n")).group(0) == b"S S       5.00 lb\r\n",
                 5, "a at 5")
        b.ask(b"S\r\n", sics_reply(2))
        os.write(w, b"* weight 7\n# a comment\n\nnobody weight 1\nb\nb weight\n")
        for h in (a, b):
            wait_for(lambda: h.ask(b"S\r\n", re.compile(rb"S S [ \d.]+ lb\r\n")).group(0) == b"S S       7.00 lb\r\n",
                     5, "7 on both")
        wait_for(lambda: "control line 7: " in stderr(), 5, "the refusals")
        err = stderr()
        self.assertIn("quelt fleet: control line 5: no scale is named nobody (ignored)\n", err)
        self.assertIn("quelt fleet: control line 6: a step is needed after b (ignored)\n", err)
        self.assertRegex(err, r"quelt fleet: control line 7: .* \(ignored\)\n")
        # The end of the input changes nothing; a scale's "end" ends it alone, the last one the fleet.
        os.write(w, b"a end\n")
        wait_for(lambda: re.search(r"^quelt fleet: a: ended by 'end' on control line 8", stderr(), re.M), 5, "a's end")
        b.ask(b"S\r\n", sics_reply(7))
        os.write(w, b"a weight 1\n* end\n")
        os.close(w)
        self.assertEqual(p.wait(10), 0)
        err = stderr()
        self.assertIn("quelt fleet: control line 9: a has ended (ignored)\n", err)
        self.assertRegex(err, r"(?m)^quelt fleet: b: ended by 'end' on control line 10 after ")

    # ---- refused files ---------------------------------------------------------------------------

    def test_a_bad_line_is_refused_with_its_number_before_anything_opens(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            free = probe.getsockname()[1]
        good = f"first --protocol sics --listen {free}\n"
        with open(self.rig.path("steps.txt"), "w") as f:
            f.write("0 weight 1\n1 wieght 2\n")
        cases = [
            (good + "b --protocol sics --listen 0 --baude 9600\n", r"line 2: b: unknown option --baude \(did you mean --baud\?\)"),
            (good + "\n# c\nfirst --protocol nci --listen 0\n", r"line 4: the name first is taken by line 1"),
            (good + f"b --protocol nci --listen 0.0.0.0:{free}\n", rf"line 2: b: --listen 0\.0\.0\.0:{free} is taken by first on line 1"),
            (good + "b/2 --protocol sics --listen 0\n", r"line 2: 'b/2' is no name for a scale"),
            (good + "b --protocol sics --listen 0 --control\n", r"line 2: b: --control is the fleet's"),
            (good + "b --protocol sics --listen 0 --script 'steps.txt\n", r"line 2: the quote ' is not closed"),
            (good + "b --protocol sics --listen 0 --script steps.txt\n", r"line 2: b: steps\.txt: line 2: "),
            (good + "b --protocol sics --listen 0 --script missing.txt\n",
             r"line 2: b: Cannot read the script missing\.txt: No such file or directory"),
            ("# nothing but comments\n\n", r"no scale in the file"),
        ]
        for text, message in cases:
            with self.subTest(message=message):
                self.write(text)
                status, out, err = run_quelt(["fleet", "test.fleet"], cwd=self.rig.tmp)
                self.assertEqual(status, 2, err)
                self.assertRegex(err, r"^quelt fleet: test\.fleet: " + message)
                self.assertEqual(err.count("\n"), 1, err)  # one line, and no scale started
        status, out, err = run_quelt(["fleet", "absent.fleet"], cwd=self.rig.tmp)
        self.assertEqual((status, err), (2, "quelt fleet: Cannot read the fleet file absent.fleet: No such file or directory\n"))
        self.write(good + "b --protocol nci --virtual\n")
        self.assertEqual(run_quelt(["fleet", "--check", "test.fleet"], cwd=self.rig.tmp)[:2], (0, b"test.fleet: 2 scales\n"))

    # ---- SIGHUP ----------------------------------------------------------------------------------

    def test_sighup_adds_removes_and_changes_scales_and_leaves_the_others_untouched(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port_c = probe.getsockname()[1]
        proc, ports = self.start("same --protocol sics --listen 0 --weight 1\n"
                                 "changed --protocol sics --listen 0 --weight 2\n"
                                 f"removed --protocol sics --listen {port_c} --weight 3\n")
        same, changed, removed = (self.host(ports[n]) for n in ("same", "changed", "removed"))
        for h, w in ((same, 1), (changed, 2), (removed, 3)):
            h.ask(b"S\r\n", sics_reply(w))

        # The changed scale keeps its port, and the added one takes the removed one's.
        self.write(f"same --protocol sics --listen 0 --weight 1\n"
                   f"changed --protocol sics --listen 127.0.0.1:{ports['changed']} --weight 20\n"
                   f"added --protocol sics --listen {port_c} --weight 4\n")
        proc.signal(signal.SIGHUP)
        wait_for(lambda: "quelt fleet: added: " in proc.stderr(), 10, "the added scale's start line")
        self.assertIn("quelt fleet: reloaded test.fleet: 1 added, 1 removed, 1 changed, 0 ended and started again, "
                      "1 running on\n", proc.stderr())
        self.assertRegex(proc.stderr(), r"(?m)^quelt fleet: removed: ended by its removal from the fleet file after ")
        self.assertTrue(changed.closed() and removed.closed())
        # The untouched scale's host is still connected, and answers as before.
        same.ask(b"S\r\n", sics_reply(1))
        self.host(ports["changed"]).ask(b"S\r\n", sics_reply(20))
        self.host(port_c).ask(b"S\r\n", sics_reply(4))

        # A refused file changes nothing.
        self.write("same --protocol sics --listen 0 --weight 1\nchanged --protocol sics --rate x --listen 0\n")
        proc.signal(signal.SIGHUP)
        wait_for(lambda: "runs on as it was" in proc.stderr(), 10, "the refusal")
        self.assertIn("quelt fleet: test.fleet: line 2: changed: --rate 'x': the rate is 1 to 1000 frames a second; "
                      "the fleet runs on as it was\n", proc.stderr())
        same.ask(b"S\r\n", sics_reply(1))
        self.host(port_c).ask(b"S\r\n", sics_reply(4))
        self.assertEqual(self.stop(proc), 0)
        self.assertEqual(len(re.findall(r"(?m)^quelt fleet: (same|changed|added): ended by SIGTERM", proc.stderr())), 3)

    # ---- one scale's trouble is its own ----------------------------------------------------------

    def answer_times(self, host, weight, n=15):
        times = []
        for _ in range(n):
            t0 = time.monotonic()
            host.ask(b"S\r\n", sics_reply(weight))
            times.append(time.monotonic() - t0)
            time.sleep(0.01)
        return sorted(times)[n // 2]

    def test_a_flooding_host_and_one_that_hangs_up_change_nothing_for_another_scale(self):
        proc, ports = self.start("flooded --protocol sics --listen 0 --weight 1\n"
                                 "calm --protocol sics --listen 0 --weight 2\n"
                                 "dropped --protocol sics --listen 0 --weight 3\n")
        calm = self.host(ports["calm"])
        alone = self.answer_times(calm, 2)

        # A host that sends commands as fast as the network takes them and never reads.
        stop = threading.Event()
        flood = socket.create_connection(("127.0.0.1", ports["flooded"]))
        self.addCleanup(flood.close)

        def pour():
            flood.setblocking(False)
            while not stop.is_set():
                try:
                    flood.send(b"S\r\n" * 4096)
                except BlockingIOError:
                    time.sleep(0.001)
                except OSError:
                    return

        pourer = threading.Thread(target=pour)
        pourer.start()
        self.addCleanup(lambda: (stop.set(), pourer.join()))
        # And hosts that come and go on a third scale, cut off hard.
        for _ in range(20):
            s = socket.create_connection(("127.0.0.1", ports["dropped"]))
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            s.sendall(b"S\r\nS\r")
            s.close()
        time.sleep(0.5)
        flooded = self.answer_times(calm, 2)
        # The calm scale's reply takes its line time (19 characters at 9600 baud) either way: no more
        # than a few milliseconds added by the other scales' work.
        self.assertLess(flooded, alone + 0.015, f"median reply {flooded * 1000:.1f} ms, alone {alone * 1000:.1f} ms")
        stop.set()
        pourer.join()
        self.host(ports["dropped"]).ask(b"S\r\n", sics_reply(3))
        self.assertEqual(self.stop(proc), 0)
        self.assertRegex(proc.stderr(), r"(?m)^quelt fleet: flooded: ended by SIGTERM after .* (skipped|dropped)")

    def test_a_lost_line_ends_that_scale_alone(self):
        # A device server that takes the scale's connection and then goes away.
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        self.addCleanup(server.close)
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        self.addCleanup(taken.close)
        proc, ports = self.start(f"lost --protocol sics --port tcp:127.0.0.1:{server.getsockname()[1]}\n"
                                 f"busy --protocol sics --listen 127.0.0.1:{taken.getsockname()[1]}\n"
                                 "on --protocol sics --listen 0 --weight 2\n", count=1)
        conn, _ = server.accept()
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        conn.close()
        server.close()
        on = self.host(ports["on"])
        wait_for(lambda: re.search(r"(?m)^quelt fleet: lost: ended by the loss of the line", proc.stderr()), 10,
                 "the lost scale's summary")
        self.assertRegex(proc.stderr(), r"(?m)^quelt fleet: busy: Cannot listen on 127\.0\.0\.1:\d+: the port is in use$")
        on.ask(b"S\r\n", sics_reply(2))
        time.sleep(0.3)
        on.ask(b"S\r\n", sics_reply(2))
        self.assertIsNone(proc.proc.poll())
        # The fleet ran on; its end says that a scale's line failed.
        self.assertEqual(self.stop(proc), 1)


if __name__ == "__main__":
    unittest.main()
