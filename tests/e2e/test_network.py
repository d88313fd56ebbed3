"""The network line under `quelt send`, `quelt receive` and the window, with real far ends on
127.0.0.1: socat as a device server's TCP port, an RFC 2217 access server written from the RFCs,
hosts that connect to the program's own server. Every port is picked by the system (port 0) and
read back; none is fixed."""

import os
import random
import re
import signal
import socket
import subprocess
import time
import unittest

from quelt_e2e.harness import Quelt, wait_for
from quelt_e2e.headless import MISSED, Rig, run_quelt
from quelt_e2e.logblock import CLOSING, RUN_STAMP, STARS, match_blocks
from quelt_e2e.network import (COM_PORT_OPTION, SET_BAUDRATE, SET_DATASIZE, SET_PARITY, SET_STOPSIZE, WILL,
                               Host, Rfc2217Server, SocatServer, closed_port, listening_port)
from test_headless import views

STREAM = re.compile(rb"\x02(\d{6})\r\n")


def mixed_bytes(n, seed):
    """`n` bytes holding every value, runs of 0xFF among them."""
    rng = random.Random(seed)
    data = bytearray(bytes(range(256)) + b"\xff\xff\xff\x00\xff")
    data += rng.randbytes(n - len(data))
    return bytes(data)


def check_block(test, log, data, details):
    """`log` is one whole block holding `data`, its views and the times (too big for a pattern)."""
    m = re.match(rb"\r\n\r\nData retrieved on:  " + RUN_STAMP + rb"\r\nCOM 1     " + re.escape(details) +
                 rb"\r\n\r\nThe original Stream: \r\n\r\n", log)
    test.assertIsNotNone(m, log[:200])
    ascii_view, decimal_view = views(data)
    rest = b"\r\n" + STARS + b"\r\n"
    expected = (data + rest + b"\r\n\r\nASCII view: \r\n\r\n" + ascii_view + rest +
                b"\r\n\r\nDecimal view: \r\n\r\n" + decimal_view + rest)
    body = log[m.end():m.end() + len(expected)]
    if body != expected:
        first = next((i for i, (a, b) in enumerate(zip(body, expected)) if a != b), min(len(body), len(expected)))
        test.fail(f"the block differs from the stream and its views at byte {first} of {len(expected)}")
    test.assertRegex(log[m.end() + len(expected):], re.compile(rb"Closed  " + CLOSING + rb"\r\n\Z"))


def counters(test, data):
    """The counters of `data`, which must be whole basic streams and nothing else."""
    found = STREAM.findall(data)
    test.assertEqual(b"".join(b"\x02" + c + b"\r\n" for c in found), data, "whole streams and nothing else")
    return [int(c) for c in found]


def start_server(rig, *args):
    """`quelt send --listen 127.0.0.1:0 ARGS...`; returns the process and the port it listens on."""
    p = rig.start("send", "--listen", "127.0.0.1:0", *args)
    port = listening_port(p.wait_started())
    if port is None:
        raise AssertionError(f"no port in the start line: {p.stderr()!r}")
    return p, port


