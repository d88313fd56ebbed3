"""What `quelt send` and `quelt receive` take from the command line and say on standard error: text
in the locale's encoding taken as the window takes typed text, the interval as it is used, counts
in words that agree with them, and any stray word where a sub-command would be refused."""

import os
import subprocess
import tempfile
import unittest

from quelt_e2e.harness import Quelt, wait_for
from quelt_e2e.headless import Rig, headless_env, run_quelt

UTF8 = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
KNOWN = "the sub-commands are send, receive, scale, fleet and read"


def latin9_locale():
    """A Latin-9 locale of its own (LOCPATH), so that a test need not rely on what is installed."""
    if not hasattr(latin9_locale, "env"):
        folder = tempfile.mkdtemp(prefix="quelt-locale-")
        subprocess.run(["localedef", "-i", "de_DE", "-f", "ISO-8859-15", os.path.join(folder, "de_DE.ISO-8859-15")],
                       check=True, capture_output=True)
        latin9_locale.env = {"LOCPATH": folder, "LC_ALL": "de_DE.ISO-8859-15", "LANG": "de_DE.ISO-8859-15"}
    return latin9_locale.env


def send_one(rig, weight, env):
    """`quelt send --count 1 --weight WEIGHT` (bytes, as the shell hands them over); returns the
    stream on the line and the lines on standard error."""
    start = len(rig.peer.data)
    done = subprocess.run([os.environ["QUELT_BINARY"], b"send", b"--port", rig.pair.com.encode(), b"--count", b"1",
                           b"--interval", b".05", b"--weight", weight], cwd=rig.tmp, env=headless_env(**env),
                          capture_output=True, timeout=30)
    err = done.stderr.decode("utf-8", "replace").splitlines()
    rig.peer.read_until(lambda d: d.endswith(b"\r\n") and len(d) > start, 5, "the stream")
    assert done.returncode == 0, err
    return rig.peer.data[start:], err


class WeightText(unittest.TestCase):
    WARNING = 'quelt send: --weight: {} outside Latin-1 {} sent as "?", as the window sends {}'

    def test_the_locales_characters_become_the_windows_bytes(self):
        cases = [
            # (locale, the argument's bytes, the stream's weight, characters replaced)
            (UTF8, "é€X".encode(), b"\xe9?X", 1),
            ({"LC_ALL": "C", "LANG": "C"}, "é€X".encode(), b"\xe9?X", 1),  # C is read as UTF-8
            (UTF8, "\U0001F600ÿ°".encode(), b"?\xff\xb0", 1),
            (UTF8, "€€".encode(), b"??", 2),
            (UTF8, "é".encode(), b"\xe9", 0),
            (UTF8, b"\xb0\xe9", b"\xb0\xe9", 0),  # no UTF-8 characters: the bytes as they stand
            (latin9_locale(), b"\xe9\xa4X", b"\xe9?X", 1),  # é and € in Latin-9
        ]
        with Rig() as rig:
            for env, arg, weight, replaced in cases:
                with self.subTest(env=env["LC_ALL"], arg=arg):
                    stream, err = send_one(rig, arg, env)
                    self.assertEqual(stream, b"\x02" + weight + b"\r\n")
                    warnings = err[:-2]
                    if replaced == 0:
                        self.assertEqual(warnings, [])
                    elif replaced == 1:
                        self.assertEqual(warnings, [self.WARNING.format("1 character", "is", "it")])
                    else:
                        self.assertEqual(warnings, [self.WARNING.format(f"{replaced} characters", "are", "them")])

    def test_the_same_bytes_as_typed_into_the_window(self):
        text = "é€X\U0001F600ÿ"
        with Rig() as rig:
            headless, _ = send_one(rig, text.encode(), UTF8)
        with Quelt(env=UTF8) as q:
            q.set_text("txt_Stream", text)
            q.press("cmd_Send")
            q.peers[0].read_until(lambda d: b"\r\n" in d, 5, "a stream")
            q.press("cmd_Close")
            q.wait_port_closed()
            window = q.peers[0].data[:q.peers[0].data.index(b"\r\n") + 2]
        self.assertEqual(headless, window)
        self.assertEqual(headless, b"\x02\xe9?X?\xff\r\n")


