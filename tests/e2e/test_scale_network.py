"""`quelt scale` on the network, seen from its hosts: pyserial's serial_for_url (socket:// and
rfc2217://, Debian's python3-serial) and plain sockets on 127.0.0.1, each a host of its own
polling the indicator with Ethernet that `--listen` makes, or the device server a `--port tcp:`
scale connects to. Replies are checked byte for byte against the SICS documentation's layout."""

import os
import re
import select
import signal
import socket
import subprocess
import time
import unittest

from quelt_e2e.harness import Timeout, wait_for, _end
from quelt_e2e.scale_host import Scale

# Debian's interpreter, which has python3-serial; -I keeps the repository's serial/ off its path.
PYSERIAL = "/usr/bin/python3"
WEIGHT = b"S S      12.34 lb\r\n"
SERIAL_NUMBER = b'I4 A "0123456789"\r\n'


def free_port():
    """A port of 127.0.0.1 that nothing listens on now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ListeningScale(Scale):
    """`quelt scale --protocol sics --listen 127.0.0.1:PORT --weight 12.34 ARGS`, ready once the
    start line names the port."""

    def __init__(self, *args, port=None):
        self.port = port or free_port()
        super().__init__("--protocol", "sics", "--weight", "12.34", *args,
                         line=["--listen", f"127.0.0.1:{self.port}"], started=f"listening on 127.0.0.1:{self.port}")

    def stop(self):
        """SIGTERM, then the exit status and the summary line."""
        self.signal(signal.SIGTERM)
        status = self.wait(10)
        return status, self.stderr().rstrip("\n").rsplit("\n", 1)[-1]


class Host:
    """A host on a plain TCP socket: keeps whatever arrives; `gone` once the scale closes it."""

    def __init__(self, port, receive_buffer=0):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.connect(("127.0.0.1", port))
        self.sock.setblocking(False)
        self.peer = "127.0.0.1:%d" % self.sock.getsockname()[1]  # as the scale names this host
        self.data = b""
        self.gone = False

    def pump(self, seconds):
        deadline = time.monotonic() + seconds
        while not self.gone and time.monotonic() < deadline:
            if select.select([self.sock], [], [], max(0.0, deadline - time.monotonic()))[0]:
                try:
                    chunk = self.sock.recv(65536)
                except BlockingIOError:
                    continue
                except ConnectionResetError:
                    chunk = b""
                if not chunk:
                    self.gone = True
                self.data += chunk

    def read_until(self, pred, timeout, what):
        deadline = time.monotonic() + timeout
        while not pred(self.data):
            if time.monotonic() >= deadline or self.gone:
                raise Timeout(f"{what}: none within {timeout:g} s (gone={self.gone}); got {self.data[-200:]!r}")
            self.pump(0.01)
        return self.data

    def ask(self, command, reply, timeout=3):
        """Writes `command` and reads until `reply` has come after what arrived before."""
        begin = len(self.data)
        self.sock.sendall(command)
        self.read_until(lambda d: len(d) >= begin + len(reply), timeout, f"the reply to {command!r}")
        return self.data[begin:]

    def close(self):
        self.sock.close()


class PyserialHosts(unittest.TestCase):
    # pyserial opens the URL, asks for the weight as a SICS host does, and prints the reply; over
    # RFC 2217 it has set 9600 baud by then, and then sets parity E and 7 data bits and asks again.
    HOST = r"""
import sys, serial
port = serial.serial_for_url(sys.argv[1], baudrate=9600, timeout=10)
port.write(b"SI\r\n")
sys.stdout.buffer.write(port.read_until(b"\n"))
if sys.argv[1].startswith("rfc2217:"):
    port.parity = serial.PARITY_EVEN
    port.bytesize = serial.SEVENBITS
    port.write(b"SI\r\n")
    sys.stdout.buffer.write(port.read_until(b"\n"))