class ReceiveFromAServer(unittest.TestCase):
    def test_a_mib_holding_every_byte_value_from_socat_is_logged_byte_for_byte(self):
        data = mixed_bytes(1 << 20, 21)
        with Rig(pair=False) as rig:
            with open(rig.path("data.bin"), "wb") as f:
                f.write(data)
            # The connection stays open after the file: its end would be a lost port.
            server = SocatServer(rig.tmp, "cat data.bin; sleep 60", rig.tmp)
            try:
                p = rig.start("receive", "--port", f"tcp:127.0.0.1:{server.port}", "--log", "big.log",
                              "--bytes", str(len(data)), "--verbose")
                self.assertEqual(p.wait(60), 0, p.stderr())
            finally:
                server.close()
            lines = p.stderr_lines()
            self.assertEqual(lines[0], f"quelt receive: receiving on tcp:127.0.0.1:{server.port} at 1200,N,8,1 "
                                       f"into {rig.path('big.log')}")
            self.assertEqual(lines[1], f"quelt receive: connected to 127.0.0.1:{server.port}")
            self.assertEqual(lines[-1], f"quelt receive: received {len(data)} bytes into {rig.path('big.log')}")
            check_block(self, rig.read("big.log"), data, b"1200,N,8,1")

    def test_rfc2217_sets_the_runs_line_and_carries_every_byte_value(self):
        data = mixed_bytes(1 << 20, 2217)
        self.assertGreater(data.count(b"\xff"), 4000)
        server = Rfc2217Server(data)
        try:
            with Rig(pair=False) as rig:
                p = rig.start("receive", "--port", f"rfc2217://127.0.0.1:{server.port}", "--baud", "9600",
                              "--parity", "E", "--databits", "7", "--log", "rfc.log", "--bytes", str(len(data)))
                self.assertEqual(p.wait(60), 0, p.stderr())
                check_block(self, rig.read("rfc.log"), data, b"9600,E,7,1")
                self.assertEqual(p.stderr_lines()[1:],
                                 [f"quelt receive: received {len(data)} bytes into {rig.path('rfc.log')}"],
                                 "nothing to tell: the server took the settings as asked")
        finally:
            server.close()
        self.assertIn((WILL, COM_PORT_OPTION), server.options)
        self.assertEqual({k: server.settings.get(k) for k in (SET_BAUDRATE, SET_DATASIZE, SET_PARITY, SET_STOPSIZE)},
                         {SET_BAUDRATE: (9600).to_bytes(4, "big"), SET_DATASIZE: b"\x07",
                          SET_PARITY: b"\x03", SET_STOPSIZE: b"\x01"}, "9600 baud, 7 data bits, EVEN, 1 stop bit")
        self.assertEqual((server.client_data, server.faults), (b"", []), "nothing but Telnet commands")

    def test_a_connection_the_server_ends_ends_the_run_as_a_lost_port_does(self):
        with Rig(pair=False) as rig:
            with open(rig.path("ok.bin"), "wb") as f:
                f.write(b"\x02ok\r\n")
            server = SocatServer(rig.tmp, "cat ok.bin", rig.tmp)
            try:
                p = rig.start("receive", "--port", f"socket://127.0.0.1:{server.port}", "--log", "lost.log")
                self.assertEqual(p.wait(20), 1, p.stderr())
            finally:
                server.close()
            self.assertIn(f"quelt receive: socket://127.0.0.1:{server.port} was lost: "
                          "the far end closed the connection", p.stderr_lines())
            match_blocks(self, rig.read("lost.log"), [(b"\x02ok\r\n", *views(b"\x02ok\r\n"))])


class ReceiveFromHosts(unittest.TestCase):
    # A host that is not ours: pyserial's RFC 2217 client, from Debian's python3-serial (the
    # interpreter on PATH may be another, without it), isolated from the current directory.
    PYSERIAL_HOST = """
import sys, serial
port = serial.serial_for_url(sys.argv[1], baudrate=9600, timeout=20)
port.write(bytes(range(256)))
port.flush()
port.read(1)  # until the server closes: the bytes above must get there first
"""

    def test_an_rfc2217_host_is_told_its_settings_and_every_byte_it_sends_is_logged(self):
        if not os.path.exists("/usr/bin/python3"):
            self.skipTest("no /usr/bin/python3")
        data = bytes(range(256))
        with Rig(pair=False) as rig:
            p = rig.start("receive", "--listen", "127.0.0.1:0", "--rfc2217", "--log", "py.log", "--bytes",
                          str(len(data)), "--verbose")
            port = listening_port(p.wait_started())
            self.assertEqual(p.stderr_lines()[0], f"quelt receive: receiving on the network at 1200,N,8,1 into "
                                                  f"{rig.path('py.log')}; listening on 127.0.0.1:{port} (RFC 2217)")
            host = subprocess.Popen(["/usr/bin/python3", "-I", "-c", self.PYSERIAL_HOST, f"rfc2217://127.0.0.1:{port}"],
                                    cwd=rig.tmp, stderr=subprocess.PIPE)
            try:
                status = p.wait(30)
            finally:
                host.kill()
                _, host_err = host.communicate(timeout=10)
            self.assertEqual(status, 0, p.stderr() + host_err.decode(errors="replace"))
            lines = p.stderr_lines()
            m = re.fullmatch(r"quelt receive: host (127\.0\.0\.1:\d+) connected \(1 host\)", lines[1])
            self.assertIsNotNone(m, lines)
            self.assertIn(f"quelt receive: host {m.group(1)}: far end set 9600,N,8,1; this port runs 1200,N,8,1",
                          lines)
            match_blocks(self, rig.read("py.log"), [(data, *views(data))])


