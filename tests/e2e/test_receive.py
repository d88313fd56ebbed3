"""Receiving, as a user drives it: bytes written at the far end end up in the receive log block,
byte for byte in the raw stream, by name in the ASCII view and by code in the decimal view."""

import time
import unittest

from quelt_e2e.harness import Quelt, wait_for
from quelt_e2e.logblock import check_times, match_blocks

# Control characters with and without names, NUL, DEL, a byte above 127, and plain text.
SENT = b"\x02123\r\n\x00\xff\x7f\x1b A~\x80"
ASCII = b"<STX> 123<CR> <LF> <NUL> \xff<DEL> \x1b A~\x80"
DECIMAL = b"(2) (49) (50) (51) (13) (10) (0) (255) (127) (27) (32) (65) (126) (128) "
# The worked example's bytes.
EXAMPLE = (b"\x02123\r", b"<STX> 123<CR> ", b"(2) (49) (50) (51) (13) ")


def receive(q, data, name="logfile.txt"):
    """Receive, the far end writes `data`, the window takes all of it; the run is left open."""
    pressed = time.monotonic()
    q.press("cmd_Receive")
    q.wait_port_open()
    wait_for(lambda: b"Data retrieved on:" in q.log(name), 5, "the run header in the log")
    # The tick that switches to 1 ms comes after the Idle interval (.5 s); only ticks update the
    # views and the weight field, which the trailer and a later Send carry.
    time.sleep(max(0.0, pressed + 0.6 - time.monotonic()))
    if data:
        q.peers[0].write_all(data)
        q.wait_input_taken()
    q.settle()


class Receive(unittest.TestCase):
    def test_block_matches_the_worked_example_byte_for_byte(self):
        for data, ascii_view, decimal_view in [EXAMPLE, (SENT, ASCII, DECIMAL)]:
            with self.subTest(data=data), Quelt() as q:
                q.wait_first_tick()
                started = time.time()
                receive(q, data)
                q.press("cmd_Close")
                q.wait_port_closed()
                (m,) = match_blocks(self, q.log(), [(data, ascii_view, decimal_view)])
                check_times(self, m, started, time.time())

    def test_two_runs_append_two_blocks_and_keep_what_was_there(self):
        with Quelt(prepare=lambda q: open(q.log_path(), "wb").write(b"earlier\r\n")) as q:
            q.wait_first_tick()
            receive(q, b"abc")
            q.press("cmd_Close")
            q.wait_port_closed()
            receive(q, b"")  # a run in which nothing arrives
            q.press("cmd_Close")
            q.wait_port_closed()
            log = q.log()
            self.assertTrue(log.startswith(b"earlier\r\n"))
            match_blocks(self, log[len(b"earlier\r\n"):],
                         [(b"abc", b"abc", b"(97) (98) (99) "), (b"", b"", b"")])

    def test_closing_the_window_while_receiving_writes_the_complete_trailer(self):
        with Quelt() as q:
            q.wait_first_tick()
            receive(q, SENT)
            self.assertEqual(q.request_close(), 0)
            match_blocks(self, q.log(), [(SENT, ASCII, DECIMAL)])

    def test_bytes_that_arrive_in_a_burst_are_all_kept_in_order(self):
        data = bytes(range(256)) * 64  # 16 KiB, every byte value, faster than one per tick
        with Quelt() as q:
            q.wait_first_tick()
            receive(q, data)
            q.press("cmd_Close")
            q.wait_port_closed()
            log = q.log()
            head = b"The original Stream: \r\n\r\n"
            start = log.index(head) + len(head)
            self.assertEqual(log[start:start + len(data) + 2], data + b"\r\n")


if __name__ == "__main__":
    unittest.main()