port.close()
"""

    def host(self, url):
        done = subprocess.run([PYSERIAL, "-I", "-c", self.HOST, url], capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        return done.stdout

    def test_socket_and_rfc2217_hosts_read_the_weight_and_the_settings_an_rfc2217_host_sets_are_seen(self):
        with ListeningScale("--baud", "19200") as scale:
            self.assertEqual(self.host(f"socket://127.0.0.1:{scale.port}"), WEIGHT)
        with ListeningScale("--baud", "19200", "--rfc2217", "--verbose") as scale:
            self.assertRegex(scale.stderr(), rf"listening on 127\.0\.0\.1:{scale.port} \(RFC 2217\) for up to 8 hosts")
            self.assertEqual(self.host(f"rfc2217://127.0.0.1:{scale.port}"), WEIGHT + WEIGHT)
            told = wait_for(lambda: "left (0 hosts)" in scale.stderr() and scale.stderr(), 5, "the host's leaving")
            self.assertRegex(told, r"host 127\.0\.0\.1:\d+: far end set 9600,N,8,1; this port runs 19200,N,8,1\n")
            self.assertRegex(told, r"host 127\.0\.0\.1:\d+: far end set 9600,E,7,1; this port runs 19200,N,8,1\n")
            status, summary = scale.stop()
            self.assertEqual(status, 0)
            self.assertRegex(summary, r", 1 host connected, 1 left, 0 refused$")


class Hosts(unittest.TestCase):
    def test_two_hosts_polling_at_once_each_get_their_own_replies(self):
        with ListeningScale() as scale:
            a, b = Host(scale.port), Host(scale.port)
            try:
                # Byte by byte, in turns: a scale that joined the two would see neither command.
                rounds = 15
                for _ in range(rounds):
                    for x, y in zip(b"SI\r\n", b"I4\r\n"):
                        a.sock.sendall(bytes([x]))
                        b.sock.sendall(bytes([y]))
                        a.pump(0.005)
                        b.pump(0.005)
                a.read_until(lambda d: len(d) >= rounds * len(WEIGHT), 5, "host a's replies")
                b.read_until(lambda d: len(d) >= rounds * len(SERIAL_NUMBER), 5, "host b's replies")
                a.pump(0.2)
                b.pump(0.2)
                self.assertEqual(a.data, WEIGHT * rounds)
                self.assertEqual(b.data, SERIAL_NUMBER * rounds)
            finally:
                a.close()
                b.close()
            status, summary = scale.stop()
            self.assertEqual(status, 0)
            self.assertRegex(summary, r"received 120 bytes, sent 570 bytes, 0 hang-ups, 2 hosts connected")

    def test_a_ninth_host_is_refused_with_a_message_and_one_that_leaves_makes_room(self):
        with ListeningScale("--verbose") as scale:
            hosts = []
            try:
                for _ in range(8):
                    hosts.append(Host(scale.port))
                    self.assertEqual(hosts[-1].ask(b"SI\r\n", WEIGHT), WEIGHT)
                ninth = Host(scale.port)
                hosts.append(ninth)
                ninth.read_until(lambda d: ninth.gone, 5, "the ninth host's connection closed")
                self.assertEqual(ninth.data, b"")
                self.assertIn(f"quelt scale: host {ninth.peer} refused: 8 hosts are connected already\n",
                              scale.stderr())
                leaving = hosts[3]
                leaving.close()
                wait_for(lambda: f"host {leaving.peer} left (7 hosts)" in scale.stderr(), 5, "the host's leaving")
                tenth = Host(scale.port)
                hosts.append(tenth)
                self.assertEqual(tenth.ask(b"SI\r\n", WEIGHT), WEIGHT)
                for host in hosts[:3] + hosts[4:8]:
                    self.assertEqual(host.ask(b"SI\r\n", WEIGHT), WEIGHT, "the others are still answered")
                status, summary = scale.stop()
            finally:
                for host in hosts:
                    host.close()
            self.assertEqual(status, 0)
            self.assertRegex(summary, r", 9 hosts connected, 1 left, 1 refused$")

    def test_a_hangup_closes_both_connections_and_a_host_comes_back_after_it(self):
        with ListeningScale("--control", "--verbose") as scale:
            a, b = Host(scale.port), Host(scale.port)
            late = back = None
            try:
                self.assertEqual(a.ask(b"SI\r\n", WEIGHT), WEIGHT)
                self.assertEqual(b.ask(b"SI\r\n", WEIGHT), WEIGHT)
                scale.control("fault hangup 1.5")
                a.read_until(lambda d: a.gone, 3, "host a cut off")
                b.read_until(lambda d: b.gone, 3, "host b cut off")
                self.assertEqual((a.data, b.data), (WEIGHT, WEIGHT))
                # While the line is down a host that connects is turned away at once.
                late = Host(scale.port)
                late.read_until(lambda d: late.gone, 3, "the connection made while hung up closed")
                self.assertIn(f"quelt scale: host {late.peer} refused: the line is hung up\n", scale.stderr())
                wait_for(lambda: "line back at" in scale.stderr(), 5, "the line back")
                back = Host(scale.port)
                self.assertEqual(back.ask(b"SI\r\n", WEIGHT), WEIGHT)
                status, summary = scale.stop()
            finally:
                for host in (a, b, late, back):
                    if host:
                        host.close()
            told = scale.stderr()
            for host in (a, b):
                self.assertRegex(told, rf"at \d+\.\d{{3}} s: host {re.escape(host.peer)} cut off by the hang-up\n")
            self.assertLess(told.index("hang-up at"), told.index("cut off by the hang-up"))
            self.assertEqual(status, 0)
            self.assertRegex(summary, r", 1 hang-up, 3 hosts connected, 2 left, 1 refused$")

    def test_a_host_that_does_not_read_has_its_replies_skipped_and_the_others_are_answered(self):
        # 9600 baud: about 960 characters, 50 replies, may wait for a host; the 2000 it asks for
        # in one write are far more.
        with ListeningScale() as scale:
            stalled = Host(scale.port, receive_buffer=4096)
            other = Host(scale.port)
            try:
                stalled.sock.sendall(b"SI\r\n" * 2000)
                for _ in range(5):
                    self.assertEqual(other.ask(b"SI\r\n", WEIGHT), WEIGHT)
                    other.pump(0.1)
                self.assertEqual(other.data, WEIGHT * 5, "nothing of the stalled host's replies")
                status, summary = scale.stop()
            finally:
                stalled.close()
                other.close()
            self.assertEqual(status, 0)
            m = re.search(r", 2 hosts connected, 0 left, 0 refused, (\d+) frames skipped for hosts that were behind",
                          summary)
            self.assertIsNotNone(m, summary)
            # What the line took for it: its second of output and what the network held meanwhile.
            self.assertGreater(int(m.group(1)), 1500, summary)
            self.assertLessEqual(int(m.group(1)), 2000, summary)

    def test_what_a_host_was_told_it_missed_is_what_the_summary_counts_and_what_it_did_not_get(self):
        # 2000 commands in one write: the scale itself answers about a second of them and skips
        # the rest before they reach the line.
        with ListeningScale("--verbose") as scale:
            host = Host(scale.port)
            try:
                host.sock.sendall(b"SI\r\n" * 2000)
                quiet_since = time.monotonic()
                while time.monotonic() - quiet_since < 1.5:
                    before = len(host.data)
                    host.pump(0.1)
                    if len(host.data) != before:
                        quiet_since = time.monotonic()
            finally:
                host.close()
            told = wait_for(lambda: re.search(rf"host {re.escape(host.peer)} left \(0 hosts\); (\d+) skipped for it\n",
                                              scale.stderr()), 5, "the host's leaving with its count")
            status, summary = scale.stop()
        self.assertEqual(status, 0)
        self.assertEqual(host.data, WEIGHT * (len(host.data) // len(WEIGHT)), "whole replies only")
        got = len(host.data) // len(WEIGHT)
        skipped = int(told.group(1))
        self.assertEqual(got + skipped, 2000, f"{got} replies arrived, {skipped} told as skipped")
        self.assertRegex(summary, rf", 1 host connected, 1 left, 0 refused, {skipped} frames skipped for hosts that were behind$")


class Pace(unittest.TestCase):
    """--pace line (the default) carries a reply at the baud rate, as the serial side of a device
    server does; --pace none writes it whole at once, as an indicator's own Ethernet port does. At
    300 baud a SICS reply takes 633 ms, so a paced one cannot arrive in one piece."""

    @staticmethod
    def first_read(host, command):
        """Writes `command`, waits for the reply's first bytes and returns what one recv got then,
        and the whole reply."""
        begin = len(host.data)
        host.sock.sendall(command)
        if not select.select([host.sock], [], [], 5)[0]:
            raise Timeout(f"no reply to {command!r}")
        host.data += host.sock.recv(65536)
        first = host.data[begin:]
        host.read_until(lambda d: len(d) >= begin + len(WEIGHT), 5, f"the reply to {command!r}")
        return first, host.data[begin:]

    def test_an_unpaced_reply_arrives_in_one_piece_and_a_paced_one_at_the_baud_rate(self):
        for pace in ("none", "line", None):
            args = ["--baud", "300"] + (["--pace", pace] if pace else [])
            with self.subTest(pace=pace), ListeningScale(*args) as scale:
                self.assertEqual(scale.stderr().rstrip("\n").endswith(", unpaced"), pace == "none", scale.stderr())
                host = Host(scale.port)
                try:
                    for command in (b"S\r\n", b"SI\r\n", b"S\r\n"):
                        first, reply = self.first_read(host, command)
                        self.assertEqual(reply, WEIGHT)
                        if pace == "none":
                            self.assertEqual(first, WEIGHT, "one recv takes the whole reply")
                        else:
                            self.assertLess(len(first), len(WEIGHT), "the first character goes at once, the rest later")
                finally:
                    host.close()
                status, summary = scale.stop()
                self.assertEqual(status, 0)
                self.assertRegex(summary, r"received 10 bytes, sent 57 bytes, 0 hang-ups, 1 host connected")

    def test_unpaced_continuous_frames_go_whole_at_the_rate_on_a_line_too_slow_for_them(self):
        # 10 frames a second of 19 characters want 633 characters a second of a line of 30: paced,
        # the line skips most; unpaced, each frame goes whole when it is due.
        with ListeningScale("--baud", "300", "--pace", "none", "--mode", "continuous", "--rate", "10") as scale:
            host = Host(scale.port)
            try:
                host.read_until(lambda d: len(d) >= 10 * len(WEIGHT), 5, "ten frames")
            finally:
                host.close()
            self.assertEqual(host.data[:10 * len(WEIGHT)], WEIGHT * 10)
            status, _ = scale.stop()
            self.assertEqual(status, 0)

    def test_pace_none_is_refused_on_a_serial_line(self):
        done = subprocess.run([os.environ["QUELT_BINARY"], "scale", "--protocol", "sics", "--virtual", "--pace", "none"],
                              capture_output=True, timeout=20)
        self.assertEqual(done.returncode, 2)
        self.assertTrue(done.stderr.decode().startswith(
            "quelt scale: --pace none is for a network line (--listen, or --port tcp:, socket:// or rfc2217://): "
            "a serial line carries every character at its baud rate\n"), done.stderr)


class DeviceServer(unittest.TestCase):
    """The scale connects to a device server, as an indicator behind one is reached: here a plain
    listening socket stands for the device server, and its connection is the host."""

    def test_a_host_behind_a_device_server_polls_and_the_loss_of_the_server_ends_the_run(self):
        for form in ("tcp:", "socket://"):
            with self.subTest(form), socket.socket() as server:
                server.bind(("127.0.0.1", 0))
                server.listen(1)
                port = server.getsockname()[1]
                proc = subprocess.Popen(
                    [os.environ["QUELT_BINARY"], "scale", "--protocol", "sics", "--port", f"{form}127.0.0.1:{port}",
                     "--weight", "12.34"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.PIPE)
                try:
                    server.settimeout(10)
                    conn, _ = server.accept()
                    with conn:
                        conn.settimeout(5)
                        conn.sendall(b"SI\r\n")
                        got = b""
                        while len(got) < len(WEIGHT):
                            got += conn.recv(100)
                        self.assertEqual(got, WEIGHT)
                    _, err = proc.communicate(timeout=10)
                finally:
                    _end(proc)
                self.assertEqual(proc.returncode, 1)
                self.assertIn(f"; on {form}127.0.0.1:{port}\n", err.decode())
                self.assertIn(f"quelt scale: {form}127.0.0.1:{port} was lost: the far end closed the connection\n",
                              err.decode())

    def test_a_device_server_that_is_not_there_is_told_by_its_address(self):
        port = free_port()
        done = subprocess.run([os.environ["QUELT_BINARY"], "scale", "--protocol", "sics", "--port",
                               f"tcp:127.0.0.1:{port}"], capture_output=True, timeout=20)
        self.assertEqual(done.returncode, 1)
        self.assertIn(f"quelt scale: tcp:127.0.0.1:{port} was lost: connection refused\n", done.stderr.decode())

    def test_a_port_in_use_is_told_with_the_address(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
            done = subprocess.run([os.environ["QUELT_BINARY"], "scale", "--protocol", "sics", "--listen", str(port)],
                                  capture_output=True, timeout=20)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.decode(), f"quelt scale: Cannot listen on 127.0.0.1:{port}: the port is in use\n")


if __name__ == "__main__":
    unittest.main()
