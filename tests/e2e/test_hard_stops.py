"""Runs that never end normally. A receive run: the received stream is in the log as it arrives,
so a program killed outright leaves a block that holds every byte it was handed well before the
kill. A send run killed on one end of a socat pair: the next run finds the device usable."""

import os
import re
import shutil
import signal
import subprocess
import time
import unittest

from quelt_e2e.harness import Quelt, wait_for
from quelt_e2e.headless import Rig, headless_env
from test_stops import exclusive

HEAD = b"The original Stream: \r\n\r\n"


class HardStops(unittest.TestCase):
    def test_sigkill_mid_run_leaves_header_first_line_and_every_byte_handed_over(self):
        data = bytes((i * 7 + i // 251) & 0xFF for i in range(1 << 20))  # 1 MiB, every byte value
        chunk = 32 * 1024
        with Quelt() as q:
            q.wait_first_tick()
            q.press("cmd_Receive")
            q.wait_port_open()
            wait_for(lambda: b"Data retrieved on:" in q.log(), 5, "the run header in the log")
            time.sleep(0.6)  # ticks at 1 ms from here on
            # Half the data at a pace the program keeps up with, the times of each write kept.
            sent = []  # (time the chunk was handed to the line, bytes up to its end)
            for at in range(0, len(data) // 2, chunk):
                q.peers[0].write_all(data[at:at + chunk])
                sent.append((time.monotonic(), at + chunk))
                time.sleep(0.02)
            q.wait_input_taken()
            time.sleep(0.3)
            killed_at = time.monotonic()
            os.kill(q.proc.pid, signal.SIGKILL)
            q.proc.wait(5)
            log = q.log()
        due = max(n for t, n in sent if t < killed_at - 0.2)
        self.assertTrue(log.startswith(b"\r\n\r\nData retrieved on:  "), log[:60])
        start = log.index(HEAD) + len(HEAD)
        kept = log[start:]
        self.assertGreaterEqual(len(kept), due, "bytes handed over 200 ms before the kill are missing")
        self.assertEqual(kept, data[:len(kept)], "the stream in the log is not the bytes received, in order")
        self.assertNotIn(b"Closed  ", log)


class KilledSend(unittest.TestCase):
    def test_the_exclusive_flag_a_killed_run_leaves_is_cleared_or_named(self):
        """socat keeps the device open, so the terminal's exclusive flag outlives a run killed with
        SIGKILL, and its lock file names a process that has ended. The next run clears the flag: as
        root, and without CAP_SYS_ADMIN (as an ordinary user) through socat's own descriptor. Where
        it cannot take that either (socat runs with more privileges, so that its descriptors cannot
        even be seen), it says who left the flag and how to clear it."""
        setpriv = shutil.which("setpriv")
        cases = [("root", [], True)]
        if setpriv and os.geteuid() == 0:
            cases += [("without CAP_SYS_ADMIN", [setpriv, "--bounding-set=-sys_admin", "--"], True),
                      ("without CAP_SYS_ADMIN and CAP_SYS_PTRACE",
                       [setpriv, "--bounding-set=-sys_admin,-sys_ptrace", "--"], False)]
        for name, prefix, clears in cases:
            with self.subTest(name), Rig() as rig:
                killed = rig.start("send", "--port", rig.pair.com, "--interval", ".1")
                rig.peer.read_until(lambda d: d.count(b"\r\n") >= 1, 5, "a first stream")
                os.kill(killed.proc.pid, signal.SIGKILL)
                killed.proc.wait(5)
                self.assertTrue(exclusive(rig.pair.device), "the killed run's flag stays while socat holds the device")
                rig.peer.read_for(0.2)
                before = len(rig.peer.data)
                done = subprocess.run([*prefix, os.environ["QUELT_BINARY"], "send", "--port", rig.pair.com,
                                       "--count", "1"], env=headless_env(), capture_output=True, timeout=30)
                err = done.stderr.decode(errors="replace")
                if clears:
                    self.assertEqual(done.returncode, 0, err)
                    rig.peer.read_until(lambda d: len(d) >= before + 9, 5, "the next run's stream")
                    self.assertEqual(rig.peer.data[before:], b"\x02123456\r\n")
                else:
                    self.assertEqual(done.returncode, 1, err)
                    self.assertRegex(err, rf"^quelt send: Cannot open {re.escape(rig.pair.com)}: left in exclusive "
                                     rf"mode by a program that ended \(process {killed.proc.pid}\); to clear it, "
                                     r"restart the program that made the device, or open it once with this "
                                     r"program as root\n$")


if __name__ == "__main__":
    unittest.main()
