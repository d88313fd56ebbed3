"""The bash completion as bash runs it: the script the build made is sourced into a real bash, the
words of a command line are set as bash splits them (COMP_WORDS, COMP_CWORD), the function is
called and COMPREPLY read; and in an interactive bash on a pseudo-terminal, TAB completes what is
typed. What is offered is checked against the program's own --help, so a table row, its help and
its completion cannot part."""

import glob
import os
import pty
import re
import select
import shutil
import subprocess
import tempfile
import time
import unittest

from quelt_e2e.headless import run_quelt

RATES = ["300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"]
WINDOW = ["--com1", "--com2", "--com3", "--com4", "--help", "--version"]


def script():
    path = os.environ.get("QUELT_COMPLETION")
    if not path:
        raise unittest.SkipTest("QUELT_COMPLETION is not set")
    return path


def complete(*words, cwd=None):
    """COMPREPLY for the command line split into `words` as bash splits it ("--baud=96" is
    "--baud", "=", "96"); the last word is the one completed. Sorted."""
    code = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quelt; '
            '((${#COMPREPLY[@]})) && printf "%s\\n" "${COMPREPLY[@]}"; exit 0')
    done = subprocess.run(["bash", "--norc", "--noprofile", "-c", code, "bash", script(), *words],
                          capture_output=True, text=True, cwd=cwd, timeout=30)
    assert (done.returncode, done.stderr) == (0, ""), done
    return sorted(done.stdout.splitlines())


def help_options(sub):
    """The long options that `quelt SUB --help` lists in its option lines."""
    status, out, _ = run_quelt(([sub] if sub else []) + ["--help"])
    assert status == 0
    found = set()
    for line in out.decode().splitlines():
        if re.match(r" {2,6}-", line):
            found |= set(re.findall(r"--[A-Za-z][A-Za-z0-9-]*", re.split(r"\s{2,}", line.strip())[0]))
    return found


def serial_devices():
    """What the completion offers for a port before anything is typed, from /dev as it is."""
    ttys = [d for d in glob.glob("/dev/tty*") if not re.fullmatch(r"/dev/tty\d*", d)]
    return ttys + glob.glob("/dev/serial/by-id/*")


class Words(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="quelt-completion-")
        for name in ("a.log", "b.txt", "virtual-link"):
            open(os.path.join(self.tmp, name), "w").close()
        os.mkdir(os.path.join(self.tmp, "abc"))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_the_script_registers_its_function_for_quelt(self):
        done = subprocess.run(["bash", "--norc", "--noprofile", "-c", 'source "$1" && complete -p quelt', "bash",
                               script()], capture_output=True, text=True, timeout=30)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "complete -F _quelt quelt\n", ""))

    def test_a_table_of_command_lines(self):
        cases = [
            (["quelt", ""], ["fleet", "read", "receive", "scale", "send"]),
            (["quelt", "s"], ["scale", "send"]),
            (["quelt", "-"], WINDOW),
            (["quelt", "--com1", "/x", "--h"], ["--help"]),
            (["quelt", "--com2", "virt"], ["virtual", "virtual-link"]),
            # The network forms' beginnings: --port takes the clients', --comN the server's too.
            (["quelt", "--com2", "l"], ["listen:"]),
            (["quelt", "--com3", "=", "rf"], ["rfc2217://"]),
            (["quelt", "send", "--port", "tc"], ["tcp:"]),
            (["quelt", "receive", "--port", "s"], ["socket://"]),
            (["quelt", "send", "--port", "l"], []),
            (["quelt", "send", "--listen", ""], []),
            (["quelt", "send", "--b"], ["--baud", "--block"]),
            (["quelt", "receive", "--b"], ["--baud", "--bytes"]),
            (["quelt", "scale", "--p"], ["--pace", "--parity", "--port", "--protocol"]),
            (["quelt", "scale", "--pace", ""], ["line", "none"]),
            (["quelt", "send", "--pace", "n"], ["none"]),
            (["quelt", "receive", "--pa"], ["--parity"]),
            (["quelt", "fleet", "--c"], ["--check", "--control"]),
            (["quelt", "send", "--baud", ""], sorted(RATES)),
            (["quelt", "send", "-b", "9"], ["9600"]),
            (["quelt", "receive", "--baud", "=", "96"], ["9600"]),
            (["quelt", "scale", "--baud", "="], sorted(RATES)),
            (["quelt", "send", "-p", ""], ["E", "N", "O"]),
            (["quelt", "receive", "--parity", "=", "E"], ["E"]),
            (["quelt", "scale", "-d", ""], ["7", "8"]),
            (["quelt", "send", "--format", "c"], ["cardinal738", "custom"]),
            (["quelt", "send", "--format", ""],
             ["basic", "cardinal738", "custom", "iq355", "sb200", "sb400", "sma", "toledo"]),
            (["quelt", "send", "--counter", ""], ["spaces", "zeros"]),
            (["quelt", "receive", "--echo", ""], ["ascii", "decimal", "hex", "raw"]),
            (["quelt", "receive", "--split", ""], ["cr", "lf"]),
            # --timestamps takes its word only after "=".
            (["quelt", "receive", "--timestamps", "=", ""], ["relative"]),
            (["quelt", "receive", "--timestamps", "--ca"], ["--capture"]),
            (["quelt", "scale", "--protocol", "t"], ["toledo", "toledo8217"]),
            (["quelt", "scale", "--protocol", ""],
             ["adam", "modbus", "nci", "prix", "sbi", "sics", "sma", "toledo", "toledo8217"]),
            (["quelt", "scale", "--mode", ""], ["continuous", "demand"]),
            (["quelt", "scale", "--unit", ""], ["g", "kg", "lb", "oz"]),
            (["quelt", "scale", "--unit-case", ""], ["lower", "upper"]),
            (["quelt", "scale", "--identifier", ""], ["off", "on"]),
            (["quelt", "scale", "--increment", ""], ["1", "2", "5"]),
            (["quelt", "scale", "--decimals", ""], ["0", "1", "2", "3", "4"]),
            # Free text gets nothing, an option without a value nothing after "=".
            (["quelt", "send", "--weight", ""], []),
            (["quelt", "scale", "--rate", "1"], []),
            (["quelt", "send", "--verbose", "=", ""], []),
            # Files where a file is asked for, directories among them.
            (["quelt", "receive", "--log", "a"], ["a.log", "abc"]),
            (["quelt", "scale", "--script", ""], ["a.log", "abc", "b.txt", "virtual-link"]),
            (["quelt", "send", "--script", "b"], ["b.txt"]),
            (["quelt", "send", "--replay", "a"], ["a.log", "abc"]),
            (["quelt", "receive", "--capture", "v"], ["virtual-link"]),
            (["quelt", "send", "--virtual", "=", "v"], ["virtual-link"]),
            # --virtual takes its link only after "=": the next word is an option again.
            (["quelt", "send", "--virtual", "--po"], ["--port"]),
            (["quelt", "send", "--port", "/dev/pt"], sorted(glob.glob("/dev/pt*"))),
            # Nothing after "--": no command takes words.
            (["quelt", "send", "--", ""], []),
            (["quelt", "receive", "--port", "x", "--", "--"], []),
        ]
        for words, expected in cases:
            with self.subTest(line=" ".join(words)):
                self.assertEqual(complete(*words, cwd=self.tmp), expected)

    def test_a_port_offers_the_serial_devices_and_the_files_here(self):
        for words in (["quelt", "send", "--port", ""], ["quelt", "scale", "--port", "=", ""],
                      ["quelt", "--com3", ""]):
            with self.subTest(line=" ".join(words)):
                expected = serial_devices() + ["a.log", "abc", "b.txt", "virtual-link"]
                if words[1] == "send":
                    expected += ["tcp:", "socket://", "rfc2217://"]
                if words[1] == "--com3":
                    expected += ["virtual", "tcp:", "socket://", "rfc2217://", "listen:"]
                self.assertEqual(complete(*words, cwd=self.tmp), sorted(expected))

    def test_every_command_offers_the_options_of_its_help(self):
        for sub in ("", "send", "receive", "scale"):
            with self.subTest(command=f"quelt {sub}".strip()):
                words = ["quelt", sub, "--"] if sub else ["quelt", "--"]
                offered = set(complete(*words))
                listed = help_options(sub)
                if not sub:
                    # The help names --com1 ... --com4 as --comN.
                    listed = (listed - {"--comN"}) | {"--com1", "--com2", "--com3", "--com4"}
                self.assertEqual(offered, listed)


