"""Faults and bad input in the real window: a far end that disappears, a log that cannot be
written, texts that are no interval or step, file names with "../" and spaces."""

import os
import time
import unittest

from quelt_e2e.harness import Quelt, SerialPair, Peer, wait_for
from quelt_e2e.logblock import match_blocks
from quelt_e2e import streams
from test_receive import receive


def reconnect(q):
    """A new far end under the same names, as when the cable is plugged in again."""
    q.pairs[0].close()
    q.peers[0].close()
    for path in (q.pairs[0].com, q.pairs[0].peer):
        if os.path.lexists(path):
            os.unlink(path)
    q.pairs[0] = SerialPair(q.tmp, 1)
    q.peers[0] = Peer(q.pairs[0].peer)


class FarEndGone(unittest.TestCase):
    def assert_one_box_then_usable(self, q):
        box = q.wait_dialog()
        self.assertTrue(q.alive())
        q.wait_port_closed()
        self.assertEqual(len(q.dialogs()), 1, "one message box for one failure")
        q.dismiss_dialog(box)
        self.assertEqual(q.dialogs(), [])
        q.sync()

    def test_far_end_killed_while_sending(self):
        with Quelt() as q:
            q.press("cmd_Send")
            q.peers[0].read_until(lambda d: d.count(b"\r\n") >= 1, 5, "a first stream")
            q.pairs[0].kill()
            self.assert_one_box_then_usable(q)
            # The run has ended: the window is Idle and sends again once the far end is back.
            reconnect(q)
            q.press("cmd_Send")
            q.peers[0].read_until(lambda d: d.count(b"\x02123456\r\n") >= 2, 5, "streams after reconnecting")
            q.press("cmd_Close")
            q.wait_port_closed()

    def test_far_end_killed_while_receiving_keeps_everything_received(self):
        data = b"before the cable was pulled\x00\xff\r\n"
        with Quelt() as q:
            q.wait_first_tick()
            receive(q, data)
            q.pairs[0].kill()
            self.assert_one_box_then_usable(q)
            match_blocks(self, q.log(), [(data, b"before the cable was pulled<NUL> \xff<CR> <LF> ",
                                          b"".join(b"(%d) " % c for c in data))])


class LogCannotBeWritten(unittest.TestCase):
    """The log is refused: /dev/full as the file, or a name whose directory is a plain file."""

    def check(self, prepare, name):
        with Quelt(prepare=prepare) as q:
            q.wait_first_tick()
            # A first run to a good file leaves its text in the weight field.
            q.set_text("txtFileName", "good.txt")
            receive(q, b"W77", "good.txt")
            q.press("cmd_Close")
            q.wait_port_closed()
            q.set_text("txtFileName", name)
            q.press("cmd_Receive")
            box = q.wait_dialog()
            q.wait_port_closed()
            self.assertTrue(q.alive())
            q.dismiss_dialog(box)
            # Back in Idle with nothing lost: Send (Standard, Basic) sends the text received before.
            start = len(q.peers[0].data)
            q.press("cmd_Send")
            q.peers[0].read_until(lambda d: d[start:].count(b"\r\n") >= 1, 5, "a stream after the failure")
            q.press("cmd_Close")
            q.wait_port_closed()
            self.assertTrue(q.peers[0].data[start:].startswith(b"\x02W77\r\n"), q.peers[0].data[start:])
            return q.log("good.txt")

    def test_log_on_a_full_device(self):
        self.check(lambda q: os.symlink("/dev/full", q.log_path("full.txt")), "full.txt")

    def test_log_in_a_directory_that_is_a_file(self):
        self.check(lambda q: open(q.log_path("afile"), "wb").close(), "afile/x.txt")


class BadInput(unittest.TestCase):
    def test_bad_interval_texts_keep_the_last_good_interval(self):
        # The loop neither stops (0 ms) nor floods; it keeps ticking at the last good interval.
        with Quelt() as q:
            q.set_text("txt_Time", ".25")
            time.sleep(0.6)  # the tick reads the field; the next tick after .5 s takes the new interval
            # Typed one character at a time, a text passes through its prefixes; "40" (beyond 32.767 s)
            # is typed behind an "x" taken away last, so that its prefix "4" is never read.
            for text, then in [(".25", ()), ("abc", ()), ("", ()), ("0", ()), ("-1", ()),
                               ("x40", ("Home", "Delete")), (".0001", ())]:
                with self.subTest(text=text):
                    q.set_text("txt_Time", text)
                    q.key(*then)
                    peer = q.peers[0]
                    start = len(peer.data)
                    q.press("cmd_Send")
                    peer.read_until(lambda d: d[start:].count(b"\r\n") >= 4, 5, "four streams")
                    q.press("cmd_Close")
                    q.wait_port_closed()
                    gaps = streams.gaps(peer.chunks, start, 9)
                    self.assertAlmostEqual(sum(gaps) / len(gaps), 0.25, delta=0.08, msg=f"gaps {gaps}")

    def test_bad_step_texts_keep_the_last_good_step(self):
        with Quelt() as q:
            q.set_text("txt_Time", ".1")
            q.set_text("txt_Inc_Amount", "7")
            q.click("opt_incrementing_Zero")
            peer = q.peers[0]
            q.press("cmd_Send")
            peer.read_until(lambda d: d.count(b"\r\n") >= 1, 5, "a first stream")
            # Typed one character at a time, a text passes through its prefixes: "1x" is read as 1
            # until the "x" comes. Each bad text here has only bad prefixes (or the empty text).
            # A number beyond 32 bits is typed behind an "x" that is taken away last.
            for text, then in [("x", ()), ("", ()), ("-", ()), (",5", ()), ("x99999999999", ("Home", "Delete"))]:
                q.set_text("txt_Inc_Amount", text)
                q.key(*then)
                n = peer.data.count(b"\r\n")
                peer.read_until(lambda d: d.count(b"\r\n") >= n + 2, 5, f"streams with the step text {text!r}")
            q.set_text("txt_Inc_Amount", "2.5")  # a fraction rounds half to even: 2

            def steps(data):
                values = [int(s[1:-2]) for s in streams.split(data, b"\r\n")]
                return [b - a for a, b in zip(values, values[1:])]

            peer.read_until(lambda d: steps(d)[-2:] == [2, 2], 5, "two steps of 2")
            q.press("cmd_Close")
            q.wait_port_closed()
            seen = steps(peer.data)
            self.assertTrue(set(seen) <= {7, 2}, f"counter steps {seen}")
            self.assertGreaterEqual(seen.index(2), 10, f"the bad texts kept the step 7: {seen}")

    def test_file_names_with_parent_and_spaces(self):
        # The name is taken as typed, relative to the program's directory: "../" reaches its
        # parent, and spaces around the name belong to it.
        for typed, where in [("../up.txt", "../up.txt"), ("  my log.txt ", "  my log.txt ")]:
            with self.subTest(name=typed), Quelt() as q:
                q.wait_first_tick()
                q.set_text("txtFileName", typed)
                receive(q, b"ok", where)
                q.press("cmd_Close")
                q.wait_port_closed()
                self.assertEqual(q.log(), b"", "nothing may go to logfile.txt")
                match_blocks(self, q.log(where), [(b"ok", b"ok", b"(111) (107) ")])


if __name__ == "__main__":
    unittest.main()
