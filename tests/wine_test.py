#!/usr/bin/env python3
"""Runs the Windows build of the six demos under Wine.

    wine_test.py PREFIX create
    wine_test.py PREFIX remove
    wine_test.py PREFIX run BIN_DIR TESTS_DIR GROUP

PREFIX is a throwaway Wine prefix that the runs share: "create" makes it and
starts its wine server, "remove" stops the server and deletes the prefix. BIN_DIR holds the .exe files
of the MinGW-w64 build, TESTS_DIR the expected outputs. GROUP is one of:

    without_input   every demo with standard input empty: its expected output
    piped           tanker_demo and phone_demo with each golden case's input
                    piped in: the very report of the Linux build
    console_tanker, console_phone
                    the demo in a console (Wine run in a pseudo-terminal): each
                    pause waits for a key, typed values are read, and the
                    screen holds the report with the pauses' prompts

Each case prints a line as it runs. Wine runs with WINEDEBUG=-all. The
programs write CR LF line ends, which are turned into LF before comparing.

The pause runs the command interpreter's own "pause" only when standard
input is a console. Under Wine 8.0 that prompt reads "Press any key to
continue... " (no line end, unlike the ". . ." of Windows itself), and the key
is not echoed. Wine's console draws the screen with escape sequences: it
hides and shows the cursor around each piece of text and writes a blank as
"erase to the end of the line, one column right", and tabs as blanks; those
are undone before comparing.
"""

import contextlib
import fcntl
import glob
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import termios
import time
import unittest

PAUSE = b"Press any key to continue... "
TIMEOUT_SECONDS = 60
BIN = TESTS = None
ENV = None


def exe(name):
    return os.path.join(BIN, name + ".exe")


def expected(program, case):
    with open(os.path.join(TESTS, program, case + ".out"), "rb") as f:
        return f.read()


def lf(data):
    return data.replace(b"\r\n", b"\n")


@contextlib.contextmanager
def progress(label):
    """Prints one line per case: its name when it starts, its result and
    time when it ends."""
    print(f"  {label} ...", end=" ", flush=True)
    started = time.monotonic()
    try:
        yield
    except BaseException:
        print(f"FAILED ({time.monotonic() - started:.1f} s)", flush=True)
        raise
    print(f"ok ({time.monotonic() - started:.1f} s)", flush=True)


def run_piped(program, stdin):
    return subprocess.run(["wine", exe(program)], input=stdin, capture_output=True,
                          env=ENV, timeout=TIMEOUT_SECONDS)


class WithoutInput(unittest.TestCase):
    def test_every_demo_matches_its_expected_output(self):
        for program, case in (("shapes_demo", "report"), ("car_demo", "report"),
                              ("static_binding_demo", "report"),
                              ("dynamic_binding_demo", "report"),
                              ("tanker_demo", "no_input"), ("phone_demo", "no_input")):
            with self.subTest(program), progress(f"{program}, no input"):
                run = run_piped(program, b"")
                self.assertEqual(run.returncode, 0)
                self.assertEqual(run.stderr, b"")
                self.assertIn(b"\r\n", run.stdout)
                # No pause runs: its prompt would be in the report.
                self.assertEqual(lf(run.stdout), expected(program, case))


class Piped(unittest.TestCase):
    def test_each_golden_case_gives_the_linux_report(self):
        """Piped input never reaches a pause: every byte of it is read by the
        program, as on Linux (a pause that ran would take the first one)."""
        for program in ("tanker_demo", "phone_demo"):
            inputs = sorted(glob.glob(os.path.join(TESTS, program, "*.in")))
            self.assertTrue(inputs)
            for path in inputs:
                case = os.path.basename(path)[:-len(".in")]
                with self.subTest(f"{program} {case}"), progress(f"{program}, {case}.in piped"):
                    with open(path, "rb") as f:
                        run = run_piped(program, f.read())
                    self.assertEqual(run.returncode, 0)
                    self.assertEqual(run.stderr, b"")
                    self.assertEqual(lf(run.stdout), expected(program, case))


