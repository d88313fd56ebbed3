"""The reference against the program itself: every help text docs/CLI.md quotes is the program's
own output, every --help is quoted there, the man page names every option of every --help,
short forms too (a sub-command's in its own section), has the sections a man page has, and neither
mandoc (style notes included) nor groff finds anything wrong with it. A help text that changes
without its docs fails here."""

import difflib
import os
import re
import shutil
import subprocess
import unittest

from quelt_e2e.headless import run_quelt

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CLI_PAGE = os.path.join(ROOT, "docs", "CLI.md")
MAN_PAGE = os.path.join(ROOT, "docs", "quelt.1")
# An option as a help text writes it: "--port", "--virtual[=LINK]" (the name only), "-h".
OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def help_of(sub):
    status, out, err = run_quelt(([sub] if sub else []) + ["--help"])
    assert status == 0, (sub, status, err)
    return out.decode()


def sub_commands():
    """The sub-commands the program's own --help lists: "  quelt NAME ..." under its last heading."""
    names = re.findall(r"^  quelt ([a-z]+) ", help_of(None), re.M)
    assert names, "the program's --help lists no sub-command"
    return names


def quoted_help_blocks():
    """Every indented block of docs/CLI.md that starts "Usage: quelt", by the command it is for
    ("" for the program itself), as lists of texts (a command quoted twice has two)."""
    lines = open(CLI_PAGE, encoding="utf-8").read().split("\n")
    blocks = {}
    i = 0
    while i < len(lines):
        m = re.match(r"    Usage: quelt (\S+)", lines[i])
        if not m:
            i += 1
            continue
        j = i
        while j < len(lines) and (lines[j].startswith("    ") or lines[j] == ""):
            j += 1
        text = "\n".join(line[4:] for line in lines[i:j]).rstrip("\n") + "\n"
        blocks.setdefault("" if m.group(1).startswith("[") else m.group(1), []).append(text)
        i = j
    return blocks


def options_in(help_text):
    """The options a help text names: those of its usage line and of its option lines."""
    found = set()
    for line in help_text.splitlines():
        if line.startswith("Usage:"):
            found |= set(OPTION.findall(line))
        elif re.match(r" {2,6}-", line):  # "  -b, --baud N", "      --port PATH"
            found |= set(OPTION.findall(re.split(r"\s{2,}", line.strip())[0]))
    return found


def rendered_man_page():
    done = subprocess.run(["mandoc", "-Tascii", MAN_PAGE], capture_output=True, check=True)
    return re.sub(r".\x08", "", done.stdout.decode())  # bold and underline are overstruck


def man_sections(text):
    """Section name -> its text."""
    sections, name = {}, ""
    for line in text.splitlines():
        if re.match(r"[A-Z][A-Z ]+$", line):
            name = line.strip()
        sections[name] = sections.get(name, "") + line + "\n"
    return sections


class Docs(unittest.TestCase):
    def test_the_cli_page_quotes_every_help_text_as_the_program_prints_it(self):
        quoted = quoted_help_blocks()
        commands = [""] + sub_commands()
        self.assertEqual(sorted(quoted), sorted(commands), "docs/CLI.md quotes the --help of exactly these")
        for sub in commands:
            own = help_of(sub)
            for text in quoted[sub]:
                with self.subTest(command=f"quelt {sub}".strip()):
                    diff = "".join(difflib.unified_diff(text.splitlines(True), own.splitlines(True), "docs/CLI.md",
                                                        "the program's --help"))
                    self.assertEqual(text, own, "\n" + diff)

    def test_the_man_page_names_every_option_of_every_help(self):
        self.assertIsNotNone(shutil.which("mandoc"), "mandoc renders the page (scripts/lib.sh installs it)")
        page = rendered_man_page()
        sections = man_sections(page)
        for sub in [""] + sub_commands():
            # The program's own options anywhere; a sub-command's in the options section that names
            # it ("SEND AND RECEIVE OPTIONS").
            section = next((name for name in sections if name.endswith("OPTIONS") and sub.upper() in name.split()),
                           "OPTIONS")
            where = page if not sub else sections.get(section, "")
            self.assertIn(f"quelt {sub}".strip(), sections.get("SYNOPSIS", ""), "the synopsis")
            for option in sorted(options_in(help_of(sub))):
                with self.subTest(command=f"quelt {sub}".strip(), option=option):
                    named = re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", where)
                    self.assertTrue(named, f"{option} is not in the man page" + (f" under {section}" if sub else ""))

    def test_the_man_page_has_the_sections_of_a_man_page(self):
        sections = man_sections(rendered_man_page())
        for name in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES",
                     "SEE ALSO"):
            self.assertIn(name, sections)
        # The variables the program and its toolkit read, and the files it writes or holds.
        for variable in ("XDG_DATA_HOME", "HOME", "TMPDIR", "LC_ALL", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            self.assertRegex(sections["ENVIRONMENT"], rf"(?m)^ {{7}}(?:[A-Z_]+, )*{variable}\b", variable)
        for path in ("logfile.txt", "$XDG_DATA_HOME/quelt/logfile.txt", "/var/lock/LCK..", "LINK",
                     "share/bash-completion/completions/quelt"):
            self.assertIn(path, sections["FILES"])
        # Every example runs one of the program's commands.
        examples = re.findall(r"(?m)^ +quelt (\S+)", sections["EXAMPLES"])
        self.assertEqual(sorted(set(examples)), sorted(["--com1"] + sub_commands()), sections["EXAMPLES"])

    def test_mandoc_finds_no_fault_in_the_man_page_and_no_line_over_80(self):
        self.assertIsNotNone(shutil.which("mandoc"), "mandoc checks the page (scripts/lib.sh installs it)")
        done = subprocess.run(["mandoc", "-Tlint", "-Wstyle", MAN_PAGE], capture_output=True)
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, b""))

    def test_groff_warns_of_nothing(self):
        self.assertIsNotNone(shutil.which("groff"), "groff formats the page (scripts/lib.sh installs it)")
        done = subprocess.run(["groff", "-ww", "-man", "-Tutf8", "-z", MAN_PAGE], capture_output=True)
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, b""))


if __name__ == "__main__":
    unittest.main()
