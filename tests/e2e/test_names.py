"""Names outside ASCII, as a user in a UTF-8 locale types and passes them: log file names reach the
file system as typed, a device link with such a name opens, and a character beyond the Basic
Multilingual Plane is sent as one "?". And the window closes while a box is open."""

import os
import unittest

from quelt_e2e.harness import WINDOW_PROGRAM, Quelt, wait_for
from quelt_e2e.logblock import match_blocks
from test_receive import receive

UTF8 = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}


class Names(unittest.TestCase):
    def test_log_file_names_outside_ascii_are_the_names_typed(self):
        # In Latin-1 the first would be the byte E4, and the two Cyrillic names the same "????-1.txt".
        names = ["wägung.txt", "Весы-1.txt", "Вход-1.txt"]
        with Quelt(env=UTF8) as q:
            q.wait_first_tick()
            for name in names:
                q.set_text("txtFileName", name)
                receive(q, name.encode("utf-8")[:4] + b"!", name)
                q.press("cmd_Close")
                q.wait_port_closed()
            programs = ("quelt", WINDOW_PROGRAM)
            self.assertEqual(sorted(n for n in os.listdir(q.progdir) if n not in programs), sorted(names))
            for name in names:
                data = name.encode("utf-8")[:4] + b"!"
                with self.subTest(name=name):
                    ascii_view = data  # bytes of 128 to 255 stand as they are in the ASCII view
                    decimal = b"".join(b"(%d) " % c for c in data)
                    match_blocks(self, q.log(name), [(data, ascii_view, decimal)])

    def test_device_link_outside_ascii_opens(self):
        def link(q):
            ports = os.path.join(q.tmp, "ports")
            os.mkdir(ports)
            path = os.path.join(ports, "Gerät")
            os.symlink(q.pairs[0].com, path)
            q.pairs[0].com = path

        with Quelt(env=UTF8, prepare=link) as q:
            q.press("cmd_Send")
            q.wait_port_open()
            q.peers[0].read_until(lambda d: d.count(b"\x02123456\r\n") >= 2, 5, "streams through the link")
            q.press("cmd_Close")
            q.wait_port_closed()
            self.assertEqual(q.dialogs(), [], "no message box")

    def test_character_beyond_the_basic_plane_is_one_question_mark(self):
        with Quelt(env=UTF8) as q:
            q.set_text("txt_Stream", "\U0001F600" + "1")
            q.press("cmd_Send")
            q.peers[0].read_until(lambda d: b"\r\n" in d, 5, "a stream")
            q.press("cmd_Close")
            q.wait_port_closed()
            self.assertTrue(q.peers[0].data.startswith(b"\x02?1\r\n"), q.peers[0].data[:20])


class CloseWithABoxOpen(unittest.TestCase):
    def test_window_manager_close_with_the_help_box_open_completes_the_block(self):
        with Quelt() as q:
            q.wait_first_tick()
            receive(q, b"W42")
            q.menu("h", "c")  # Help -> Custom
            box = q.wait_dialog()
            self.assertTrue(box)
            self.assertEqual(q.request_close(), 0)
            match_blocks(self, q.log(), [(b"W42", b"W42", b"(87) (52) (50) ")])

    def test_window_manager_close_with_a_message_box_open(self):
        with Quelt() as q:
            q.set_text("txtFileName", "no/such/dir/x.txt")
            q.press("cmd_Receive")
            q.wait_dialog()
            self.assertEqual(q.request_close(), 0)


if __name__ == "__main__":
    unittest.main()