class Console:
    """A program run by Wine on a new pseudo-terminal, which Wine makes the
    program's console."""

    def __init__(self, program):
        self.master, slave = os.openpty()
        # Wide enough that no line of the report wraps.
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
        self.process = subprocess.Popen(
            ["wine", exe(program)], stdin=slave, stdout=slave, stderr=slave,
            env=ENV, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.raw = b""
        self.seen = 0

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)

    def _read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:  # the console has closed the terminal
            return False
        self.raw += data
        return bool(data)

    def screen(self):
        """What was written, with Wine's console drawing undone."""
        text = re.sub(rb"\x1b\[\?25[lh]", b"", self.raw)
        text = re.sub(rb"\x1b\[K\x1b\[(\d*)C",
                      lambda m: b" " * int(m.group(1) or 1), text)
        return text.replace(b"\r\r\n", b"\n").replace(b"\r\n", b"\n")

    def expect(self, text):
        """Waits until text appears after whatever was waited for before."""
        deadline = time.monotonic() + TIMEOUT_SECONDS
        while self.screen().find(text, self.seen) < 0:
            left = deadline - time.monotonic()
            if left <= 0 or not self._read(left):
                raise AssertionError(f"{text!r} never appeared after "
                                     f"{self.screen()[self.seen:]!r}")
        self.seen = self.screen().find(text, self.seen) + len(text)

    def assert_waiting(self, seconds=1.0):
        """Nothing more appears, and the program runs on."""
        while self._read(seconds):
            pass
        rest = self.screen()[self.seen:]
        if rest or self.process.poll() is not None:
            raise AssertionError(f"expected the program to wait; it wrote {rest!r}, "
                                 f"exit status {self.process.poll()}")

    def type(self, keys):
        os.write(self.master, keys)

    def finish(self):
        status = self.process.wait(TIMEOUT_SECONDS)
        while self._read(0.2):
            pass
        return status


class InConsole(unittest.TestCase):
    def check_console(self, program, steps, case):
        """steps: for each pause or read, the text that ends the screen when
        the program waits there, and the keys to type. Each pause must wait;
        the screen must then hold the Linux report with the pauses' prompts
        and the typed lines."""
        console = Console(program)
        self.addCleanup(console.close)
        pauses, typed_lines = 0, []
        for text, keys in steps:
            with progress(f"{program} in a console: waits at {text.decode()!r}"):
                console.expect(text)
                if text.endswith(PAUSE):
                    console.assert_waiting()
                    pauses += 1
                else:
                    typed_lines += [line + b"\n" for line in keys.split(b"\r") if line]
                console.type(keys)
        self.assertEqual(console.finish(), 0)
        screen = console.screen()
        self.assertEqual(screen.count(PAUSE), pauses)
        report = screen.replace(PAUSE, b"")
        for line in typed_lines:
            self.assertIn(line, report)
            report = report.replace(line, b"", 1)
        # The console turns each tab into blanks up to the next tab stop.
        self.assertEqual(report, expected(program, case).expandtabs(8))

    def test_tanker_demo(self):
        self.check_console("tanker_demo", [
            (b"t1: unamed, 1e+06, 500000\n" + PAUSE, b"x"),
            (b"Usage: name weight volume: ", b"KT507 300 -5\r"),
            (b"KT507, 300, 0\n" + PAUSE, b"y"),
            (b"less" + PAUSE, b"z"),
        ], "typed_values")

    def test_phone_demo(self):
        self.check_console("phone_demo", [
            (b" PHONE: HTC, One S (200)\n" + PAUSE, b"x"),
            (b" : (make model price): ", b"Alpha Beta 150\r"),
            (b"PHONE: Alpha, Beta (150)\n" + PAUSE, b"y"),
            (b" : (make model price): ", b"Nokia 3310 25\rApple iPhone 999\r"),
        ], "nine_values")


GROUPS = {
    "without_input": [WithoutInput("test_every_demo_matches_its_expected_output")],
    "piped": [Piped("test_each_golden_case_gives_the_linux_report")],
    "console_tanker": [InConsole("test_tanker_demo")],
    "console_phone": [InConsole("test_phone_demo")],
}


def main():
    global BIN, TESTS, ENV
    args = sys.argv[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    prefix, command = args[0], args[1]
    ENV = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
    if command == "create" and len(args) == 2:
        shutil.rmtree(prefix, ignore_errors=True)
        # One wine server, and the Windows services it starts, for every run
        # until "remove". Started by the first program instead, the services
        # would hold its output open until they quit. Creating the prefix
        # writes its own messages; the runs after it don't.
        quiet = dict(env=ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, timeout=300, check=True)
        os.makedirs(prefix)
        subprocess.run(["wineserver", "--persistent"], **quiet)
        subprocess.run(["wineboot", "--init"], **quiet)
        print(f"Wine prefix ready: {prefix}")
    elif command == "remove" and len(args) == 2:
        subprocess.run(["wineserver", "--kill"], env=ENV, capture_output=True)
        shutil.rmtree(prefix, ignore_errors=True)
    elif command == "run" and len(args) == 5 and args[4] in GROUPS:
        BIN, TESTS = args[2], args[3]
        if not os.path.isdir(prefix):
            sys.exit(f"no Wine prefix at {prefix}: run '{sys.argv[0]} {prefix} create'")
        result = unittest.TextTestRunner(verbosity=2).run(
            unittest.TestSuite(GROUPS[args[4]]))
        sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