class Interactive(unittest.TestCase):
    """TAB in an interactive bash on a pseudo-terminal; `quelt` is a shell function that prints the
    words it is given, so Enter shows the line exactly as completion left it."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="quelt-completion-")
        master, slave = pty.openpty()
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.tmp, "TERM": "dumb", "PS1": "$ ",
               "INPUTRC": "/dev/null"}
        self.bash = subprocess.Popen(["bash", "--norc", "--noprofile", "-i"], stdin=slave, stdout=slave,
                                     stderr=slave, env=env, cwd=self.tmp, start_new_session=True)
        os.close(slave)
        self.master = master
        self.output = b""
        self.type(f"source '{script()}'; quelt() {{ printf '<%s>' \"$@\"; echo; }}\n")

    def tearDown(self):
        os.write(self.master, b"exit\n")
        try:
            self.bash.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.bash.kill()
            self.bash.wait()
        os.close(self.master)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def type(self, text):
        for chunk in re.split(r"(\t)", text):
            if chunk:
                os.write(self.master, chunk.encode())
                time.sleep(0.2 if chunk == "\t" else 0.05)  # readline completes before the next keys

    def words_of_line(self, timeout=10):
        """The next line the function printed: the words the command got."""
        deadline = time.monotonic() + timeout
        while True:
            m = re.search(rb"\n((?:<[^>\n]*>)+)\r?\n", self.output)
            if m:
                self.output = self.output[m.end():]
                return re.findall(r"<([^>]*)>", m.group(1).decode())
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no words printed; the terminal shows {self.output[-300:]!r}")
            ready, _, _ = select.select([self.master], [], [], min(left, 0.1))
            if ready:
                self.output += os.read(self.master, 4096)

    def test_tab_completes_what_is_typed(self):
        cases = [
            ("quelt sc\t-V\n", ["scale", "-V"]),
            ("quelt send --baud=96\t\n", ["send", "--baud=9600"]),
            ("quelt send -b 11\t--por\t/dev/nul\t\n", ["send", "-b", "115200", "--port", "/dev/null"]),
            ("quelt receive --ec\tas\t\n", ["receive", "--echo", "ascii"]),
            ("quelt scale --protocol t\t\n", ["scale", "--protocol", "toledo"]),
            ("quelt --com1 virt\t\n", ["--com1", "virtual"]),
            # A beginning of an address takes no space after it: the address follows.
            ("quelt send --port tc\t127.0.0.1:4001\n", ["send", "--port", "tcp:127.0.0.1:4001"]),
            ("quelt --com2 li\t0.0.0.0:4001\n", ["--com2", "listen:0.0.0.0:4001"]),
        ]
        for typed, words in cases:
            with self.subTest(typed=typed):
                self.type(typed)
                self.assertEqual(self.words_of_line(), words)


if __name__ == "__main__":
    unittest.main()
