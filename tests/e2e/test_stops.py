"""The window stopped from outside in the middle of a receive run: a stop signal closes it as its
close box does, and the X server going away still completes the log block and releases the port."""

import fcntl
import os
import signal
import unittest

from quelt_e2e.harness import Quelt
from quelt_e2e.logblock import match_blocks
from test_receive import ASCII, DECIMAL, SENT, receive


TIOCGEXCL = 0x80045440


def exclusive(device):
    """The terminal's exclusive flag, which a program that never closed its port leaves set."""
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return int.from_bytes(fcntl.ioctl(fd, TIOCGEXCL, b"\0\0\0\0"), "little") != 0
    finally:
        os.close(fd)


class WindowStops(unittest.TestCase):
    def test_stop_signals_complete_the_block_and_exit_0(self):
        for signo in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signo.name), Quelt() as q:
                q.wait_first_tick()
                receive(q, SENT)
                q.proc.send_signal(signo)
                q.proc.send_signal(signal.SIGTERM)  # a second one while the first is handled
                self.assertEqual(q.proc.wait(15), 0, q.output())
                match_blocks(self, q.log(), [(SENT, ASCII, DECIMAL)])
                self.assertFalse(exclusive(q.pairs[0].device), "the port was closed")

    def test_x_server_gone_completes_the_block(self):
        with Quelt() as q:
            q.wait_first_tick()
            receive(q, SENT)
            q.display.close()
            q.display = None
            q.xserver.proc.kill()
            q.xserver.proc.wait(5)
            q.proc.wait(15)
            self.assertIn("X11 connection broke", q.output(), "the toolkit ended the program")
            self.assertFalse(exclusive(q.pairs[0].device), "the port was closed")
            match_blocks(self, q.log(), [(SENT, ASCII, DECIMAL)])


if __name__ == "__main__":
    unittest.main()