class FileNames(unittest.TestCase):
    def test_file_names_stay_the_file_systems_bytes(self):
        # In a Latin-9 locale too, where converting "ä" would give one byte: the name is as typed.
        name = "Gerät wägung.log".encode()
        for env in (UTF8, latin9_locale()):
            with self.subTest(env=env["LC_ALL"]), Rig() as rig:
                link = os.path.join(rig.tmp, "wäge").encode()
                os.symlink(rig.pair.com, link)
                err_path = rig.path("names.err")
                with open(err_path, "wb") as err_file:
                    p = subprocess.Popen([os.environ["QUELT_BINARY"], b"receive", b"--port", link, b"--log", name,
                                          b"--bytes", b"2"], cwd=rig.tmp, env=headless_env(**env),
                                         stdout=subprocess.DEVNULL, stderr=err_file)
                try:
                    wait_for(lambda: p.poll() is not None or rig.read("names.err"), 10, "the start line")
                    rig.peer.write_all(b"ok")
                    p.wait(15)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                err = rig.read("names.err")
                self.assertEqual(p.returncode, 0, err)
                self.assertEqual(os.listdir(rig.tmp.encode()).count(name), 1, os.listdir(rig.tmp))
                self.assertIn(b"ok\r\n", open(os.path.join(rig.tmp.encode(), name), "rb").read())


class Reports(unittest.TestCase):
    def test_the_interval_is_reported_as_it_is_used(self):
        # Rounded to milliseconds, an exact half to the even neighbour, as the window's timer.
        cases = [("0.0009", "0.001"), ("0.0015", "0.002"), ("1.0005", "1"), ("2.25", "2.25"), (".5", "0.5"),
                 ("32.767", "32.767"), (" 3 ", "3")]
        with Rig() as rig:
            for typed, used in cases:
                with self.subTest(interval=typed):
                    p = rig.start("send", "--port", rig.pair.com, "--interval", typed, "--duration", "0.05")
                    self.assertEqual(p.wait(), 0, p.stderr())
                    self.assertEqual(p.stderr_lines()[0],
                                     f"quelt send: sending Basic every {used} s on {rig.pair.com} at 1200,N,8,1")

    def test_counts_agree_with_their_nouns(self):
        with Rig() as rig:
            p = rig.start("send", "--port", rig.pair.com, "--interval", ".05", "--count", "1", "--verbose")
            self.assertEqual(p.wait(), 0, p.stderr())
            self.assertEqual(p.stderr_lines()[-1], "quelt send: sent 1 stream, skipped 0")
            self.assertIn("quelt send: stream 1 sent (9 bytes)", p.stderr_lines())

            p = rig.start("receive", "--port", rig.pair.com, "--log", "one.log", "--bytes", "1")
            p.wait_started()
            rig.peer.write_all(b"x")
            self.assertEqual(p.wait(), 0, p.stderr())
            self.assertEqual(p.stderr_lines()[-1], f"quelt receive: received 1 byte into {rig.path('one.log')}")


class StrayWords(unittest.TestCase):
    def test_a_stray_word_is_a_usage_error_naming_the_sub_commands(self):
        cases = [
            (["bogus"], f'quelt: unknown sub-command "bogus"; {KNOWN}'),
            (["recieve", "--port", "X"], f'quelt: unknown sub-command "recieve" (did you mean "receive"?); {KNOWN}'),
            (["sned", "--virtual"], f'quelt: unknown sub-command "sned" (did you mean "send"?); {KNOWN}'),
            (["--com1", "/tmp/x", "send"], "quelt: the sub-command send comes first: quelt send [options]"),
            (["/dev/ttyUSB0"], f'quelt: "/dev/ttyUSB0" is no sub-command; for the device as COM 1: '
                               f'quelt --com1 /dev/ttyUSB0; {KNOWN}'),
        ]
        for display in (None, ":97"):  # also where a window could open: the word is never ignored
            for args, line in cases:
                with self.subTest(args=args, display=display):
                    env = headless_env(**({"DISPLAY": display} if display else {}))
                    done = subprocess.run([os.environ["QUELT_BINARY"], *args], env=env, capture_output=True,
                                          timeout=30)
                    self.assertEqual((done.returncode, done.stdout), (2, b""), done.stderr)
                    self.assertEqual(done.stderr.decode().splitlines(),
                                     [line, "Try 'quelt --help' for more information."])

    def test_the_windows_options_keep_their_values(self):
        # "send" after --com1 is the device's path, not a sub-command; the window then needs a display.
        status, out, err = run_quelt(["--com1", "send", "--com2=/tmp/x", "--com3", "virtual"])
        self.assertEqual((status, out), (1, b""), err)
        self.assertIn("the window needs a display", err)

if __name__ == "__main__":
    unittest.main()
