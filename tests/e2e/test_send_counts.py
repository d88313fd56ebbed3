"""What a send run counts as sent is what a reader got: `--listen` with and without a host,
`--virtual` with and without a far end, and a far end that opens the port as pyserial and
tty.setraw do, setting its line with a flush of what waited."""

import re
import subprocess
import time
import unittest

from quelt_e2e.headless import MISSED, Rig
from quelt_e2e.network import Host, listening_port

STREAM = re.compile(rb"\x02(\d{6})\r\n")
# Debian's interpreter, which has python3-serial; -I keeps the repository's serial/ off its path.
PYSERIAL = "/usr/bin/python3"

# A far end that opens the path after the given wait, sets its line as the given way does, and
# prints all it reads until the program closes the pair.
FAR_END = r"""
import os, select, sys, time, tty
path, way = sys.argv[1], sys.argv[2]
time.sleep(float(sys.argv[3]))
if way == "pyserial":
    import serial
    port = serial.Serial(path, 300)
    fd = port.fileno()
else:
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
data = b""
while True:
    select.select([fd], [], [], 10)
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    data += chunk
sys.stdout.buffer.write(data)
"""


def counters(test, data):
    """The counters of `data`, which must be whole basic streams and nothing else."""
    found = STREAM.findall(data)
    test.assertEqual(b"".join(b"\x02" + c + b"\r\n" for c in found), data, "whole streams and nothing else")
    return [int(c) for c in found]


def told_sent(p):
    return [line for line in p.stderr_lines() if re.fullmatch(r"quelt send: stream \d+ sent \(9 bytes\)", line)]


class Listen(unittest.TestCase):
    def test_with_no_host_every_stream_is_skipped_and_none_counted_as_sent(self):
        with Rig(pair=False) as rig:
            p = rig.start("send", "--listen", "127.0.0.1:0", "--interval", ".1", "--duration", "1", "--verbose")
            self.assertEqual(p.wait(), 0, p.stderr())
            lines = p.stderr_lines()
            self.assertEqual(told_sent(p), [])
            skipped = [line for line in lines if line == "quelt send: stream skipped: no host connected"]
            self.assertGreaterEqual(len(skipped), 8, p.stderr())
            self.assertRegex(lines[-1], rf"^quelt send: sent 0 streams, skipped {len(skipped)} "
                                        rf"\({len(skipped)} with no host connected\){MISSED}$")

    def test_with_a_host_the_streams_sent_are_those_it_got(self):
        with Rig(pair=False) as rig:
            p = rig.start("send", "--listen", "127.0.0.1:0", "--interval", ".1", "--count", "5", "--counter",
                          "zeros", "--verbose")
            port = listening_port(p.wait_started())
            time.sleep(0.35)  # a few streams with no host first
            host = Host(port)
            try:
                deadline = time.monotonic() + 10
                while p.proc.poll() is None and time.monotonic() < deadline:
                    host.read_for(0.05)
                self.assertEqual(p.wait(), 0, p.stderr())
                host.read_for(0.1)
            finally:
                host.close()
            got = counters(self, host.data)
            self.assertEqual(len(got), 5, p.stderr())
            self.assertEqual(len(told_sent(p)), 5, p.stderr())
            m = re.fullmatch(r"quelt send: sent 5 streams, skipped (\d+) \(\1 with no host connected\)" + MISSED,
                             p.stderr_lines()[-1])
            self.assertIsNotNone(m, p.stderr())
            self.assertGreaterEqual(int(m.group(1)), 2)


class Virtual(unittest.TestCase):
    def test_with_no_far_end_nothing_is_counted_as_sent_and_the_count_not_met_fails(self):
        with Rig(pair=False) as rig:
            p = rig.start("send", "--virtual", "--count", "2", "--verbose")
            self.assertEqual(p.wait(), 3, p.stderr())
            self.assertEqual(told_sent(p), [])
            self.assertEqual(p.stderr_lines()[-2:], [
                "quelt send: sent 0 streams, skipped 0, 2 not delivered at the end",
                "quelt send: fewer streams reached the far end than --count asked for: 0 of 2"])

    def test_a_far_end_that_opens_with_a_flush_gets_every_byte_counted(self):
        # Opened at once, and once the three streams are all handed over and wait for it.
        for way, wait in (("pyserial", "0"), ("setraw", "0"), ("pyserial", "1.2"), ("setraw", "1.2")):
            with self.subTest(way=way, wait=wait), Rig(pair=False) as rig:
                p = rig.start("send", "--virtual", "--baud", "300", "--count", "3", "--verbose")
                far = subprocess.Popen([PYSERIAL, "-I", "-c", FAR_END, p.far_end_path(), way, wait],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    out, err = far.communicate(timeout=30)
                finally:
                    far.kill()
                self.assertEqual(p.wait(), 0, p.stderr())
                self.assertEqual(far.returncode, 0, err.decode(errors="replace"))
                self.assertEqual(out, b"\x02123456\r\n" * 3, p.stderr())
                self.assertEqual(len(told_sent(p)), 3, p.stderr())
                self.assertRegex(p.stderr_lines()[-1], r"^quelt send: sent 3 streams, skipped 0" + MISSED + "$")


    def test_a_replayed_block_reaches_a_far_end_that_opens_with_a_flush_whole(self):
        data = b"".join(b"%04d\r\n" % i for i in range(250))
        self.assertEqual(len(data), 1500)
        with Rig() as rig:
            r = rig.start("receive", "--port", rig.pair.com, "--baud", "115200", "--log", "one.log", "--bytes",
                          str(len(data)))
            r.wait_started()
            rig.peer.write_all(data)
            self.assertEqual(r.wait(20), 0, r.stderr())
            for way, wait in (("pyserial", "0.05"), ("setraw", "0.05")):
                with self.subTest(way=way):
                    p = rig.start("send", "--replay", "one.log", "--block", "1", "--virtual")
                    far = subprocess.Popen([PYSERIAL, "-I", "-c", FAR_END, p.far_end_path(), way, wait],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    try:
                        out, err = far.communicate(timeout=30)
                    finally:
                        far.kill()
                    self.assertEqual(p.wait(), 0, p.stderr())
                    self.assertEqual(far.returncode, 0, err.decode(errors="replace"))
                    self.assertEqual(len(out), len(data), p.stderr())
                    self.assertEqual(out, data)
                    self.assertRegex(p.stderr_lines()[-1], r"^quelt send: replayed 1500 bytes, skipped 0 chunks")


if __name__ == "__main__":
    unittest.main()