class SendToHosts(unittest.TestCase):
    def test_two_hosts_each_get_every_stream_and_one_leaving_does_not_stop_the_other(self):
        with Rig(pair=False) as rig:
            p, port = start_server(rig, "--baud", "115200", "--interval", ".02", "--counter", "zeros", "--verbose")
            a = Host(port)
            wait_for(lambda: f"host 127.0.0.1:{a.local_port} connected (1 host)" in p.stderr(), 10, "host A")
            b = Host(port)
            wait_for(lambda: f"host 127.0.0.1:{b.local_port} connected (2 hosts)" in p.stderr(), 10, "host B")
            try:
                for host in (a, b):
                    host.read_until(lambda d: d.count(b"\r\n") >= 20, 10, "twenty streams")
                a.close()
                wait_for(lambda: f"host 127.0.0.1:{a.local_port} left (1 host)" in p.stderr(), 10, "A to be dropped")
                after = b.data.count(b"\r\n") + 40
                b.read_until(lambda d: d.count(b"\r\n") >= after, 10, "streams after A left")
                self.assertIsNone(p.proc.poll(), "the run goes on")
                p.signal(signal.SIGTERM)
                b.read_to_end(10)
                self.assertEqual(p.wait(), 0, p.stderr())
            finally:
                b.close()
            got_a, got_b = counters(self, a.data), counters(self, b.data)
            for got in (got_a, got_b):
                self.assertEqual(got, list(range(got[0], got[0] + len(got))), "no stream lost or doubled")
            self.assertLessEqual(got_b[0], got_a[-1])
            self.assertEqual(got_a[got_a.index(got_b[0]):], got_b[:got_a[-1] - got_b[0] + 1],
                             "while both were connected they got the same streams")
            self.assertGreaterEqual(got_b[-1], got_a[-1] + 20, "B went on getting streams after A left")
            self.assertEqual(p.stderr_lines()[-1], f"quelt send: sent {got_b[-1]} streams, skipped 0",
                             "every stream the run counts reached the host that stayed")

    def test_a_ninth_host_is_refused_with_a_message_the_eight_go_on(self):
        with Rig(pair=False) as rig:
            p, port = start_server(rig, "--baud", "115200", "--interval", ".02")
            hosts = []
            try:
                for _ in range(8):
                    hosts.append(Host(port))
                    hosts[-1].read_until(lambda d: b"\r\n" in d, 10, "a first stream")
                ninth = Host(port)
                ninth.read_to_end(10)
                self.assertEqual(ninth.data, b"")
                wait_for(lambda: "refused" in p.stderr(), 10, "the refusal on standard error")
                for host in hosts:
                    start = len(host.data)
                    host.read_until(lambda d, s=start: d.count(b"\r\n", s) >= 3, 10, "streams after the refusal")
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait(), 0, p.stderr())
            finally:
                for host in hosts:
                    host.close()
            self.assertEqual(p.stderr_lines()[1:-1], [f"quelt send: host 127.0.0.1:{ninth.local_port} refused: 8 hosts "
                                                      "are connected already"], "without --verbose only the refusal")

    def test_a_stopped_run_ends_once_the_host_has_its_last_stream(self):
        """At 1200 baud a stream takes 75 ms; the stop lands inside one, which still reaches the
        host whole, and the summary counts exactly the streams it got."""
        for delay in (0.33, 0.37, 0.41):
            with self.subTest(delay=delay), Rig(pair=False) as rig:
                p, port = start_server(rig, "--interval", ".001", "--counter", "zeros")
                host = Host(port)
                try:
                    host.read_until(lambda d: d.count(b"\r\n") >= 2, 10, "two streams")
                    host.read_for(delay)
                    p.signal(signal.SIGTERM)
                    host.read_to_end(10)
                    self.assertEqual(p.wait(), 0, p.stderr())
                finally:
                    host.close()
                got = counters(self, host.data)
                self.assertEqual(got, list(range(got[0], got[0] + len(got))))
                # The streams due before the host connected reached no one, and are counted so.
                m = re.fullmatch(r"quelt send: sent (\d+) streams, skipped (\d+)( \(\d+ with no host connected\))?" +
                                 MISSED, p.stderr_lines()[-1])
                self.assertIsNotNone(m, p.stderr())
                self.assertEqual(int(m.group(1)), len(got), "a stream the run counts never reached the host")

    def test_a_stop_ends_the_run_at_once_with_a_host_that_reads_nothing(self):
        """What waits for a stalled host is bounded and does not hold a stop up (under 0.9 s here,
        for a loaded machine)."""
        with Rig(pair=False) as rig:
            p, port = start_server(rig, "--baud", "300", "--interval", ".001")
            host = Host(port, receive_buffer=2048)
            try:
                time.sleep(1.0)  # far more than the second of line time the host may have waiting
                start = time.monotonic()
                p.signal(signal.SIGTERM)
                self.assertEqual(p.wait(), 0, p.stderr())
                self.assertLess(time.monotonic() - start, 0.9, p.stderr())
            finally:
                host.close()
            # A machine that holds the run up past a stream's time says so, as it must; the streams
            # of the moment before the host connected reached no one.
            self.assertRegex(p.stderr_lines()[-1], r"^quelt send: sent \d+ streams, skipped [1-9]\d*( \(\d+ with no host connected\))?" + MISSED + "$")

    def test_unpaced_streams_arrive_whole_and_paced_ones_at_the_baud_rate(self):
        """At 300 baud a stream of 10 characters takes 333 ms: paced, a host reads its first
        character on its own; unpaced (an indicator with its own Ethernet port), every read brings
        whole streams, one every 0.1 s, faster than the line's rate."""
        for pace in ("none", "line"):
            with self.subTest(pace=pace), Rig(pair=False) as rig:
                p, port = start_server(rig, "--baud", "300", "--interval", ".1", "--counter", "zeros",
                                       "--pace", pace)
                host = Host(port)
                try:
                    host.read_until(lambda d: d.count(b"\r\n") >= 3, 10, "three streams")
                    p.signal(signal.SIGTERM)
                    host.read_to_end(10)
                    self.assertEqual(p.wait(), 0, p.stderr())
                finally:
                    host.close()
                got = counters(self, host.data)
                self.assertEqual(got, list(range(got[0], got[0] + len(got))), "no stream lost or doubled")
                whole = [re.fullmatch(rb"(?:\x02\d{6}\r\n)+", c) is not None for _, c in host.chunks]
                if pace == "none":
                    self.assertTrue(all(whole), host.chunks)
                    # Nothing skipped for the line; only what went out before the host was there.
                    self.assertRegex(p.stderr_lines()[-1], rf"^quelt send: sent {len(got)} streams, "
                                     r"skipped (0|(\d+) \(\2 with no host connected\))$")
                else:
                    self.assertEqual(host.chunks[0][1], b"\x02", "the first character goes at once, the rest later")


