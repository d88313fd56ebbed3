"""A receive run that never ends normally: the received stream is in the log as it arrives, so a
program killed outright leaves a block that holds every byte it was handed well before the kill."""

import os
import signal
import time
import unittest

from quelt_e2e.harness import Quelt, wait_for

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


if __name__ == "__main__":
    unittest.main()
