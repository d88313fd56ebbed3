"""Sending, as a user drives it: a format from the Stream menu, Send, Close Port; the far end of
the pair gets exactly the format's bytes, one stream per interval, and nothing after Close Port."""

import re
import time
import unittest

from quelt_e2e.harness import Quelt
from quelt_e2e import streams

# Access key in the Stream menu, and the stream for the weight field's initial text "123456".
FORMATS = [
    ("Basic", "b", b"\x02123456\r\n"),
    ("Toledo", "t", b"\x02{zX123456000000\r"),
    ("SMA", "s", b"\nZ1G 123456lb\r"),
    ("IQ 355", "i", b"\x02 0123456LG \r\n"),
    ("Cardinal 738", "c", b"\r+123456.  lb g \x03"),
    ("SB 200", "2", b"\r 123456.mlbG\x03"),
    ("SB 400", "4", b"123456lbGMO\r"),
]

CLOCK = rb"(0[1-9]|1[0-2]):[0-5]\d:[0-5]\d [AP]M (0[1-9]|1[0-2])/(0[1-9]|[12]\d|3[01])/\d{4}"


def send_and_collect(test, q, expected, count, interval):
    """Send, `count` streams at the far end, Close Port; checks bytes, pacing and the silence after."""
    peer = q.peers[0]
    start = len(peer.data)
    q.press("cmd_Send")
    q.wait_port_open()
    peer.read_until(lambda d: len(d) - start >= len(expected) * count, interval * count + 5,
                    f"{count} streams")
    q.press("cmd_Close")
    q.wait_port_closed()
    got = peer.read_for(max(2 * interval, 0.3))[start:]
    test.assertEqual(got[: len(expected) * count], expected * count)
    # Close Port may cross a tick already under way; nothing may follow it after that.
    test.assertIn(len(got) // len(expected), (count, count + 1), f"{got!r}")
    test.assertEqual(len(got) % len(expected), 0, f"a stream cut short: {got!r}")
    # Pacing, loosely (the figures are the benchmarks' job): the mean gap is the interval, and no
    # stream comes more than an interval late. The reader may take two streams in one read.
    gaps = streams.gaps(peer.chunks, start, len(expected))
    test.assertAlmostEqual(sum(gaps) / len(gaps), interval, delta=max(0.1, interval * 0.25), msg=f"gaps {gaps}")
    test.assertLess(max(gaps), 2 * interval + 0.1, f"gaps {gaps}")


class SendFormats(unittest.TestCase):
    def check_fixed_format(self, key, expected):
        with Quelt() as q:
            q.menu("s", key)
            send_and_collect(self, q, expected, 3, 0.5)

    def test_custom_text_with_named_characters(self):
        # Names expand, a lower-case name and an unknown name stay as typed, NUL and DEL go out raw.
        with Quelt() as q:
            q.menu("s", "u")
            q.set_text("txt_Stream", "<STX>12<NUL>34<DEL><stx><ESC><CR><LF>")
            send_and_collect(self, q, b"\x0212\x0034\x7f<stx><ESC>\r\n", 3, 0.5)

    def test_ctrl_a_selects_custom(self):
        with Quelt() as q:
            q.set_text("txt_Stream", "<CR>x<LF>")
            q.key("ctrl+a")
            send_and_collect(self, q, b"\rx\n", 2, 0.5)

    def test_attach_time_puts_the_clock_after_the_weight(self):
        cases = [
            ("b", rb"\x02123456(?P<t>%s)\r\n"),
            ("t", rb"\x02\{zX123456000000(?P<t>%s)\r"),
            ("s", rb"\nZ1G 123456(?P<t>%s)lb\r"),
        ]
        with Quelt() as q:
            q.click("chk_Time")
            for key, pattern in cases:
                with self.subTest(key=key):
                    regex = re.compile(pattern % CLOCK)
                    peer = q.peers[0]
                    start = len(peer.data)
                    q.menu("s", key)
                    q.press("cmd_Send")
                    q.wait_port_open()
                    peer.read_until(lambda d: len(regex.findall(d[start:])) >= 2, 5, "two stamped streams")
                    q.press("cmd_Close")
                    q.wait_port_closed()
                    got = peer.read_for(0.3)[start:]
                    found = list(regex.finditer(got))
                    self.assertEqual(b"".join(m.group(0) for m in found), got)
                    for m in found:
                        stamp = time.strptime(m.group("t").decode(), "%I:%M:%S %p %m/%d/%Y")
                        self.assertLess(abs(time.mktime(stamp) - time.time()), 5, m.group("t"))

    def test_counter_modes_count_and_carry_over(self):
        with Quelt() as q:
            q.set_text("txt_Time", ".2")
            q.set_text("txt_Inc_Amount", "250")
            q.click("opt_incrementing_Space")
            peer = q.peers[0]
            q.press("cmd_Send")
            peer.read_until(lambda d: d.count(b"\r\n") >= 3, 5, "three counter streams")
            q.press("cmd_Close")
            q.wait_port_closed()
            sent = streams.split(peer.read_for(0.4), b"\r\n")
            self.assertEqual(sent[:3], [b"\x02   250\r\n", b"\x02   500\r\n", b"\x02   750\r\n"])
            # The counter carries over into the next run; zeros mode fills the same width with 0.
            n = len(sent)
            q.click("opt_incrementing_Zero")
            q.set_text("txt_Inc_Amount", "-400")
            start = len(peer.data)
            q.press("cmd_Send")
            peer.read_until(lambda d: d[start:].count(b"\r\n") >= 2, 5, "two zero-filled streams")
            q.press("cmd_Close")
            q.wait_port_closed()
            after = streams.split(peer.read_for(0.4)[start:], b"\r\n")
            last = 250 * n
            want = [b"\x02" + f"{last - 400 * (i + 1):6d}".replace(" ", "0").encode() + b"\r\n" for i in range(2)]
            self.assertEqual(after[:2], want)

    def test_typed_interval_paces_the_streams(self):
        with Quelt() as q:
            q.set_text("txt_Time", ".2")
            send_and_collect(self, q, b"\x02123456\r\n", 5, 0.2)


# One test per format, so each runs (and fails) on its own.
for _name, _key, _expected in FORMATS:
    setattr(SendFormats, "test_format_" + _name.replace(" ", "_"),
            lambda self, k=_key, e=_expected: self.check_fixed_format(k, e))


if __name__ == "__main__":
    unittest.main()