class BadInput(unittest.TestCase):
    def test_usage_errors_name_the_option_and_what_is_wrong(self):
        cases = [
            (["send", "--port", "tcp:127.0.0.1"], "--port: \"tcp:127.0.0.1\" has no port: write tcp:HOST:PORT"),
            (["receive", "--port", "rfc2217://127.0.0.1:0"], '--port: "0" is not a port number (1 to 65535)'),
            (["send", "--port", "socket://::1:4001"],
             '--port: "socket://::1:4001" has an IPv6 address without brackets: write [ADDRESS]:PORT'),
            (["send", "--port", "listen:4001"], "--port listen:4001: to be the server, give --listen [ADDR:]PORT"),
            (["receive", "--listen", "70000"], '--listen: "70000" is not a port number (0 to 65535)'),
            (["send", "--listen", "scale.example:4001"],
             '--listen: "scale.example" is not an address of this machine in numbers (127.0.0.1, 0.0.0.0, [::1] '
             'or [::])'),
            (["send", "--listen", "[::1:4001"], '--listen: "[::1:4001" opens "[" without closing it'),
            (["send", "--listen", "4001", "--port", "/dev/ttyS0"], "--port and --listen: give one of them, not both"),
            (["receive", "--virtual", "--listen", "4001"], "--virtual and --listen: give one of them, not both"),
            (["send", "--rfc2217", "--port", "rfc2217://127.0.0.1:4001"],
             "--rfc2217 goes with --listen; to connect to an RFC 2217 server, give --port rfc2217://HOST:PORT"),
            (["--com2", "tcp:scale"], '--com2: "tcp:scale" has no port: write tcp:HOST:PORT'),
            (["--com3=listen:99999"], '--com3: "99999" is not a port number (0 to 65535)'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, out, err = run_quelt(args)
                prefix = f"quelt {args[0]}" if args[0] in ("send", "receive") else "quelt"
                self.assertEqual((status, out), (2, b""), err)
                self.assertEqual(err.splitlines()[0], f"{prefix}: {message}")

    def test_failures_name_the_address_and_the_reason(self):
        busy = socket.socket()
        busy.bind(("127.0.0.1", 0))
        busy.listen(1)
        in_use = busy.getsockname()[1]
        refused = closed_port()
        # A lost port: the block is complete (and empty), status 1. "a..b" has an empty label, which
        # the resolver refuses without asking the network.
        lost = [
            (f"tcp:127.0.0.1:{refused}", "connection refused"),
            (f"rfc2217://[::1]:{refused}", "connection refused"),
            ("tcp:a..b:4001", "the name a..b does not resolve"),
        ]
        try:
            with Rig(pair=False) as rig:
                for device, reason in lost:
                    with self.subTest(device=device):
                        p = rig.start("receive", "--port", device, "--log", "failed.log")
                        self.assertEqual(p.wait(20), 1, p.stderr())
                        self.assertIn(f"quelt receive: {device} was lost: {reason}", p.stderr_lines())
                        blocks = rig.read("failed.log")
                        match_blocks(self, blocks[blocks.rfind(b"\r\n\r\nData retrieved on:"):], [(b"", b"", b"")])
                cannot = [
                    (f"127.0.0.1:{in_use}", f"listen:127.0.0.1:{in_use}", "the port is in use"),
                    ("192.0.2.1:4001", "listen:192.0.2.1:4001", "the address is not on this machine"),
                ]
                for listen, device, reason in cannot:
                    with self.subTest(listen=listen):
                        status, _, err = run_quelt(["send", "--listen", listen, "--count", "1"], cwd=rig.tmp)
                        self.assertEqual((status, err), (1, f"quelt send: Cannot open {device}: {reason}\n"))
        finally:
            busy.close()


class Window(unittest.TestCase):
    def test_send_reaches_a_connected_host_and_the_probe_reaches_no_server(self):
        with socket.socket() as far_server:
            far_server.bind(("127.0.0.1", 0))
            far_server.listen(4)
            far_server.settimeout(0.5)
            far = far_server.getsockname()[1]
            with Quelt(ports=0, extra_args=["--com2", "listen:127.0.0.1:0", "--com3", f"tcp:127.0.0.1:{far}"]) as q:
                port = wait_for(lambda: listening_port(q.output()), 10, "where COM 2 listens")
                self.assertIn(f"COM 2: listening on 127.0.0.1:{port}, 0 hosts", q.output())
                self.assertIn(f"COM 3: tcp:127.0.0.1:{far}", q.output())
                with self.assertRaises(socket.timeout, msg="the start-up probe of COM 3 connected"):
                    far_server.accept()[0].close()

                host = Host(port)
                try:
                    wait_for(lambda: f"COM 2: host 127.0.0.1:{host.local_port} connected (1 host)" in q.output(),
                             10, "the host on standard error")
                    q.menu("o", "2")
                    q.press("cmd_Send")
                    host.read_until(lambda d: d.count(b"\x02123456\r\n") >= 2, 10, "two streams")
                    q.press("cmd_Close")
                    data = host.read_for(0.3)
                    self.assertEqual(data, b"\x02123456\r\n" * (len(data) // 9), "whole streams")
                finally:
                    host.close()
                wait_for(lambda: f"COM 2: host 127.0.0.1:{host.local_port} left (0 hosts)" in q.output(), 10,
                         "the host to leave")

                # COM 3 connects when Send opens it, and the streams reach its server.
                q.menu("o", "3")
                q.press("cmd_Send")
                far_server.settimeout(10)
                conn, _ = far_server.accept()
                with conn:
                    conn.settimeout(10)
                    got = b""
                    while got.count(b"\r\n") < 2:
                        chunk = conn.recv(4096)
                        self.assertTrue(chunk, "the window closed the connection")
                        got += chunk
                    self.assertTrue(got.startswith(b"\x02123456\r\n\x02123456\r\n"), got)
                    q.press("cmd_Close")
                self.assertEqual(q.request_close(), 0)


if __name__ == "__main__":
    unittest.main()
